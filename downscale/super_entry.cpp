// The area-average entry shared by every build: checks, geometry, the work row, the kernel
// calls; and the box walker the kernels of every build lay their boxes out with.
#include <algorithm>
#include <climits>
#include <cmath>

#include "downscale/super.h"
#include "kernels/prim_alloc.h"
#include "picture/resize_check.h"

namespace {

// A partial weight at or below this is dropped, and a box edge this close short of a boundary
// is taken as lying on it.
constexpr double kEdge = 1e-7;
// Smallest factor the geometry uses: a box of 2^31 pixels already covers every region.
constexpr double kMinFactor = 0x1p-31;

// floor(v) for 0 <= v <= 2^62, as an integer.
int64_t floorToInt(double v) {
    return int64_t(std::floor(v));
}

// Any channel count other than 1 and 4 falls under the three-channel rule, just as the dispatch in
// primResizeSuperWith sends it to the C3 kernels. A stride above 3 leaves unused elements between
// pixels.
bool layoutSupported(int32_t channels, int32_t pixelStride) {
    if (channels == 1) {
        return pixelStride >= 1;
    }
    if (channels == 4) {
        return pixelStride == 4;
    }
    return pixelStride >= 3;
}

ptrdiff_t elementSize(PrimDataKind kind) {
    return kind == PRIM_DATA_16U ? 2 : kind == PRIM_DATA_32F ? 4 : 1;
}

} // namespace

// The caller decides `fractional`, and it has to agree with scale: the whole-axis branch of
// primSuperWalkNext uses only the integer part.
void primSuperWalkStart(PrimSuperWalk* walk, double scale, bool fractional) {
    *walk = PrimSuperWalk{scale, floorToInt(scale), fractional, 0, 0, 0.0};
}

// Boxes come strictly in order, one per call, because a fractional box starts from what the
// previous one left in shared and taken. A lead or trail of -1 means the box has no such partial
// column. With scale 2.5 the boxes are columns 0-1 and half of 2; half of 2 and columns 3-4; all
// of 5, column 6 and half of 7.
PrimSuperSpan primSuperWalkNext(PrimSuperWalk* w) {
    PrimSuperSpan s{-1, 0.0, 0, 0, -1, 0.0};
    if (!w->fractional) {
        // A whole box follows from its index alone: at scale 4, box 3 starts at column 12 and
        // takes 4 columns.
        s.first = w->index * w->whole;
        s.count = w->whole;
    } else if (w->index == 0) {
        // The first box always takes its partial column: its weight is the scale's fraction,
        // which is not zero on a fractional axis.
        s.count = w->whole;
        s.trail = w->whole;
        s.trailWeight = w->scale - double(w->whole);
        // shared is the column in which the next box begins, and taken the part of it already used
        // up.
        w->shared = w->whole;
        w->taken = s.trailWeight;
    } else {
        // rest is what remains of the shared column, t what the box still needs after it. At scale
        // 2.5, box 1 has rest 0.5 and t 2.0, so m is 2 and next 0; box 2 has rest 1 and t 1.5, so
        // m is 1 and next 0.5.
        const double rest = 1.0 - w->taken;
        const double t = w->scale - rest;
        // Adding kEdge keeps rounding noise from splitting a whole column: t = 1.99999999 gives m
        // = 2, not 1 plus a trail of almost full weight. next then comes out slightly negative,
        // and the trail test drops it.
        const int64_t m = floorToInt(t + kEdge);
        const double next = t - double(m);
        // When the previous box ended on a boundary, rest is 1 and the shared column enters as a
        // lead of weight 1, not among the full columns, which start at shared + 1 either way.
        if (rest > kEdge) {
            s.lead = w->shared;
            s.leadWeight = rest;
        }
        s.first = w->shared + 1;
        s.count = m;
        if (next > kEdge) {
            s.trail = w->shared + m + 1;
            s.trailWeight = next;
        }
        w->shared += m + 1;
        // next is kept even when it was too small to become a trail, so box edges stay at their
        // true positions instead of drifting along the axis.
        w->taken = next;
    }
    ++w->index;
    return s;
}

