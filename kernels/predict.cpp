// Prediction and block arithmetic: generic builds, plain models of the SIMD arithmetic, tables
// and stubs.
#include "kernels/predict.h"

#include <algorithm>
#include <cstddef>

namespace {

// Predicts blocks at half-sample positions, adds and subtracts residuals, measures variance and
// shrinks pictures by four in each direction. A dispatched call enters through a stub at the end,
// which picks a build from its table by the shared kernCpuLevel and passes the arguments on
// unchanged. kernPredictBlock sits one layer higher: it turns a position and a vector into
// pointers and a mode, then calls a predictor. The decimated variance goes back through the
// decimation stub, so its mean and its picture come from the same build.
constexpr int kBlock8 = 8;
constexpr int kBlock16 = 16;
constexpr int kLevelShift = 128; // intra samples are coded as sample - 128

// Widening row before the multiplication keeps large planes from overflowing 32 bits. A negative
// row is valid and gives a negative offset, as kernPredictBlock needs for vectors that point
// upwards.
inline std::ptrdiff_t rowOffset(int32_t row, int32_t step) {
    return std::ptrdiff_t(row) * step;
}

// One predicted sample in 16-bit sums: two taps plus 1 then >> 1, four taps plus 2 then >> 2.
// The largest sum, 4 * 255 + 2, needs 10 bits.
inline uint8_t predictSample(const uint8_t* r, int32_t step, PrimHalfPelMode mode) {
    // The full-sample mode reads this one sample, so it needs no margin around the block; the
    // neighbours are read in the cases that use them.
    const uint16_t a = r[0];
    switch (mode) {
    case PRIM_HP_FULL:
        return uint8_t(a);
    case PRIM_HP_VERT:
        // Halves round up: samples 10 and 13 give 24 >> 1 = 12.
        return uint8_t(uint16_t(a + r[step] + 1) >> 1);
    case PRIM_HP_HORZ:
        return uint8_t(uint16_t(a + r[1] + 1) >> 1);
    default: // every other value is the diagonal mode
        // Adding 2 rounds to the nearest value with halves up: 1, 2, 3 and 4 give 12 >> 2 = 3.
        // Rounding once over the four-tap sum matters, since averaging two rounded pairs can give
        // a larger result.
        return uint8_t(uint16_t(a + r[1] + r[step] + r[step + 1] + 2) >> 2);
    }
}

// 16-bit unsigned saturating add (the lane arithmetic of the slot-3 variance).
inline uint16_t addSaturated16(uint16_t a, uint16_t b) {
    // The sum is formed in 32 bits so that the limit sees the carry: 65000 + 1000 is 66000 and
    // becomes 65535, where a 16-bit sum would wrap to 464.
    return uint16_t(std::min<uint32_t>(uint32_t(a) + b, 0xffffu));
}

// A 16-bit lane packed to a byte with unsigned saturation.
inline uint8_t packUnsigned(int16_t v) {
    // The input is signed, so a sum that has wrapped past 32767 arrives negative and packs to 0,
    // not 255. The two _Mmx models below depend on this.
    return uint8_t(std::clamp<int16_t>(v, 0, 255));
}

} // namespace

// ---- Prediction ----

void kernPredictBlock_Generic(const uint8_t* src, uint8_t* dst, int32_t step, int32_t width,
                              int32_t height, PrimHalfPelMode mode) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* r = src + rowOffset(y, step);
        uint8_t* d = dst + rowOffset(y, step);
        for (int32_t x = 0; x < width; ++x) {
            d[x] = predictSample(r + x, step, mode);
        }
    }
}

// Same walk as kernPredictBlock_Generic, but dst is an input too: it must already hold the first
// prediction.
void kernPredictAvgBlock_Generic(const uint8_t* src, uint8_t* dst, int32_t step, int32_t width,
                                 int32_t height, PrimHalfPelMode mode) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* r = src + rowOffset(y, step);
        uint8_t* d = dst + rowOffset(y, step);
        for (int32_t x = 0; x < width; ++x) {
            // The new sample is rounded by predictSample before this second rounding, so the steps
            // cannot be merged. A stored 10 and a predicted 13 give 24 >> 1 = 12.
            d[x] = uint8_t(uint16_t(d[x] + predictSample(r + x, step, mode) + 1) >> 1);
        }
    }
}

