// RGB to YUV 4:2:0: argument checks, the row-pair walk, the scalar tails and the plain model of
// the pair kernel and its driver.
#include "picture/rgb_yuv.h"

#include <algorithm>
#include <cstddef>

namespace {

// Q15 luma weights used in Q14 (the kernels form twice the luma).
constexpr int32_t kWr = 9798;      // 0.299 x 2^15
constexpr int32_t kWg = 19235;     // 0.587 x 2^15
// The three weights add up to 32769, one more than 2^15, so white summed before the shift still
// reaches 510 and Y 255.
constexpr int32_t kWb = 3736;      // 0.114 x 2^15
constexpr int32_t kVScale = 28737; // 0.877 x 2^15
constexpr int32_t kUScale = 16121; // 0.492 x 2^15

// Q16 luma weights of the tails; they sum to 2^16, so white stays 255.
constexpr int32_t kTr = 19595;
constexpr int32_t kTg = 38470;
constexpr int32_t kTb = 7471;
// Both tail scales are over 2^17 because a tail pair sums two pixels; the lone corner reuses them
// with a shift by 16 instead of 17.
constexpr int32_t kTailVScale = 57475; // 0.4385 x 2^17
constexpr int32_t kTailUScale = 32244; // 0.246 x 2^17

// Twice the luma with one fractional bit, in the form of a group of four blocks or of a block
// after the groups. Both sums are non-negative, so >> is floor.
int32_t lumaInGroup(const uint8_t* p) {
    // Blue is floored apart from red and green, which can lose one unit. White gives 451 + 58 =
    // 509, so Y is 254, where lumaAlone gives 510 and 255.
    return ((kWr * p[0] + kWg * p[1]) >> 14) + ((kWb * p[2]) >> 14);
}
int32_t lumaAlone(const uint8_t* p) {
    return (kWr * p[0] + kWg * p[1] + kWb * p[2]) >> 14;
}

uint8_t saturate(int32_t x) {
    return uint8_t(std::clamp(x, 0, 255));
}

// One 2x2 block: pixels 2j, 2j + 1 of both rows.
void modelBlock(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                uint8_t* v, int32_t (*luma)(const uint8_t*)) {
    // Left and right pixel of the upper row, then of the lower row; l[] keeps this order, and the
    // four Y writes below rely on it.
    const uint8_t* px[4] = {s0, s0 + 3, s1, s1 + 3};
    int32_t sr = 0, sb = 0, sl = 0;
    int32_t l[4];
    for (int k = 0; k < 4; ++k) {
        l[k] = luma(px[k]);
        sr += px[k][0];
        sb += px[k][2];
        // Each l[k] is already twice the luma, so sl >> 2 is twice the block's mean luma. It
        // matches sr >> 1 and sb >> 1, which are twice the mean red and blue.
        sl += l[k];
    }
    y0[0] = uint8_t(l[0] >> 1);
    y0[1] = uint8_t(l[1] >> 1);
    y1[0] = uint8_t(l[2] >> 1);
    y1[1] = uint8_t(l[3] >> 1);
    // The products are at most 510 x 28737 in magnitude: >> 16 of a signed int is floor.
    *v = saturate((((sr >> 1) - (sl >> 2)) * kVScale >> 16) + 128);
    *u = saturate((((sb >> 1) - (sl >> 2)) * kUScale >> 16) + 128);
}

int32_t tailLuma(const uint8_t* p) {
    return kTr * p[0] + kTg * p[1] + kTb * p[2];
}

} // namespace

void primRgbToYuv420Pair_Model(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                               uint8_t* u, uint8_t* v, int32_t blocks) {
    // Rounds down to a multiple of four: with 7 blocks, 0 to 3 use lumaInGroup and 4 to 6 use
    // lumaAlone. Moving this boundary changes output bytes.
    const int32_t grouped = blocks & ~3;
    for (int32_t j = 0; j < blocks; ++j) {
        modelBlock(src0 + 6 * j, src1 + 6 * j, y0 + 2 * j, y1 + 2 * j, u + j, v + j,
                   j < grouped ? lumaInGroup : lumaAlone);
    }
}

