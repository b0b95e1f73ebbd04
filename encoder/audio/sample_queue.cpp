// The growable queue of pushed PCM values.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "encoder/audio/audio_coder.h"

namespace tarvik {

// Queued values lie in one run from read, and taken values leave a gap before it that is reclaimed
// only when the storage is replaced. On false the queue is unchanged. The values must not point
// into the queue, whose old storage may be freed before they are copied.
bool AudioQueueAppend(AudioSampleQueue& queue, const int16_t* values, std::size_t n) {
    constexpr std::size_t kMaxValues = std::numeric_limits<std::size_t>::max() / 4;
    if (n == 0) {
        return true;
    }
    // Subtracting avoids the overflow that count + n could cause.
    if (n > kMaxValues - queue.count) {
        return false;
    }
    const std::size_t needed = queue.count + n;
    const std::size_t capacity = queue.capacityBytes / sizeof(int16_t);
    const std::size_t used = static_cast<std::size_t>(queue.read - queue.start);
    if (queue.start == nullptr || used + needed > capacity) {
        // Grow by doubling what is queued, and compact while copying.
        std::size_t grown = queue.count == 0 ? needed : queue.count;
        // With 1000 queued and 1500 added, 2500 are needed and the size goes 1000, 2000, 4000.
        while (grown < needed) {
            grown *= 2; // cannot overflow: needed <= kMaxValues
        }
        auto* storage = static_cast<int16_t*>(std::malloc(grown * sizeof(int16_t)));
        if (storage == nullptr) {
            return false;
        }
        if (queue.count > 0) {
            std::memcpy(storage, queue.read, queue.count * sizeof(int16_t));
        }
        std::free(queue.start);
        queue.start = storage;
        queue.read = storage;
        queue.capacityBytes = grown * sizeof(int16_t);
    }
    std::memcpy(queue.read + queue.count, values, n * sizeof(int16_t));
    queue.count = needed;
    return true;
}

// Takes all n values or none.
bool AudioQueueTake(AudioSampleQueue& queue, int16_t* out, std::size_t n) {
    if (queue.count < n) {
        return false;
    }
    if (n > 0) {
        std::memcpy(out, queue.read, n * sizeof(int16_t));
    }
    queue.read += n;
    queue.count -= n;
    return true;
}

// Resets every field, so the queue can be filled again.
void AudioQueueFree(AudioSampleQueue& queue) {
    std::free(queue.start);
    queue = AudioSampleQueue{};
}

} // namespace tarvik
