// Sequence-level and GOP headers.
//
// Stand-in stage: the stream syntax replaces these writers. Until then each writes
// its start code and a few marker bytes, so the stream's structure can be followed. Every marker
// byte has its top bit set, so no marker reads as a start code.
#include "encoder/video/video_state.h"

namespace tarvik {

bool VideoEncoder::PutSequenceHeaders() {
    VideoState& s = *state_;
    if (!Room(16)) {
        return false;
    }
    AlignToByte();
    PutBits(0x000001B3, 32);
    PutBits(0x80u | static_cast<uint32_t>(s.sequence.coding.streamKind), 8);
    return true;
}

bool VideoEncoder::PutGopHeader(int32_t pictureNumber, bool closed) {
    if (!Room(16)) {
        return false;
    }
    AlignToByte();
    PutBits(0x000001B8, 32);
    PutBits(0x80000000u | static_cast<uint32_t>(pictureNumber), 32);
    PutBits(closed ? 0x81 : 0x80, 8);
    return true;
}

} // namespace tarvik
