// Generic builds, plain entries and dispatch tables of the motion metrics.
#include "kernels/families/motion_metric.h"

#include <cstddef>
#include <cstdlib>

#include "kernels/families/prim_check.h"

namespace {

// Computes sums of absolute or squared differences and variances over 16x16 and 8x8 blocks, either
// in scalar loops or through kernels from a table. The entries that return a status test their
// pointers before touching a sample and write the result once the sum is complete. The void models
// test nothing and are gathered in one table; their rounding, saturation and wrapping follow
// vector arithmetic. Two half-pel predictions therefore coexist: FourTap rounds once over four
// samples, while averagedPrediction rounds at every average, so the two can differ by one on
// diagonals.
constexpr int kBlock = 16;

// The four-tap prediction of one sample; every mode value behaves as mode & 12.
struct FourTap {
    // An unused direction gets offset 0, so one formula serves all four modes without a branch per
    // sample. Stray low mode bits may set round to 2 without effect: with both offsets 0 the sum
    // is 4 * r[0] + 2, and the shift drops the 2.
    FourTap(int32_t step, int32_t mode)
        : h((mode & PRIM_HP_HORZ) ? 1 : 0), v((mode & PRIM_HP_VERT) ? step : 0),
          round(mode != 0 ? 2 : 0) {}
    // In a one-direction mode each sample counts twice, which equals the rounded average of two:
    // 10 and 13 give (46 + 2) >> 2 = 12. With an offset of 0 the neighbour in that direction isn't
    // read, so no margin is needed there.
    int operator()(const uint8_t* r) const { return (r[0] + r[h] + r[v] + r[v + h] + round) >> 2; }
    // The offsets are signed and pointer-sized, so a negative step reaches the row at the lower
    // address.
    std::ptrdiff_t h, v;
    int round;
};

const uint8_t* row(const uint8_t* p, int32_t step, int y) {
    // The product is widened before multiplying, so a large or negative step can't overflow 32
    // bits.
    return p + std::ptrdiff_t(y) * step;
}

int metricIndex(int32_t mode) {
    // Maps modes 0, 4, 8 and 12 to 0..3, the order of the kernel arrays. Other bits are masked
    // off, so the index stays in range.
    return (mode & PRIM_HP_BOTH) >> 2;
}

// ---- Models of the further kernels ----

int byteAvg(int u, int w) {
    // Halves round up, as in the SIMD byte average: 10 and 13 give 12.
    return (u + w + 1) >> 1;
}

// Prediction by byte averages of the sample at r, mode 0, 4, 8 or 12; the
// diagonal horizontal pairs first.
int averagedPrediction(const uint8_t* r, int32_t step, int32_t mode) {
    // Whatever isn't one of the three named modes takes the diagonal branch, so the mode must
    // arrive without stray bits; the templates pass constants.
    switch (mode) {
    case PRIM_HP_FULL:
        return r[0];
    case PRIM_HP_VERT:
        return byteAvg(r[0], r[step]);
    case PRIM_HP_HORZ:
        return byteAvg(r[0], r[1]);
    default:
        // Rounding twice can exceed the four-tap value. With 0 and 1 above 0 and 0, the row
        // averages are 1 and 0 and the result is 1, where FourTap gives (1 + 2) >> 2 = 0.
        return byteAvg(byteAvg(r[0], r[1]), byteAvg(r[step], r[step + 1]));
    }
}

// 32-bit arithmetic that wraps, as the vector lanes do.
int32_t wrapSub(int32_t a, int32_t b) {
    // The subtraction is done unsigned because signed overflow would be undefined behaviour.
    return int32_t(uint32_t(a) - uint32_t(b));
}
int32_t wrapSquare(int32_t a) {
    return int32_t(uint32_t(a) * uint32_t(a));
}

// One step serves both references. Up to three rounds of averaging, each rounding up, precede the
// difference, so results can differ from primSseBidir16x16Loop. The sum is at most 256 * 255 * 255
// = 16646400 and fits in int32_t.
template <int32_t Mode1, int32_t Mode2>
void sseBidirPairModel(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                       const uint8_t* ref2, int32_t refStep, int32_t* result) {
    int32_t sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, srcStep, y);
        const uint8_t* r1 = row(ref1, refStep, y);
        const uint8_t* r2 = row(ref2, refStep, y);
        for (int x = 0; x < kBlock; ++x) {
            const int p = byteAvg(averagedPrediction(r1 + x, refStep, Mode1),
                                  averagedPrediction(r2 + x, refStep, Mode2));
            sum += (p - s[x]) * (p - s[x]);
        }
    }
    *result = sum;
}

