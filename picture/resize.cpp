// The resize main shared by every build, its geometry and per-call tables, the dispatch stub of
// primResize8uC3 and the plain models of the 8-bit linear kernels.
#include "picture/resize.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "kernels/prim_alloc.h"
#include "picture/resize_check.h"
#include "picture/resize_rows.h"

namespace {

// Added before every truncation of a position or a product, so that a value one rounding
// below an integer (28.999999999999996 for 100 x 0.29) still reaches it.
constexpr double kLift = kPrimResizeLift;
constexpr int32_t kQ14One = 16384;

int64_t truncToInt(double v) {
    return primResizeTruncToInt(v);
}

int32_t elementSize(PrimDataKind kind) {
    return kind == PRIM_DATA_16U ? 2 : kind == PRIM_DATA_32F ? 4 : 1;
}

// Has to stay the base-2 logarithm of elementSize: the main shifts byte steps down by this and
// multiplies region offsets by the size. Any kind other than 16U and 32F is treated as bytes,
// which is sound only because the main rejects unknown kinds first.
int32_t elementShift(PrimDataKind kind) {
    return kind == PRIM_DATA_16U ? 1 : kind == PRIM_DATA_32F ? 2 : 0;
}

bool layoutSupported(int32_t channels, int32_t pixelStride) {
    switch (channels) {
    case 1:
        return pixelStride >= 1;
    case 3:
        return pixelStride == 3 || pixelStride == 4;
    case 4:
        return pixelStride == 4;
    default:
        return false;
    }
}

// Integral factor without tolerance: the factor itself when it is at least 1, else its
// reciprocal.
bool exactlyIntegral(double factor) {
    if (factor >= 1.0) {
        return factor - std::trunc(factor) == 0.0;
    }
    // The division itself may round to an integer, and that counts: 0.5 gives 2.0 and 0.1 gives
    // 10.0, so both are integral, while 0.3 gives 3.33 and is not.
    double r = 1.0 / factor;
    return r - std::trunc(r) == 0.0;
}

// Same test as exactlyIntegral, but a factor within kLift of an integer also passes:
// 28.999999999999996 truncates to 29 after the lift and differs from it by less than kLift. It
// only influences the size under PRIM_MAP_STEP; the half-sample start still depends on the exact
// test.
bool integralWithin(double factor) {
    if (factor >= 1.0) {
        return std::fabs(factor - double(truncToInt(factor + kLift))) < kLift;
    }
    double r = 1.0 / factor;
    return std::fabs(r - double(truncToInt(r + kLift))) < kLift;
}

// Works out how many samples one axis writes and where they lie in the source. The caller passes
// the interpolation left after the fall-backs, because nearest and the other modes differ in size,
// step and start.
PrimResizeAxis axisOf(const PrimResizeVariant& v, int32_t extent, int32_t limit, double factor,
                      double shift, PrimInterpolation interpolation, PrimResizeMapping mapping) {
    const bool nearest = interpolation == PRIM_INTER_NEAREST;
    const bool exact = exactlyIntegral(factor);
    PrimResizeAxis a{};
    int64_t size = 0;
    if (mapping != PRIM_MAP_STEP) {
        double s = extent * factor;
        size = primResizeFitSize(extent, factor, limit);
        // For 100 pixels and factor 2, nearest steps by 0.5, so each source pixel is repeated
        // twice. Linear steps by 99 / 199, so sample 199 lands on source pixel 99, the last one.
        // The scaled size s stays unrounded here, and an s of 1 or less gives step 0, which avoids
        // a zero or negative divisor.
        if (nearest && exact) {
            a.step = 1.0 / factor;
        } else {
            // S - 1 destination intervals over the W - 1 source intervals.
            a.step = s > 1.0 ? v.quotient(double(extent - 1), s - 1.0) : 0.0;
        }
    } else {
        // With extent 10 and step 3, nearest gets 10 / 3 = 3 samples, at 0, 3 and 6. The other
        // branch counts intervals plus one, 9 / 3 + 1 = 4, at 0, 3, 6 and 9. The minimum of 1
        // covers a step larger than the extent, such as 2 / 5.
        if (nearest && integralWithin(factor)) {
            size = std::max<int64_t>(1, truncToInt(v.quotient(double(extent), factor) + kLift));
        } else {
            size = truncToInt(v.quotient(double(extent - 1), factor) + kLift) + 1;
        }
        a.step = factor;
    }
    // The limit is applied in 64 bits before narrowing, so a tiny step that yields more samples
    // than an int32_t holds ends at the limit instead of wrapping.
    a.size = int32_t(std::min<int64_t>(limit, size));
    // Taps are found by truncation, so the half turns it into rounding: 1.6 becomes 2.1 and picks
    // pixel 2. Integral factors must not get it: at factor 2 the positions 0, 0.5, 1, 1.5 pick 0,
    // 0, 1, 1, but shifted by a half they would pick 0, 1, 1, 2.
    a.start = shift + (nearest && !exact ? 0.5 : 0.0);
    return a;
}

// Positions of one axis, accumulated in double as the builds do: x(0) = start, x(j+1) = x(j) +
// step. fn(j, position, tap index).
template <typename Fn> void walkAxis(const PrimResizeAxis& a, Fn fn) {
    // Computing start + j * step instead would round differently and could change offsets and
    // weights. The lift goes into the index only, so a position just below an integer is passed on
    // with the higher index and its fraction comes out a hair below zero.
    double p = a.start;
    for (int32_t j = 0; j < a.size; ++j) {
        fn(j, p, int32_t(truncToInt(p + kLift)));
        p += a.step;
    }
}

// Truncates rather than rounds: 0.25 gives 4096 and a third gives 5461. Fractions from walkAxis
// stay below 1 - kLift, so the full weight 16384 comes only from the edge cases that set it
// directly.
uint16_t q14Of(double fraction) {
    return uint16_t(truncToInt(fraction * 16384.0 + kLift));
}

// Row-buffer length in elements for a destination width.
int64_t rowBufferLength(int32_t width, int32_t channels, int32_t planar) {
    // Planes are resized one at a time as single-channel rows, so the channel count does not
    // matter for them. A width of 100 needs 104, 312 or 416 elements for one, three or four
    // channels. The sums are 64-bit because four times a valid width can exceed int32_t.
    if (planar || channels == 1) {
        return int64_t(width) + 4;
    }
    if (channels == 3) {
        return 3 * int64_t(width) + 12;
    }
    return 4 * int64_t(width) + 16;
}

// A count the allocators take, or 0 (which they refuse) when it does not fit.
int32_t countOf(int64_t n) {
    return n > 0 && n <= INT32_MAX ? int32_t(n) : 0;
}

} // namespace

