// The row kernels and row drivers of the generic, SSE3 and SSE resize builds: one body, and a
// build policy that names where a build's arithmetic leaves the SSE2 build's. Each build's file
// includes this header and instantiates the body with PRIM_RESIZE_DEFINE_BUILD; everything here
// lives in an unnamed namespace, so every build compiles its own copy with its own -m flags.
//
// A policy holds:
//   kRounding  linear 8-bit and 16-bit kernels add rounding terms (+128 and +524288, +8192) and
//              take one exact sum; float linear kernels compute in double and round once;
//              cubic kernels take the one-at-a-time form in double for every value, with
//              nothing added to float vertical results (the generic build);
//   kDivide    one-at-a-time cubic weights divide by 2 and 3 where the SSE2 build multiplies
//              by 0.5 and the nearest float to 1/3 (the SSE3 build);
//   kQuadC4    the four-channel 8-bit and 16-bit cubic horizontal kernels take their first
//              (count & ~3) pixels through the four-at-a-time form (the SSE3 and SSE builds);
//   Vec        (optional) a build's vector bodies: each does the first part of a row with the
//              same results as the scalar form and returns how many values or pixels it wrote,
//              and the kernel goes on from there. A kernel looks for the one body it can use
//              (Vec::cubicH, cubicHC3, cubicHC4, cubicV, cubicVAC4, linearH32f, linearV32f,
//              linearH8u, linearV8u, linearH8uC3, linearH8uC4, linearV8uAC4, linearH16u,
//              linearV16u, linearH16uC3, linearH16uC4, linearV16uAC4) and runs it where found.
// With all three false the body gives the SSE2 build's results bit for bit for weights
// within the contract; the SSE2 cubic quad weights multiply in another order (so they part
// where a·t overflows) and its 16-bit four-channel linear kernel clamps, so those stay its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "picture/resize.h"
#include "picture/resize_rows.h"