// Accumulates in 64 bits, so neither the sum nor its square comes near overflow. The result is the
// sum of squared deviations, not divided by the 256 samples.
void var16x16Model(const uint8_t* src, int32_t step, int32_t* result) {
    uint64_t sum = 0, squares = 0;
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, step, y);
        for (int x = 0; x < kBlock; ++x) {
            sum += s[x];
            squares += uint64_t(s[x]) * s[x];
        }
    }
    *result = int32_t(squares - ((sum * sum) >> 8));
}

// The caller supplies the sample sum of block a through sumA, while block b is summed here
// approximately, from rounded column averages. The sign and size of the difference then decide how
// the samples are averaged before they are compared.
void meanSad8x8Model(const uint8_t* a, int32_t aStep, const uint8_t* b, int32_t bStep,
                     const int32_t* sumA, int32_t* sad, int32_t* offset) {
    int32_t reducedSum = 0;
    for (int x = 0; x < 8; ++x) {
        int level[8];
        for (int y = 0; y < 8; ++y) {
            level[y] = row(b, bStep, y)[x];
        }
        // Halves the column in place, 8 to 4 to 2 to 1; entry i is written only after entries 2i
        // and 2i + 1 are read. Every stage rounds up, so a single 1 among seven zeros still ends
        // as 1, and a plain mean would not reproduce the result.
        for (int n = 8; n > 1; n /= 2) {
            for (int i = 0; i < n / 2; ++i) {
                level[i] = byteAvg(level[2 * i], level[2 * i + 1]);
            }
        }
        reducedSum += level[0];
    }
    // Eight column averages add up to about an eighth of the block sum, hence sumA >> 3 to match
    // the scale. Multiplying by 8 returns to the scale of a full sum, so d is always a multiple of
    // 8 unless it wraps.
    const int32_t d = int32_t(uint32_t(wrapSub(reducedSum, *sumA >> 3)) * 8u);
    // Negating in unsigned arithmetic also covers the most negative int32_t, which has no positive
    // counterpart.
    const uint32_t magnitude = d < 0 ? 0u - uint32_t(d) : uint32_t(d);
    // Dividing by the 64 samples turns the sum difference into a difference per sample: d = 640
    // gives 10. A nonzero d below 64 in magnitude gives 0 but still takes the averaging path
    // below, because that path tests d and not m.
    const int m = uint8_t(magnitude >> 6);
    int32_t total = 0;
    for (int y = 0; y < 8; ++y) {
        const uint8_t* ra = row(a, aStep, y);
        const uint8_t* rb = row(b, bStep, y);
        for (int x = 0; x < 8; ++x) {
            const int pa = d == 0 ? ra[x] : byteAvg(ra[x], d > 0 ? 0 : m);
            const int pb = d == 0 ? rb[x] : byteAvg(rb[x], d > 0 ? m : 0);
            total += std::abs(pa - pb);
        }
    }
    *sad = d == 0 ? total : 2 * total;
    *offset = d;
}

// Handles a 16x16 block as four 8x8 quadrants. The caller must supply in sums the source sample
// sum of each quadrant, in the same order, since only the prediction is summed here.
template <int32_t Mode>
void residualModel(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
                   const int32_t* sums, int32_t* variances, int32_t* means) {
    const FourTap p(refStep, Mode);
    for (int q = 0; q < 4; ++q) {
        // Bit 0 of q selects the right half and bit 1 the lower half, so the order is top left,
        // top right, bottom left, bottom right.
        const int x0 = 8 * (q & 1), y0 = 8 * (q >> 1);
        int32_t predicted = 0, squares = 0;
        for (int y = y0; y < y0 + 8; ++y) {
            const uint8_t* s = row(src, srcStep, y);
            const uint8_t* r = row(ref, refStep, y);
            for (int x = x0; x < x0 + 8; ++x) {
                const int v = p(r + x);
                predicted += v;
                squares += (s[x] - v) * (s[x] - v);
            }
        }
        // The residual sum divided by 8 has a square equal to the squared sum over 64, the term a
        // variance of 64 samples needs. A constant residual of 2 sums to 128, giving a mean of 16
        // and a spread of 256 - 256 = 0.
        const int32_t mean = wrapSub(sums[q], predicted) >> 3;
        const int32_t spread = wrapSub(squares, wrapSquare(mean));
        means[q] = mean;
        // The shift rounds negative sums down, which can make the spread negative. With 57
        // residuals of -1 and the rest 0, the mean is -8 and the spread 57 - 64 = -7, so the
        // variance is set to 0.
        variances[q] = spread > 0 ? spread >> 6 : 0;
    }
}

