// Scale factors: per channel, part and subband the index of the part's largest magnitude.
#include <cmath>

#include "encoder/audio/audio_coder.h"

namespace tarvik {
namespace {

constexpr int32_t kLastIndex = 62;
constexpr int32_t kUnusedIndex = 63; // subbands from sblimit up

} // namespace

int32_t AudioScaleFactorIndex(double maxMagnitude) {
    // The multiples fall with the index, so the first match from the top is the largest.
    for (int32_t i = kLastIndex; i >= 0; --i) {
        if (maxMagnitude <= kAudioScaleFactors[i]) {
            return i;
        }
    }
    return 0;
}

void AudioScaleFactorStage(AudioCoder& coder) {
    const AudioSubbandSamples& sub = *coder.subbands;
    for (int32_t ch = 0; ch < coder.channels; ++ch) {
        for (int32_t part = 0; part < kAudioParts; ++part) {
            for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
                if (sb >= coder.sblimit) {
                    coder.scaleIndex[ch][part][sb] = kUnusedIndex;
                    continue;
                }
                double m = 0.0;
                for (int32_t t = 0; t < kAudioPartSamples; ++t) {
                    m = std::fmax(m, std::fabs(sub.s[ch][part][sb][t]));
                }
                coder.scaleIndex[ch][part][sb] = AudioScaleFactorIndex(m);
            }
        }
    }
}

} // namespace tarvik