PrimSuperGeometry primSuperGeometry(const PrimSuperBuild& build, int32_t srcWidth,
                                    int32_t srcHeight, PrimRect region, int32_t dstWidth,
                                    int32_t dstHeight, double xFactor, double yFactor) {
    PrimSuperGeometry g{};
    // A factor such as 1e-12 passes the entry's check and is raised here, which holds each box
    // side to at most 2^31.
    xFactor = std::max(xFactor, kMinFactor);
    yFactor = std::max(yFactor, kMinFactor);
    g.width = primResizeClip(region.x, region.width, srcWidth);
    g.height = primResizeClip(region.y, region.height, srcHeight);
    g.dstWidth = primResizeFitSize(g.width, xFactor, dstWidth);
    g.dstHeight = primResizeFitSize(g.height, yFactor, dstHeight);
    g.boxW = 1.0 / xFactor;
    g.boxH = 1.0 / yFactor;
    // The reciprocal of the box area: factors 0.4 and 0.5 give a 2.5 x 2 box of area 5 and a norm
    // of 0.2.
    g.norm = xFactor * yFactor;
    // At most 2^31 x 2^31 before the cut to the region: no overflow on the way.
    const int64_t cols = int64_t(build.spanOfWidth(g.dstWidth, g.boxW)) + 1;
    // The span allows for one box more than the destination width, so the region has to cap it.
    // For 4 destination pixels and boxes 2.5 wide, the generic build gets 5 x 2.5 = 12.5, cut to
    // 12, plus 1 = 13; a region 10 wide leaves 10.
    g.srcCols = int32_t(std::min<int64_t>(cols, g.width));
    // The test is exact, without kEdge: a box of 9.9999999 columns counts as fractional and is
    // walked as 9 full columns and a trail.
    g.mode = (g.boxW - std::trunc(g.boxW) != 0.0 ? PRIM_SUPER_FRAC_X : 0) |
             (g.boxH - std::trunc(g.boxH) != 0.0 ? PRIM_SUPER_FRAC_Y : 0);
    return g;
}

