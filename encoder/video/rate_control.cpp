// Rate control entry points at sequence and GOP starts.
//
// Stand-in stage: the constant-bit-rate control fills these in. Until then every
// picture carries the initial vbv_delay of the coding values, and every macroblock the
// fixed quantiser of the coding values (twice the fixed quantiser scale).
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

namespace {

int32_t FixedMquant(const VideoState& video) {
    return std::clamp(2 * video.sequence.coding.fixedQuantiserScale, 2, 62);
}

} // namespace

double MacroblockActivity(const uint8_t*) {
    return 0.0;
}

void RateControl::InitPicture() {}

int32_t RateControl::StartMquant() {
    return FixedMquant(video_);
}

int32_t RateControl::CalcMquant(int32_t, double) {
    return FixedMquant(video_);
}

void RateControl::EndOfPictureBits() {}

void RateControl::UpdatePicture() {}

void RateControl::PictureStatistics() {}

} // namespace tarvik