PrimResizeGeometry primResizeGeometry(const PrimResizeVariant& variant, int32_t srcWidth,
                                      int32_t srcHeight, PrimRect region, int32_t dstWidth,
                                      int32_t dstHeight, double xFactor, double yFactor,
                                      double xShift, double yShift, PrimInterpolation interpolation,
                                      PrimResizeMapping mapping) {
    PrimResizeGeometry g{};
    // Decided on the whole image, not the region.
    if (srcWidth < 2 || srcHeight < 2) {
        // Linear needs a second tap on both axes, and an image one pixel wide or high has none to
        // offer. The fall-back comes before axisOf because the interpolation also decides size and
        // start.
        interpolation = PRIM_INTER_NEAREST;
    } else if (interpolation == PRIM_INTER_CUBIC && (srcWidth < 4 || srcHeight < 4)) {
        // Cubic needs four distinct rows and columns. One short side switches both axes to linear,
        // so a 3 x 100 image is not resized with cubic in either direction.
        interpolation = PRIM_INTER_LINEAR;
    }
    g.interpolation = interpolation;
    g.width = primResizeClip(region.x, region.width, srcWidth);
    g.height = primResizeClip(region.y, region.height, srcHeight);
    g.x = axisOf(variant, g.width, dstWidth, xFactor, xShift, interpolation, mapping);
    g.y = axisOf(variant, g.height, dstHeight, yFactor, yShift, interpolation, mapping);
    return g;
}