// No floor at 0 is needed, unlike in residualModel: the sum is never negative, so total >> 3 only
// rounds toward zero and its square can't exceed the sum of squares. A block of 10s has total 640
// and 6400 - 80 * 80 = 0.
void var8x8Model(const uint8_t* src, int32_t step, int32_t* variance, int32_t* sum) {
    int32_t total = 0, squares = 0;
    for (int y = 0; y < 8; ++y) {
        const uint8_t* s = row(src, step, y);
        for (int x = 0; x < 8; ++x) {
            total += s[x];
            squares += s[x] * s[x];
        }
    }
    *sum = total;
    *variance = (squares - (total >> 3) * (total >> 3)) >> 6;
}

int16_t addSaturated(int16_t a, int16_t b) {
    // Adding in 32 bits keeps the true sum, so the clamp can act on it: 32767 + 1 stays 32767.
    const int32_t v = int32_t(a) + b;
    return int16_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

void var8x8s16Model(const int16_t* src, int32_t step, int32_t* variance, int32_t* sum) {
    // One running sum per column, each saturating by itself. Saturating addition depends on order,
    // so a single running total could give a different result.
    int16_t lane[8] = {};
    uint32_t squares = 0;
    for (int y = 0; y < 8; ++y) {
        // The step counts bytes, not int16_t elements, so the pointer is advanced as bytes.
        const int16_t* s = reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(src) +
                                                            std::ptrdiff_t(y) * step);
        for (int x = 0; x < 8; x += 2) {
            lane[x] = addSaturated(lane[x], s[x]);
            lane[x + 1] = addSaturated(lane[x + 1], s[x + 1]);
            // A pair of squares wraps like the multiply-add instruction: only two
            // products of -32768 reach 2^31.
            squares += uint32_t(int32_t(s[x]) * s[x]) + uint32_t(int32_t(s[x + 1]) * s[x + 1]);
        }
    }
    // Folds the upper lanes onto the lower ones, 8 to 4 to 2 to 1, saturating each time. A block
    // of 1000s has lanes of 8000, then 16000, then 32000, and the last addition stops at 32767
    // instead of 64000.
    for (int width = 4; width >= 1; width /= 2) {
        for (int x = 0; x < width; ++x) {
            lane[x] = addSaturated(lane[x], lane[x + width]);
        }
    }
    // The saturated sum feeds both outputs, so the variance matches the usual formula only while
    // no lane has saturated. It isn't floored at 0.
    const int32_t total = lane[0];
    *sum = total;
    *variance = wrapSub(int32_t(squares), wrapSquare(total >> 3)) >> 6;
}

} // namespace

// The ten pair models cover each unordered pair of modes once. Averaging is symmetric and both
// references share a step, so swapping the references serves the reversed pairs. The order is
// positional, with (8, 12) ahead of (8, 8), while the residual models follow mode >> 2.
const PrimMotionMetricExtras primMotionMetricExtrasModel = {
    {sseBidirPairModel<0, 0>, sseBidirPairModel<0, 4>, sseBidirPairModel<0, 8>,
     sseBidirPairModel<0, 12>, sseBidirPairModel<4, 4>, sseBidirPairModel<4, 8>,
     sseBidirPairModel<4, 12>, sseBidirPairModel<8, 12>, sseBidirPairModel<8, 8>,
     sseBidirPairModel<12, 12>},
    var16x16Model,
    meanSad8x8Model,
    {residualModel<0>, residualModel<4>, residualModel<8>, residualModel<12>},
    var8x8Model,
    var8x8s16Model,
};

// Tests no pointers; the entries below do so before calling it. Each reference has its own step
// and mode.
void primSseBidir16x16Loop(const uint8_t* src, int32_t srcStep, const uint8_t* ref1, int32_t step1,
                           int32_t mode1, const uint8_t* ref2, int32_t step2, int32_t mode2,
                           int32_t* result) {
    const FourTap p1(step1, mode1), p2(step2, mode2);
    int32_t sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, srcStep, y);
        const uint8_t* r1 = row(ref1, step1, y);
        const uint8_t* r2 = row(ref2, step2, y);
        for (int x = 0; x < kBlock; ++x) {
            // Each prediction is rounded to a whole sample before the two are averaged, so the
            // order of these roundings is part of the result.
            int d = ((p1(r1 + x) + p2(r2 + x) + 1) >> 1) - s[x];
            sum += d * d;
        }
    }
    *result = sum;
}

// Result comes before mode here, while primSse16x16 takes them the other way round. The sum is at
// most 256 * 255 = 65280.
PrimStatus primSadHalfPel16x16_Generic(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                       int32_t refStep, int32_t* result, int32_t mode) {
    if (PrimStatus st = primCheckPointers({src, ref, result}); st != PRIM_STS_OK) {
        return st;
    }
    const FourTap p(refStep, mode);
    int32_t sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, srcStep, y);
        const uint8_t* r = row(ref, refStep, y);
        for (int x = 0; x < kBlock; ++x) {
            sum += std::abs(p(r + x) - s[x]);
        }
    }
    *result = sum;
    return PRIM_STS_OK;
}

