// Hierarchical motion estimation of P and B pictures: a coarse search on pictures decimated
// 4 x 4 gives each macroblock a start, a full-pel ring search on the reference source and a
// half-pel refinement on its reconstruction follow; the mode decision compares squared
// errors with the macroblock's variance.
#include "encoder/video/motion_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "encoder/video/search_sad.h"
#include "encoder/video/video_state.h"
#include "kernels/distortion.h"
#include "kernels/kern_copy.h"
#include "kernels/kern_core.h"
#include "kernels/predict.h"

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

// The coarse checkpoints: after these rings a search that has not improved counts a stall.
bool IsCheckpointRing(int32_t k) {
    return k == 1 || k == 2 || k == 4 || k == 8;
}

PrimHalfPelMode ModeOf(int32_t hx, int32_t hy) {
    return ((hx & 1) << 3) | ((hy & 1) << 2);
}

const uint8_t* FullPelAt(const uint8_t* plane, int32_t step, int32_t hx, int32_t hy) {
    return plane + int64_t{hy >> 1} * step + (hx >> 1);
}

void RaiseMaxima(MotionVectorMaxima& m, int32_t direction, int32_t vx, int32_t vy) {
    const int32_t ax = std::abs(vx) / 2;
    const int32_t ay = std::abs(vy) / 2;
    if (direction == SEARCH_FORWARD) {
        m.forwardX = std::max(m.forwardX, ax);
        m.forwardY = std::max(m.forwardY, ay);
    } else {
        m.backwardX = std::max(m.backwardX, ax);
        m.backwardY = std::max(m.backwardY, ay);
    }
}

} // namespace

int32_t FcodeForRangeH(int32_t range) {
    return FcodeForRange(range);
}

int32_t FcodeForRangeV(int32_t range) {
    return FcodeForRange(range);
}

// ---- Coarse search ------------------------------------------------------------------------

void CoarseSearch(const uint8_t* currentDecimated, const uint8_t* referenceDecimated, int32_t dw,
                  int32_t dh, int32_t range, int32_t busyMode, int32_t* startX, int32_t* startY,
                  SearchSad4x4Fn* cost) {
    const int32_t columns = dw >> 2;
    const int32_t rows = dh >> 2;
    for (int32_t row = 0, i = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column, ++i) {
            const int32_t cx = 4 * column;
            const int32_t cy = 4 * row;
            const int32_t xmin = std::max(0, cx - range);
            const int32_t xmax = std::min(dw - 4, cx + range - 1);
            const int32_t ymin = std::max(0, cy - range);
            const int32_t ymax = std::min(dh - 4, cy + range - 1);
            const uint8_t* block = currentDecimated + cy * dw + cx;
            int32_t best = cost(block, referenceDecimated + cy * dw + cx, dw);
            int32_t bestX = cx;
            int32_t bestY = cy;
            int32_t stall = 0;
            // A zero at the centre is only acted on after the first ring.
            for (int32_t k = 1; k <= range; ++k) {
                VisitRing(k, cx, cy, [&](int32_t px, int32_t py) {
                    if (px < xmin || px > xmax || py < ymin || py > ymax) {
                        return true;
                    }
                    const int32_t c = cost(block, referenceDecimated + py * dw + px, dw);
                    if (c < best) {
                        best = c;
                        bestX = px;
                        bestY = py;
                        stall = 0;
                        return best != 0;
                    }
                    return true;
                });
                if (best == 0) {
                    break;
                }
                if (IsCheckpointRing(k) && ++stall > busyMode) {
                    break;
                }
            }
            startX[i] = 4 * bestX;
            startY[i] = 4 * bestY;
        }
    }
}

// ---- Macroblock search --------------------------------------------------------------------

MotionSearchWindow SetSearchWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t startX, int32_t startY) {
    MotionSearchWindow w;
    const auto clip = [&w](int32_t value, int32_t limit) {
        if (value < 0) {
            w.inside = false;
            return 0;
        }
        if (value > limit) {
            w.inside = false;
            return limit;
        }
        return value;
    };
    w.xmin = clip(x - kSearchWindowHalfWidth, width - 16);
    w.xmax = clip(x + kSearchWindowHalfWidth, width - 16);
    w.ymin = clip(y - kSearchWindowHalfWidth, height - 16);
    w.ymax = clip(y + kSearchWindowHalfWidth, height - 16);
    w.startX = startX;
    w.startY = startY;
    return w;
}

