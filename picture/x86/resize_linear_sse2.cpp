// SSE2 build of the linear row drivers and their row kernels. The 8-bit kernels of planes, which
// every resized plane goes through, and of three-channel bitmaps, and the four-at-a-time part of
// the one-channel float kernels use vector code (resize_vector_sse2.h); the others are the shared
// plain body with the same arithmetic.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "picture/resize.h"
#include "picture/resize_body.h"
#include "picture/resize_rows.h"
#include "picture/x86/resize_vector_sse2.h"

namespace {

// The SSE2 build's arithmetic in the body's form: no rounding terms, single-precision floats;
// with the vector bodies where a kernel here takes the body's.
struct Sse2Policy {
    static constexpr bool kRounding = false;
    static constexpr bool kDivide = false;
    static constexpr bool kQuadC4 = false;
};
// Inherits the flags and adds just the vector bodies, so a kernel keeps the same settings
// whichever of the two policies it is given. A flag changed in Sse2Policy reaches both.
struct Sse2VecPolicy : Sse2Policy {
    using Vec = Sse2Vec;
};

// Q14 blend of two 16-bit values computed on halves, so that every factor fits a signed 16-bit
// multiply; the two partial sums truncate separately.
inline int32_t blend16(int32_t p, int32_t q, int32_t a, int32_t b) {
    // The halves carry half the value, hence a shift of 13 instead of 14; the low bits are blended
    // apart and added. With a = b = 8192, p = q = 65535 gives 65534 + 1 = 65535. Truncating twice
    // can lose one: p = 3, q = 0, a = 12288, b = 4096 gives 1 + 0 = 1, where a single sum shifted
    // by 14 would give 2.
    return ((((p >> 1) * a + (q >> 1) * b) >> 13) + (((p & 1) * a + (q & 1) * b) >> 14));
}

} // namespace

// ---- 8-bit ----

void primResizeLinearRowH8u_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                 const uint16_t* colWeights, int16_t* out) {
    // The vector part returns the number of columns it wrote and the loop finishes the row from
    // there, so that count must be exact for no column to be skipped.
    for (int32_t j = resizesse2::linearH8u(src, width, colOffsets, colWeights, out); j < width;
         ++j) {
        // The sample at the offset and the one after it are both read, so an offset must leave one
        // more readable sample to its right. Weights are stored in pairs, entries 2j and 2j + 1
        // belonging to tap[0] and tap[1] of column j.
        const uint8_t* tap = src + colOffsets[j];
        out[j] = body::h8u<Sse2Policy>(tap[0], tap[1], colWeights[2 * j], colWeights[2 * j + 1]);
    }
}

void primResizeLinearRowV8u_Sse2(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
                                 const int16_t* lower) {
    // One weight serves the whole row. The loop completes what the vector part left, reading upper
    // and lower at the same index as dst, so both rows must hold count values.
    for (int32_t i = resizesse2::linearV8u(dst, count, weight, upper, lower); i < count; ++i) {
        dst[i] = body::v8u<Sse2Policy>(upper[i], lower[i], weight);
    }
}

void primResizeLinearRowH8uC4_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                   const uint16_t* colWeights, int16_t* out) {
    body::linearH8uC4<Sse2Policy>(src, width, colOffsets, colWeights, out);
}

void primResizeLinearRowH8uC3_Sse2(const uint8_t* src, int32_t width, int32_t pixelStride,
                                   const int32_t* colOffsets, const uint16_t* colWeights,
                                   int16_t* out) {
    // Takes the policy with the vector bodies, unlike the C4 kernel above, which runs the plain
    // body.
    body::linearH8uC3<Sse2VecPolicy>(src, width, pixelStride, colOffsets, colWeights, out);
}

void primResizeLinearRowV8uAC4_Sse2(uint8_t* dst, int32_t count, uint16_t weight,
                                    const int16_t* upper, const int16_t* lower) {
    body::linearV8uAC4<Sse2Policy>(dst, count, weight, upper, lower);
}

// ---- 16-bit ----

void primResizeLinearRowH16u_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                  const uint16_t* colWeights, uint16_t* out) {
    body::linearH16u<Sse2Policy>(src, width, colOffsets, colWeights, out);
}

void primResizeLinearRowH16uC4_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                    const uint16_t* colWeights, uint16_t* out) {
    // Written out here rather than taken from the shared body because it blends with blend16. A
    // plain Q14 sum in its place could give values one higher, as the truncation example there
    // shows.
    for (int32_t j = 0; j < width; ++j) {
        // The second tap is the next four-element pixel, so eight elements from the offset on are
        // read, and the fourth channel is blended like the other three.
        const uint16_t* tap = src + colOffsets[j];
        for (int c = 0; c < 4; ++c) {
            int32_t v = blend16(tap[c], tap[4 + c], colWeights[2 * j], colWeights[2 * j + 1]);
            // A weight pair adding up to 16384 already keeps the result within 0 .. 65535, at most
            // 65534 from the halves plus 1 from the low bits. The clamp matters for pairs with a
            // larger sum, which would otherwise wrap in the conversion to uint16_t.
            out[4 * j + c] = uint16_t(std::clamp(v, 0, 65535));
        }
    }
}

void primResizeLinearRowH16uC3_Sse2(const uint16_t* src, int32_t width, int32_t pixelStride,
                                    const int32_t* colOffsets, const uint16_t* colWeights,
                                    uint16_t* out) {
    body::linearH16uC3<Sse2Policy>(src, width, pixelStride, colOffsets, colWeights, out);
}

