// Stuffing: the frame's unused bits as zeros, so every frame fills its slots exactly.
#include "encoder/audio/audio_coder.h"

namespace tarvik {

void AudioStuffingStage(AudioCoder& coder, int32_t bits) {
    while (bits > 0) {
        const int32_t piece = bits < 32 ? bits : 32;
        primPutBits(&coder.cursor.word, &coder.cursor.freeBits, 0, piece);
        bits -= piece;
    }
}

} // namespace tarvik
