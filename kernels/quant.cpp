// Quantisation and inverse quantisation: reciprocal tables, the plain models
// of the quantiser arithmetic, the inverse quantisers, the dispatch tables and
// stubs, and the generic build of the float intra quantiser.
#include "kernels/quant.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>

namespace {

// Turns blocks of 64 coefficients into clamped levels and back, using integer reciprocals so that
// the quantisers multiply where the formula divides. A public stub picks a build from its dispatch
// table, and the plain models at the top of the chain define the arithmetic those builds
// reproduce. The integer quantisers share two writable reciprocal tables, which start from the
// default matrices and are overwritten when a call passes a matrix, so one call can change the
// levels of later ones. The inverse quantisers divide directly, keep no state, and finish with
// either odd rounding per coefficient or mismatch control over the whole block.
constexpr int32_t kMpeg1Limit = 255;
constexpr int32_t kMpeg2Limit = 2047;
constexpr int32_t kFloatLevelLimit = 2047;

constexpr uint16_t matrixRecip(int32_t w) {
    // Adding w / 2 before the truncating division rounds to nearest: w = 34 gives 16401 / 34 =
    // 482. The largest result, 16384 at w = 1, fits 16 bits; w must not be 0.
    return static_cast<uint16_t>((16384 + w / 2) / w);
}

constexpr std::array<uint16_t, 64> recipTable(const int16_t (&matrix)[64]) {
    std::array<uint16_t, 64> table{};
    for (int i = 0; i < 64; ++i)
        table[i] = matrixRecip(matrix[i]);
    return table;
}

constexpr std::array<float, 64> floatRecipTable(const int16_t (&matrix)[64]) {
    std::array<float, 64> table{};
    for (int i = 0; i < 64; ++i)
        table[i] = 1.0f / matrix[i];
    return table;
}

// Evaluated at compile time, so the public tables below hold their values before any dynamic
// initialiser runs, and a zero in a default matrix would stop the build.
constexpr auto kRecipIntraInit = recipTable(kernIntraMatrix);
constexpr auto kRecipNonIntraInit = recipTable(kernNonIntraMatrix);
// Pins four weights: 8 gives 2048, 16 gives 1024, 19 gives 862 and 34 gives 482. A changed matrix
// or rounding rule fails here instead of silently shifting levels.
static_assert(kRecipIntraInit[0] == 2048 && kRecipIntraInit[1] == 1024 &&
              kRecipIntraInit[2] == 862 && kRecipIntraInit[7] == 482);
static_assert(kRecipNonIntraInit[0] == 1024 && kRecipNonIntraInit[1] == 964 &&
              kRecipNonIntraInit[7] == 712);

// The quantisers work on magnitudes and put the sign back last, so truncation is toward zero for
// both signs.
int32_t withSign(int32_t magnitude, int32_t c) {
    return c < 0 ? -magnitude : magnitude;
}

// Takes 64 bits because a dequantised product can exceed 32; narrowing before the comparison could
// wrap a huge value into the valid range.
int32_t clampCoef(int64_t v) {
    return v < -2048 ? -2048 : (v > 2047 ? 2047 : int32_t(v));
}

// The MPEG-1 odd rounding: a non-zero even value moves one toward zero.
int64_t makeOdd(int64_t v) {
    if (v != 0 && (v & 1) == 0)
        v += v > 0 ? -1 : 1;
    return v;
}

// MPEG-2 mismatch control: an even sum inverts bit 0 of coefficient 63.
void mismatchControl(int16_t* block, int64_t sum) {
    // The XOR moves an even value up by one and an odd one down: 0 becomes 1, 1 becomes 0, -1
    // becomes -2. Either way the block's sum turns odd.
    if ((sum & 1) == 0)
        block[63] = static_cast<int16_t>(block[63] ^ 1);
}

int32_t magnitude(int16_t c) {
    // The absolute value of -32768 is 32768, one more than a signed 16-bit lane can hold, so it is
    // held at 32767.
    return c == -32768 ? 32767 : std::abs(c);
}

// Intra DC: DC / (8 >> p) rounded to the nearest integer, halves away from zero.
int16_t quantIntraDc(int32_t dc, int32_t p) {
    // p from 0 to 3 gives steps of 8, 4, 2 and 1; a larger p would make the step 0 and the
    // division undefined. With p = 0, 12 gives 16 / 8 = 2, and -12 is mirrored through the second
    // branch to -2.
    const int32_t step = 8 >> p;
    const int32_t half = step >> 1;
    return static_cast<int16_t>(dc >= 0 ? (dc + half) / step : -((half - dc) / step));
}

void quantInterModel(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count,
                     int32_t limit) {
    // The reload writes the shared table, so it also decides the levels of later calls that pass
    // null.
    if (matrix)
        kernLoadQuantRecip(kernQuantRecipNonIntra.data(), matrix);
    const uint64_t rq = kernScaleRecip(q);
    int32_t nonZero = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t c = block[i];
        // The two truncations must stay separate and in this order to match the other builds. For
        // c = 100, weight 16 (reciprocal 1024) and q = 8 (rq 2048), t = 1600 * 1024 / 8192 = 200
        // and u = 200 * 2048 / 32768 = 12, from 12.5.
        const uint64_t t = 16 * uint64_t(magnitude(block[i])) * kernQuantRecipNonIntra[i] / 8192;
        const uint64_t u = t * rq / 32768;
        const int32_t level = withSign(u > uint64_t(limit) ? limit : int32_t(u), c);
        block[i] = static_cast<int16_t>(level);
        nonZero += level != 0;
    }
    *count = nonZero;
}