void primRgbToYuv420TailPair(const uint8_t* a, const uint8_t* b, uint8_t* ya, uint8_t* yb,
                             uint8_t* u, uint8_t* v) {
    const int32_t qa = tailLuma(a), qb = tailLuma(b);
    *ya = uint8_t(qa >> 16);
    *yb = uint8_t(qb >> 16);
    // The differences are formed in Q16 and floored once, after both lumas are subtracted. Two
    // pixels of 255, 0, 0 give qa = qb = 4996725, dr = 357 and db = -153, hence U = 90 and V =
    // 284, clamped to 255. The largest term, 510 x 65536, fits in 32 bits.
    const int32_t dr = ((a[0] + b[0]) * 65536 - qa - qb) >> 16;
    const int32_t db = ((a[2] + b[2]) * 65536 - qa - qb) >> 16;
    *u = uint8_t(((db * kTailUScale) >> 17) + 128);
    *v = saturate(((dr * kTailVScale) >> 17) + 128);
}

void primRgbToYuv420TailCorner(const uint8_t* p, uint8_t* y, uint8_t* u, uint8_t* v) {
    const int32_t q = tailLuma(p);
    *y = uint8_t(q >> 16);
    // One pixel gives half the difference of an equal pair, and the shift by 16 makes up for it:
    // 255, 0, 0 gives dr = 178 and again V = 284 before the clamp.
    const int32_t dr = (p[0] * 65536 - q) >> 16;
    const int32_t db = (p[2] * 65536 - q) >> 16;
    *u = uint8_t(((db * kTailUScale) >> 16) + 128);
    *v = saturate(((dr * kTailVScale) >> 16) + 128);
}

void primRgbToYuv420Pairs(PrimRgbToYuv420PairFn* pair, const uint8_t* src, uint8_t* y, uint8_t* u,
                          uint8_t* v, int32_t width, int32_t height, int32_t srcStep, int32_t yStep,
                          int32_t uStep, int32_t vStep) {
    // Halving drops an odd last column and row, which primRgbToYuv420Tails fills in. With height 1
    // the loop does not run at all.
    const int32_t blocks = width >> 1, pairs = height >> 1;
    for (int32_t i = 0; i < pairs; ++i) {
        const uint8_t* s0 = src + std::ptrdiff_t(2 * i) * srcStep;
        // Y advances two rows per pair while U and V advance one. The offsets are widened before
        // the multiplication so that large pictures do not overflow 32 bits.
        uint8_t* y0 = y + std::ptrdiff_t(2 * i) * yStep;
        pair(s0, s0 + srcStep, y0, y0 + yStep, u + std::ptrdiff_t(i) * uStep,
             v + std::ptrdiff_t(i) * vStep, blocks);
    }
}

