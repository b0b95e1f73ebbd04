// Rate control entry points at sequence and GOP starts.
//
// Stand-in stage: the constant-bit-rate control fills these in. Until then every
// picture carries the initial vbv_delay of the coding values.
#include "encoder/video/rate_control.h"

#include <algorithm>

#include "encoder/video/video_state.h"

namespace tarvik {

void RateControl::InitSequence() {}

void RateControl::InitGop(int32_t, int32_t) {}

uint32_t RateControl::VbvDelay() {
    const int32_t initial = video_.sequence.coding.initialVbvDelay;
    return static_cast<uint32_t>(std::clamp(initial, 0, 0xFFFF));
}

} // namespace tarvik
