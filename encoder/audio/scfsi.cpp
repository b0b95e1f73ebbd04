// Scale-factor selection: which of a subband's three scale factors are sent.
#include "encoder/audio/audio_coder.h"

namespace tarvik {
namespace {

// Class of a scale-factor difference.
int32_t DifferenceClass(int32_t d) {
    if (d <= -3) {
        return 0;
    }
    if (d < 0) {
        return 1;
    }
    if (d == 0) {
        return 2;
    }
    if (d < 3) {
        return 3;
    }
    return 4;
}

} // namespace

int32_t AudioTransmissionPattern(int32_t d1, int32_t d2) {
    return kAudioTransmissionPatterns[DifferenceClass(d1)][DifferenceClass(d2)];
}

int32_t AudioSelectScfsi(int32_t sf[kAudioParts]) {
    // Every merge keeps the larger scale factor (the smaller index) of those it joins.
    switch (AudioTransmissionPattern(sf[0] - sf[1], sf[1] - sf[2])) {
    case 0x122:
        sf[2] = sf[1];
        return 3;
    case 0x133:
        sf[1] = sf[2];
        return 3;
    case 0x113:
        sf[1] = sf[0];
        return 1;
    case 0x111:
        sf[1] = sf[2] = sf[0];
        return 2;
    case 0x222:
        sf[0] = sf[2] = sf[1];
        return 2;
    case 0x333:
        sf[0] = sf[1] = sf[2];
        return 2;
    case 0x444: {
        const int32_t smaller = sf[0] < sf[2] ? sf[0] : sf[2];
        sf[0] = sf[1] = sf[2] = smaller;
        return 2;
    }
    default: // 0x123
        return 0;
    }
}

void AudioScfsiStage(AudioCoder& coder) {
    for (int32_t ch = 0; ch < coder.channels; ++ch) {
        for (int32_t sb = 0; sb < coder.sblimit; ++sb) {
            int32_t sf[kAudioParts] = {coder.scaleIndex[ch][0][sb], coder.scaleIndex[ch][1][sb],
                                       coder.scaleIndex[ch][2][sb]};
            coder.scfsi[ch][sb] = AudioSelectScfsi(sf);
            for (int32_t part = 0; part < kAudioParts; ++part) {
                coder.scaleIndex[ch][part][sb] = sf[part];
            }
        }
    }
}

} // namespace tarvik