// Fixing the size removes width and height from the signature, which lets this build fit a slot of
// type KernPredictFn.
void kernPredict8x8_Generic(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    kernPredictBlock_Generic(src, dst, step, kBlock8, kBlock8, mode);
}

void kernPredict16x16_Generic(const uint8_t* src, uint8_t* dst, int32_t step,
                              PrimHalfPelMode mode) {
    kernPredictBlock_Generic(src, dst, step, kBlock16, kBlock16, mode);
}

void kernPredictAvg8x8_Generic(const uint8_t* src, uint8_t* dst, int32_t step,
                               PrimHalfPelMode mode) {
    kernPredictAvgBlock_Generic(src, dst, step, kBlock8, kBlock8, mode);
}

void kernPredictAvg16x16_Generic(const uint8_t* src, uint8_t* dst, int32_t step,
                                 PrimHalfPelMode mode) {
    kernPredictAvgBlock_Generic(src, dst, step, kBlock16, kBlock16, mode);
}

void kernPredictBlock(const uint8_t* ref, uint8_t* dst, int32_t step, int32_t size,
                      int32_t /*unused*/, int32_t x, int32_t y, int32_t mvx, int32_t mvy,
                      int32_t average) {
    // Other sizes leave before any pointer is formed; past this point, not 8 means 16 in the
    // choices below.
    if (size != kBlock8 && size != kBlock16) {
        return;
    }
    // The shift rounds towards minus infinity, which keeps the half flag a step to the right or
    // down. For mvx = -3 the source starts at x - 2 and the half flag is 1, so the prediction lies
    // between x - 2 and x - 1, at -1.5.
    const uint8_t* source = ref + rowOffset(y + (mvy >> 1), step) + x + (mvx >> 1);
    uint8_t* target = dst + rowOffset(y, step) + x;
    const PrimHalfPelMode mode = primHalfPelModeOf(mvx, mvy);
    // The plain predictors are stubs that follow kernCpuLevel, while the averaging ones are called
    // directly. For a two-reference block, call with average 0 first, since the averaging call
    // reads what that one wrote.
    if (average == 0) {
        (size == kBlock8 ? kernPredict8x8 : kernPredict16x16)(source, target, step, mode);
    } else {
        (size == kBlock8 ? kernPredictAvg8x8_Mmx : kernPredictAvg16x16_Mmx)(source, target, step,
                                                                            mode);
    }
}

// ---- Block arithmetic ----

void kernAddBlock8x8_Generic(const uint8_t* pred, uint8_t* dst, int32_t step,
                             const int16_t* residual) {
    for (int y = 0; y < kBlock8; ++y) {
        for (int x = 0; x < kBlock8; ++x) {
            // The 32-bit sum cannot overflow, so the clip sees the true value: 250 + 20 = 270
            // becomes 255.
            const int32_t v = int32_t(pred[rowOffset(y, step) + x]) + residual[kBlock8 * y + x];
            dst[rowOffset(y, step) + x] = uint8_t(std::clamp(v, 0, 255));
        }
    }
}

void kernAddBlock8x8Mmx_Generic(const uint8_t* pred, uint8_t* dst, int32_t step,
                                const int16_t* residual) {
    for (int y = 0; y < kBlock8; ++y) {
        for (int x = 0; x < kBlock8; ++x) {
            // The sum is kept modulo 65536 and then read as signed. With a sample of 255 and a
            // residual of 32767 it is 33022, read as -32514, and the output is 0 where
            // kernAddBlock8x8_Generic gives 255.
            const uint16_t sum =
                uint16_t(pred[rowOffset(y, step) + x] + uint16_t(residual[kBlock8 * y + x]));
            dst[rowOffset(y, step) + x] = packUnsigned(int16_t(sum));
        }
    }
}

