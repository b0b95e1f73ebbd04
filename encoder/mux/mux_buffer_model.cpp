// Decoder input buffer model of the multiplexer.
#include "encoder/mux/mux_buffer_model.h"

#include <new>

namespace tarvik {

// Keeps a byte count beside a queue of timed entries; the count rises only once the entry is
// stored.
bool MuxBufferModel::Add(int32_t bytes, const MuxClock& time) {
    try {
        entries_.push_back(Entry{bytes, time});
    } catch (const std::bad_alloc&) {
        return false;
    }
    held_ += bytes;
    return true;
}

void MuxBufferModel::Drain(const MuxClock& scr) {
    // Stops at the first entry later than scr, even if earlier times follow it.
    while (!entries_.empty() && ClockNotBefore(entries_.front().time, scr)) {
        held_ -= entries_.front().bytes;
        entries_.pop_front();
    }
}

void MuxBufferModel::Clear() {
    entries_.clear();
    held_ = 0;
}

} // namespace tarvik