void primResizeLinearRowV16u_Sse2(uint16_t* dst, int32_t count, uint16_t weight,
                                  const uint16_t* upper, const uint16_t* lower) {
    body::linearV16u<Sse2Policy>(dst, count, weight, upper, lower);
}

void primResizeLinearRowV16uAC4_Sse2(uint16_t* dst, int32_t count, uint16_t weight,
                                     const uint16_t* upper, const uint16_t* lower) {
    body::linearV16uAC4<Sse2Policy>(dst, count, weight, upper, lower);
}

// ---- Float ----

void primResizeLinearRowH32f_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                  const float* colFractions, float* out) {
    // Evaluates a + (b - a) t: taps 8 and 16 with fraction 0.25 give 10. There is one fraction per
    // column here, not the weight pair of the integer kernels. The vector part does the same
    // operations in the same order as the scalar form, so where it stops does not show in the
    // output.
    body::linearH32f<Sse2VecPolicy>(src, width, colOffsets, colFractions, out);
}

void primResizeLinearRowH32fC4_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                    const float* colFractions, float* out) {
    body::linearH32fC4<Sse2Policy>(src, width, colOffsets, colFractions, out);
}

void primResizeLinearRowH32fC3_Sse2(const float* src, int32_t width, int32_t pixelStride,
                                    const int32_t* colOffsets, const float* colFractions,
                                    float* out) {
    body::linearH32fC3<Sse2Policy>(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeLinearRowV32f_Sse2(float* dst, int32_t count, float weight, const float* upper,
                                  const float* lower) {
    // The vector part weighs both rows, upper * (1 - weight) + lower * weight, instead of adding a
    // scaled difference as the horizontal pass does: 8 and 16 at 0.25 give 6 + 4 = 10. The two
    // forms can round differently, so one cannot replace the other bit for bit.
    body::linearV32f<Sse2VecPolicy>(dst, count, weight, upper, lower);
}

void primResizeLinearRowV32fAC4_Sse2(float* dst, int32_t count, float weight, const float* upper,
                                     const float* lower) {
    // Uses the policy without vector bodies, as the C3 and C4 float kernels do; among the float
    // kernels the one-channel pair alone gets them.
    body::linearV32fAC4<Sse2Policy>(dst, count, weight, upper, lower);
}

// ---- Drivers ----

void primResizeLinear8uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const void* rowWeights,
                                   const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                   int32_t, int32_t) {
    // The int16_t argument matches the intermediate rows that the 8-bit horizontal kernels write
    // and the vertical ones read. The row buffers arrive as void pointers, so the compiler cannot
    // catch a caller that sized them for another type.
    linearC1Rows<uint8_t, uint16_t, int16_t, uint16_t>(
        primResizeLinearRowH8u_Sse2, primResizeLinearRowV8u_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1,
        rowBuffer2);
}

void primResizeLinear16uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t, int32_t) {
    // Intermediate rows are uint16_t here, not int16_t as in the 8-bit driver, since the 16-bit
    // horizontal kernels already produce values in the full sample range.
    linearC1Rows<uint16_t, uint16_t, uint16_t, uint16_t>(
        primResizeLinearRowH16u_Sse2, primResizeLinearRowV16u_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1,
        rowBuffer2);
}

void primResizeLinear32fC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t, int32_t) {
    // For this driver the untyped weight tables must hold floats, with one entry per column; the
    // integer drivers read uint16_t and two entries per column. A table made for the other kind
    // would compile and be misread.
    linearC1Rows<float, float, float, float>(primResizeLinearRowH32f_Sse2,
                                             primResizeLinearRowV32f_Sse2, src, dst, srcStep,
                                             dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                                             rowWeights, colWeights, rowBuffer1, rowBuffer2);
}

void primResizeLinear8uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const void* rowWeights,
                                   const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                   int32_t pixelStride, int32_t channels) {
    // pixelStride and channels are used here, while the one-channel drivers leave the same two
    // positions unnamed. The C4 horizontal kernel takes no stride because its pixels are fixed at
    // four elements.
    linearC3Rows<uint8_t, uint16_t, int16_t, uint16_t>(
        primResizeLinearRowH8uC3_Sse2, primResizeLinearRowH8uC4_Sse2, primResizeLinearRowV8u_Sse2,
        primResizeLinearRowV8uAC4_Sse2, src, dst, srcStep, dstStep, dstWidth, dstHeight, rowOffsets,
        colOffsets, rowWeights, colWeights, rowBuffer1, rowBuffer2, pixelStride, channels);
}

void primResizeLinear16uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t pixelStride, int32_t channels) {
    // Of the four kernels passed, the C4 horizontal one blends with blend16 and the others use the
    // shared body, so the choice of kernel can affect the low bit of a result.
    linearC3Rows<uint16_t, uint16_t, uint16_t, uint16_t>(
        primResizeLinearRowH16uC3_Sse2, primResizeLinearRowH16uC4_Sse2,
        primResizeLinearRowV16u_Sse2, primResizeLinearRowV16uAC4_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1, rowBuffer2,
        pixelStride, channels);
}

void primResizeLinear32fC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t pixelStride, int32_t channels) {
    // All four type arguments are float: samples, weights and intermediate rows share one type,
    // and no integer conversion takes place between the passes.
    linearC3Rows<float, float, float, float>(
        primResizeLinearRowH32fC3_Sse2, primResizeLinearRowH32fC4_Sse2,
        primResizeLinearRowV32f_Sse2, primResizeLinearRowV32fAC4_Sse2, src, dst, srcStep, dstStep,
        dstWidth, dstHeight, rowOffsets, colOffsets, rowWeights, colWeights, rowBuffer1, rowBuffer2,
        pixelStride, channels);
}