PrimStatus primResizeSuperWith(const PrimSuperBuild& build, const void* src, int32_t srcWidth,
                               int32_t srcHeight, int32_t srcStep, PrimRect region, void* dst,
                               int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                               double yFactor, int32_t pixelStride, int32_t channels,
                               PrimDataKind kind, int32_t planar) {
    const PrimStatus image = primResizeCheckImage(src, srcWidth, srcHeight, srcStep, region, dst,
                                                  dstStep, dstWidth, dstHeight);
    if (image != PRIM_STS_OK) {
        return image;
    }
    // Averaging never enlarges; NaN fails these comparisons too.
    if (!(xFactor > 0.0 && xFactor <= 1.0) || !(yFactor > 0.0 && yFactor <= 1.0)) {
        return PRIM_STS_RESIZE_FACTOR;
    }
    // The three-channel kernels step by the pixel stride, the others by 1 or 4.
    if (!planar && !layoutSupported(channels, pixelStride)) {
        return PRIM_STS_LAYOUT;
    }
    const PrimSuperGeometry g = primSuperGeometry(build, srcWidth, srcHeight, region, dstWidth,
                                                  dstHeight, xFactor, yFactor);
    // Any other kind succeeds without writing. It has to leave here, since the last branch of each
    // dispatch below takes whatever is neither 8U nor 16U as float.
    if (kind != PRIM_DATA_8U && kind != PRIM_DATA_16U && kind != PRIM_DATA_32F) {
        return PRIM_STS_OK;
    }

    // The work row: one for the call, lent to every kernel call, taken before anything is
    // written so that a refusal leaves the destination untouched.
    const bool wholeCells = g.mode == PRIM_SUPER_WHOLE && kind != PRIM_DATA_32F;
    // Three-channel cells are spaced like the source pixels, gaps included, so the row needs
    // pixelStride cells per pixel.
    const size_t cellsPerPixel = planar || channels == 1 ? 1 : channels == 4 ? 4 : pixelStride;
    // Integer sums over whole boxes use 64-bit cells, the rest 32-bit ones: 1000 columns of stride
    // 3 take 24000 bytes or 12000.
    const size_t bytes = size_t(g.srcCols) * cellsPerPixel * (wholeCells ? 8 : 4);
    if (bytes > size_t(INT_MAX)) {
        return PRIM_STS_NO_MEMORY;
    }
    // primMalloc is given bytes, fractionalRow a count of 4-byte cells. The division is exact, as
    // wholeCells is false in every fractional mode.
    void* work = g.mode == PRIM_SUPER_WHOLE ? primMalloc(int32_t(bytes))
                                            : build.fractionalRow(int32_t(bytes / 4));
    if (work == nullptr) {
        return PRIM_STS_NO_MEMORY;
    }

    const ptrdiff_t e = elementSize(kind);
    // srcStep counts bytes while region.x counts pixels, hence the element size on x alone.
    // Widening comes before the product: row 50000 at a step of 60000 is already past 32 bits.
    const ptrdiff_t rowBytes = ptrdiff_t(region.y) * srcStep;
    auto runOneChannel = [&](const uint8_t* from, void* to) {
        if (kind == PRIM_DATA_8U) {
            build.block8uC1(from, static_cast<uint8_t*>(to), srcStep, dstStep, g.srcCols,
                            g.dstWidth, g.dstHeight, g.boxW, g.boxH, g.norm, g.mode, g.height,
                            work);
        } else if (kind == PRIM_DATA_16U) {
            build.block16uC1(reinterpret_cast<const uint16_t*>(from), static_cast<uint16_t*>(to),
                             srcStep, dstStep, g.srcCols, g.dstWidth, g.dstHeight, g.boxW, g.boxH,
                             g.norm, g.mode, g.height, work);
        } else {
            build.block32fC1(reinterpret_cast<const float*>(from), static_cast<float*>(to), srcStep,
                             dstStep, g.srcCols, g.dstWidth, g.dstHeight, g.boxW, g.boxH, g.norm,
                             g.mode, g.height, work);
        }
    };
    if (planar) {
        // Here src and dst are arrays of plane pointers, and any channel count but 3 reads four
        // from each. The planes run one after another, so they can share the one work row.
        const int planes = channels == 3 ? 3 : 4;
        auto* from = static_cast<const uint8_t* const*>(src);
        auto* to = static_cast<void* const*>(dst);
        for (int p = 0; p < planes; ++p) {
            runOneChannel(from[p] + rowBytes + ptrdiff_t(region.x) * e, to[p]);
        }
    } else {
        const uint8_t* from =
            static_cast<const uint8_t*>(src) + rowBytes + ptrdiff_t(region.x) * pixelStride * e;
        if (channels == 1) {
            runOneChannel(from, dst);
        } else if (channels == 4) {
            if (kind == PRIM_DATA_8U) {
                build.block8uC4(from, static_cast<uint8_t*>(dst), srcStep, dstStep, g.srcCols,
                                g.dstWidth, g.dstHeight, g.boxW, g.boxH, g.norm, g.mode, g.height,
                                work);
            } else if (kind == PRIM_DATA_16U) {
                build.block16uC4(reinterpret_cast<const uint16_t*>(from),
                                 static_cast<uint16_t*>(dst), srcStep, dstStep, g.srcCols,
                                 g.dstWidth, g.dstHeight, g.boxW, g.boxH, g.norm, g.mode, g.height,
                                 work);
            } else {
                build.block32fC4(reinterpret_cast<const float*>(from), static_cast<float*>(dst),
                                 srcStep, dstStep, g.srcCols, g.dstWidth, g.dstHeight, g.boxW,
                                 g.boxH, g.norm, g.mode, g.height, work);
            }
        } else {
            if (kind == PRIM_DATA_8U) {
                build.block8uC3(from, static_cast<uint8_t*>(dst), srcStep, dstStep, g.srcCols,
                                g.dstWidth, g.dstHeight, g.boxW, g.boxH, g.norm, pixelStride,
                                g.mode, g.height, work);
            } else if (kind == PRIM_DATA_16U) {
                build.block16uC3(reinterpret_cast<const uint16_t*>(from),
                                 static_cast<uint16_t*>(dst), srcStep, dstStep, g.srcCols,
                                 g.dstWidth, g.dstHeight, g.boxW, g.boxH, g.norm, pixelStride,
                                 g.mode, g.height, work);
            } else {
                build.block32fC3(reinterpret_cast<const float*>(from), static_cast<float*>(dst),
                                 srcStep, dstStep, g.srcCols, g.dstWidth, g.dstHeight, g.boxW,
                                 g.boxH, g.norm, pixelStride, g.mode, g.height, work);
            }
        }
    }
    // Frees the row from either allocator, so a build's fractionalRow must return memory that
    // primFree accepts.
    primFree(work);
    return PRIM_STS_OK;
}
