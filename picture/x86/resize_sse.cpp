// SSE build of the resize family: the SSE2 build's arithmetic throughout, except the four-wide
// first part of the four-channel 8-bit and 16-bit cubic H kernels. Float bodies run four values a
// register on the SSE unit (resize_float_sse.h); integer bodies run on MMX registers, in a file of
// their own (resize_sse_mmx.cpp); the double arithmetic of the scalar forms stays scalar.
#include "downscale/super.h"
#include <type_traits>

#include "kernels/prim_alloc.h"
#include "picture/resize.h"
#include "picture/resize_body.h"
#include "picture/x86/resize_float_sse.h"
#include "picture/x86/resize_sse_mmx.h"

namespace {

// Binds the shared resize templates to the SSE build: float work uses what resizesse::FloatVec
// offers, 8-bit and 16-bit work goes to the MMX kernels. SsePolicy carries this type into the
// build macro, together with the three four-channel kernels defined after it. At run time
// primResize8uC3_Sse picks super sampling or primResizeImage_Sse, which hands the variant (row
// table, quotient, allocator) to primResizeImageWith. The MMX kernels return how far they got, in
// values or in pixels, and the rest of the row is left to the caller.
struct SseVec : resizesse::FloatVec {
    // Declaring cubicV here hides any base member of that name, so the float case has to be
    // forwarded by hand. The integer kernels work in whole groups of four values and return count
    // & ~3: for count 10 they store 8 and leave 2.
    template <typename Sample>
    static int32_t cubicV(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
                          const float* r2, const float* r3) {
        if constexpr (std::is_same_v<Sample, float>) {
            return resizesse::cubicV32f(dst, count, t, r0, r1, r2, r3);
        } else if constexpr (std::is_same_v<Sample, uint8_t>) {
            return primResizeCubicRowV8uPart_Mmx(dst, count, t, r0, r1, r2, r3);
        } else {
            // Any sample type other than float and uint8_t lands here, and one that is not
            // uint16_t fails to compile because the kernel takes a uint16_t pointer.
            return primResizeCubicRowV16uPart_Mmx(dst, count, t, r0, r1, r2, r3);
        }
    }
    // count is in pixels but the result is in values, three to a pixel and rounded down to a
    // multiple of four: 5 pixels hold 15 values, so 12 is returned. There is no float branch; a
    // float destination would not compile.
    template <typename Sample>
    static int32_t cubicVAC4(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
                             const float* r2, const float* r3) {
        if constexpr (std::is_same_v<Sample, uint8_t>) {
            return primResizeCubicRowV8uAC4Part_Mmx(dst, count, t, r0, r1, r2, r3);
        } else {
            return primResizeCubicRowV16uAC4Part_Mmx(dst, count, t, r0, r1, r2, r3);
        }
    }
    // Blends src[offset] with the byte after it by an interleaved (left, right) weight pair and
    // keeps the sum shifted right by 8. With weights summing to 16384, two taps of 200 give 12800,
    // which still fits a signed word. Works four pixels at a time and returns a multiple of four.
    static int32_t linearH8u(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                             const uint16_t* colWeights, int16_t* out) {
        return primResizeLinearRowH8uPart_Mmx(src, width, colOffsets, colWeights, out);
    }
    // s is the distance from the left pixel to the right one. Each step reads and stores exactly
    // three channels, so no pixel is left over and the result is width.
    static int32_t linearH8uC3(const uint8_t* src, int32_t width, int32_t s,
                               const int32_t* colOffsets, const uint16_t* colWeights,
                               int16_t* out) {
        return primResizeLinearRowH8uC3Part_Mmx(src, width, s, colOffsets, colWeights, out);
    }
    static int32_t linearH8uC4(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                               const uint16_t* colWeights, int16_t* out) {
        return primResizeLinearRowH8uC4Part_Mmx(src, width, colOffsets, colWeights, out);
    }
    // count is in values, and weight, from 0 to 16384, is the lower row's share. The shift by 20
    // undoes the scale left by linearH8u: 12800 in both rows gives 12800 x 16384 >> 20 = 200.
    static int32_t linearV8u(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
                             const int16_t* lower) {
        return primResizeLinearRowV8uPart_Mmx(dst, count, weight, upper, lower);
    }
    // count is in pixels; the rows hold three values a pixel while dst advances four bytes, the
    // fourth left untouched. A step loads four values, one beyond its pixel, so the last pixel is
    // left over: count 5 returns 4, and count 0 returns 0.
    static int32_t linearV8uAC4(uint8_t* dst, int32_t count, uint16_t weight, const int16_t* upper,
                                const int16_t* lower) {
        return primResizeLinearRowV8uAC4Part_Mmx(dst, count, weight, upper, lower);
    }
    // Unlike the 8-bit form, out is already at sample scale. Samples above 32767 do not fit a
    // signed multiply, so the kernel blends p >> 1 and p & 1 apart: two taps of 65535 with weights
    // 8192 and 8192 give 65534 + 1 = 65535.
    static int32_t linearH16u(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                              const uint16_t* colWeights, uint16_t* out) {
        return primResizeLinearRowH16uPart_Mmx(src, width, colOffsets, colWeights, out);
    }
    static int32_t linearH16uC3(const uint16_t* src, int32_t width, int32_t s,
                                const int32_t* colOffsets, const uint16_t* colWeights,
                                uint16_t* out) {
        return primResizeLinearRowH16uC3Part_Mmx(src, width, s, colOffsets, colWeights, out);
    }
    static int32_t linearH16uC4(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                const uint16_t* colWeights, uint16_t* out) {
        return primResizeLinearRowH16uC4Part_Mmx(src, width, colOffsets, colWeights, out);
    }
    static int32_t linearV16u(uint16_t* dst, int32_t count, uint16_t weight, const uint16_t* upper,
                              const uint16_t* lower) {
        return primResizeLinearRowV16uPart_Mmx(dst, count, weight, upper, lower);
    }
    // Same contract as linearV8uAC4: count in pixels, three values a pixel in the rows, the fourth
    // channel of dst kept, the last pixel left over.
    static int32_t linearV16uAC4(uint16_t* dst, int32_t count, uint16_t weight,
                                 const uint16_t* upper, const uint16_t* lower) {
        return primResizeLinearRowV16uAC4Part_Mmx(dst, count, weight, upper, lower);
    }
};

// Matches Sse3Policy in its flags except for kDivide, which is false here in step with the
// reciprocal quotient of the variant. kQuadC4 goes with the two Quad kernels given to the build
// macro.
struct SsePolicy {
    static constexpr bool kRounding = false;
    static constexpr bool kDivide = false;
    static constexpr bool kQuadC4 = true;
    using Vec = SseVec;
};

double quotientByReciprocal(double numerator, double denominator) {
    // Rounds twice, so it can differ from a true division in the last bit: in double arithmetic 49
    // * (1.0 / 49) is just below 1. Replacing it with a division could move positions that are
    // later truncated.
    return numerator * (1.0 / denominator);
}

} // namespace