void kernSubBlock8x8_Generic(const uint8_t* pred, const uint8_t* cur, int32_t step, int16_t* out) {
    for (int y = 0; y < kBlock8; ++y) {
        for (int x = 0; x < kBlock8; ++x) {
            const std::ptrdiff_t at = rowOffset(y, step) + x;
            // The order is current minus prediction, although pred is the first argument; swapping
            // them would negate the residual. With cur 100 and pred 120 the result is -20, and
            // kernAddBlock8x8 gets 100 back from 120 - 20.
            out[kBlock8 * y + x] = int16_t(int32_t(cur[at]) - int32_t(pred[at]));
        }
    }
}

void kernShiftIntra8x8_Generic(const uint8_t* src, int32_t step, int16_t* out) {
    for (int y = 0; y < kBlock8; ++y) {
        for (int x = 0; x < kBlock8; ++x) {
            out[kBlock8 * y + x] = int16_t(int32_t(src[rowOffset(y, step) + x]) - kLevelShift);
        }
    }
}

void kernUnshiftIntra8x8_Generic(uint8_t* dst, int32_t step, const int16_t* in) {
    for (int y = 0; y < kBlock8; ++y) {
        for (int x = 0; x < kBlock8; ++x) {
            const int32_t v = in[kBlock8 * y + x];
            // Both limits are tested before the narrowing, so v + 128 is within 0 to 255 when it
            // becomes a byte: -200 gives 0, 127 gives 255 and 128 falls to the last case.
            dst[rowOffset(y, step) + x] = v < -kLevelShift  ? 0
                                          : v < kLevelShift ? uint8_t(v + kLevelShift)
                                                            : 255;
        }
    }
}

void kernUnshiftIntra8x8Mmx_Generic(uint8_t* dst, int32_t step, const int16_t* in) {
    for (int y = 0; y < kBlock8; ++y) {
        for (int x = 0; x < kBlock8; ++x) {
            // An input of 32700 gives 32828, which reads as -32708 and packs to 0; the generic
            // build gives 255.
            const uint16_t sum = uint16_t(uint16_t(in[kBlock8 * y + x]) + kLevelShift);
            dst[rowOffset(y, step) + x] = packUnsigned(int16_t(sum));
        }
    }
}

// ---- Variance ----

int32_t kernVar16x16_Generic(const uint8_t* src, int32_t step) {
    int64_t s1 = 0;
    int64_t s2 = 0;
    for (int y = 0; y < kBlock16; ++y) {
        for (int x = 0; x < kBlock16; ++x) {
            const int64_t v = src[rowOffset(y, step) + x];
            s1 += v;
            s2 += v * v;
        }
    }
    // The 64-bit sums hold the square of s1 without overflow. A flat block of 200 has s1 = 51200
    // and s2 = 10240000, and 51200 squared over 256 is also 10240000, so the result is 0.
    return int32_t(s2 - s1 * s1 / 256);
}

int32_t kernVar16x16Mmx_Generic(const uint8_t* src, int32_t step) {
    // Four saturating 16-bit lanes per row (columns j, j + 4, j + 8, j + 12), added up in 32
    // bits; the square of the sum is an unsigned 32-bit product (65280^2 < 2^32).
    uint32_t s1 = 0;
    uint32_t s2 = 0;
    for (int y = 0; y < kBlock16; ++y) {
        const uint8_t* r = src + rowOffset(y, step);
        // The lanes restart on each row and take four samples each, so they reach at most 1020 and
        // the saturation does not change a sum.
        uint16_t lane[4] = {0, 0, 0, 0};
        for (int x = 0; x < kBlock16; ++x) {
            lane[x % 4] = addSaturated16(lane[x % 4], r[x]);
            s2 += uint32_t(r[x]) * r[x];
        }
        s1 += uint32_t(lane[0]) + lane[1] + lane[2] + lane[3];
    }
    // The unsigned shift equals the division by 256 in kernVar16x16_Generic. q never exceeds s2,
    // because the squared sum of 256 values is at most 256 times their sum of squares, so the
    // subtraction below does not wrap.
    const uint32_t q = (s1 * s1) >> 8;
    return int32_t(s2 - q);
}

