// SSE2 build of the cubic row drivers and their row kernels: the four-at-a-time part of every
// kernel that has one runs four values a register (resize_vector_sse2.h), the remainder one at a
// time with the same single-precision arithmetic.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "picture/resize.h"
#include "picture/resize_rows.h"
#include "picture/x86/resize_vector_sse2.h"

namespace {

// One third as the two single-precision constants of the two evaluation orders: one step
// below the float nearest to 1/3 for the four-at-a-time order, the nearest float otherwise.
constexpr float kThirdQuad = std::bit_cast<float>(0x3EAAAAAAu);
// The two patterns are neighbouring floats, 2^-25 apart. Each belongs to one order of
// multiplication below, and swapping them can change the last bits of a result.
constexpr float kThirdSingle = std::bit_cast<float>(0x3EAAAAABu);
// Added to four-at-a-time vertical results before they are rounded or stored.
constexpr float kQuadBias = 1e-5f;
// Added in double before a one-at-a-time result is truncated.
constexpr double kLift = 1e-7;

// Coefficients of Newton's forward-difference form for taps at -1, 0, 1 and 2: a = t + 1, b = (t +
// 1) t / 2, c = (t + 1) t (t - 1) / 6. For t = 0.5 they are 1.5, 0.375 and -0.0625.
struct Weights {
    float a, b, c;
};

// Scalar twin of resizesse::QuadWeights: b is scaled by the third before t - 1 is multiplied in.
// Float multiplication is not associative, so regrouping the product could make values computed
// here differ in their last bits from those computed in a register.
Weights quadWeights(float t) {
    const float a = t + 1.0f;
    const float b = a * t * 0.5f;
    return {a, b, (t - 1.0f) * (b * kThirdQuad)};
}

// Mathematically the same weights as quadWeights, but (t - 1) b is formed first and the third
// comes last. The two can disagree in the last bits of c, so each stays paired with its own value
// function.
Weights singleWeights(float t) {
    const float a = 1.0f + t;
    const float b = a * t * 0.5f;
    return {a, b, ((t - 1.0f) * b) * kThirdSingle};
}

// Adds the terms in two pairs, the grouping resizesse::quadValue uses in a register. Taps 10, 20,
// 40, 80 give d1 = d2 = d3 = 10, and t = 0.5 yields 10 + 15 + 3.75 - 0.625 = 28.125. At t = 0 the
// weights are 1, 0, 0 and the result is p1; at t = 1 they are 2, 1, 0 and it is p2.
float quadValue(float p0, float p1, float p2, float p3, const Weights& w) {
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    // The bracket is the second difference of p1, p2, p3; taking d2 from it leaves p3 - 3 p2 + 3
    // p1 - p0.
    const float d3 = ((p1 - 2.0f * p2) + p3) - d2;
    return (p0 + w.a * d1) + (w.b * d2 + w.c * d3);
}

float singleValue(float p0, float p1, float p2, float p3, const Weights& w) {
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    const float d3 = ((p1 - 2.0f * p2) + p3) - d2;
    // Adds the terms one after another, from the third difference down to the first. The exact sum
    // is that of quadValue, but the intermediate roundings differ, so merging the two functions
    // would change low bits.
    return ((p0 + w.c * d3) + w.b * d2) + w.a * d1;
}

// The value at index v of a row whose first `quad` values are taken four at a time.
float valueAt(int64_t v, int64_t quad, float p0, float p1, float p2, float p3, float t) {
    // The index decides the arithmetic, not the place where a vector loop stopped: a value below
    // quad that is computed in scalar code still gets the four-at-a-time order. With 10 values
    // quad is 8, so 0 to 7 use quadValue and 8 and 9 use singleValue.
    return v < quad ? quadValue(p0, p1, p2, p3, quadWeights(t))
                    : singleValue(p0, p1, p2, p3, singleWeights(t));
}

// Stores of vertical results. Rounding and saturating commute for integral bounds, so the
// clamp can come first; it also keeps the conversion to int defined.
template <typename Sample> Sample storeQuad(float v) {
    if constexpr (std::is_floating_point_v<Sample>) {
        // Float samples are neither rounded nor clamped, so the bias stays in the output. For v of
        // 256 or more it is under half a float step and the sum rounds back to v.
        return v + kQuadBias;
    } else {
        constexpr float kMax = float(std::numeric_limits<Sample>::max());
        // nearbyint follows the current rounding mode, by default nearest with ties to even; the
        // bias pushes small ties upwards, so 2.5 becomes 3 rather than 2. The clamp is needed
        // because a cubic can overshoot its taps: 0, 255, 255, 0 at t = 0.5 gives 286.875, stored
        // as 255 in an 8-bit sample.
        return Sample(std::clamp(std::nearbyint(v + kQuadBias), 0.0f, kMax));
    }
}

template <typename Sample> Sample storeSingle(float v) {
    if constexpr (std::is_floating_point_v<Sample>) {
        return v;
    } else {
        constexpr double kMax = double(std::numeric_limits<Sample>::max());
        // Truncates where storeQuad rounds: 28.7 is stored as 28 here and as 29 there. The sum is
        // made in double because a float of 2 or more would lose 1e-7. It lifts the largest float
        // below 1 to 1, whereas the largest float below 20 is about 1.9e-6 short and still becomes
        // 19.
        return Sample(std::clamp(std::trunc(double(v) + kLift), 0.0, kMax));
    }
}

template <typename Sample>
Sample storeAt(int64_t v, int64_t quad, float p0, float p1, float p2, float p3, float t) {
    // One test picks weights, value and store together, since the bias and rounding go with one
    // order and the lift and truncation with the other. Mixing them would change stored integers,
    // not just low bits.
    return v < quad ? storeQuad<Sample>(quadValue(p0, p1, p2, p3, quadWeights(t)))
                    : storeSingle<Sample>(singleValue(p0, p1, p2, p3, singleWeights(t)));
}

// Clears the two low bits, which rounds a count down to a multiple of four: 10 gives 8 and 3 gives
// 0.
int64_t quadPart(int64_t values) {
    return values & ~int64_t(3);
}

// ---- Horizontal passes ----

// One channel: taps k - 1 .. k + 2 around column offset k.
template <typename Sample>
void cubicH(const Sample* src, int32_t width, const int32_t* colOffsets, const float* fractions,
            float* out) {
    const int64_t quad = quadPart(width);
    // The SSE kernel writes the first width & ~3 values and returns that count, which is where
    // this loop takes over. A width under 4 is done here entirely.
    for (int32_t j = resizesse::cubicH(src, width, colOffsets, fractions, out); j < width; ++j) {
        // Offsets count samples, not bytes. Nothing here checks them: each must leave one readable
        // sample before it and two after it.
        const Sample* p = src + colOffsets[j];
        out[j] =
            valueAt(j, quad, float(p[-1]), float(p[0]), float(p[1]), float(p[2]), fractions[j]);
    }
}

// Three channels of pixels pixelStride elements apart; three values out per pixel.
template <typename Sample>
void cubicHC3(const Sample* src, int32_t width, int32_t pixelStride, const int32_t* colOffsets,
              const float* fractions, float* out) {
    // This counts values, not pixels, so the split can fall inside a pixel: width 6 makes 18
    // values and quad 16, so channel 0 of the last pixel uses the four-at-a-time order and
    // channels 1 and 2 the other. The width is widened first so that the product cannot overflow
    // int32_t.
    const int64_t quad = quadPart(3 * int64_t(width));
    const std::ptrdiff_t s = pixelStride;
    for (int64_t v = resizesse::cubicHC3(src, width, pixelStride, colOffsets, fractions, out);
         v < 3 * int64_t(width); ++v) {
        const int64_t j = v / 3;
        // The offset leads to the pixel's first channel and v % 3 selects the channel: v = 16 is
        // channel 1 of pixel 5. The other taps lie s elements apart, so a stride of 4 steps over
        // the fourth element of a pixel.
        const Sample* p = src + colOffsets[j] + v % 3;
        out[v] =
            valueAt(v, quad, float(p[-s]), float(p[0]), float(p[s]), float(p[2 * s]), fractions[j]);
    }
}

// Four-element pixels; four values out per pixel. allQuad: the float kernel takes every value
// four at a time (4 x width is a multiple of four); the 8-bit and 16-bit kernels take every
// value one at a time.
template <typename Sample, bool allQuad>
void cubicHC4(const Sample* src, int32_t width, const int32_t* colOffsets, const float* fractions,
              float* out) {
    const int64_t quad = allQuad ? 4 * int64_t(width) : 0;
    int32_t j = 0;
    if constexpr (allQuad) {
        // Returns width, so the scalar loop below has nothing left to do in the float case.
        j = resizesse::cubicHC4(src, width, colOffsets, fractions, out);
    }
    for (; j < width; ++j) {
        const Sample* pixel = src + colOffsets[j];
        // The fourth element is interpolated like the others, so out needs room for 4 * width
        // floats.
        for (int c = 0; c < 4; ++c) {
            const Sample* p = pixel + c;
            const int64_t v = 4 * int64_t(j) + c;
            out[v] =
                valueAt(v, quad, float(p[-4]), float(p[0]), float(p[4]), float(p[8]), fractions[j]);
        }
    }
}

// ---- Vertical passes ----

// Flat rows, values from `first` on (the part the intrinsics did not take).
template <typename Sample>
void cubicVTail(Sample* dst, int32_t first, int32_t count, float t, const float* r0,
                const float* r1, const float* r2, const float* r3) {
    // This must come from the whole count, not from count - first, because a value's rounding
    // depends on its position in the row.
    const int64_t quad = quadPart(count);
    for (int32_t i = first; i < count; ++i) {
        dst[i] = storeAt<Sample>(i, quad, r0[i], r1[i], r2[i], r3[i], t);
    }
}

// Three values per pixel into four-element destination pixels; anyQuad false takes every value
// one at a time (the float kernel).
template <typename Sample, bool anyQuad>
void cubicVAC4(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
               const float* r2, const float* r3) {
    // With anyQuad false quad is 0, so float values are stored without the bias that the leading
    // values of flat float rows carry.
    const int64_t quad = anyQuad ? quadPart(3 * int64_t(count)) : 0;
    int64_t v = 0;
    if constexpr (anyQuad) {
        v = resizesse2::cubicVAC4(dst, count, t, r0, r1, r2, r3);
    }
    for (; v < 3 * int64_t(count); ++v) {
        // The rows are packed three values a pixel and the destination four elements: v = 7 is
        // channel 1 of pixel 2 and goes to dst[9]. This loop leaves element 3 of a pixel as it
        // was.
        dst[4 * (v / 3) + v % 3] = storeAt<Sample>(v, quad, r0[v], r1[v], r2[v], r3[v], t);
    }
}

} // namespace