void kernSpiralSearch_Generic(int32_t rings, int32_t startX, int32_t startY,
                              const uint8_t* reference, int32_t step, const uint8_t* current,
                              int32_t* outX, int32_t* outY) {
    int32_t best = kernSad16xN(reference + int64_t{startY} * step + startX, current, step, 16);
    int32_t bestX = startX;
    int32_t bestY = startY;
    for (int32_t k = 1; k <= rings && best != 0; ++k) {
        VisitRing(k, startX, startY, [&](int32_t px, int32_t py) {
            const int32_t cost =
                SearchSad16x16(reference + int64_t{py} * step + px, current, step, best);
            if (cost < best) {
                best = cost;
                bestX = px;
                bestY = py;
            }
            return best != 0;
        });
    }
    *outX = bestX;
    *outY = bestY;
}

void RingSearchClipped(const MotionSearchWindow& window, const uint8_t* reference, int32_t step,
                       const uint8_t* current, int32_t* outX, int32_t* outY,
                       SearchSad16x16Fn* cost) {
    const int32_t sx = window.startX;
    const int32_t sy = window.startY;
    int32_t best = kernSad16x16(reference + int64_t{sy} * step + sx, current, step);
    int32_t bestX = sx;
    int32_t bestY = sy;
    const int32_t rings = std::max(window.ringsX, window.ringsY);
    for (int32_t k = 1; k <= rings && best != 0; ++k) {
        VisitRing(k, sx, sy, [&](int32_t px, int32_t py) {
            if (px < window.xmin || px > window.xmax || py < window.ymin || py > window.ymax) {
                return true;
            }
            const int32_t c = cost(reference + int64_t{py} * step + px, current, step, best);
            if (c < best) {
                best = c;
                bestX = px;
                bestY = py;
            }
            return best != 0;
        });
    }
    *outX = bestX;
    *outY = bestY;
}

void RefineHalfPel(const uint8_t* reconstruction, int32_t step, const uint8_t* current, int32_t fx,
                   int32_t fy, int32_t width, int32_t height, int32_t* halfPelX,
                   int32_t* halfPelY) {
    // A half-pel candidate reads one column (row) past the block, so none lies beyond the
    // last full-pel position of the picture.
    const int32_t x0 = fx == 0 ? 2 * fx : 2 * fx - 1;
    const int32_t x1 = fx == width - 16 ? 2 * fx : 2 * fx + 1;
    const int32_t y0 = fy == 0 ? 2 * fy : 2 * fy - 1;
    const int32_t y1 = fy == height - 16 ? 2 * fy : 2 * fy + 1;
    int32_t best = kHalfPelStartCost;
    int32_t bestX = 2 * fx;
    int32_t bestY = 2 * fy;
    for (int32_t hy = y0; hy <= y1; ++hy) {
        for (int32_t hx = x0; hx <= x1; ++hx) {
            const uint8_t* block = FullPelAt(reconstruction, step, hx, hy);
            int32_t cost = 0;
            switch (ModeOf(hx, hy)) {
            case PRIM_HP_FULL:
                cost = SearchSad16x16(block, current, step, best);
                break;
            case PRIM_HP_HORZ:
                cost = kernSadHalfH16xN(block, current, step, 16);
                break;
            case PRIM_HP_VERT:
                cost = kernSadHalfV16xN(block, current, step, 16);
                break;
            default:
                cost = kernSadHalfHV16x16(block, current, step);
                break;
            }
            if (cost < best) {
                best = cost;
                bestX = hx;
                bestY = hy;
                if (best == 0) {
                    *halfPelX = bestX;
                    *halfPelY = bestY;
                    return;
                }
            }
        }
    }
    *halfPelX = bestX;
    *halfPelY = bestY;
}

