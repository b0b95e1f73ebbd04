// A model of one decoder input buffer: bytes enter when they are packetised and leave at
// the decoding time of the unit they belong to.
#pragma once

#include <cstdint>
#include <deque>

#include "encoder/mux/mux_types.h"

namespace tarvik {

class MuxBufferModel {
  public:
    void SetCapacity(int32_t bytes) { capacity_ = bytes; }
    int32_t Capacity() const { return capacity_; }
    // Bytes that leave the buffer at time; false when the entry cannot be stored.
    bool Add(int32_t bytes, const MuxClock& time);
    // Removes, from the oldest on, every entry whose time is at or before scr.
    void Drain(const MuxClock& scr);
    // Capacity less the bytes held; negative when the buffer is over-full.
    int64_t FreeSpace() const { return capacity_ - held_; }
    void Clear();

  private:
    struct Entry {
        int32_t bytes;
        MuxClock time;
    };
    int32_t capacity_ = 0;
    int64_t held_ = 0;
    std::deque<Entry> entries_;
};

} // namespace tarvik