int32_t kernVar8x8(const uint8_t* src, int32_t step) {
    int32_t s1 = 0; // at most 64 * 255 = 16320, so s1 * s1 fits in 32 bits
    int32_t s2 = 0;
    for (int y = 0; y < kBlock8; ++y) {
        for (int x = 0; x < kBlock8; ++x) {
            const int32_t v = src[rowOffset(y, step) + x];
            s1 += v;
            s2 += v * v;
        }
    }
    // Both steps drop fractions. With 32 samples of 0 and 32 of 3, s1 is 96 and s2 is 288, so 288
    // - 144 = 144 and the result is 2 for a true variance of 2.25.
    return (s2 - s1 * s1 / 64) >> 6;
}

int32_t kernMinVar8x8Of16x16_Generic(const uint8_t* src, int32_t step, int32_t lower) {
    int32_t m = kernVar8x8(src, step);
    // lower is a byte offset independent of step. On a plane 720 wide, step 720 with lower 5760
    // puts the second pair eight rows down; step 1440 with lower 720 interleaves the two pairs row
    // by row.
    for (const uint8_t* block : {src + 8, src + lower, src + lower + 8}) {
        const int32_t v = kernVar8x8(block, step);
        if (!(m < v)) {
            m = v;
        }
    }
    return m;
}

// ---- Decimation ----

int32_t kernDecimate4x4_Generic(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    // Partial blocks would be rounded up (the loops cover ceil(size / 4) blocks while the mean
    // divides by the whole blocks); callers pass multiples of 16, where the two agree.
    const int32_t blocksX = (width + 3) / 4;
    const int32_t blocksY = (height + 3) / 4;
    int32_t total = 0;
    for (int32_t by = 0; by < blocksY; ++by) {
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            int32_t sum = 0;
            for (int32_t i = 0; i < 4; ++i) {
                // width is also the distance between rows, so the plane must have no padding at
                // the row ends.
                const uint8_t* r = src + rowOffset(4 * by + i, width) + 4 * bx;
                sum += r[0] + r[1] + r[2] + r[3];
            }
            // Sixteen samples sum to at most 4080, and 4088 >> 4 is 255, so the output fits a
            // byte. A sum of 24, a mean of 1.5, gives 2.
            const int32_t out = (sum + 8) >> 4;
            *dst++ = uint8_t(out);
            // The rounded outputs are added, not the source samples, so the returned mean
            // describes the picture in dst.
            total += out;
        }
    }
    // Width and height must each be at least 4, or the divisor is zero.
    return total / ((width / 4) * (height / 4));
}

int32_t kernVarDecimated_Generic(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    // This call must come first, because it fills the dst that the loop below reads. It uses the
    // stub, so the mean follows the current level even though this is the generic build.
    const int32_t mean = kernDecimate4x4(src, dst, width, height);
    const int32_t count = (width / 4) * (height / 4);
    uint32_t sum = 0; // 32-bit sum, wrapping as the SIMD build's lanes do
    for (int32_t i = 0; i < count; ++i) {
        // The mean is truncated, so the differences need not cancel out: outputs alternating
        // between 10 and 13 have the mean 11 and contribute 1 and 4. Each square is at most 65025.
        const int32_t d = mean - dst[i];
        sum += uint32_t(d * d);
    }
    return int32_t(sum);
}

// ---- Tables ----
// Slot builds that stand for forms never selected (the library wrappers of slot 0, the
// byte-average predictor of slot 2, the second decimation of slot 4) repeat a running build.
// Slot 4 of the reconstruction table is the reconstruction build, not a prediction error.

