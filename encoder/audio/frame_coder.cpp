// One Layer II frame as the ordered list of its stages.
#include "encoder/audio/audio_coder.h"

namespace tarvik {

void AudioCodeFrame(AudioCoder& coder, int32_t frameBits) {
    AudioFilterBankStage(coder);
    AudioScaleFactorStage(coder);
    AudioModelStage(coder);
    AudioScfsiStage(coder);
    coder.stuffingBits = AudioBitAllocationStage(coder, frameBits);
    AudioWriteFrameStage(coder);
    AudioStuffingStage(coder, coder.stuffingBits);
}

} // namespace tarvik
