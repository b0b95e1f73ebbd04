// The video encoder's queue of up to three pictures waiting to be coded.
#pragma once

#include <cstdint>

#include "encoder/frame_desc.h"

namespace tarvik {

// A triple of 16-byte aligned planes: Y, then U and V.
struct FrameStore {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};

class FrameQueue {
  public:
    static constexpr int32_t kSlots = 3;

    FrameQueue() = default;
    ~FrameQueue() { Release(); }
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Count 0 and three slots of width x height luminance, chroma by format (1 4:2:0,
    // 2 4:2:2, 3 4:4:4). Planes of an earlier Init are released first. False when
    // an allocation failed (nothing is kept then) or the sizes are not positive.
    bool Init(int32_t chromaFormat, int32_t width, int32_t height);
    // Copies the descriptor's planes (any alignment) into the next free slot; false,
    // copying nothing, when all three are taken. The descriptor's sizes are not read.
    bool Put(const VideoFrameDesc& frame, int32_t number);
    // Copies the slot of a display index into store: slot 0 for index 0 (count - 1),
    // slot 2 for other multiples of 3 (count 0), else slot (index mod 3) - 1. The store
    // takes width x height luminance and a quarter of that per chroma plane.
    void Get(FrameStore& store, int32_t displayIndex);
    // The luminance plane (width x height) of the slot Get would read, without taking it.
    const uint8_t* LumaOf(int32_t displayIndex) const;
    void Release();

    int32_t Count() const { return count_; }

  private:
    static int32_t SlotOf(int32_t displayIndex);

    int32_t chromaFormat_ = 0;
    int32_t count_ = 0;
    FrameStore slots_[kSlots];
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t chromaBytes_ = 0;
};

} // namespace tarvik