void quantIntraModel(int16_t* block, int32_t p, const int16_t* matrix, int32_t q, int32_t* count,
                     int32_t limit) {
    if (matrix)
        kernLoadQuantRecip(kernQuantRecipIntra.data(), matrix);
    const uint64_t rq = kernScaleRecip(q);
    // The bias is about three quarters of q and is later divided by about 2q, so it adds roughly
    // 3/8 of a level before truncation.
    const uint64_t bias = kernIntraBias(q);
    int32_t nonZero = 0;
    // Starts at 1 because the DC term has its own step and no matrix weight, and is not part of
    // the count.
    for (int i = 1; i < 64; ++i) {
        const int32_t c = block[i];
        const uint64_t t =
            32 * uint64_t(magnitude(block[i])) * kernQuantRecipIntra[i] / 16384 + bias;
        // With c = 54, reciprocal 1024 and q = 8, t = 108 + 6 = 114 and u = 114 * 2048 / 32768 =
        // 7; without the bias it would be 6.
        const uint64_t u = t * rq / 32768;
        const int32_t level = withSign(u > uint64_t(limit) ? limit : int32_t(u), c);
        block[i] = static_cast<int16_t>(level);
        nonZero += level != 0;
    }
    block[0] = quantIntraDc(block[0], p);
    *count = nonZero;
}

// trunc((16 c) (1 / q) recip), clamped to +-2047; NaN (a NaN reciprocal) gives 0.
int16_t floatLevel(double x) {
    // NaN compares false with both limits, so without this test it would reach the integer cast,
    // which is undefined for it. It can arise from a zero coefficient times an infinite
    // reciprocal.
    if (!(x == x))
        return 0;
    if (x > kFloatLevelLimit)
        return kFloatLevelLimit;
    if (x < -kFloatLevelLimit)
        return -kFloatLevelLimit;
    return static_cast<int16_t>(x);
}

} // namespace

// Writable and without a lock: a call that passes a matrix must not overlap another quantiser call
// that uses the same table. The 16-byte alignment is what aligned SSE loads require.
alignas(16) std::array<uint16_t, 64> kernQuantRecipIntra = kRecipIntraInit;
alignas(16) std::array<uint16_t, 64> kernQuantRecipNonIntra = kRecipNonIntraInit;
alignas(16) std::array<float, 64> kernQuantFloatRecip = floatRecipTable(kernIntraMatrix);

void kernLoadQuantRecip(uint16_t* table, const int16_t* matrix) {
    for (int i = 0; i < 64; ++i)
        table[i] = matrixRecip(matrix[i]);
}

uint16_t kernScaleRecip(int32_t q) {
    assert(q >= 1);
    // For q = 5 this is floor(16386.5 / 5) = 3277, the rounded value of 3276.8.
    return static_cast<uint16_t>(std::floor((16384.0 + q / 2.0) / q));
}

uint32_t kernIntraBias(int32_t q) {
    // The product is widened first because 3q overflows 32 bits for large q. q = 8 gives 26 >> 2 =
    // 6; the limit first takes effect at q = 87381.
    const int64_t bias = (3 * int64_t(q) + 2) >> 2;
    return bias > 0xFFFF ? 0xFFFF : uint32_t(bias);
}

// ---------------------------------------------------------------------------
// Quantiser models.

void kernQuantIntraMpeg1_Generic(int16_t* block, int32_t p, const int16_t* matrix, int32_t q,
                                 int32_t* count) {
    quantIntraModel(block, p, matrix, q, count, kMpeg1Limit);
}
void kernQuantIntraMpeg2_Generic(int16_t* block, int32_t p, const int16_t* matrix, int32_t q,
                                 int32_t* count) {
    quantIntraModel(block, p, matrix, q, count, kMpeg2Limit);
}
void kernQuantInterMpeg1_Generic(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count) {
    quantInterModel(block, q, matrix, count, kMpeg1Limit);
}
void kernQuantInterMpeg2_Generic(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count) {
    quantInterModel(block, q, matrix, count, kMpeg2Limit);
}

