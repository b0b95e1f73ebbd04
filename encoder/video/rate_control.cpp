// Rate control entry points at sequence and GOP starts.
//
// Stand-in stage: the constant-bit-rate control replaces these; until then they
// note their calls.
#include "encoder/video/rate_control.h"

#include <string>

#include "encoder/video/video_state.h"

namespace tarvik {

void RateControl::InitSequence() {
    if (video_.stageLog != nullptr) {
        const double bits = video_.writer != nullptr ? video_.writer->BitCount() : -1.0;
        video_.stageLog->calls.push_back(
            "InitSequence(bits=" + std::to_string(static_cast<int64_t>(bits)) + ")");
    }
}

void RateControl::InitGop(int32_t np, int32_t nb) {
    if (video_.stageLog != nullptr) {
        video_.stageLog->calls.push_back("InitGop(" + std::to_string(np) + "," +
                                         std::to_string(nb) + ")");
    }
}

} // namespace tarvik
