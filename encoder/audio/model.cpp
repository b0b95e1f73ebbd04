// The model stage: signal-to-mask ratios per channel and subband from psychoacoustic model 2,
// or from the function a test put in its place.
#include "encoder/audio/audio_coder.h"

namespace tarvik {

void AudioModelStage(AudioCoder& coder) {
    for (int32_t ch = 0; ch < coder.channels; ++ch) {
        if (coder.smrFunction != nullptr) {
            coder.smrFunction(ch, coder.pcm[ch], coder.header.sampleRate, coder.smr[ch]);
        } else {
            coder.model.Analyse(ch, coder.pcm[ch], coder.header.sampleRate, coder.smr[ch]);
        }
    }
}

} // namespace tarvik
