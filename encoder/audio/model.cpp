// The model stage: signal-to-mask ratios per channel and subband through the replaceable
// model function, and the stand-in used until the psychoacoustic model exists.
#include "encoder/audio/audio_coder.h"

namespace tarvik {

void AudioSmrStandIn(int32_t, const int16_t*, int32_t, double smr[kAudioSubbands]) {
    for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
        smr[sb] = 0.0;
    }
}

void AudioModelStage(AudioCoder& coder) {
    for (int32_t ch = 0; ch < coder.channels; ++ch) {
        coder.smrFunction(ch, coder.pcm[ch], coder.header.sampleRate, coder.smr[ch]);
    }
}

} // namespace tarvik
