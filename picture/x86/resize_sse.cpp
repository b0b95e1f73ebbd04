// SSE build of the resize family: the SSE2 build's arithmetic throughout, except the four-wide
// first part of the four-channel 8-bit and 16-bit cubic H kernels.
#include "downscale/super.h"
#include "kernels/prim_alloc.h"
#include "picture/resize.h"
#include "picture/resize_body.h"

namespace {

struct SsePolicy {
    static constexpr bool kRounding = false;
    static constexpr bool kDivide = false;
    static constexpr bool kQuadC4 = true;
};

double quotientByReciprocal(double numerator, double denominator) {
    return numerator * (1.0 / denominator);
}

} // namespace

void primResizeCubicRowH8uC4Quad_Sse(const uint8_t* src, int32_t n, const int32_t* colOffsets,
                                     const float* colFractions, float* out) {
    body::cubicHC4Quad(src, n, colOffsets, colFractions, out);
}

void primResizeCubicRowH16uC4Quad_Sse(const uint16_t* src, int32_t n, const int32_t* colOffsets,
                                      const float* colFractions, float* out) {
    body::cubicHC4Quad(src, n, colOffsets, colFractions, out);
}

void primResizeLinearRowH32fC4_Sse(const float* src, int32_t width, const int32_t* colOffsets,
                                   const float* colFractions, float* out) {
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
    return primResizeImage_Sse(src, srcWidth, srcHeight, srcStep,
                               {regionX, regionY, regionWidth, regionHeight}, dst, dstStep,
                               dstWidth, dstHeight, xFactor, yFactor, 0.0, 0.0, 3, 3, PRIM_DATA_8U,
                               0, interpolation, PRIM_MAP_SCALE);
}