namespace {

namespace body {

// Weight 1.0 in Q14. Vertical kernels carry just the lower row's weight w and derive the upper
// row's as kQ14One - w, so a w of 4096 gives the lower row a quarter and the upper row 12288,
// three quarters. A w above 16384 would make the upper weight negative.
constexpr int32_t kQ14One = 16384;
// Rounding terms of the rounded linear forms: half of 2^8, of 2^20 and of 2^14.
constexpr int32_t kRound8 = 128;
// Shifting by 20 takes off both passes' fraction bits at once: 14 from the vertical weight and the
// 6 that h8u leaves in each row value.
constexpr int32_t kRound20 = 524288;
// The 16-bit passes each return to whole sample values, so each one drops just its own 14 weight
// bits and rounds on its own.
constexpr int32_t kRound14 = 8192;

// One third as single-precision constants: one step below the nearest float to 1/3 for the
// four-at-a-time form, the nearest float for the one-at-a-time form.
constexpr float kThirdQuad = std::bit_cast<float>(0x3EAAAAAAu);
// This differs from kThirdQuad in the last bit on purpose. Merging the two constants would change
// low bits of cubic results in one of the two forms. wideValue also uses this one, widened to
// double.
constexpr float kThirdSingle = std::bit_cast<float>(0x3EAAAAABu);
// Added to four-at-a-time vertical results before they are rounded or stored.
constexpr float kQuadBias = 1e-5f;
// Added in double before a one-at-a-time result is truncated.
constexpr double kLift = 1e-7;

// ---- Linear arithmetic ----

template <class P> int16_t h8u(int32_t left, int32_t right, int32_t wl, int32_t wr) {
    // The Q14 products are shifted by 8, not 14, so the row keeps 6 fraction bits for the vertical
    // pass. With left = 10, right = 20 and weights 12288 and 4096 the sum is 204800, and the
    // result 800 stands for 800 / 64 = 12.5.
    if constexpr (P::kRounding) {
        // Row values are at most 255 x 64 = 16320, so the 16-bit store is exact.
        return int16_t((left * wl + right * wr + kRound8) >> 8);
    } else {
        // With weights that add up to 16384 the result is at most 16320 and the clamp changes
        // nothing. It acts on larger weights: 255 and 255 with both weights 65535 come to 130557
        // after the shift and are held at 32767, instead of wrapping in the 16-bit store.
        return int16_t(std::clamp((left * wl + right * wr) >> 8, -32768, 32767));
    }
}

// Blends two rows made by h8u and removes all 20 fraction bits. For upper = 800 (12.5), lower =
// 1600 (25) and w = 8192 the sum is 19660800, which is 18.75 x 2^20: the plain form stores 18, and
// the form with kRound20 stores 19.
template <class P> uint8_t v8u(int32_t upper, int32_t lower, int32_t w) {
    // The rounded branch narrows without a clamp, so it depends on rows within 0..16320 and on w
    // not exceeding 16384. A kernel that feeds it other rows would get wrapped bytes.
    if constexpr (P::kRounding) {
        // Rows hold at most 16320, so the value stays within 0..255 and the low byte is it.
        return uint8_t((upper * (kQ14One - w) + lower * w + kRound20) >> 20);
    } else {
        // Here the clamp turns a negative sum, from a negative row value or a w above 16384, into
        // 0, and a sum past the byte range into 255.
        return uint8_t(std::clamp((upper * (kQ14One - w) + lower * w) >> 20, 0, 255));
    }
}

// Q14 blend of two 16-bit values with weights (a, b), a + b = 16384.
template <class P> uint16_t blend16(int32_t p, int32_t q, int32_t a, int32_t b) {
    // The two branches can differ by more than rounding. For p = 3, q = 0, a = 12288, b = 4096 the
    // exact value is 2.25: one rounded sum gives 2, but the halves give (12288 >> 13) + (12288 >>
    // 14) = 1 + 0 = 1, because each partial sum loses its own fraction. Folding the halves into
    // one sum would therefore change the output.
    if constexpr (P::kRounding) {
        // At most 65535 x 16384 + 8192: fits a signed 32-bit sum.
        return uint16_t((p * a + q * b + kRound14) >> 14);
    } else {
        // On halves, as if every factor had to fit a signed 16-bit multiply; the two partial
        // sums truncate separately. The largest value is 65535, so the store is exact.
        return uint16_t(
            ((((p >> 1) * a + (q >> 1) * b) >> 13) + (((p & 1) * a + (q & 1) * b) >> 14)));
    }
}

// Both forms start from a and add a share of the difference, so for finite taps t = 0 gives a back
// unchanged. They part in how much of the difference survives when the taps are far apart in size.
template <class P> float lerpH(float a, float b, float t) {
    if constexpr (P::kRounding) {
        // The difference, product and sum are all held in double, and the return is the one
        // narrowing to single. For a = 1e8, b = 1 and t = 1 this gives 1.
        return float(double(a) + (double(b) - double(a)) * double(t));
    } else {
        // Each step may round to single. For a = 1e8, b = 1 and t = 1 the difference rounds to
        // -1e8 and the result is 0, not b. The order of operations is part of the result, so it
        // must not be rearranged.
        return a + (b - a) * t;
    }
}

// Vertical float blend; keep is 1 - w rounded to single, used by the single-precision form.
template <class P> float lerpV(float upper, float lower, float w, float keep) {
    // The upper weight is worked out again in double and keep is left unread, since keep has
    // already been rounded to single and would bring that error into the result.
    if constexpr (P::kRounding) {
        return float(double(lower) * double(w) + double(upper) * (1.0 - double(w)));
    } else {
        // Two weighted products, not lerpH's base plus difference. The two shapes round
        // differently, so one can't stand in for the other even though they agree on paper.
        return upper * keep + lower * w;
    }
}

// ---- Linear kernels ----

template <class P>
void linearH8u(const uint8_t* src, int32_t width, const int32_t* colOffsets,
               const uint16_t* colWeights, int16_t* out) {
    // Column j reads src[colOffsets[j]] and the element after it, even when the right weight is 0,
    // so the offset table must keep both inside the row. width counts output values, not source
    // values, and a width of 0 writes nothing.
    int32_t j = 0;
    // The test is made at compile time and looks for a call with exactly these arguments. If a
    // policy's vector function changes its name or parameters so that the call no longer compiles,
    // the kernel still builds and silently does the whole row in the scalar loop. The same holds
    // for the other kernels that look for a Vec body.
    if constexpr (requires { P::Vec::linearH8u(src, width, colOffsets, colWeights, out); }) {
        j = P::Vec::linearH8u(src, width, colOffsets, colWeights, out);
    }
    // The loop starts at the count the vector body returned, so that count must equal the number
    // of leading outputs really written: too high leaves a gap, too low only repeats work.
    for (; j < width; ++j) {
        const uint8_t* tap = src + colOffsets[j];
        // Weights are stored as left, right pairs: column 3 uses colWeights[6] and colWeights[7].
        out[j] = h8u<P>(tap[0], tap[1], colWeights[2 * j], colWeights[2 * j + 1]);
    }
}

// Four interleaved channels, the fourth treated like the others. Offsets count elements, not
// pixels, so source pixel 5 is at offset 20 and its right neighbour's channels are at 24 to 27.
// One weight pair serves all four channels of a column.
template <class P>
void linearH8uC4(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                 const uint16_t* colWeights, int16_t* out) {
    int32_t j = 0;
    if constexpr (requires { P::Vec::linearH8uC4(src, width, colOffsets, colWeights, out); }) {
        j = P::Vec::linearH8uC4(src, width, colOffsets, colWeights, out);
    }
    for (; j < width; ++j) {
        const uint8_t* tap = src + colOffsets[j];
        for (int c = 0; c < 4; ++c) {
            out[4 * j + c] = h8u<P>(tap[c], tap[4 + c], colWeights[2 * j], colWeights[2 * j + 1]);
        }
    }
}

// pixelStride is the distance in elements from a source pixel to its right neighbour, while the
// output is packed three to a pixel. With a stride of 4, elements 0 to 2 blend with 4 to 6 and
// element 3 is passed over, so the vertical kernels see the same row layout for any stride.
template <class P>
void linearH8uC3(const uint8_t* src, int32_t width, int32_t pixelStride, const int32_t* colOffsets,
                 const uint16_t* colWeights, int16_t* out) {
    int32_t j = 0;
    if constexpr (requires {
                      P::Vec::linearH8uC3(src, width, pixelStride, colOffsets, colWeights, out);
                  }) {
        j = P::Vec::linearH8uC3(src, width, pixelStride, colOffsets, colWeights, out);
    }
    for (; j < width; ++j) {
        const uint8_t* tap = src + colOffsets[j];
        for (int c = 0; c < 3; ++c) {
            out[3 * j + c] =
                h8u<P>(tap[c], tap[pixelStride + c], colWeights[2 * j], colWeights[2 * j + 1]);
        }
    }
}

// count is a number of values, so the same kernel serves one-channel rows and packed multi-channel
// rows, where it is the pixel count times the channels. weight is the lower row's share: 0 leaves
// the upper row alone in the result.
template <class P>
void linearV8u(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
               const int16_t* lower) {
    int32_t i = 0;
    if constexpr (requires { P::Vec::linearV8u(dst, count, weight, upper, lower); }) {
        i = P::Vec::linearV8u(dst, count, weight, upper, lower);
    }
    for (; i < count; ++i) {
        dst[i] = v8u<P>(upper[i], lower[i], weight);
    }
}

// count is a number of pixels here, not values. Rows are read packed, three values to a pixel, and
// written four elements apart, so pixel 2 comes from row values 6 to 8 and goes to dst[8] to
// dst[10]. The scalar loop leaves dst[4 * p + 3] as it was.
template <class P>
void linearV8uAC4(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
                  const int16_t* lower) {
    int32_t p = 0;
    if constexpr (requires { P::Vec::linearV8uAC4(dst, count, weight, upper, lower); }) {
        p = P::Vec::linearV8uAC4(dst, count, weight, upper, lower);
    }
    for (; p < count; ++p) {
        for (int c = 0; c < 3; ++c) {
            dst[4 * p + c] = v8u<P>(upper[3 * p + c], lower[3 * p + c], weight);
        }
    }
}

// Unlike the 8-bit kernels, this one writes finished 16-bit sample values with no fraction bits
// kept. Precision is dropped once here and again in linearV16u, so the two passes can't be merged
// into one blend without changing results.
template <class P>
void linearH16u(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                const uint16_t* colWeights, uint16_t* out) {
    int32_t j = 0;
    if constexpr (requires { P::Vec::linearH16u(src, width, colOffsets, colWeights, out); }) {
        j = P::Vec::linearH16u(src, width, colOffsets, colWeights, out);
    }
    for (; j < width; ++j) {
        const uint16_t* tap = src + colOffsets[j];
        out[j] = blend16<P>(tap[0], tap[1], colWeights[2 * j], colWeights[2 * j + 1]);
    }
}

// The neighbour of each tap is four elements on, and the row keeps all four channels, so out needs
// 4 * width elements.
template <class P>
void linearH16uC4(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                  const uint16_t* colWeights, uint16_t* out) {
    int32_t j = 0;
    if constexpr (requires { P::Vec::linearH16uC4(src, width, colOffsets, colWeights, out); }) {
        j = P::Vec::linearH16uC4(src, width, colOffsets, colWeights, out);
    }
    for (; j < width; ++j) {
        const uint16_t* tap = src + colOffsets[j];
        for (int c = 0; c < 4; ++c) {
            out[4 * j + c] =
                blend16<P>(tap[c], tap[4 + c], colWeights[2 * j], colWeights[2 * j + 1]);
        }
    }
}

// Reads three channels at any element stride and packs them, giving 3 * width values. That is the
// layout linearV16uAC4 reads back, and linearV16u can also run over it as plain values.
template <class P>
void linearH16uC3(const uint16_t* src, int32_t width, int32_t pixelStride,
                  const int32_t* colOffsets, const uint16_t* colWeights, uint16_t* out) {
    int32_t j = 0;
    if constexpr (requires {
                      P::Vec::linearH16uC3(src, width, pixelStride, colOffsets, colWeights, out);
                  }) {
        j = P::Vec::linearH16uC3(src, width, pixelStride, colOffsets, colWeights, out);
    }
    for (; j < width; ++j) {
        const uint16_t* tap = src + colOffsets[j];
        for (int c = 0; c < 3; ++c) {
            out[3 * j + c] =
                blend16<P>(tap[c], tap[pixelStride + c], colWeights[2 * j], colWeights[2 * j + 1]);
        }
    }
}

// Takes rows of whole 16-bit values and a single weight for the lower one. blend16 needs weights
// that add up to 16384, so a weight above that would break its range argument.
template <class P>
void linearV16u(uint16_t* dst, int32_t count, uint16_t weight, const uint16_t* upper,
                const uint16_t* lower) {
    int32_t i = 0;
    if constexpr (requires { P::Vec::linearV16u(dst, count, weight, upper, lower); }) {
        i = P::Vec::linearV16u(dst, count, weight, upper, lower);
    }
    for (; i < count; ++i) {
        // The upper row's weight goes first to match the order of the values. With weight = 4096
        // the call passes 12288 for upper and 4096 for lower.
        dst[i] = blend16<P>(upper[i], lower[i], kQ14One - weight, weight);
    }
}

// Counts pixels and widens packed triples to four-element pixels. Element 3 of each destination
// pixel isn't touched by the scalar loop, so whatever fills it has to do so elsewhere.
template <class P>
void linearV16uAC4(uint16_t* dst, int32_t count, uint16_t weight, const uint16_t* upper,
                   const uint16_t* lower) {
    int32_t p = 0;
    if constexpr (requires { P::Vec::linearV16uAC4(dst, count, weight, upper, lower); }) {
        p = P::Vec::linearV16uAC4(dst, count, weight, upper, lower);
    }
    for (; p < count; ++p) {
        for (int c = 0; c < 3; ++c) {
            dst[4 * p + c] =
                blend16<P>(upper[3 * p + c], lower[3 * p + c], kQ14One - weight, weight);
        }
    }
}

// Float columns have one fraction each, indexed by j, where the integer kernels have a weight pair
// at 2 * j. The fraction is the right tap's share.
template <class P>
void linearH32f(const float* src, int32_t width, const int32_t* colOffsets,
                const float* colFractions, float* out) {
    int32_t j = 0;
    if constexpr (requires { P::Vec::linearH32f(src, width, colOffsets, colFractions, out); }) {
        j = P::Vec::linearH32f(src, width, colOffsets, colFractions, out);
    }
    for (; j < width; ++j) {
        const float* tap = src + colOffsets[j];
        out[j] = lerpH<P>(tap[0], tap[1], colFractions[j]);
    }
}

// There is no search for a vector body here, so adding a function of this name to a policy's Vec
// would have no effect. A build reaches other four-channel code by passing another function as
// H32FC4.
template <class P>
void linearH32fC4(const float* src, int32_t width, const int32_t* colOffsets,
                  const float* colFractions, float* out) {
    for (int32_t j = 0; j < width; ++j) {
        const float* tap = src + colOffsets[j];
        for (int c = 0; c < 4; ++c) {
            out[4 * j + c] = lerpH<P>(tap[c], tap[4 + c], colFractions[j]);
        }
    }
}

// Scalar for every policy, like the four-channel form. The right tap is pixelStride elements on,
// and the three results are stored without a gap.
template <class P>
void linearH32fC3(const float* src, int32_t width, int32_t pixelStride, const int32_t* colOffsets,
                  const float* colFractions, float* out) {
    for (int32_t j = 0; j < width; ++j) {
        const float* tap = src + colOffsets[j];
        for (int c = 0; c < 3; ++c) {
            out[3 * j + c] = lerpH<P>(tap[c], tap[pixelStride + c], colFractions[j]);
        }
    }
}

// The vector body is handed keep as well as weight, so both parts of a row can use the same
// rounded complement and a value doesn't depend on which part produced it.
template <class P>
void linearV32f(float* dst, int32_t count, float weight, const float* upper, const float* lower) {
    // Worked out once per row in single precision. lerpV ignores it where the policy rounds.
    const float keep = 1.0f - weight;
    int32_t i = 0;
    if constexpr (requires { P::Vec::linearV32f(dst, count, weight, keep, upper, lower); }) {
        i = P::Vec::linearV32f(dst, count, weight, keep, upper, lower);
    }
    for (; i < count; ++i) {
        dst[i] = lerpV<P>(upper[i], lower[i], weight, keep);
    }
}

// Packed triples in, four-element pixels out, with count in pixels. The fourth element keeps its
// old content.
template <class P>
void linearV32fAC4(float* dst, int32_t count, float weight, const float* upper,
                   const float* lower) {
    const float keep = 1.0f - weight;
    for (int32_t p = 0; p < count; ++p) {
        for (int c = 0; c < 3; ++c) {
            dst[4 * p + c] = lerpV<P>(upper[3 * p + c], lower[3 * p + c], weight, keep);
        }
    }
}

// ---- Cubic arithmetic ----
// Newton's forward-difference cubic through taps p0..p3 at -1, 0, 1, 2 with fraction t.

struct Weights {
    // The factors of the first, second and third differences: 1 + t, t(t + 1) / 2 and (t - 1)t(t +
    // 1) / 6. For t = 0.5 they are 1.5, 0.375 and about -0.0625.
    float a, b, c;
};

// Four at a time: b = (t / 2)(t + 1) equals (t + 1) t / 2 exactly, halving being exact.
inline Weights quadWeights(float t) {
    // At t = 0 this gives a = 1 and two zero weights, so the cubic reduces to p0 + (p1 - p0), the
    // tap at position 0.
    const float a = t + 1.0f;
    const float b = (t * 0.5f) * a;
    // The third is multiplied into b first and (t - 1) last, while singleWeights does it the other
    // way round. The order decides the last bit of c, so the two functions must stay separate.
    return {a, b, (t - 1.0f) * (b * kThirdQuad)};
}

template <class P> Weights singleWeights(float t) {
    // t(t + 1) is formed before halving here, where quadWeights halves t first. That matters only
    // at the ends of the float range, since a halving is otherwise exact.
    const float a = 1.0f + t;
    // Dividing by 2 gives the same bits as multiplying by 0.5, so the real difference between the
    // branches is the third. A division by 3 rounds once from an exact divisor, while a product
    // with kThirdSingle also carries the error of the constant.
    if constexpr (P::kDivide) {
        const float b = (a * t) / 2.0f;
        return {a, b, ((t - 1.0f) * b) / 3.0f};
    } else {
        const float b = (a * t) * 0.5f;
        return {a, b, ((t - 1.0f) * b) * kThirdSingle};
    }
}

// Builds the differences from the taps and sums them in two pairs. For taps 10, 20, 40, 80 and t =
// 0.5 the differences are 10, 10 and 10, and the value is 10 + 15 + 3.75 - 0.625 = 28.125.
inline float quadValue(float p0, float p1, float p2, float p3, float t) {
    const Weights w = quadWeights(t);
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    const float d3 = ((p1 - 2.0f * p2) + p3) - d2;
    // The pairing (p0 with the first term, the second with the third) is part of the result.
    // singleValue adds the same terms in a chain, and the two can differ in the last bits.
    return (p0 + w.a * d1) + (w.b * d2 + w.c * d3);
}

// Same differences as quadValue, with the policy's own weights. A row can hold values from both
// functions, so a change made to just one of them may show up as a step near the row's end.
template <class P> float singleValue(float p0, float p1, float p2, float p3, float t) {
    const Weights w = singleWeights<P>(t);
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    const float d3 = ((p1 - 2.0f * p2) + p3) - d2;
    // Starts at p0 and adds the third-difference term first and the first-difference term last.
    // Each addition rounds to single, so reordering the chain changes low bits.
    return ((p0 + w.c * d3) + w.b * d2) + w.a * d1;
}

// The one-at-a-time form in double, for the rounding policy. The two passes form d3 in their
// own orders; both are exact for integral taps.
enum class Pass { H, V };
// Taps and fraction arrive as floats and are widened, and all the arithmetic stays in double, so
// the caller decides when the one narrowing happens. The pass is a template argument, so the
// choice below costs nothing per value.
template <Pass pass> double wideValue(double p0, double p1, double p2, double p3, double t) {
    const double d1 = p1 - p0;
    const double d2 = (p2 - p1) - d1;
    // Both expressions equal p3 - 3 * p2 + 3 * p1 - p0. With fractional taps the intermediate sums
    // can round differently, as happens in the vertical pass, whose taps are results of the
    // horizontal one.
    const double d3 = pass == Pass::V ? (((p3 - p2) - p2) + p1) - d2 : ((p1 - 2.0 * p2) + p3) - d2;
    const double c1 = 1.0 + t;
    const double c2 = ((1.0 + t) * t) * 0.5;
    // The third is the single-precision constant widened, about 0.33333334, not a double-precision
    // third. Replacing it with 1.0 / 3.0 would move results slightly, for example c3 at t = 0.5
    // from about -0.0625000019 to -0.0625.
    const double c3 = ((t + (-1.0)) * c2) * double(kThirdSingle);
    return ((p0 + c3 * d3) + c2 * d2) + c1 * d1;
}

// A horizontal value at index v of a row whose first `quad` values go four at a time.
template <class P>
float hValue(int64_t v, int64_t quad, float p0, float p1, float p2, float p3, float t) {
    // v is the index in the whole row, counted in values and not in pixels, and it alone selects
    // the form. The rounding policy has one form for all values, so it reads neither v nor quad.
    if constexpr (P::kRounding) {
        return float(wideValue<Pass::H>(p0, p1, p2, p3, t));
    } else {
        // In a one-channel row of 10 values quad is 8: values 0 to 7 use quadValue, values 8 and 9
        // use singleValue. The boundary affects the result, so it isn't merely a matter of speed.
        return v < quad ? quadValue(p0, p1, p2, p3, t) : singleValue<P>(p0, p1, p2, p3, t);
    }
}

// Integer stores of one-at-a-time values: + 1e-7 in double, truncate, clamp; floats as they are.
template <typename Sample> Sample storeTruncated(double v) {
    // Float samples skip the lift, the truncation and the clamp, so values below 0 or above 1 pass
    // through and the return does no more than narrow.
    if constexpr (std::is_floating_point_v<Sample>) {
        return Sample(v);
    } else {
        constexpr double kMax = double(std::numeric_limits<Sample>::max());
        // Fractions are cut, not rounded: 12.9 stores 12. The lift rescues values a hair under an
        // integer, so 2.99999995 stores 3. Clamping before the conversion turns -3.2 into 0 and
        // 300 into 255 for bytes, where converting an out-of-range double would be undefined.
        return Sample(std::clamp(std::trunc(v + kLift), 0.0, kMax));
    }
}

// Four at a time: + 1e-5f, round to nearest and saturate (rounding and saturating commute for
// integral bounds, so the clamp comes first and keeps the conversion defined).
template <typename Sample> Sample storeQuad(float v) {
    // Not interchangeable with storeTruncated: a value of 12.9 stores 13 here and 12 there. Which
    // one a value gets depends on its place in the row, so moving the quad boundary changes
    // pixels.
    if constexpr (std::is_floating_point_v<Sample>) {
        // Float output takes the bias too, so the first part of a float row sits up to about 1e-5
        // above the plain result. From 256 up the bias is less than half the spacing of
        // single-precision values and disappears in the sum.
        return v + kQuadBias;
    } else {
        constexpr float kMax = float(std::numeric_limits<Sample>::max());
        // With the default rounding mode nearbyint sends ties to the even side. The bias breaks
        // them upwards while it still registers: 2.5 becomes about 2.50001 and stores 3, where a
        // bare tie would give 2. At 300.5 the bias is lost and a 16-bit store gives 300.
        return Sample(std::clamp(std::nearbyint(v + kQuadBias), 0.0f, kMax));
    }
}

template <class P, typename Sample>
Sample vStore(int64_t v, int64_t quad, float p0, float p1, float p2, float p3, float t) {
    // Picks the arithmetic and the store together, because each form of the cubic has its own way
    // of ending: double with truncation, four at a time with bias and rounding, one at a time with
    // truncation. Mixing a value from one with a store from another would match no build.
    if constexpr (P::kRounding) {
        // The double goes to the store without passing through single, so an integer sample is
        // truncated from the full-precision value.
        return storeTruncated<Sample>(wideValue<Pass::V>(p0, p1, p2, p3, t));
    } else if (v < quad) {
        return storeQuad<Sample>(quadValue(p0, p1, p2, p3, t));
    } else {
        const float value = singleValue<P>(p0, p1, p2, p3, t);
        if constexpr (std::is_floating_point_v<Sample>) {
            return value;
        } else {
            // Widened before the lift is added, since 1e-7 added in single precision would vanish
            // from 2 up. Among positive floats, the one this lifts to the next integer is the
            // value just below 1; below larger integers the gap is already wider than 1e-7.
            return storeTruncated<Sample>(double(value));
        }
    }
}

inline int64_t quadPart(int64_t values) {
    // Clears the two low bits: 10 gives 8, 3 gives 0. It works in 64 bits because callers pass
    // three times a 32-bit width, which may not fit 32 bits.
    return values & ~int64_t(3);
}

// ---- Cubic kernels ----

template <class P, typename Sample>
void cubicH(const Sample* src, int32_t width, const int32_t* colOffsets, const float* fractions,
            float* out) {
    // Taken from the full width before any vector body runs. The scalar loop goes on with absolute
    // indices, so a body that stops early, say at 4 of 10, still leaves values 4 to 7 to the quad
    // form.
    const int64_t quad = quadPart(width);
    int32_t j = 0;
    if constexpr (requires { P::Vec::cubicH(src, width, colOffsets, fractions, out); }) {
        j = P::Vec::cubicH(src, width, colOffsets, fractions, out);
    }
    // The offset names the second of the four taps. Reads run from one element before it to two
    // after it, so columns near either edge of the source need an offset table that keeps p[-1]
    // and p[2] inside the buffer.
    for (; j < width; ++j) {
        const Sample* p = src + colOffsets[j];
        out[j] =
            hValue<P>(j, quad, float(p[-1]), float(p[0]), float(p[1]), float(p[2]), fractions[j]);
    }
}

template <class P, typename Sample>
void cubicHC3(const Sample* src, int32_t width, int32_t pixelStride, const int32_t* colOffsets,
              const float* fractions, float* out) {
    // The boundary is counted in values, so it can fall inside a pixel. A width of 3 has 9 values
    // and quad is 8: channels 0 and 1 of the last pixel use the quad form, and channel 2 the
    // single form.
    const int64_t quad = quadPart(3 * int64_t(width));
    // Widened so that -s and 2 * s are computed at pointer size.
    const std::ptrdiff_t s = pixelStride;
    if constexpr (requires {
                      P::Vec::cubicHC3(src, width, pixelStride, colOffsets, fractions, out);
                  }) {
        // The values after the vector body's, one at a time.
        for (int64_t v = P::Vec::cubicHC3(src, width, pixelStride, colOffsets, fractions, out);
             v < 3 * int64_t(width); ++v) {
            // Since the vector body reports values and may stop in the middle of a pixel, pixel
            // and channel are recovered from the value index: v = 8 is pixel 2, channel 2.
            const int64_t j = v / 3;
            const Sample* p = src + colOffsets[j] + v % 3;
            out[v] = hValue<P>(v, quad, float(p[-s]), float(p[0]), float(p[s]), float(p[2 * s]),
                               fractions[j]);
        }
        // The row is complete at this point. Falling through to the loop below would compute it
        // all a second time.
        return;
    }
    // Without a vector body there is no partial pixel to resume, so nested loops replace the
    // division. v is rebuilt as the same value index, which keeps the choice between quad and
    // single form identical to the branch above.
    for (int32_t j = 0; j < width; ++j) {
        const Sample* pixel = src + colOffsets[j];
        for (int c = 0; c < 3; ++c) {
            const Sample* p = pixel + c;
            const int64_t v = 3 * int64_t(j) + c;
            out[v] = hValue<P>(v, quad, float(p[-s]), float(p[0]), float(p[s]), float(p[2 * s]),
                               fractions[j]);
        }
    }
}

// Four-element pixels from pixel `first` on, `quadValues` of the row's values four at a time.
template <class P, typename Sample>
void cubicHC4From(const Sample* src, int32_t first, int32_t width, int64_t quadValues,
                  const int32_t* colOffsets, const float* fractions, float* out) {
    // The vector body has no parameter for a split row, so it may run just when the row starts at
    // pixel 0 and every value belongs to the quad form. The float kernel passes 4 * width and
    // qualifies; the integer kernels pass 0 for their remaining pixels and stay scalar.
    if constexpr (requires { P::Vec::cubicHC4(src, width, colOffsets, fractions, out); }) {
        // Pixels whose four values all go four at a time.
        if (first == 0 && quadValues == 4 * int64_t(width)) {
            first = P::Vec::cubicHC4(src, width, colOffsets, fractions, out);
        }
    }
    // first may come from the caller or from the vector body. Either way, pixels before it are
    // taken as already written and aren't touched again.
    for (int32_t j = first; j < width; ++j) {
        const Sample* pixel = src + colOffsets[j];
        for (int c = 0; c < 4; ++c) {
            const Sample* p = pixel + c;
            const int64_t v = 4 * int64_t(j) + c;
            // Taps are whole pixels apart: one pixel before, the pixel itself, and one and two
            // pixels after, at element distances -4, 0, 4 and 8.
            out[v] = hValue<P>(v, quadValues, float(p[-4]), float(p[0]), float(p[4]), float(p[8]),
                               fractions[j]);
        }
    }
}

// The four-wide first part of the 8-bit and 16-bit four-channel horizontal kernels: output
// pixels 0 to n - 1 (n a multiple of 4, at least 4), one channel at a time, four pixels a step.
template <typename Sample>
void cubicHC4Quad(const Sample* src, int32_t n, const int32_t* colOffsets, const float* fractions,
                  float* out) {
    // Channels are independent and each output element is written once, so having the channel loop
    // outside affects the order of work and not the result.
    for (int c = 0; c < 4; ++c) {
        for (int32_t j0 = 0; j0 < n; j0 += 4) {
            // The inner loop takes four pixels without checking n. With n = 6 it would go on to
            // pixel 7 and write past what the caller asked for, which is why n has to be a
            // multiple of 4.
            for (int32_t j = j0; j < j0 + 4; ++j) {
                const Sample* p = src + colOffsets[j] + c;
                out[4 * std::ptrdiff_t(j) + c] =
                    quadValue(float(p[-4]), float(p[0]), float(p[4]), float(p[8]), fractions[j]);
            }
        }
    }
}

// 8-bit and 16-bit four-channel kernels: one at a time in the SSE2 build, the quad part first
// where the policy has it.
template <class P, typename Sample, PrimResizeCubicRowH8uFn* Quad8,
          PrimResizeCubicRowH16uFn* Quad16>
void cubicHC4Int(const Sample* src, int32_t width, const int32_t* colOffsets,
                 const float* fractions, float* out) {
    // first stays 0 where the policy has no quad part, and the call at the end then covers the
    // whole row.
    int32_t first = 0;
    if constexpr (P::kQuadC4) {
        // This split is made in pixels, not in values as in the other cubic kernels: a width of 10
        // gives n = 8, and pixels 8 and 9 are left with all four channels for the one-at-a-time
        // form.
        const int32_t n = width & ~3;
        if (n >= 4) {
            if constexpr (std::is_same_v<Sample, uint8_t>) {
                // The body gets n and not width, so it stays within its share of the row. Being a
                // template argument, it is fixed when the kernel is instantiated.
                Quad8(src, n, colOffsets, fractions, out);
            } else {
                Quad16(src, n, colOffsets, fractions, out);
            }
            first = n;
        }
    }
    // The 0 for quadValues makes the comparison v < quad false for each remaining value, so none
    // of them uses the four-at-a-time form. In the rounding policy they go through double in any
    // case.
    cubicHC4From<P>(src, first, width, 0, colOffsets, fractions, out);
}

template <class P, typename Sample>
void cubicV(Sample* dst, int32_t count, float t, const float* r0, const float* r1, const float* r2,
            const float* r3) {
    // count is in values and t is one fraction for the whole row. The boundary decides the
    // rounding as well as the arithmetic: in an 8-bit row of 10, values 0 to 7 are rounded to
    // nearest and values 8 and 9 are truncated.
    const int64_t quad = quadPart(count);
    int32_t i = 0;
    if constexpr (requires { P::Vec::cubicV(dst, count, t, r0, r1, r2, r3); }) {
        i = P::Vec::cubicV(dst, count, t, r0, r1, r2, r3);
    }
    // r0 to r3 are the horizontal results for the rows at -1, 0, 1 and 2, read at the same index.
    // Values are stored straight into Sample, so no further conversion follows.
    for (; i < count; ++i) {
        dst[i] = vStore<P, Sample>(i, quad, r0[i], r1[i], r2[i], r3[i], t);
    }
}

// Three values per pixel into four-element pixels; anyQuad false (the float kernel) takes every
// value one at a time.
template <class P, typename Sample, bool anyQuad>
void cubicVAC4(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
               const float* r2, const float* r3) {
    // With anyQuad false the limit is 0, and no index is below it. The float kernel therefore
    // never gets the 1e-5 bias, while cubicV on float rows does for its first part outside the
    // rounding policy.
    const int64_t quad = anyQuad ? quadPart(3 * int64_t(count)) : 0;
    // anyQuad is tested as well, so a policy's vector body isn't picked up by the float kernel
    // even if it would accept float destinations.
    if constexpr (anyQuad && requires { P::Vec::cubicVAC4(dst, count, t, r0, r1, r2, r3); }) {
        // The values after the vector body's, one at a time.
        for (int64_t v = P::Vec::cubicVAC4(dst, count, t, r0, r1, r2, r3); v < 3 * int64_t(count);
             ++v) {
            // Source rows are packed by three and the destination by four, so value 7 is pixel 2,
            // channel 1, and lands at dst[9].
            dst[4 * (v / 3) + v % 3] = vStore<P, Sample>(v, quad, r0[v], r1[v], r2[v], r3[v], t);
        }
        return;
    }
    // The same index mapping written as nested loops. dst[4 * p + 3] is left alone here too.
    for (int32_t p = 0; p < count; ++p) {
        for (int c = 0; c < 3; ++c) {
            const int64_t v = 3 * int64_t(p) + c;
            dst[4 * std::ptrdiff_t(p) + c] =
                vStore<P, Sample>(v, quad, r0[v], r1[v], r2[v], r3[v], t);
        }
    }
}

// The row copy of the nearest drivers: the vector bodies' (Vec::RowCopy) where the policy has
// them, none otherwise.
template <class P> struct RowCopyFor { using type = NoRowCopy; };
// Chosen over the primary template when P::Vec::RowCopy names a type. A policy without Vec, or
// with a Vec that has no RowCopy, fails the constraint without an error and gets NoRowCopy, so a
// misspelt member also falls back silently.
template <class P>
requires requires {
    typename P::Vec::RowCopy;
}
struct RowCopyFor<P> {
    using type = typename P::Vec::RowCopy;
};
// The name the nearest drivers use, so the policy's choice is settled in one place for all sample
// types and channel counts.
template <class P> using RowCopyOf = typename RowCopyFor<P>::type;

} // namespace body

} // namespace