// Also called by the failure path of primResizeBuildTables, when later members are still null
// because they were never allocated. The final reset keeps a repeated call from freeing the same
// blocks twice.
void primResizeFreeTables(PrimResizeTables* t) {
    primFree(t->rowOffsets);
    primFree(t->colOffsets);
    primFree(t->rowBuffer[0]);
    primFree(t->rowBuffer[1]);
    primFree(t->rowWeights);
    primFree(t->colWeights);
    primFree(t->rowBuffer[2]);
    primFree(t->rowBuffer[3]);
    *t = PrimResizeTables{};
}

// Overwrites the tables without freeing them, so they must not own memory on entry. Offsets are
// relative to the region's first element and may be negative or reach beyond the region. The tap
// adjustments rely on primResizeGeometry having left linear only for images of at least 2 x 2 and
// cubic for at least 4 x 4.
PrimStatus primResizeBuildTables(const PrimResizeVariant& variant, const PrimResizeGeometry& g,
                                 int32_t srcWidth, int32_t srcHeight, PrimRect region,
                                 int32_t srcStepElements, int32_t pixelStride, int32_t channels,
                                 PrimDataKind kind, int32_t planar, PrimResizeTables* t) {
    *t = PrimResizeTables{};
    const int32_t width = g.x.size;
    const int32_t height = g.y.size;
    const int32_t columnStride = (!planar && channels != 1) ? pixelStride : 1;
    const bool linear = g.interpolation == PRIM_INTER_LINEAR;
    const bool cubic = g.interpolation == PRIM_INTER_CUBIC;
    // Decides the element type of the weights and of the row buffers together; the casts below and
    // the row driver for this kind both depend on the same choice.
    const bool q14 = linear && kind != PRIM_DATA_32F;

    auto fail = [t] {
        primResizeFreeTables(t);
        return PRIM_STS_NO_MEMORY;
    };
    // Each allocation is checked at once, so a refusal stops the call there.
    if (!(t->rowOffsets = static_cast<int32_t*>(variant.malloc32(height))) ||
        !(t->colOffsets = static_cast<int32_t*>(variant.malloc32(width)))) {
        return fail();
    }
    if (q14) {
        // Columns take two weights each, so the count is doubled in 64 bits; a width above
        // 1073741823 turns into 0 and ends as a refused allocation.
        if (!(t->rowWeights = primMalloc16(height)) ||
            !(t->colWeights = primMalloc16(countOf(2 * int64_t(width))))) {
            return fail();
        }
    } else if (linear || cubic) {
        if (!(t->rowWeights = variant.malloc32(height)) ||
            !(t->colWeights = variant.malloc32(width))) {
            return fail();
        }
    }

    // The edge is that of the image, not of the region: with 100 rows and a region starting at row
    // 40 it is 59. Taps at the region's own border therefore blend with real neighbours outside
    // it.
    const int32_t lastRow = srcHeight - 1 - region.y; // last image row, relative to the region
    const int32_t lastCol = srcWidth - 1 - region.x;
    auto rowOffset = [&](int32_t index) { return int32_t(int64_t(index) * srcStepElements); };
    auto colOffset = [&](int32_t index) { return int32_t(int64_t(index) * columnStride); };

    if (!linear && !cubic) {
        walkAxis(g.y, [&](int32_t i, double, int32_t iy) { t->rowOffsets[i] = rowOffset(iy); });
        walkAxis(g.x, [&](int32_t j, double, int32_t ix) { t->colOffsets[j] = colOffset(ix); });
    } else if (q14) {
        auto* rw = static_cast<uint16_t*>(t->rowWeights);
        auto* cw = static_cast<uint16_t*>(t->colWeights);
        walkAxis(g.y, [&](int32_t i, double y, int32_t iy) {
            // The lower tap would lie past the image, so the pair moves up one row and the lower
            // one takes the full weight. For last row 99 the taps are 98 and 99 with weight 16384,
            // which yields row 99 itself. Only equality is tested, so an index beyond the edge is
            // not caught.
            if (iy == lastRow) {
                t->rowOffsets[i] = rowOffset(iy - 1);
                rw[i] = kQ14One;
            } else {
                t->rowOffsets[i] = rowOffset(iy);
                rw[i] = q14Of(y - iy);
            }
        });
        walkAxis(g.x, [&](int32_t j, double x, int32_t ix) {
            if (ix == lastCol) {
                t->colOffsets[j] = colOffset(ix - 1);
                cw[2 * j] = 0;
                cw[2 * j + 1] = kQ14One;
            } else {
                // The left weight is the complement, so the pair sums to exactly 16384 despite
                // truncation. At x = 10.25 the pair is 12288 and 4096; samples 100 and 200 then
                // give 2048000 >> 8 = 8000, which is 125 x 64.
                uint16_t w = q14Of(x - ix);
                t->colOffsets[j] = colOffset(ix);
                cw[2 * j] = uint16_t(kQ14One - w);
                cw[2 * j + 1] = w;
            }
        });
    } else if (linear) {
        auto* rw = static_cast<float*>(t->rowWeights);
        auto* cw = static_cast<float*>(t->colWeights);
        walkAxis(g.y, [&](int32_t i, double y, int32_t iy) {
            // Same edge rule as the Q14 branch, with 1.0 as the full weight. Here a column has a
            // single fraction, so the column table is indexed by j and not by 2 * j.
            bool last = iy == lastRow;
            t->rowOffsets[i] = rowOffset(last ? iy - 1 : iy);
            rw[i] = last ? 1.0f : float(y - iy);
        });
        walkAxis(g.x, [&](int32_t j, double x, int32_t ix) {
            bool last = ix == lastCol;
            t->colOffsets[j] = colOffset(last ? ix - 1 : ix);
            cw[j] = last ? 1.0f : float(x - ix);
        });
    } else {
        // Cubic: the index tap is the second of four; near the image edges it moves inwards so
        // that all four taps stay inside, and the fraction follows it (-1..2).
        auto cubicTap = [](double p, int32_t index, int32_t imageIndex, int32_t imageSize,
                           int32_t& tap, float& fraction) {
            // The taps are tap - 1 to tap + 2. In an image of 100, index 99 uses tap 97 with
            // fraction 2, exactly the last sample; index 0 at 0.25 uses tap 1 with -0.75; index 98
            // at 98.5 uses tap 97 with 1.5. The cases stay distinct only from size 4 up.
            if (imageIndex == imageSize - 1) {
                tap = index - 2;
                fraction = 2.0f;
            } else if (imageIndex == 0) {
                tap = index + 1;
                fraction = float(p - (index + 1));
            } else if (imageIndex == imageSize - 2) {
                tap = index - 1;
                fraction = float(p - (index - 1));
            } else {
                tap = index;
                fraction = float(p - index);
            }
        };
        auto* rf = static_cast<float*>(t->rowWeights);
        auto* cf = static_cast<float*>(t->colWeights);
        walkAxis(g.y, [&](int32_t i, double y, int32_t iy) {
            int32_t tap = 0;
            // Two indices are passed because the edge test needs the row within the image while
            // the offset is counted from the region. A region starting at row 40 thus has no top
            // edge, and its first row may read row 39.
            cubicTap(y, iy, iy + region.y, srcHeight, tap, rf[i]);
            t->rowOffsets[i] = rowOffset(tap);
        });
        walkAxis(g.x, [&](int32_t j, double x, int32_t ix) {
            int32_t tap = 0;
            cubicTap(x, ix, ix + region.x, srcWidth, tap, cf[j]);
            t->colOffsets[j] = colOffset(tap);
        });
    }

    if (linear || cubic) {
        // Four channels at width 600000000 need 2400000016 elements, more than INT32_MAX, so
        // countOf returns 0 and the call ends with PRIM_STS_NO_MEMORY instead of a buffer of
        // wrapped size.
        const int32_t n = countOf(rowBufferLength(width, channels, planar));
        const int buffers = cubic ? 4 : 2;
        for (int b = 0; b < buffers; ++b) {
            t->rowBuffer[b] = q14 ? primMalloc16(n) : variant.malloc32(n);
            if (!t->rowBuffer[b]) {
                return fail();
            }
        }
    }
    return PRIM_STS_OK;
}

