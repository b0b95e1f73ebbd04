// Polyphase analysis filter bank: 32 new samples per step give one sample of every subband.
#include <cmath>

#include "encoder/audio/audio_coder.h"

namespace tarvik {
namespace {

// pi / 64 as the matrix has always been built with.
constexpr double kPiOver64 = 0.04908738521234052;
constexpr double kMatrixScale = 1e9; // nine decimals
constexpr double kSampleScale = 1.0 / 32768.0;
constexpr int32_t kStep = 32;
constexpr int32_t kPartial = 64; // partial sums Y[0..63]

} // namespace

// Entry [k][i] is cos((2k + 1)(16 - i) pi / 64) rounded to nine decimals; column 16 is therefore 1
// for every subband.
void AudioBuildFilterMatrix(AudioFilterBank& bank) {
    for (int32_t k = 0; k < kAudioSubbands; ++k) {
        for (int32_t i = 0; i < kPartial; ++i) {
            const double angle = static_cast<double>((2 * k + 1) * (16 - i)) * kPiOver64;
            bank.matrix[k][i] = std::round(kMatrixScale * std::cos(angle)) * 1e-9;
        }
    }
    bank.matrixBuilt = true;
}

// The position must stay a multiple of 32 inside the ring, so that the 32 writes never need to
// wrap. samples[31], the newest, lands at x[p] and samples[0] at x[p + 31].
void AudioFilterStep(AudioFilterBank& bank, int32_t channel, const int16_t* samples,
                     double out[kAudioSubbands]) {
    double* x = bank.ring[channel];
    int32_t& p = bank.position[channel];
    // Newest sample first from the position on.
    for (int32_t i = 0; i < kStep; ++i) {
        x[p + kStep - 1 - i] = static_cast<double>(samples[i]) * kSampleScale;
    }
    double z[kAudioWindowLength];
    for (int32_t i = 0; i < kAudioWindowLength; ++i) {
        // The mask wraps the read around the ring, which works only for a power-of-two window
        // length.
        z[i] = x[(p + i) & (kAudioWindowLength - 1)] * kAudioAnalysisWindow[i];
    }
    // Moves back only after the window was read from p; the next step then stores its newer
    // samples just in front of these.
    p = (p - kStep) & (kAudioWindowLength - 1);
    double y[kPartial];
    for (int32_t i = 0; i < kPartial; ++i) {
        double sum = 0.0;
        // Folds terms 64 apart into one sum, so the matrix needs 64 columns instead of one per
        // window tap.
        for (int32_t j = 0; j < kAudioWindowLength; j += kPartial) {
            sum += z[i + j];
        }
        y[i] = sum;
    }
    for (int32_t k = 0; k < kAudioSubbands; ++k) {
        double sum = 0.0;
        for (int32_t i = 0; i < kPartial; ++i) {
            sum += bank.matrix[k][i] * y[i];
        }
        out[k] = sum;
    }
}

void AudioFilterBankStage(AudioCoder& coder) {
    if (!coder.filter.matrixBuilt) {
        AudioBuildFilterMatrix(coder.filter);
    }
    AudioSubbandSamples& sub = *coder.subbands;
    for (int32_t ch = 0; ch < coder.channels; ++ch) {
        // The 36 steps of 32 samples use up the channel's 1152 samples; step 13 becomes sample 1
        // of part 1.
        for (int32_t step = 0; step < kAudioParts * kAudioPartSamples; ++step) {
            double s[kAudioSubbands];
            AudioFilterStep(coder.filter, ch, &coder.pcm[ch][step * kStep], s);
            const int32_t part = step / kAudioPartSamples;
            const int32_t t = step % kAudioPartSamples;
            for (int32_t k = 0; k < kAudioSubbands; ++k) {
                sub.s[ch][part][k][t] = s[k];
            }
        }
    }
}

} // namespace tarvik
