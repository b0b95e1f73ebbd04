// Frame sinks: where a preview renderer on a worker thread leaves frames for a window to show.
// The window registers a sink and hands its opaque handle around as its window handle; a
// drawer copies each frame into the sink's latest-frame slot and asks for a repaint, and the
// window takes the latest frame when it paints. Drawing never waits for the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/thread/thread_types.h"

// Exported from the shared frame-sink library: the registry is one per process, shared by the
// program and the renderer module it loads.
#define PLATFORM_FRAMESINK_API __attribute__((visibility("default")))

namespace platform {

// One drawn frame: width x height pixels of 3 bytes each (B, G, R), rows top-down and tightly
// packed (row step width * 3).
struct SinkFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    // Counts the frames the sink has taken, from 1; lets a painter skip a frame it has shown.
    uint64_t serial = 0;
};

// Called on the drawing thread after each new frame. It must return without waiting for the
// window's thread (post an event, set a flag); it is never called once the sink's
// registration has been removed.
using RepaintRequest = std::function<void()>;

// Registers a sink and returns its handle: never null, never reused within the process.
PLATFORM_FRAMESINK_API HWND registerFrameSink(RepaintRequest repaint);
// Removes the sink. When this returns, no drawer writes into it or calls its repaint request
// again; a draw running meanwhile finishes first (a copy, not a wait for any other thread).
// An unknown handle is ignored.
PLATFORM_FRAMESINK_API void unregisterFrameSink(HWND sink);
// Whether the handle names a registered sink.
PLATFORM_FRAMESINK_API bool isFrameSink(HWND sink);

// Copies a frame of bottom-up rows, each B, G, R per pixel and padded to 4 bytes, into the
// sink's latest-frame slot top-down, then calls its repaint request. False when the handle
// names no sink or the sizes are not positive. The pixels stay the caller's.
PLATFORM_FRAMESINK_API bool drawIntoFrameSink(HWND sink, int32_t width, int32_t height,
                                              const uint8_t* bottomUpRows);

// The sink's latest frame (null before the first draw or for an unknown handle). The frame is
// immutable and stays valid while the caller holds it, whatever drawers do meanwhile.
PLATFORM_FRAMESINK_API std::shared_ptr<const SinkFrame> latestSinkFrame(HWND sink);

} // namespace platform