// Control runs through the argument checks, the geometry, the choice of row driver and the tables,
// then the driver runs once, or once per plane. Nothing is allocated before primResizeBuildTables,
// which cleans up after itself on failure, so the returns before the drivers need no release.
PrimStatus primResizeImageWith(const PrimResizeVariant& variant, const void* src, int32_t srcWidth,
                               int32_t srcHeight, int32_t srcStep, PrimRect region, void* dst,
                               int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                               double yFactor, double xShift, double yShift, int32_t pixelStride,
                               int32_t channels, PrimDataKind kind, int32_t planar,
                               PrimInterpolation interpolation, PrimResizeMapping mapping) {
    const PrimStatus image = primResizeCheckImage(src, srcWidth, srcHeight, srcStep, region, dst,
                                                  dstStep, dstWidth, dstHeight);
    if (image != PRIM_STS_OK) {
        return image;
    }
    if (!(xFactor > 0.0) || !(yFactor > 0.0)) { // NaN fails too
        return PRIM_STS_RESIZE_FACTOR;
    }
    if (interpolation != PRIM_INTER_NEAREST && interpolation != PRIM_INTER_LINEAR &&
        interpolation != PRIM_INTER_CUBIC) {
        return PRIM_STS_INTERPOLATION;
    }
    // The table slot is computed from kind, channels and stride: keep it inside the table and on
    // a driver of the right layout.
    if (kind < PRIM_DATA_8U || kind > PRIM_DATA_32F) {
        return PRIM_STS_LAYOUT;
    }
    // Planes skip this check because their channels and pixel stride influence neither the slot
    // nor the column offsets, and the driver receives 0 for both.
    if (!planar && !layoutSupported(channels, pixelStride)) {
        return PRIM_STS_LAYOUT;
    }

    const PrimResizeGeometry g =
        primResizeGeometry(variant, srcWidth, srcHeight, region, dstWidth, dstHeight, xFactor,
                           yFactor, xShift, yShift, interpolation, mapping);
    const PrimInterpolation inter = g.interpolation;
    // Uses the interpolation after the fall-backs, since the tables were laid out for it.
    // Three-channel 16U linear is 1 + 9 = slot 10, four-channel 8U nearest is slot 6, and
    // one-channel 32F cubic is 2 + 18 = 20, the last slot.
    int slot = kind;
    if (planar || channels == 1) {
        slot += inter == PRIM_INTER_NEAREST ? 3 : inter == PRIM_INTER_LINEAR ? 12 : 18;
    } else {
        slot += inter == PRIM_INTER_NEAREST  ? (channels == 4 ? 6 : 0)
                : inter == PRIM_INTER_LINEAR ? 9
                                             : 15;
    }
    const PrimResizeRowEntry& entry = variant.rows->slot[slot];
    // Every build's table is constant data with all 21 slots filled.
    assert(inter == PRIM_INTER_NEAREST  ? entry.nearest != nullptr
           : inter == PRIM_INTER_LINEAR ? entry.linear != nullptr
                                        : entry.cubic != nullptr);

    const int32_t shift = elementShift(kind);
    const int32_t e = elementSize(kind);
    const int32_t srcStepElements = srcStep >> shift;
    const int32_t dstStepElements = dstStep >> shift;
    PrimResizeTables t;
    PrimStatus status =
        primResizeBuildTables(variant, g, srcWidth, srcHeight, region, srcStepElements, pixelStride,
                              channels, kind, planar, &t);
    if (status != PRIM_STS_OK) {
        return status;
    }

    // The nearest driver gets no source step because the row offsets already contain it. Linear
    // and cubic need it as well, to reach the rows next to each index row.
    auto run = [&](const void* from, void* to, int32_t stride, int32_t chans) {
        if (inter == PRIM_INTER_NEAREST) {
            entry.nearest(from, to, dstStepElements, g.x.size, g.y.size, t.rowOffsets, t.colOffsets,
                          stride);
        } else if (inter == PRIM_INTER_LINEAR) {
            entry.linear(from, to, srcStepElements, dstStepElements, g.x.size, g.y.size,
                         t.rowOffsets, t.colOffsets, t.rowWeights, t.colWeights, t.rowBuffer[0],
                         t.rowBuffer[1], stride, chans);
        } else {
            entry.cubic(from, to, srcStepElements, dstStepElements, g.x.size, g.y.size,
                        t.rowOffsets, t.colOffsets, static_cast<const float*>(t.rowWeights),
                        static_cast<const float*>(t.colWeights),
                        static_cast<float*>(t.rowBuffer[0]), static_cast<float*>(t.rowBuffer[1]),
                        static_cast<float*>(t.rowBuffer[2]), static_cast<float*>(t.rowBuffer[3]),
                        stride, chans);
        }
    };
    // Kept in bytes and in pointer width, because row times step can exceed 32 bits in a large
    // image.
    const ptrdiff_t rowBytes = ptrdiff_t(region.y) * srcStep;
    if (planar) {
        const int planes = channels == 3 ? 3 : 4;
        auto* from = static_cast<const uint8_t* const*>(src);
        auto* to = static_cast<void* const*>(dst);
        // All planes share one set of offsets, weights and row buffers, so they must run one after
        // another. Within a plane, neighbouring pixels are one element apart, hence no pixel
        // stride in the region offset.
        for (int p = 0; p < planes; ++p) {
            run(from[p] + rowBytes + ptrdiff_t(region.x) * e, to[p], 0, 0);
        }
    } else {
        auto* from = static_cast<const uint8_t*>(src);
        // For a region at x = 10, y = 5 of 16U pixels with stride 4, the source starts 5 * srcStep
        // + 80 bytes in. The destination is not offset.
        run(from + rowBytes + ptrdiff_t(region.x) * pixelStride * e, dst, pixelStride, channels);
    }
    primResizeFreeTables(&t);
    return PRIM_STS_OK;
}

// ---- Dispatch stub ----

const PrimDispatchTable<PrimResize8uC3Fn> primResize8uC3Table = {
    {nullptr, primResize8uC3_Generic, primResize8uC3_Sse, primResize8uC3_Sse2, primResize8uC3_Sse3,
     nullptr}};

// Checks nothing itself: the selected build's entry receives the arguments unchanged, and its
// status is returned as is.
PrimStatus primResize8uC3(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                          int32_t regionX, int32_t regionY, int32_t regionWidth,
                          int32_t regionHeight, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                          int32_t dstHeight, double xFactor, double yFactor,
                          int32_t interpolation) {
    return primPick(primResize8uC3Table)(src, srcWidth, srcHeight, srcStep, regionX, regionY,
                                         regionWidth, regionHeight, dst, dstStep, dstWidth,
                                         dstHeight, xFactor, yFactor, interpolation);
}