// A pixel's four channels a register: the values of the channel-by-channel order of the
// reference description, which no grouping changes.
void primResizeCubicRowH8uC4Quad_Sse(const uint8_t* src, int32_t n, const int32_t* colOffsets,
                                     const float* colFractions, float* out) {
    resizesse::cubicHC4(src, n, colOffsets, colFractions, out);
}

// The SSE3 build wraps the same cubicHC4 template, so a change there alters both builds.
void primResizeCubicRowH16uC4Quad_Sse(const uint16_t* src, int32_t n, const int32_t* colOffsets,
                                      const float* colFractions, float* out) {
    resizesse::cubicHC4(src, n, colOffsets, colFractions, out);
}

void primResizeLinearRowH32fC4_Sse(const float* src, int32_t width, const int32_t* colOffsets,
                                   const float* colFractions, float* out) {
    // Instantiated with this build's own policy, whereas the SSE3 build passes the SSE2 kernel to
    // the macro instead.
    body::linearH32fC4<SsePolicy>(src, width, colOffsets, colFractions, out);
}

PRIM_RESIZE_DEFINE_BUILD(_Sse, SsePolicy, primResizeLinearRowH32fC4_Sse,
                         primResizeCubicRowH8uC4Quad_Sse, primResizeCubicRowH16uC4Quad_Sse)

const PrimResizeVariant primResizeVariant_Sse = {&primResizeRowTable_Sse, quotientByReciprocal,
                                                 primMalloc32};

PrimStatus primResizeImage_Sse(const void* src, int32_t srcWidth, int32_t srcHeight,
                               int32_t srcStep, PrimRect region, void* dst, int32_t dstStep,
                               int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                               double xShift, double yShift, int32_t pixelStride, int32_t channels,
                               PrimDataKind kind, int32_t planar, PrimInterpolation interpolation,
                               PrimResizeMapping mapping) {
    return primResizeImageWith(primResizeVariant_Sse, src, srcWidth, srcHeight, srcStep, region,
                               dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, xShift, yShift,
                               pixelStride, channels, kind, planar, interpolation, mapping);
}

PrimStatus primResize8uC3_Sse(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                              int32_t srcStep, int32_t regionX, int32_t regionY,
                              int32_t regionWidth, int32_t regionHeight, uint8_t* dst,
                              int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                              double yFactor, int32_t interpolation) {
    // Both factors at most 1.0: a NaN factor goes on to the main, which refuses it.
    if (interpolation == PRIM_INTER_SUPER && xFactor <= 1.0 && yFactor <= 1.0) {
        return primResizeSuper_Sse(src, srcWidth, srcHeight, srcStep,
                                   {regionX, regionY, regionWidth, regionHeight}, dst, dstStep,
                                   dstWidth, dstHeight, xFactor, yFactor, 3, 3, PRIM_DATA_8U, 0);
    }
    // Also reached by super sampling when either factor exceeds 1.0, such as 0.5 by 2.0. The
    // shifts are zero, and 3, 3 are pixel stride and channel count, so pixels are tightly packed.
    return primResizeImage_Sse(src, srcWidth, srcHeight, srcStep,
                               {regionX, regionY, regionWidth, regionHeight}, dst, dstStep,
                               dstWidth, dstHeight, xFactor, yFactor, 0.0, 0.0, 3, 3, PRIM_DATA_8U,
                               0, interpolation, PRIM_MAP_SCALE);
}