void kernSearchMacroblock_Generic(MotionSearch& search, const uint8_t* referenceSource,
                                  const uint8_t* referenceReconstruction, const uint8_t* current,
                                  int32_t x, int32_t y, int32_t, int32_t, int32_t width,
                                  int32_t height, int32_t* halfPelX, int32_t* halfPelY) {
    const CoarseSearchState& c = search.coarse;
    const bool forward = search.direction == SEARCH_FORWARD;
    const int32_t i = search.macroblock;
    const MotionSearchWindow window =
        SetSearchWindow(x, y, width, height, forward ? c.forwardX[i] : c.backwardX[i],
                        forward ? c.forwardY[i] : c.backwardY[i]);
    int32_t fx = window.startX;
    int32_t fy = window.startY;
    if (window.inside) {
        kernSpiralSearch(kFineSearchRings, window.startX, window.startY, referenceSource, width,
                         current, &fx, &fy);
    } else {
        RingSearchClipped(window, referenceSource, width, current, &fx, &fy);
    }
    RefineHalfPel(referenceReconstruction, width, current, fx, fy, width, height, halfPelX,
                  halfPelY);
    if (search.maxima != nullptr) {
        RaiseMaxima(*search.maxima, search.direction, *halfPelX - 2 * x, *halfPelY - 2 * y);
    }
}

// Both searches run the same code at every kernel level.
const KernDispatchTable<MacroblockSearchFn> kernSearchMacroblockTable = {
    {kernSearchMacroblock_Generic, kernSearchMacroblock_Generic, kernSearchMacroblock_Generic,
     kernSearchMacroblock_Generic, kernSearchMacroblock_Generic, kernSearchMacroblock_Generic,
     kernSearchMacroblock_Generic, kernSearchMacroblock_Generic}};

const KernDispatchTable<KernSpiralSearchFn> kernSpiralSearchTable = {
    {kernSpiralSearch_Generic, kernSpiralSearch_Generic, kernSpiralSearch_Generic,
     kernSpiralSearch_Generic, kernSpiralSearch_Generic, kernSpiralSearch_Generic,
     kernSpiralSearch_Generic, kernSpiralSearch_Generic}};

void kernSearchMacroblock(MotionSearch& search, const uint8_t* referenceSource,
                          const uint8_t* referenceReconstruction, const uint8_t* current, int32_t x,
                          int32_t y, int32_t rangeH, int32_t rangeV, int32_t width, int32_t height,
                          int32_t* halfPelX, int32_t* halfPelY) {
    kernPick(kernSearchMacroblockTable)(search, referenceSource, referenceReconstruction, current,
                                        x, y, rangeH, rangeV, width, height, halfPelX, halfPelY);
}

void kernSpiralSearch(int32_t rings, int32_t startX, int32_t startY, const uint8_t* reference,
                      int32_t step, const uint8_t* current, int32_t* outX, int32_t* outY) {
    kernPick(kernSpiralSearchTable)(rings, startX, startY, reference, step, current, outX, outY);
}

// ---- Encoder stages -----------------------------------------------------------------------

bool VideoEncoder::AllocCoarseSearch(int32_t forwardRange, int32_t backwardRange) {
    VideoState& s = *state_;
    FreeCoarseSearch();
    CoarseSearchState& c = s.motion.coarse;
    c.dw = s.sizes.codedWidth >> 2;
    c.dh = s.sizes.codedHeight >> 2;
    c.mbColumns = c.dw >> 2;
    c.mbRows = c.dh >> 2;
    c.forwardRange = forwardRange;
    c.backwardRange = backwardRange;
    c.busyMode = 1;
    const int32_t pictureBytes = c.dw * c.dh;
    const int32_t startBytes = c.mbColumns * c.mbRows * int32_t{sizeof(int32_t)};
    c.current = static_cast<uint8_t*>(kernAlloc16(pictureBytes));
    c.newestAnchor = static_cast<uint8_t*>(kernAlloc16(pictureBytes));
    c.olderAnchor = static_cast<uint8_t*>(kernAlloc16(pictureBytes));
    c.forwardX = static_cast<int32_t*>(kernAlloc16(startBytes));
    c.forwardY = static_cast<int32_t*>(kernAlloc16(startBytes));
    c.backwardX = static_cast<int32_t*>(kernAlloc16(startBytes));
    c.backwardY = static_cast<int32_t*>(kernAlloc16(startBytes));
    if (c.current == nullptr || c.newestAnchor == nullptr || c.olderAnchor == nullptr ||
        c.forwardX == nullptr || c.forwardY == nullptr || c.backwardX == nullptr ||
        c.backwardY == nullptr) {
        FreeCoarseSearch();
        return false;
    }
    // Until two anchors are decimated the searches read defined samples.
    std::memset(c.current, 0, static_cast<size_t>(pictureBytes));
    std::memset(c.newestAnchor, 0, static_cast<size_t>(pictureBytes));
    std::memset(c.olderAnchor, 0, static_cast<size_t>(pictureBytes));
    s.motion.maxima = &s.maxima;
    return true;
}

