// Search ranges to f_codes, the coarse-search storage and the installed macroblock search.
//
// Stand-in stage: the hierarchical search replaces SearchMacroblockZero,
// AllocCoarseSearch, FreeCoarseSearch, DecimateForSearch and the two picture searches.
// Until then P macroblocks are coded without motion compensation and B macroblocks
// forward with the zero vector.
#include "encoder/video/motion_search.h"

#include "encoder/video/video_state.h"

namespace tarvik {

namespace {

int32_t FcodeForRange(int32_t range) {
    // f_code f covers vectors up to 8 * 2^(f - 1) - 1 full pels.
    int32_t fcode = 1;
    while (fcode < 9 && range >= (8 << (fcode - 1))) {
        ++fcode;
    }
    return fcode;
}

} // namespace

int32_t FcodeForRangeH(int32_t range) {
    return FcodeForRange(range);
}

int32_t FcodeForRangeV(int32_t range) {
    return FcodeForRange(range);
}

void SearchMacroblockZero(const uint8_t*, const uint8_t*, const uint8_t*, int32_t x, int32_t y,
                          int32_t, int32_t, int32_t, int32_t, int32_t* halfPelX,
                          int32_t* halfPelY) {
    *halfPelX = 2 * x;
    *halfPelY = 2 * y;
}

bool VideoEncoder::AllocCoarseSearch(int32_t, int32_t) {
    return true;
}

void VideoEncoder::FreeCoarseSearch() {}

void VideoEncoder::DecimateForSearch(const uint8_t*) {}

void VideoEncoder::EstimateMotionP(const uint8_t*, const uint8_t*, const uint8_t* current, int32_t,
                                   int32_t) {
    VideoState& s = *state_;
    DecimateForSearch(current);
    for (int32_t i = 0; i < s.recordCount; ++i) {
        MacroblockRecord& r = s.records[i];
        r.flags = 0;
        r.motionType = 2;
        r.motion = MacroblockMotion{};
    }
}

void VideoEncoder::EstimateMotionB(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                                   const uint8_t* current, int32_t, int32_t, int32_t, int32_t) {
    VideoState& s = *state_;
    DecimateForSearch(current);
    for (int32_t i = 0; i < s.recordCount; ++i) {
        MacroblockRecord& r = s.records[i];
        r.flags = MB_FORWARD;
        r.motionType = 2;
        r.motion = MacroblockMotion{};
        r.motion.SetForward(0, 0);
    }
}

} // namespace tarvik
