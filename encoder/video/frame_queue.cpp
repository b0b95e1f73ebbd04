// The queue of pictures waiting for their turn in coding order.
#include "encoder/video/frame_queue.h"

#include <cstdio>
#include <cstring>

#include "kernels/kern_copy.h"
#include "kernels/kern_core.h"

namespace tarvik {

bool FrameQueue::Init(int32_t chromaFormat, int32_t width, int32_t height) {
    Release();
    count_ = 0;
    chromaFormat_ = chromaFormat;
    if (width <= 0 || height <= 0 || int64_t{width} * height > INT32_MAX / 2) {
        return false;
    }
    width_ = width;
    height_ = height;
    const int32_t luma = width * height;
    switch (chromaFormat) {
    case 2:
        chromaBytes_ = (width / 2) * height;
        break;
    case 3:
        chromaBytes_ = luma;
        break;
    default:
        chromaBytes_ = (width / 2) * (height / 2);
        break;
    }
    for (FrameStore& slot : slots_) {
        slot.y = static_cast<uint8_t*>(kernAlloc16(luma));
        slot.u = static_cast<uint8_t*>(kernAlloc16(chromaBytes_));
        slot.v = static_cast<uint8_t*>(kernAlloc16(chromaBytes_));
        if (slot.y == nullptr || slot.u == nullptr || slot.v == nullptr) {
            Release();
            return false;
        }
    }
    return true;
}

bool FrameQueue::Put(const VideoFrameDesc& frame, int32_t number) {
    if (count_ >= kSlots || slots_[0].y == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "  Error putting frame # %d", number);
        (void)text; // the refusal is reported by the result alone
        return false;
    }
    // The client's planes carry no alignment promise, so a plain copy.
    FrameStore& slot = slots_[count_];
    std::memcpy(slot.y, frame.y, static_cast<size_t>(width_) * static_cast<size_t>(height_));
    std::memcpy(slot.u, frame.u, static_cast<size_t>(chromaBytes_));
    std::memcpy(slot.v, frame.v, static_cast<size_t>(chromaBytes_));
    ++count_;
    return true;
}

int32_t FrameQueue::SlotOf(int32_t displayIndex) {
    if (displayIndex == 0) {
        return 0;
    }
    return displayIndex % 3 == 0 ? 2 : displayIndex % 3 - 1;
}

const uint8_t* FrameQueue::LumaOf(int32_t displayIndex) const {
    return slots_[SlotOf(displayIndex)].y;
}

void FrameQueue::Get(FrameStore& store, int32_t displayIndex) {
    const int32_t slot = SlotOf(displayIndex);
    if (displayIndex == 0) {
        --count_;
    } else if (displayIndex % 3 == 0) {
        count_ = 0;
    }
    const int32_t luma = width_ * height_;
    // A quarter of the luminance is the 4:2:0 plane; the coding path treats every
    // picture as 4:2:0, and the slot never holds less than that.
    const int32_t chroma = luma / 4 < chromaBytes_ ? luma / 4 : chromaBytes_;
    kernCopyAligned(store.y, slots_[slot].y, luma);
    kernCopyAligned(store.u, slots_[slot].u, chroma);
    kernCopyAligned(store.v, slots_[slot].v, chroma);
}

void FrameQueue::Release() {
    for (FrameStore& slot : slots_) {
        kernFree16(slot.y);
        kernFree16(slot.u);
        kernFree16(slot.v);
        slot = FrameStore{};
    }
}

} // namespace tarvik