// ---------------------------------------------------------------------------
// Inverse quantisers. Products in 64 bits: |c| W q < 2^61 for every 16-bit c
// and W and 32-bit q.

void kernDequantIntraDc_Generic(int16_t* block, int32_t p, const int16_t* matrix, int32_t q) {
    for (int i = 1; i < 64; ++i) {
        const int32_t c = block[i];
        // With c = -3, weight 16 and q = 8, v is 24, the signed value is -24 and odd rounding
        // makes it -23. Rounding comes before the clamp, so -3000 goes to -2999 and then to -2048,
        // which stays even.
        const int64_t v = int64_t(std::abs(c)) * matrix[i] * q / 16;
        block[i] = static_cast<int16_t>(clampCoef(makeOdd(c < 0 ? -v : v)));
    }
    block[0] = static_cast<int16_t>(block[0] * (8 >> p));
}

void kernDequantInterMpeg1_Generic(int16_t* block, int32_t q) {
    for (int i = 0; i < 64; ++i) {
        const int32_t c = block[i];
        // A zero must be skipped: the sign term below would treat it as negative and reconstruct a
        // non-zero value.
        if (c == 0)
            continue;
        // The extra sign term places the result in the middle of the quantiser interval: c = 3,
        // weight 16 and q = 8 give 7 * 128 / 32 = 28, then 27 after odd rounding.
        const int64_t v = (2 * int64_t(c) + (c > 0 ? 1 : -1)) * kernNonIntraMatrix[i] * q / 32;
        block[i] = static_cast<int16_t>(clampCoef(makeOdd(v)));
    }
}

PrimStatus kernDequantIntraMpeg2_Generic(int16_t* block, int32_t q) {
    return primDequantIntraMpeg2(block, q, kernIntraMatrix);
}

PrimStatus kernDequantInterMpeg2_Generic(int16_t* block, int32_t q) {
    return primDequantInterMpeg2(block, q, kernNonIntraMatrix);
}

PrimStatus primDequantIntraMpeg2(int16_t* coef, int32_t q, const int16_t* matrix) {
    if (!coef || !matrix)
        return PRIM_STS_NULL_PTR;
    // The DC value enters the sum unscaled, since mismatch control covers all 64 coefficients.
    int64_t sum = coef[0];
    for (int i = 1; i < 64; ++i) {
        const int32_t v = clampCoef(int64_t(coef[i]) * 2 * q * matrix[i] / 32);
        coef[i] = static_cast<int16_t>(v);
        // The clamped value is summed, because parity has to describe what is stored in the block.
        sum += v;
    }
    mismatchControl(coef, sum);
    return PRIM_STS_OK;
}

PrimStatus primDequantInterMpeg2(int16_t* coef, int32_t q, const int16_t* matrix) {
    if (!coef)
        return PRIM_STS_NULL_PTR;
    // Skipped zeros add nothing, so an all-zero block has an even sum and leaves with coefficient
    // 63 set to 1.
    int64_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t c = coef[i];
        if (c == 0)
            continue;
        // Weight 16 is the neutral one: the formula reduces to (2c + sign) * q / 2.
        const int64_t w = matrix ? matrix[i] : 16;
        const int32_t v = clampCoef((2 * int64_t(c) + (c > 0 ? 1 : -1)) * q * w / 32);
        coef[i] = static_cast<int16_t>(v);
        sum += v;
    }
    mismatchControl(coef, sum);
    return PRIM_STS_OK;
}

// ---------------------------------------------------------------------------
// Float intra quantiser, generic build: double precision.

PrimStatus primQuantIntraFloat_Generic(int16_t* coef, int32_t q, const float* recip,
                                       int32_t* count) {
    if (!coef || !recip || !count)
        return PRIM_STS_NULL_PTR;
    if (q == 0)
        return PRIM_STS_ZERO_SCALE;
    const double invQ = 1.0 / q;
    int32_t nonZero = 0;
    for (int i = 1; i < 64; ++i) {
        // No rounding bias is added here: c = 54 with weight 16 and q = 8 gives 6.75 and level 6,
        // where the integer intra model gives 7.
        const int16_t level = floatLevel(16.0 * coef[i] * invQ * double(recip[i]));
        coef[i] = level;
        nonZero += level != 0;
    }
    *count = nonZero;
    return PRIM_STS_OK;
}