void primRgbToYuv420Tails(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                          int32_t height, int32_t srcStep, int32_t yStep, int32_t uStep,
                          int32_t vStep) {
    // For a 5 x 3 picture, blocks is 2 and pairs is 1: the column loop writes chroma column 2 of
    // row 0, the last row writes columns 0 and 1 of chroma row 1, and the corner writes column 2
    // there.
    const int32_t blocks = width >> 1, pairs = height >> 1;
    const std::ptrdiff_t lastColumn = std::ptrdiff_t(width - 1);
    if (width & 1) {
        for (int32_t i = 0; i < pairs; ++i) {
            const uint8_t* s0 = src + std::ptrdiff_t(2 * i) * srcStep + 3 * lastColumn;
            uint8_t* y0 = y + std::ptrdiff_t(2 * i) * yStep + lastColumn;
            // The two pixels lie one above the other, so the second source and Y pointers are one
            // row step further; blocks is the index of the extra chroma column.
            primRgbToYuv420TailPair(s0, s0 + srcStep, y0, y0 + yStep,
                                    u + std::ptrdiff_t(i) * uStep + blocks,
                                    v + std::ptrdiff_t(i) * vStep + blocks);
        }
    }
    if (height & 1) {
        // With an odd height this row is 2 x pairs, the first one the row pairs left out, and its
        // chroma goes to row pairs.
        const uint8_t* s = src + std::ptrdiff_t(height - 1) * srcStep;
        uint8_t* yr = y + std::ptrdiff_t(height - 1) * yStep;
        uint8_t* ur = u + std::ptrdiff_t(pairs) * uStep;
        uint8_t* vr = v + std::ptrdiff_t(pairs) * vStep;
        for (int32_t j = 0; j < blocks; ++j) {
            // Here the two pixels are neighbours in one row: 3 bytes apart in the source and 1 in
            // Y.
            primRgbToYuv420TailPair(s + 6 * j, s + 6 * j + 3, yr + 2 * j, yr + 2 * j + 1, ur + j,
                                    vr + j);
        }
        if (width & 1) {
            primRgbToYuv420TailCorner(s + 3 * lastColumn, yr + lastColumn, ur + blocks,
                                      vr + blocks);
        }
    }
}

void primRgbToYuv420Rows_Model(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v,
                               int32_t width, int32_t height, int32_t srcStep, int32_t yStep,
                               int32_t uStep, int32_t vStep) {
    primRgbToYuv420Pairs(primRgbToYuv420Pair_Model, src, y, u, v, width, height, srcStep, yStep,
                         uStep, vStep);
    // The tails write only samples the pair walk leaves untouched, as both split the picture by
    // the same halved width and height.
    primRgbToYuv420Tails(src, y, u, v, width, height, srcStep, yStep, uStep, vStep);
}

PrimStatus primRgbToYuv420Check(const uint8_t* src, int32_t srcStep, const PrimYuvPlanes* planes,
                                const PrimYuvSteps* steps, int32_t width, int32_t height) {
    if (src == nullptr || planes == nullptr || steps == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    if (width <= 0 || height <= 0) {
        return PRIM_STS_SIZE;
    }
    // The plane pointers can be read only after planes itself has passed the first null test, and
    // a bad size is reported ahead of a null plane.
    if (planes->y == nullptr || planes->u == nullptr || planes->v == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    // A negative srcStep is refused here, although the unchecked drivers accept one.
    if (srcStep <= 0 || steps->y <= 0 || steps->u <= 0 || steps->v <= 0) {
        return PRIM_STS_STEP;
    }
    return PRIM_STS_OK;
}

namespace {

// Shared by both checked entries, which differ only in the driver they pass; a failed check
// returns before the driver runs, so no plane is written.
PrimStatus checkedRun(PrimRgbToYuv420RowsFn* rows, const uint8_t* src, int32_t srcStep,
                      const PrimYuvPlanes* planes, const PrimYuvSteps* steps, int32_t width,
                      int32_t height) {
    PrimStatus status = primRgbToYuv420Check(src, srcStep, planes, steps, width, height);
    if (status != PRIM_STS_OK) {
        return status;
    }
    rows(src, planes->y, planes->u, planes->v, width, height, srcStep, steps->y, steps->u,
         steps->v);
    return PRIM_STS_OK;
}

} // namespace

PrimStatus primRgbToYuv420(const uint8_t* src, int32_t srcStep, const PrimYuvPlanes* planes,
                           const PrimYuvSteps* steps, int32_t width, int32_t height) {
    return checkedRun(primRgbToYuv420Rows_Mmx, src, srcStep, planes, steps, width, height);
}

PrimStatus primRgbToYuv420_Model(const uint8_t* src, int32_t srcStep, const PrimYuvPlanes* planes,
                                 const PrimYuvSteps* steps, int32_t width, int32_t height) {
    return checkedRun(primRgbToYuv420Rows_Model, src, srcStep, planes, steps, width, height);
}