// ---- 8-bit ----

void primResizeCubicRowH8u_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                const float* colFractions, float* out) {
    // Horizontal results stay unrounded floats, even outside 0 .. 255; rounding and clamping to
    // the sample type happen in the vertical pass.
    cubicH(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH8uC4_Sse2(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                  const float* colFractions, float* out) {
    cubicHC4<uint8_t, false>(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH8uC3_Sse2(const uint8_t* src, int32_t width, int32_t pixelStride,
                                  const int32_t* colOffsets, const float* colFractions,
                                  float* out) {
    cubicHC3(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeCubicRowV8u_Sse2(uint8_t* dst, int32_t count, float t, const float* row1,
                                const float* row2, const float* row3, const float* row4) {
    // The inner call runs first, as an argument: it writes the start of dst, and its return value
    // tells cubicVTail where to continue.
    cubicVTail(dst, resizesse2::cubicV(dst, count, t, row1, row2, row3, row4), count, t, row1, row2,
               row3, row4);
}

void primResizeCubicRowV8uAC4_Sse2(uint8_t* dst, int32_t count, float t, const float* row1,
                                   const float* row2, const float* row3, const float* row4) {
    cubicVAC4<uint8_t, true>(dst, count, t, row1, row2, row3, row4);
}

// ---- 16-bit ----

void primResizeCubicRowH16u_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                 const float* colFractions, float* out) {
    cubicH(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH16uC4_Sse2(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                   const float* colFractions, float* out) {
    cubicHC4<uint16_t, false>(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH16uC3_Sse2(const uint16_t* src, int32_t width, int32_t pixelStride,
                                   const int32_t* colOffsets, const float* colFractions,
                                   float* out) {
    cubicHC3(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeCubicRowV16u_Sse2(uint16_t* dst, int32_t count, float t, const float* row1,
                                 const float* row2, const float* row3, const float* row4) {
    // The sample type sets the clamp limit of the scalar part, 65535 here instead of 255.
    cubicVTail(dst, resizesse2::cubicV(dst, count, t, row1, row2, row3, row4), count, t, row1, row2,
               row3, row4);
}

void primResizeCubicRowV16uAC4_Sse2(uint16_t* dst, int32_t count, float t, const float* row1,
                                    const float* row2, const float* row3, const float* row4) {
    cubicVAC4<uint16_t, true>(dst, count, t, row1, row2, row3, row4);
}

// ---- Float ----

void primResizeCubicRowH32f_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                 const float* colFractions, float* out) {
    cubicH(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH32fC4_Sse2(const float* src, int32_t width, const int32_t* colOffsets,
                                   const float* colFractions, float* out) {
    // Every value takes the quadWeights order here, unlike in the 8-bit and 16-bit C4 kernels, so
    // the three are not interchangeable bit for bit.
    cubicHC4<float, true>(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH32fC3_Sse2(const float* src, int32_t width, int32_t pixelStride,
                                   const int32_t* colOffsets, const float* colFractions,
                                   float* out) {
    cubicHC3(src, width, pixelStride, colOffsets, colFractions, out);
}

void primResizeCubicRowV32f_Sse2(float* dst, int32_t count, float t, const float* row1,
                                 const float* row2, const float* row3, const float* row4) {
    // In the scalar tail, values from index count & ~3 on are stored as computed, without the
    // bias.
    cubicVTail(dst, resizesse2::cubicV(dst, count, t, row1, row2, row3, row4), count, t, row1, row2,
               row3, row4);
}

void primResizeCubicRowV32fAC4_Sse2(float* dst, int32_t count, float t, const float* row1,
                                    const float* row2, const float* row3, const float* row4) {
    cubicVAC4<float, false>(dst, count, t, row1, row2, row3, row4);
}

// ---- Drivers ----

void primResizeCubic8uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                  int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                  const int32_t* colOffsets, const float* rowFractions,
                                  const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                  float* rowBuffer3, float* rowBuffer4, int32_t, int32_t) {
    // The two unnamed parameters are ignored; with them the driver has the same parameter types as
    // the three-channel drivers, which use those positions for pixelStride and channels.
    cubicC1Rows<uint8_t>(primResizeCubicRowH8u_Sse2, primResizeCubicRowV8u_Sse2, src, dst, srcStep,
                         dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, rowFractions,
                         colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4);
}

void primResizeCubic16uC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t, int32_t) {
    // src and dst are untyped, so the template argument has to agree with both the row kernels and
    // the real sample type of the images.
    cubicC1Rows<uint16_t>(primResizeCubicRowH16u_Sse2, primResizeCubicRowV16u_Sse2, src, dst,
                          srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                          rowFractions, colFractions, rowBuffer1, rowBuffer2, rowBuffer3,
                          rowBuffer4);
}

void primResizeCubic32fC1Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t, int32_t) {
    cubicC1Rows<float>(primResizeCubicRowH32f_Sse2, primResizeCubicRowV32f_Sse2, src, dst, srcStep,
                       dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, rowFractions,
                       colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4);
}

void primResizeCubic8uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                  int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                  const int32_t* colOffsets, const float* rowFractions,
                                  const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                  float* rowBuffer3, float* rowBuffer4, int32_t pixelStride,
                                  int32_t channels) {
    // Row layouts must agree between the passes: the AC4 vertical kernel reads three values per
    // pixel, which fits rows from the C3 horizontal kernel, while rows from the C4 kernel hold
    // four and need the flat vertical one.
    cubicC3Rows<uint8_t>(primResizeCubicRowH8uC3_Sse2, primResizeCubicRowH8uC4_Sse2,
                         primResizeCubicRowV8u_Sse2, primResizeCubicRowV8uAC4_Sse2, src, dst,
                         srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                         rowFractions, colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4,
                         pixelStride, channels);
}

void primResizeCubic16uC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t pixelStride,
                                   int32_t channels) {
    cubicC3Rows<uint16_t>(primResizeCubicRowH16uC3_Sse2, primResizeCubicRowH16uC4_Sse2,
                          primResizeCubicRowV16u_Sse2, primResizeCubicRowV16uAC4_Sse2, src, dst,
                          srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                          rowFractions, colFractions, rowBuffer1, rowBuffer2, rowBuffer3,
                          rowBuffer4, pixelStride, channels);
}

void primResizeCubic32fC3Rows_Sse2(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t pixelStride,
                                   int32_t channels) {
    // The float kernels mix the two orders: the C4 horizontal pass is entirely four-at-a-time and
    // the AC4 vertical pass entirely one-at-a-time.
    cubicC3Rows<float>(primResizeCubicRowH32fC3_Sse2, primResizeCubicRowH32fC4_Sse2,
                       primResizeCubicRowV32f_Sse2, primResizeCubicRowV32fAC4_Sse2, src, dst,
                       srcStep, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, rowFractions,
                       colFractions, rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4, pixelStride,
                       channels);
}
