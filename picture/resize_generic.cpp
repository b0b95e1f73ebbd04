// Generic build of the resize family: plain C++ with no SIMD unit, rounding where the SSE2
// build truncates and taking every cubic value one at a time in double.
#include "downscale/super.h"
#include "kernels/prim_alloc.h"
#include "picture/resize.h"
#include "picture/resize_body.h"

namespace {

// Compile-time switches for this build, handed as a template argument to the shared row code and
// to the build macro, so one body serves several builds without a run-time test. The row table,
// the quotient function and the allocator are then bundled into one variant, which the image entry
// passes to the shared main.
struct GenericPolicy {
    static constexpr bool kRounding = true;
    static constexpr bool kDivide = false;
    static constexpr bool kQuadC4 = false;
};

// Rounds twice, once for the reciprocal and once for the product, so the result can differ from a
// plain division in the last bit: 49.0 by 49.0 gives 0.9999999999999999, not 1.0. Replacing it
// with a division could move results that are truncated afterwards.
double quotientByReciprocal(double numerator, double denominator) {
    return numerator * (1.0 / denominator);
}

} // namespace

void primResizeLinearRowH32fC4_Generic(const float* src, int32_t width, const int32_t* colOffsets,
                                       const float* colFractions, float* out) {
    body::linearH32fC4<GenericPolicy>(src, width, colOffsets, colFractions, out);
}

PRIM_RESIZE_DEFINE_BUILD(_Generic, GenericPolicy, primResizeLinearRowH32fC4_Generic, nullptr,
                         nullptr)

const PrimResizeVariant primResizeVariant_Generic = {&primResizeRowTable_Generic,
                                                     quotientByReciprocal, primMalloc32};

// Adds only the choice of variant: the arguments go on unchanged and in the same order, and the
// status comes back as the main gives it.
PrimStatus primResizeImage_Generic(const void* src, int32_t srcWidth, int32_t srcHeight,
                                   int32_t srcStep, PrimRect region, void* dst, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, double xFactor,
                                   double yFactor, double xShift, double yShift,
                                   int32_t pixelStride, int32_t channels, PrimDataKind kind,
                                   int32_t planar, PrimInterpolation interpolation,
                                   PrimResizeMapping mapping) {
    return primResizeImageWith(primResizeVariant_Generic, src, srcWidth, srcHeight, srcStep, region,
                               dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, xShift, yShift,
                               pixelStride, channels, kind, planar, interpolation, mapping);
}

PrimStatus primResize8uC3_Generic(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                                  int32_t srcStep, int32_t regionX, int32_t regionY,
                                  int32_t regionWidth, int32_t regionHeight, uint8_t* dst,
                                  int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                  double xFactor, double yFactor, int32_t interpolation) {
    // Both factors at most 1.0: a NaN factor goes on to the main, which refuses it.
    if (interpolation == PRIM_INTER_SUPER && xFactor <= 1.0 && yFactor <= 1.0) {
        // Factors of exactly 1.0 come here too, as do zero and negative ones, since the test has
        // no lower bound.
        return primResizeSuper_Generic(
            src, srcWidth, srcHeight, srcStep, {regionX, regionY, regionWidth, regionHeight}, dst,
            dstStep, dstWidth, dstHeight, xFactor, yFactor, 3, 3, PRIM_DATA_8U, 0);
    }
    // Enlarging on either axis lands here even for PRIM_INTER_SUPER: factors 0.5 and 1.5 fail the
    // test above, and the mode is passed on unchanged. Both shifts are zero.
    return primResizeImage_Generic(src, srcWidth, srcHeight, srcStep,
                                   {regionX, regionY, regionWidth, regionHeight}, dst, dstStep,
                                   dstWidth, dstHeight, xFactor, yFactor, 0.0, 0.0, 3, 3,
                                   PRIM_DATA_8U, 0, interpolation, PRIM_MAP_SCALE);
}
