// The picture coders of I, P and B pictures.
//
// Stand-in stage: the coding loop replaces CodeIntraPicture and kernCodePicture.
// Until then a picture is a picture start code with its type, display index,
// temporal reference, f_codes and a checksum of its source; its reconstruction is
// a copy of the source. Marker
// fields have their top bits set, so none reads as a start code.
#include "encoder/video/picture_coder.h"

#include "encoder/video/video_state.h"
#include "kernels/kern_copy.h"

namespace tarvik {

namespace {

uint32_t Checksum(const uint8_t* p, int64_t n, uint32_t h) {
    for (int64_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

} // namespace

bool VideoEncoder::CodeStandInPicture(FrameStore& source, FrameStore& reconstruction,
                                      int32_t& codedSize) {
    VideoState& s = *state_;
    const PictureValues& p = s.picture;
    if (!Room(32)) {
        return false;
    }
    // A P or B picture that does not begin a GOP counts from its own header.
    if (!s.headerStartSet) {
        RecordHeaderStart();
    }
    const int64_t luma = int64_t{s.sizes.codedWidth} * s.sizes.codedHeight;
    const int64_t chroma = int64_t{s.sizes.chromaWidth} * s.sizes.chromaHeight;
    uint32_t sum = Checksum(source.y, luma, 2166136261u);
    sum = Checksum(source.u, chroma, sum);
    sum = Checksum(source.v, chroma, sum);

    AlignToByte();
    PutBits(0x00000100, 32);
    PutBits(0x80u | static_cast<uint32_t>(p.type), 8);
    PutBits(0x80000000u | static_cast<uint32_t>(p.displayIndex), 32);
    PutBits(0x8000u | static_cast<uint32_t>(p.temporalReference), 16);
    for (const auto& direction : p.fcode) {
        PutBits(static_cast<uint32_t>(direction[0]), 4);
        PutBits(static_cast<uint32_t>(direction[1]), 4);
    }
    PutBits(sum | 0x80808080u, 32);
    codedSize = static_cast<int32_t>(BytePosition() - s.headerStart);

    kernCopyAligned(reconstruction.y, source.y, static_cast<int32_t>(luma));
    kernCopyAligned(reconstruction.u, source.u, static_cast<int32_t>(chroma));
    kernCopyAligned(reconstruction.v, source.v, static_cast<int32_t>(chroma));

    return true;
}

bool VideoEncoder::CodeIntraPicture(FrameStore& source, FrameStore& reconstruction,
                                    int32_t& codedSize) {
    return CodeStandInPicture(source, reconstruction, codedSize);
}

bool kernCodePicture(VideoEncoder& encoder, FrameStore& source, FrameStore& reconstruction,
                     int32_t& codedSize) {
    return encoder.CodeStandInPicture(source, reconstruction, codedSize);
}

} // namespace tarvik
