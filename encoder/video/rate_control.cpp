// Rate control entry points at sequence and GOP starts.
//
// Stand-in stage: the constant-bit-rate control fills these in.
#include "encoder/video/rate_control.h"

#include "encoder/video/video_state.h"

namespace tarvik {

void RateControl::InitSequence() {}

void RateControl::InitGop(int32_t, int32_t) {}

} // namespace tarvik