const KernDispatchTable<KernPredictFn> kernPredict8x8Table = {
    {kernPredict8x8_Generic, kernPredict8x8_Mmx, kernPredict8x8_Mmx, kernPredict8x8_Mmx,
     kernPredict8x8_Mmx, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernPredictFn> kernPredict16x16Table = {
    {kernPredict16x16_Generic, kernPredict16x16_Mmx, kernPredict16x16_Mmx, kernPredict16x16_Mmx,
     kernPredict16x16_Mmx, nullptr, nullptr, nullptr}};

// Levels 1 and 3 share the wrapping build, so extreme residuals follow kernAddBlock8x8Mmx_Generic
// there and not the clipping build.
const KernDispatchTable<KernAddBlock8x8Fn> kernAddBlock8x8Table = {
    {kernAddBlock8x8_Mmx, kernAddBlock8x8_Mmx, kernAddBlock8x8_Generic, kernAddBlock8x8_Mmx,
     kernAddBlock8x8_Mmx, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernSubBlock8x8Fn> kernSubBlock8x8Table = {
    {kernSubBlock8x8_Mmx, kernSubBlock8x8_Mmx, kernSubBlock8x8_Mmx, kernSubBlock8x8_Mmx,
     kernSubBlock8x8_Generic, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernShiftIntra8x8Fn> kernShiftIntra8x8Table = {
    {kernShiftIntra8x8_Generic, kernShiftIntra8x8_Mmx, kernShiftIntra8x8_Generic,
     kernShiftIntra8x8_Mmx, kernShiftIntra8x8_Generic, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernUnshiftIntra8x8Fn> kernUnshiftIntra8x8Table = {
    {kernUnshiftIntra8x8_Generic, kernUnshiftIntra8x8_Mmx, kernUnshiftIntra8x8_Generic,
     kernUnshiftIntra8x8_Mmx, kernUnshiftIntra8x8_Generic, nullptr, nullptr, nullptr}};

// Levels 1 and 3 run different builds here, so a change to one must keep its results equal to the
// other's.
const KernDispatchTable<KernVarFn> kernVar16x16Table = {
    {kernVar16x16_Sse2, kernVar16x16_Sse2, kernVar16x16_Generic, kernVar16x16_Mmx,
     kernVar16x16_Sse2, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernMinVar8x8Of16x16Fn> kernMinVar8x8Of16x16Table = {
    {kernMinVar8x8Of16x16_Generic, kernMinVar8x8Of16x16_Sse2, kernMinVar8x8Of16x16_Generic,
     kernMinVar8x8Of16x16_Mmx, kernMinVar8x8Of16x16_Sse2, nullptr, nullptr, nullptr}};

// Levels 1 and 3 round differently here, so the decimated picture and its mean can depend on the
// processor.
const KernDispatchTable<KernDecimateFn> kernDecimate4x4Table = {
    {kernDecimate4x4_Generic, kernDecimate4x4_Mmx, kernDecimate4x4_Generic, kernDecimate4x4_Generic,
     kernDecimate4x4_Generic, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernDecimateFn> kernVarDecimatedTable = {
    {kernVarDecimated_Generic, kernVarDecimated_Mmx, kernVarDecimated_Generic,
     kernVarDecimated_Generic, kernVarDecimated_Generic, nullptr, nullptr, nullptr}};

// ---- Stubs ----

void kernPredict8x8(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    // The level is read on each call, so a KernLevelGuard affects the next call without further
    // setup.
    kernPick(kernPredict8x8Table)(src, dst, step, mode);
}

void kernPredict16x16(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode) {
    kernPick(kernPredict16x16Table)(src, dst, step, mode);
}

void kernAddBlock8x8(const uint8_t* pred, uint8_t* dst, int32_t step, const int16_t* residual) {
    kernPick(kernAddBlock8x8Table)(pred, dst, step, residual);
}

void kernSubBlock8x8(const uint8_t* pred, const uint8_t* cur, int32_t step, int16_t* out) {
    kernPick(kernSubBlock8x8Table)(pred, cur, step, out);
}

void kernShiftIntra8x8(const uint8_t* src, int32_t step, int16_t* out) {
    kernPick(kernShiftIntra8x8Table)(src, step, out);
}

void kernUnshiftIntra8x8(uint8_t* dst, int32_t step, const int16_t* in) {
    kernPick(kernUnshiftIntra8x8Table)(dst, step, in);
}

int32_t kernVar16x16(const uint8_t* src, int32_t step) {
    return kernPick(kernVar16x16Table)(src, step);
}

int32_t kernMinVar8x8Of16x16(const uint8_t* src, int32_t step, int32_t lower) {
    return kernPick(kernMinVar8x8Of16x16Table)(src, step, lower);
}

int32_t kernDecimate4x4(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    return kernPick(kernDecimate4x4Table)(src, dst, width, height);
}

// The level is read here and again by the decimation stub inside the build, so it should not
// change during a call.
int32_t kernVarDecimated(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
    return kernPick(kernVarDecimatedTable)(src, dst, width, height);
}
