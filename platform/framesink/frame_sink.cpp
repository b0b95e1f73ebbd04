// The process-wide frame-sink registry.
#include "platform/framesink/frame_sink.h"

#include <cstring>
#include <map>
#include <mutex>

namespace platform {

namespace {

struct Sink {
    // Held while a frame is published and the repaint request runs, so unregistration can
    // wait for a draw in progress and no request runs after it.
    std::mutex drawLock;
    RepaintRequest repaint;
    bool registered = true;

    std::mutex slotLock; // guards latest and serial only: painters hold it for a pointer copy
    std::shared_ptr<const SinkFrame> latest;
    uint64_t serial = 0;
};

struct Registry {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<Sink>> sinks;
    uintptr_t next = 1;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: drawers may outlive static teardown
    return *r;
}

std::shared_ptr<Sink> find(HWND handle) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    auto it = r.sinks.find(reinterpret_cast<uintptr_t>(handle));
    return it == r.sinks.end() ? nullptr : it->second;
}

} // namespace

HWND registerFrameSink(RepaintRequest repaint) {
    auto sink = std::make_shared<Sink>();
    sink->repaint = std::move(repaint);
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    const uintptr_t id = r.next++;
    r.sinks.emplace(id, std::move(sink));
    return reinterpret_cast<HWND>(id);
}

void unregisterFrameSink(HWND handle) {
    std::shared_ptr<Sink> sink;
    {
        Registry& r = registry();
        std::lock_guard lock(r.lock);
        auto it = r.sinks.find(reinterpret_cast<uintptr_t>(handle));
        if (it == r.sinks.end())
            return;
        sink = std::move(it->second);
        r.sinks.erase(it);
    }
    RepaintRequest dropped;
    {
        std::lock_guard lock(sink->drawLock);
        sink->registered = false;
        dropped = std::move(sink->repaint);
    }
    // The request (and whatever it captured) goes outside the lock.
}

bool isFrameSink(HWND handle) {
    return find(handle) != nullptr;
}

bool drawIntoFrameSink(HWND handle, int32_t width, int32_t height, const uint8_t* bottomUpRows) {
    if (!bottomUpRows || width <= 0 || height <= 0)
        return false;
    std::shared_ptr<Sink> sink = find(handle);
    if (!sink)
        return false;

    // The copy is made before any lock is taken: a painter is never held up by it.
    auto frame = std::make_shared<SinkFrame>();
    const size_t row = static_cast<size_t>(width) * 3;
    const size_t stride = (row + 3) & ~size_t{3};
    frame->width = width;
    frame->height = height;
    frame->pixels.resize(row * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(frame->pixels.data() + static_cast<size_t>(y) * row,
                    bottomUpRows + static_cast<size_t>(height - 1 - y) * stride, row);

    std::lock_guard draw(sink->drawLock);
    if (!sink->registered)
        return false;
    {
        std::lock_guard slot(sink->slotLock);
        frame->serial = ++sink->serial;
        sink->latest = std::move(frame);
    }
    if (sink->repaint)
        sink->repaint();
    return true;
}

std::shared_ptr<const SinkFrame> latestSinkFrame(HWND handle) {
    std::shared_ptr<Sink> sink = find(handle);
    if (!sink)
        return nullptr;
    std::lock_guard slot(sink->slotLock);
    return sink->latest;
}

} // namespace platform
