// The picture coders of I, P and B pictures.
//
// Stand-in stage: the coding loop replaces CodeIntraPicture and kernCodePicture.
// Until then a picture is a picture start code with its type, display index,
// temporal reference, f_codes and a checksum of its source; its reconstruction is
// a copy of the source. Each picture is noted with the stores it used. Marker
// fields have their top bits set, so none reads as a start code.
#include "encoder/video/picture_coder.h"

#include <string>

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

bool VideoEncoder::CodeStandInPicture(const char* coder, FrameStore& source,
                                      FrameStore& reconstruction, int32_t& codedSize) {
    VideoState& s = *state_;
    const PictureValues& p = s.picture;
    if (s.stageLog != nullptr) {
        s.stageLog->calls.push_back(std::string(coder) + "(" + std::to_string(p.type) + "," +
                                    std::to_string(p.displayIndex) + ")");
        if (s.stageLog->failPictureAt == s.codingIndex) {
            return false;
        }
    }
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

    if (s.stageLog != nullptr) {
        CodedPictureNote note;
        note.codingIndex = s.codingIndex;
        note.type = p.type;
        note.displayIndex = p.displayIndex;
        note.temporalReference = p.temporalReference;
        note.fcode[0] = p.fcode[0][0];
        note.fcode[1] = p.fcode[0][1];
        note.fcode[2] = p.fcode[1][0];
        note.fcode[3] = p.fcode[1][1];
        note.sourceStore = StoreIndex(s, &source);
        note.reconstructionStore = StoreIndex(s, &reconstruction);
        if (p.type != PICTURE_I) {
            note.forwardStore = StoreIndex(s, s.anchorBReconstruction);
        }
        if (p.type == PICTURE_B) {
            note.backwardStore = StoreIndex(s, s.anchorAReconstruction);
        }
        note.sourceFirstSample = source.y[0];
        s.stageLog->pictures.push_back(note);
    }
    return true;
}

bool VideoEncoder::CodeIntraPicture(FrameStore& source, FrameStore& reconstruction,
                                    int32_t& codedSize) {
    return CodeStandInPicture("CodeIntraPicture", source, reconstruction, codedSize);
}

bool kernCodePicture(VideoEncoder& encoder, FrameStore& source, FrameStore& reconstruction,
                     int32_t& codedSize) {
    return encoder.CodeStandInPicture("kernCodePicture", source, reconstruction, codedSize);
}

} // namespace tarvik