void VideoEncoder::FreeCoarseSearch() {
    CoarseSearchState& c = state_->motion.coarse;
    kernFree16(c.current);
    kernFree16(c.newestAnchor);
    kernFree16(c.olderAnchor);
    kernFree16(c.forwardX);
    kernFree16(c.forwardY);
    kernFree16(c.backwardX);
    kernFree16(c.backwardY);
    c = CoarseSearchState{};
}

void VideoEncoder::DecimateForSearch(const uint8_t* current) {
    VideoState& s = *state_;
    CoarseSearchState& c = s.motion.coarse;
    if (c.current == nullptr) {
        return;
    }
    const int32_t w = s.sizes.codedWidth;
    const int32_t h = s.sizes.codedHeight;
    const int32_t spread = kernVarDecimated(current, c.current, w, h);
    c.busyMode = spread < kBusySpreadPerSample * w * h ? 1 : 2;
    if (s.picture.type != PICTURE_B) {
        const int32_t bytes = c.dw * c.dh;
        kernCopyAligned(c.olderAnchor, c.newestAnchor, bytes);
        kernCopyAligned(c.newestAnchor, c.current, bytes);
    }
}

void VideoEncoder::CoarseSearchForward() {
    CoarseSearchState& c = state_->motion.coarse;
    CoarseSearch(c.current, c.olderAnchor, c.dw, c.dh, c.forwardRange, c.busyMode, c.forwardX,
                 c.forwardY);
}

void VideoEncoder::CoarseSearchBackward() {
    CoarseSearchState& c = state_->motion.coarse;
    CoarseSearch(c.current, c.newestAnchor, c.dw, c.dh, c.backwardRange, c.busyMode, c.backwardX,
                 c.backwardY);
}

void VideoEncoder::DecideMacroblockP(int32_t index, int32_t x, int32_t y,
                                     const uint8_t* forwardSource,
                                     const uint8_t* forwardReconstruction, const uint8_t* current,
                                     int32_t rangeH, int32_t rangeV) {
    VideoState& s = *state_;
    const int32_t w = s.sizes.codedWidth;
    const int64_t offset = int64_t{y} * w + x;
    const uint8_t* mb = current + offset;
    MacroblockRecord& r = s.records[index];
    const int64_t v = kernVar16x16(mb, w);
    s.motion.macroblock = index;
    s.motion.direction = SEARCH_FORWARD;
    int32_t hx = 0;
    int32_t hy = 0;
    s.search(s.motion, forwardSource, forwardReconstruction, mb, x, y, rangeH, rangeV, w,
             s.sizes.codedHeight, &hx, &hy);
    const int64_t d =
        kernSse16x16(FullPelAt(forwardReconstruction, w, hx, hy), mb, w, ModeOf(hx, hy));
    r.motionType = 2;
    r.motion = MacroblockMotion{};
    if (2 * d > v && d >= kDecisionFloor) {
        r.flags = MB_INTRA;
        return;
    }
    const int64_t d0 = kernSse16x16(forwardReconstruction + offset, mb, w, PRIM_HP_FULL);
    if (4 * d0 > 5 * d && d0 >= kDecisionFloor) {
        r.flags = MB_FORWARD;
        r.motion.SetForward(hx - 2 * x, hy - 2 * y);
    } else {
        r.flags = 0;
    }
}