// The generic build is in slot 1, while the inverse quantiser tables below keep theirs in slot 0.
const PrimDispatchTable<PrimQuantIntraFloatFn> primQuantIntraFloatTable = {
    {nullptr, primQuantIntraFloat_Generic, primQuantIntraFloat_Sse, primQuantIntraFloat_Sse2,
     primQuantIntraFloat_Sse3, nullptr}};

PrimStatus primQuantIntraFloat(int16_t* coef, int32_t q, const float* recip, int32_t* count) {
    return primPick(primQuantIntraFloatTable)(coef, q, recip, count);
}

// ---------------------------------------------------------------------------
// Tables and stubs. Slots 1 and 3 are the ones selected; the others repeat
// the running build.

#define ZV_ALL5(build) build, build, build, build, build, nullptr, nullptr, nullptr

// All five filled slots hold the SSE2 build, so the stub never reaches the generic model; that one
// is called by name.
const KernDispatchTable<KernQuantIntraFn> kernQuantIntraMpeg1Table = {
    {ZV_ALL5(kernQuantIntraMpeg1_Sse2)}};
const KernDispatchTable<KernQuantIntraFn> kernQuantIntraMpeg2Table = {
    {ZV_ALL5(kernQuantIntraMpeg2_Sse2)}};
const KernDispatchTable<KernQuantInterFn> kernQuantInterMpeg1Table = {
    {ZV_ALL5(kernQuantInterMpeg1_Sse2)}};
const KernDispatchTable<KernQuantInterFn> kernQuantInterMpeg2Table = {
    {ZV_ALL5(kernQuantInterMpeg2_Sse2)}};
const KernDispatchTable<KernDequantIntraDcFn> kernDequantIntraDcTable = {
    {kernDequantIntraDc_Generic, kernDequantIntraDc_Mmx, kernDequantIntraDc_Generic,
     kernDequantIntraDc_Mmx, kernDequantIntraDc_Generic, nullptr, nullptr, nullptr}};
const KernDispatchTable<KernDequantFn> kernDequantInterMpeg1Table = {
    {kernDequantInterMpeg1_Generic, kernDequantInterMpeg1_Mmx, kernDequantInterMpeg1_Mmx,
     kernDequantInterMpeg1_Mmx, kernDequantInterMpeg1_Mmx, nullptr, nullptr, nullptr}};
// The selected slots differ in instruction set, SSE2 in slot 1 and MMX in slot 3, but must agree
// in results.
const KernDispatchTable<KernDequantMpeg2Fn> kernDequantIntraMpeg2Table = {
    {kernDequantIntraMpeg2_Generic, kernDequantIntraMpeg2_Sse2, kernDequantIntraMpeg2_Generic,
     kernDequantIntraMpeg2_Mmx, kernDequantIntraMpeg2_Generic, nullptr, nullptr, nullptr}};
const KernDispatchTable<KernDequantMpeg2Fn> kernDequantInterMpeg2Table = {
    {kernDequantInterMpeg2_Generic, kernDequantInterMpeg2_Sse2, kernDequantInterMpeg2_Generic,
     kernDequantInterMpeg2_Mmx, kernDequantInterMpeg2_Mmx, nullptr, nullptr, nullptr}};

#undef ZV_ALL5

// The stub looks up its build on every call and passes the arguments through unchanged, including
// a null matrix.
void kernQuantIntraMpeg1(int16_t* block, int32_t p, const int16_t* matrix, int32_t q,
                         int32_t* count) {
    kernPick(kernQuantIntraMpeg1Table)(block, p, matrix, q, count);
}
void kernQuantIntraMpeg2(int16_t* block, int32_t p, const int16_t* matrix, int32_t q,
                         int32_t* count) {
    kernPick(kernQuantIntraMpeg2Table)(block, p, matrix, q, count);
}
void kernQuantInterMpeg1(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count) {
    kernPick(kernQuantInterMpeg1Table)(block, q, matrix, count);
}
void kernQuantInterMpeg2(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count) {
    kernPick(kernQuantInterMpeg2Table)(block, q, matrix, count);
}
void kernDequantIntraDc(int16_t* block, int32_t p, const int16_t* matrix, int32_t q) {
    kernPick(kernDequantIntraDcTable)(block, p, matrix, q);
}
void kernDequantInterMpeg1(int16_t* block, int32_t q) {
    kernPick(kernDequantInterMpeg1Table)(block, q);
}
// Unlike kernDequantIntraDc this takes no p, so the caller scales coefficient 0 beforehand; it
// affects the mismatch parity.
PrimStatus kernDequantIntraMpeg2(int16_t* block, int32_t q) {
    return kernPick(kernDequantIntraMpeg2Table)(block, q);
}
PrimStatus kernDequantInterMpeg2(int16_t* block, int32_t q) {
    return kernPick(kernDequantInterMpeg2Table)(block, q);
}