// Defines every row kernel, row driver and the row table of build X with policy P. H32FC4 names
// the four-element float linear H kernel its drivers call (the SSE3 build has none of its own);
// QUAD8 and QUAD16 the four-wide four-channel cubic bodies (any function of that shape where
// the policy has no quad part). The build file defines primResizeLinearRowH32fC4_X itself where
// it has one.
#define PRIM_RESIZE_DEFINE_BUILD(X, P, H32FC4, QUAD8, QUAD16)                                      \
    void primResizeLinearRowH8u##X(const uint8_t* s, int32_t w, const int32_t* o,                  \
                                   const uint16_t* cw, int16_t* out) {                             \
        body::linearH8u<P>(s, w, o, cw, out);                                                      \
    }                                                                                              \
    void primResizeLinearRowH8uC4##X(const uint8_t* s, int32_t w, const int32_t* o,                \
                                     const uint16_t* cw, int16_t* out) {                           \
        body::linearH8uC4<P>(s, w, o, cw, out);                                                    \
    }                                                                                              \
    void primResizeLinearRowH8uC3##X(const uint8_t* s, int32_t w, int32_t ps, const int32_t* o,    \
                                     const uint16_t* cw, int16_t* out) {                           \
        body::linearH8uC3<P>(s, w, ps, o, cw, out);                                                \
    }                                                                                              \
    void primResizeLinearRowV8u##X(uint8_t* d, int32_t n, uint16_t w, const int16_t* u,            \
                                   const int16_t* l) {                                             \
        body::linearV8u<P>(d, n, w, u, l);                                                         \
    }                                                                                              \
    void primResizeLinearRowV8uAC4##X(uint8_t* d, int32_t n, uint16_t w, const int16_t* u,         \
                                      const int16_t* l) {                                          \
        body::linearV8uAC4<P>(d, n, w, u, l);                                                      \
    }                                                                                              \
    void primResizeLinearRowH16u##X(const uint16_t* s, int32_t w, const int32_t* o,                \
                                    const uint16_t* cw, uint16_t* out) {                           \
        body::linearH16u<P>(s, w, o, cw, out);                                                     \
    }                                                                                              \
    void primResizeLinearRowH16uC4##X(const uint16_t* s, int32_t w, const int32_t* o,              \
                                      const uint16_t* cw, uint16_t* out) {                         \
        body::linearH16uC4<P>(s, w, o, cw, out);                                                   \
    }                                                                                              \
    void primResizeLinearRowH16uC3##X(const uint16_t* s, int32_t w, int32_t ps, const int32_t* o,  \
                                      const uint16_t* cw, uint16_t* out) {                         \
        body::linearH16uC3<P>(s, w, ps, o, cw, out);                                               \
    }                                                                                              \
    void primResizeLinearRowV16u##X(uint16_t* d, int32_t n, uint16_t w, const uint16_t* u,         \
                                    const uint16_t* l) {                                           \
        body::linearV16u<P>(d, n, w, u, l);                                                        \
    }                                                                                              \
    void primResizeLinearRowV16uAC4##X(uint16_t* d, int32_t n, uint16_t w, const uint16_t* u,      \
                                       const uint16_t* l) {                                        \
        body::linearV16uAC4<P>(d, n, w, u, l);                                                     \
    }                                                                                              \
    void primResizeLinearRowH32f##X(const float* s, int32_t w, const int32_t* o, const float* f,   \
                                    float* out) {                                                  \
        body::linearH32f<P>(s, w, o, f, out);                                                      \
    }                                                                                              \
    void primResizeLinearRowH32fC3##X(const float* s, int32_t w, int32_t ps, const int32_t* o,     \
                                      const float* f, float* out) {                                \
        body::linearH32fC3<P>(s, w, ps, o, f, out);                                                \
    }                                                                                              \
    void primResizeLinearRowV32f##X(float* d, int32_t n, float w, const float* u,                  \
                                    const float* l) {                                              \
        body::linearV32f<P>(d, n, w, u, l);                                                        \
    }                                                                                              \
    void primResizeLinearRowV32fAC4##X(float* d, int32_t n, float w, const float* u,               \
                                       const float* l) {                                           \
        body::linearV32fAC4<P>(d, n, w, u, l);                                                     \
    }                                                                                              \
    void primResizeCubicRowH8u##X(const uint8_t* s, int32_t w, const int32_t* o, const float* f,   \
                                  float* out) {                                                    \
        body::cubicH<P>(s, w, o, f, out);                                                          \
    }                                                                                              \
    void primResizeCubicRowH8uC4##X(const uint8_t* s, int32_t w, const int32_t* o, const float* f, \
                                    float* out) {                                                  \
        body::cubicHC4Int<P, uint8_t, QUAD8, QUAD16>(s, w, o, f, out);                             \
    }                                                                                              \
    void primResizeCubicRowH8uC3##X(const uint8_t* s, int32_t w, int32_t ps, const int32_t* o,     \
                                    const float* f, float* out) {                                  \
        body::cubicHC3<P>(s, w, ps, o, f, out);                                                    \
    }                                                                                              \
    void primResizeCubicRowV8u##X(uint8_t* d, int32_t n, float t, const float* r1,                 \
                                  const float* r2, const float* r3, const float* r4) {             \
        body::cubicV<P>(d, n, t, r1, r2, r3, r4);                                                  \
    }                                                                                              \
    void primResizeCubicRowV8uAC4##X(uint8_t* d, int32_t n, float t, const float* r1,              \
                                     const float* r2, const float* r3, const float* r4) {          \
        body::cubicVAC4<P, uint8_t, true>(d, n, t, r1, r2, r3, r4);                                \
    }                                                                                              \
    void primResizeCubicRowH16u##X(const uint16_t* s, int32_t w, const int32_t* o, const float* f, \
                                   float* out) {                                                   \
        body::cubicH<P>(s, w, o, f, out);                                                          \
    }                                                                                              \
    void primResizeCubicRowH16uC4##X(const uint16_t* s, int32_t w, const int32_t* o,               \
                                     const float* f, float* out) {                                 \
        body::cubicHC4Int<P, uint16_t, QUAD8, QUAD16>(s, w, o, f, out);                            \
    }                                                                                              \
    void primResizeCubicRowH16uC3##X(const uint16_t* s, int32_t w, int32_t ps, const int32_t* o,   \
                                     const float* f, float* out) {                                 \
        body::cubicHC3<P>(s, w, ps, o, f, out);                                                    \
    }                                                                                              \
    void primResizeCubicRowV16u##X(uint16_t* d, int32_t n, float t, const float* r1,               \
                                   const float* r2, const float* r3, const float* r4) {            \
        body::cubicV<P>(d, n, t, r1, r2, r3, r4);                                                  \
    }                                                                                              \
    void primResizeCubicRowV16uAC4##X(uint16_t* d, int32_t n, float t, const float* r1,            \
                                      const float* r2, const float* r3, const float* r4) {         \
        body::cubicVAC4<P, uint16_t, true>(d, n, t, r1, r2, r3, r4);                               \
    }                                                                                              \
    void primResizeCubicRowH32f##X(const float* s, int32_t w, const int32_t* o, const float* f,    \
                                   float* out) {                                                   \
        body::cubicH<P>(s, w, o, f, out);                                                          \
    }                                                                                              \
    void primResizeCubicRowH32fC4##X(const float* s, int32_t w, const int32_t* o, const float* f,  \
                                     float* out) {                                                 \
        body::cubicHC4From<P>(s, 0, w, 4 * int64_t(w), o, f, out);                                 \
    }                                                                                              \
    void primResizeCubicRowH32fC3##X(const float* s, int32_t w, int32_t ps, const int32_t* o,      \
                                     const float* f, float* out) {                                 \
        body::cubicHC3<P>(s, w, ps, o, f, out);                                                    \
    }                                                                                              \
    void primResizeCubicRowV32f##X(float* d, int32_t n, float t, const float* r1, const float* r2, \
                                   const float* r3, const float* r4) {                             \
        body::cubicV<P>(d, n, t, r1, r2, r3, r4);                                                  \
    }                                                                                              \
    void primResizeCubicRowV32fAC4##X(float* d, int32_t n, float t, const float* r1,               \
                                      const float* r2, const float* r3, const float* r4) {         \
        body::cubicVAC4<P, float, false>(d, n, t, r1, r2, r3, r4);                                 \
    }                                                                                              \
    PRIM_RESIZE_DEFINE_NEAREST(X, P, uint8_t, 8u)                                                  \
    PRIM_RESIZE_DEFINE_NEAREST(X, P, uint16_t, 16u)                                                \
    PRIM_RESIZE_DEFINE_NEAREST(X, P, float, 32f)                                                   \
    PRIM_RESIZE_DEFINE_DRIVERS(X, H32FC4)                                                          \
    const PrimResizeRowTable primResizeRowTable##X = {{                                            \
        nearest(primResizeNearest8uC3Rows##X),  nearest(primResizeNearest16uC3Rows##X),            \
        nearest(primResizeNearest32fC3Rows##X), nearest(primResizeNearest8uC1Rows##X),             \
        nearest(primResizeNearest16uC1Rows##X), nearest(primResizeNearest32fC1Rows##X),            \
        nearest(primResizeNearest8uC4Rows##X),  nearest(primResizeNearest16uC4Rows##X),            \
        nearest(primResizeNearest32fC4Rows##X), linear(primResizeLinear8uC3Rows##X),               \
        linear(primResizeLinear16uC3Rows##X),   linear(primResizeLinear32fC3Rows##X),              \
        linear(primResizeLinear8uC1Rows##X),    linear(primResizeLinear16uC1Rows##X),              \
        linear(primResizeLinear32fC1Rows##X),   cubic(primResizeCubic8uC3Rows##X),                 \
        cubic(primResizeCubic16uC3Rows##X),     cubic(primResizeCubic32fC3Rows##X),                \
        cubic(primResizeCubic8uC1Rows##X),      cubic(primResizeCubic16uC1Rows##X),                \
        cubic(primResizeCubic32fC1Rows##X),                                                        \
    }};

// Stamps out the one-, three- and four-channel nearest drivers for sample type T, with K as the
// type's part of the name. The signatures match so that all of them fit the same kind of table
// entry. The one- and four-channel versions leave the last parameter unnamed and pass 1 and 4,
// while the three-channel one forwards ps because its source pixels may be wider than three
// elements.
#define PRIM_RESIZE_DEFINE_NEAREST(X, P, T, K)                                                     \
    void primResizeNearest##K##C1Rows##X(const void* s, void* d, int32_t ds, int32_t w, int32_t h, \
                                         const int32_t* ro, const int32_t* co, int32_t) {          \
        nearestRows<T, 1, body::RowCopyOf<P>>(s, d, ds, w, h, ro, co, 1);                          \
    }                                                                                              \
    void primResizeNearest##K##C3Rows##X(const void* s, void* d, int32_t ds, int32_t w, int32_t h, \
                                         const int32_t* ro, const int32_t* co, int32_t ps) {       \
        nearestRows<T, 3, body::RowCopyOf<P>>(s, d, ds, w, h, ro, co, ps);                         \
    }                                                                                              \
    void primResizeNearest##K##C4Rows##X(const void* s, void* d, int32_t ds, int32_t w, int32_t h, \
                                         const int32_t* ro, const int32_t* co, int32_t) {          \
        nearestRows<T, 4, body::RowCopyOf<P>>(s, d, ds, w, h, ro, co, 4);                          \
    }

// One parameter list for the six linear drivers, since the table wraps them all with the same
// linear() call. Weights and row buffers are void pointers because their element types vary with
// the sample: 16-bit integers for integer samples, float for float samples. The body refers to
// these short names, so renaming one here means renaming it in each driver.
#define PRIM_RESIZE_LINEAR_ARGS                                                                    \
    const void *s, void *d, int32_t ss, int32_t ds, int32_t w, int32_t h, const int32_t *ro,       \
        const int32_t *co, const void *rw, const void *cw, void *b1, void *b2, int32_t ps,         \
        int32_t ch
// The cubic list can be typed, because fractions and intermediate rows are float for all three
// sample types. It has four row buffers where the linear list has two, one for each vertical tap.
#define PRIM_RESIZE_CUBIC_ARGS                                                                     \
    const void *s, void *d, int32_t ss, int32_t ds, int32_t w, int32_t h, const int32_t *ro,       \
        const int32_t *co, const float *rf, const float *cf, float *b1, float *b2, float *b3,      \
        float *b4, int32_t ps, int32_t ch

// Binds each driver template to this build's own kernels by pasting X into their names. The linear
// template arguments have to agree with those kernels: the int16_t in the 8-bit versions is the
// row type linearH8u writes and linearV8u reads. Three-channel drivers receive both horizontal and
// both vertical variants along with ps and ch; one-channel drivers discard those two. The float
// three-channel driver takes H32FC4 as given, so a build can lend it another build's kernel.
#define PRIM_RESIZE_DEFINE_DRIVERS(X, H32FC4)                                                      \
    void primResizeLinear8uC1Rows##X(PRIM_RESIZE_LINEAR_ARGS) {                                    \
        (void)ps, (void)ch;                                                                        \
        linearC1Rows<uint8_t, uint16_t, int16_t, uint16_t>(primResizeLinearRowH8u##X,              \
                                                           primResizeLinearRowV8u##X, s, d, ss,    \
                                                           ds, w, h, ro, co, rw, cw, b1, b2);      \
    }                                                                                              \
    void primResizeLinear16uC1Rows##X(PRIM_RESIZE_LINEAR_ARGS) {                                   \
        (void)ps, (void)ch;                                                                        \
        linearC1Rows<uint16_t, uint16_t, uint16_t, uint16_t>(primResizeLinearRowH16u##X,           \
                                                             primResizeLinearRowV16u##X, s, d, ss, \
                                                             ds, w, h, ro, co, rw, cw, b1, b2);    \
    }                                                                                              \
    void primResizeLinear32fC1Rows##X(PRIM_RESIZE_LINEAR_ARGS) {                                   \
        (void)ps, (void)ch;                                                                        \
        linearC1Rows<float, float, float, float>(primResizeLinearRowH32f##X,                       \
                                                 primResizeLinearRowV32f##X, s, d, ss, ds, w, h,   \
                                                 ro, co, rw, cw, b1, b2);                          \
    }                                                                                              \
    void primResizeLinear8uC3Rows##X(PRIM_RESIZE_LINEAR_ARGS) {                                    \
        linearC3Rows<uint8_t, uint16_t, int16_t, uint16_t>(                                        \
            primResizeLinearRowH8uC3##X, primResizeLinearRowH8uC4##X, primResizeLinearRowV8u##X,   \
            primResizeLinearRowV8uAC4##X, s, d, ss, ds, w, h, ro, co, rw, cw, b1, b2, ps, ch);     \
    }                                                                                              \
    void primResizeLinear16uC3Rows##X(PRIM_RESIZE_LINEAR_ARGS) {                                   \
        linearC3Rows<uint16_t, uint16_t, uint16_t, uint16_t>(                                      \
            primResizeLinearRowH16uC3##X, primResizeLinearRowH16uC4##X,                            \
            primResizeLinearRowV16u##X, primResizeLinearRowV16uAC4##X, s, d, ss, ds, w, h, ro, co, \
            rw, cw, b1, b2, ps, ch);                                                               \
    }                                                                                              \
    void primResizeLinear32fC3Rows##X(PRIM_RESIZE_LINEAR_ARGS) {                                   \
        linearC3Rows<float, float, float, float>(                                                  \
            primResizeLinearRowH32fC3##X, H32FC4, primResizeLinearRowV32f##X,                      \
            primResizeLinearRowV32fAC4##X, s, d, ss, ds, w, h, ro, co, rw, cw, b1, b2, ps, ch);    \
    }                                                                                              \
    void primResizeCubic8uC1Rows##X(PRIM_RESIZE_CUBIC_ARGS) {                                      \
        (void)ps, (void)ch;                                                                        \
        cubicC1Rows<uint8_t>(primResizeCubicRowH8u##X, primResizeCubicRowV8u##X, s, d, ss, ds, w,  \
                             h, ro, co, rf, cf, b1, b2, b3, b4);                                   \
    }                                                                                              \
    void primResizeCubic16uC1Rows##X(PRIM_RESIZE_CUBIC_ARGS) {                                     \
        (void)ps, (void)ch;                                                                        \
        cubicC1Rows<uint16_t>(primResizeCubicRowH16u##X, primResizeCubicRowV16u##X, s, d, ss, ds,  \
                              w, h, ro, co, rf, cf, b1, b2, b3, b4);                               \
    }                                                                                              \
    void primResizeCubic32fC1Rows##X(PRIM_RESIZE_CUBIC_ARGS) {                                     \
        (void)ps, (void)ch;                                                                        \
        cubicC1Rows<float>(primResizeCubicRowH32f##X, primResizeCubicRowV32f##X, s, d, ss, ds, w,  \
                           h, ro, co, rf, cf, b1, b2, b3, b4);                                     \
    }                                                                                              \
    void primResizeCubic8uC3Rows##X(PRIM_RESIZE_CUBIC_ARGS) {                                      \
        cubicC3Rows<uint8_t>(primResizeCubicRowH8uC3##X, primResizeCubicRowH8uC4##X,               \
                             primResizeCubicRowV8u##X, primResizeCubicRowV8uAC4##X, s, d, ss, ds,  \
                             w, h, ro, co, rf, cf, b1, b2, b3, b4, ps, ch);                        \
    }                                                                                              \
    void primResizeCubic16uC3Rows##X(PRIM_RESIZE_CUBIC_ARGS) {                                     \
        cubicC3Rows<uint16_t>(primResizeCubicRowH16uC3##X, primResizeCubicRowH16uC4##X,            \
                              primResizeCubicRowV16u##X, primResizeCubicRowV16uAC4##X, s, d, ss,   \
                              ds, w, h, ro, co, rf, cf, b1, b2, b3, b4, ps, ch);                   \
    }                                                                                              \
    void primResizeCubic32fC3Rows##X(PRIM_RESIZE_CUBIC_ARGS) {                                     \
        cubicC3Rows<float>(primResizeCubicRowH32fC3##X, primResizeCubicRowH32fC4##X,               \
                           primResizeCubicRowV32f##X, primResizeCubicRowV32fAC4##X, s, d, ss, ds,  \
                           w, h, ro, co, rf, cf, b1, b2, b3, b4, ps, ch);                          \
    }