PrimStatus primSseBidir16x16_Generic(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                     int32_t step1, int32_t mode1, const uint8_t* ref2,
                                     int32_t step2, int32_t mode2, int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, ref1, ref2, result}); st != PRIM_STS_OK) {
        return st;
    }
    primSseBidir16x16Loop(src, srcStep, ref1, step1, mode1, ref2, step2, mode2, result);
    return PRIM_STS_OK;
}

// Uses the caller's kernel set after the null checks, so the kernels themselves are reached only
// with non-null pointers.
PrimStatus primSadHalfPel16x16With(const PrimMotionMetricSet& set, const uint8_t* src,
                                   int32_t srcStep, const uint8_t* ref, int32_t refStep,
                                   int32_t* result, int32_t mode) {
    if (PrimStatus st = primCheckPointers({src, ref, result}); st != PRIM_STS_OK) {
        return st;
    }
    set.sad[metricIndex(mode)](src, srcStep, ref, refStep, result);
    return PRIM_STS_OK;
}

PrimStatus primSseBidir16x16With(const PrimMotionMetricSet& set, const uint8_t* src,
                                 int32_t srcStep, const uint8_t* ref1, int32_t step1, int32_t mode1,
                                 const uint8_t* ref2, int32_t step2, int32_t mode2,
                                 int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, ref1, ref2, result}); st != PRIM_STS_OK) {
        return st;
    }
    // The set's kernel is used only when both references are at full-sample positions; other
    // combinations take the scalar loop. The test is on the whole mode word, so a mode of 1 also
    // goes to the loop, which ignores that bit and predicts full samples.
    if (mode1 == 0 && mode2 == 0) {
        set.sseBidir(src, srcStep, ref1, step1, mode1, ref2, step2, mode2, result);
    } else {
        primSseBidir16x16Loop(src, srcStep, ref1, step1, mode1, ref2, step2, mode2, result);
    }
    return PRIM_STS_OK;
}

PrimStatus primSse16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
                        int32_t mode, int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, ref, result}); st != PRIM_STS_OK) {
        return st;
    }
    // Not dispatched: the SSE3 set's kernels serve every call, whatever level the other entries
    // would pick.
    primMotionMetricSetSse3.sse[metricIndex(mode)](src, srcStep, ref, refStep, result);
    return PRIM_STS_OK;
}

// Leaves the result undivided, at 256 times the variance, whereas var8x8Model divides by its 64
// samples. A block half 0 and half 255 has sum 32640 and squares 8323200, giving 8323200 - 4161600
// = 4161600.
PrimStatus primVar16x16(const uint8_t* src, int32_t step, int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, result}); st != PRIM_STS_OK) {
        return st;
    }
    uint32_t sum = 0;     // at most 65280
    uint32_t squares = 0; // at most 16 646 400
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, step, y);
        for (int x = 0; x < kBlock; ++x) {
            sum += s[x];
            squares += uint32_t(s[x]) * s[x];
        }
    }
    // sum squared reaches 4 261 478 400, past int32 but inside uint32; the
    // quotient never exceeds the sum of squares.
    *result = int32_t(squares - sum * sum / 256);
    return PRIM_STS_OK;
}

// The position is the level number, so the builds must stay in the order generic, SSE, SSE2, SSE3;
// the null ends hold no build.
const PrimDispatchTable<PrimSadHalfPel16x16Fn> primSadHalfPel16x16Table = {
    {nullptr, primSadHalfPel16x16_Generic, primSadHalfPel16x16_Sse, primSadHalfPel16x16_Sse2,
     primSadHalfPel16x16_Sse3, nullptr}};

PrimStatus primSadHalfPel16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                               int32_t refStep, int32_t* result, int32_t mode) {
    return primPick(primSadHalfPel16x16Table)(src, srcStep, ref, refStep, result, mode);
}

const PrimDispatchTable<PrimSseBidir16x16Fn> primSseBidir16x16Table = {
    {nullptr, primSseBidir16x16_Generic, primSseBidir16x16_Sse, primSseBidir16x16_Sse2,
     primSseBidir16x16_Sse3, nullptr}};

// Does no checking of its own; the null tests and their status come from the build that is picked.
PrimStatus primSseBidir16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                             int32_t step1, int32_t mode1, const uint8_t* ref2, int32_t step2,
                             int32_t mode2, int32_t* result) {
    return primPick(primSseBidir16x16Table)(src, srcStep, ref1, step1, mode1, ref2, step2, mode2,
                                            result);
}