void VideoEncoder::DecideMacroblockB(int32_t index, int32_t x, int32_t y,
                                     const uint8_t* forwardSource, const uint8_t* backwardSource,
                                     const uint8_t* forwardReconstruction,
                                     const uint8_t* backwardReconstruction, const uint8_t* current,
                                     const int32_t (&ranges)[4]) {
    VideoState& s = *state_;
    const int32_t w = s.sizes.codedWidth;
    const int32_t h = s.sizes.codedHeight;
    const uint8_t* mb = current + int64_t{y} * w + x;
    MacroblockRecord& r = s.records[index];
    s.motion.macroblock = index;
    int32_t fx = 0, fy = 0, bx = 0, by = 0;
    s.motion.direction = SEARCH_FORWARD;
    s.search(s.motion, forwardSource, forwardReconstruction, mb, x, y, ranges[0], ranges[1], w, h,
             &fx, &fy);
    const uint8_t* forwardBlock = FullPelAt(forwardReconstruction, w, fx, fy);
    const int64_t df = kernSse16x16(forwardBlock, mb, w, ModeOf(fx, fy));
    s.motion.direction = SEARCH_BACKWARD;
    s.search(s.motion, backwardSource, backwardReconstruction, mb, x, y, ranges[2], ranges[3], w, h,
             &bx, &by);
    const uint8_t* backwardBlock = FullPelAt(backwardReconstruction, w, bx, by);
    const int64_t db = kernSse16x16(backwardBlock, mb, w, ModeOf(bx, by));
    const int64_t di =
        kernSseBidir16x16(forwardBlock, backwardBlock, mb, w, ModeOf(fx, fy), ModeOf(bx, by));
    MacroblockFlags flags = 0;
    int64_t d = 0;
    if (df <= db && df <= di) {
        flags = MB_FORWARD;
        d = df;
    } else if (db <= di) {
        flags = MB_BACKWARD;
        d = db;
    } else {
        flags = MB_FORWARD | MB_BACKWARD;
        d = di;
    }
    r.motionType = 2;
    r.motion = MacroblockMotion{};
    const int64_t v = kernVar16x16(mb, w);
    if (2 * d > v && d >= kDecisionFloor) {
        r.flags = MB_INTRA;
        return;
    }
    r.flags = flags;
    r.motion.SetForward(fx - 2 * x, fy - 2 * y);
    r.motion.backwardX = bx - 2 * x;
    r.motion.backwardY = by - 2 * y;
}

void VideoEncoder::EstimateMotionP(const uint8_t* forwardSource,
                                   const uint8_t* forwardReconstruction, const uint8_t* current,
                                   int32_t rangeH, int32_t rangeV) {
    VideoState& s = *state_;
    DecimateForSearch(current);
    CoarseSearchForward();
    for (int32_t row = 0, i = 0; row < s.sizes.mbPerColumn; ++row) {
        for (int32_t column = 0; column < s.sizes.mbPerRow; ++column, ++i) {
            DecideMacroblockP(i, 16 * column, 16 * row, forwardSource, forwardReconstruction,
                              current, rangeH, rangeV);
        }
    }
}

void VideoEncoder::EstimateMotionB(const uint8_t* forwardSource, const uint8_t* backwardSource,
                                   const uint8_t* forwardReconstruction,
                                   const uint8_t* backwardReconstruction, const uint8_t* current,
                                   int32_t forwardRangeH, int32_t forwardRangeV,
                                   int32_t backwardRangeH, int32_t backwardRangeV) {
    VideoState& s = *state_;
    DecimateForSearch(current);
    CoarseSearchForward();
    CoarseSearchBackward();
    const int32_t ranges[4] = {forwardRangeH, forwardRangeV, backwardRangeH, backwardRangeV};
    for (int32_t row = 0, i = 0; row < s.sizes.mbPerColumn; ++row) {
        for (int32_t column = 0; column < s.sizes.mbPerRow; ++column, ++i) {
            DecideMacroblockB(i, 16 * column, 16 * row, forwardSource, backwardSource,
                              forwardReconstruction, backwardReconstruction, current, ranges);
        }
    }
}

} // namespace tarvik
