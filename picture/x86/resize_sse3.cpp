// SSE3 build of the resize family: the SSE2 build's arithmetic and vector code (which uses no
// instruction SSE2 lacks), except that the main divides where the SSE2 build multiplies by a
// reciprocal, the one-at-a-time cubic weights divide by 2 and 3, and the four-channel 8-bit and
// 16-bit cubic H kernels run a four-wide first part.
#include "downscale/super.h"
#include "kernels/prim_alloc.h"
#include "picture/resize.h"
#include "picture/resize_body.h"
#include "picture/x86/resize_float_sse.h"
#include "picture/x86/resize_vector_sse2.h"

namespace {

struct Sse3Policy {
    static constexpr bool kRounding = false;
    static constexpr bool kDivide = true;
    static constexpr bool kQuadC4 = true;
    using Vec = Sse2Vec;
};

double quotientByDivision(double numerator, double denominator) {
    return numerator / denominator;
}

} // namespace

// A pixel's four channels a register: the values of the channel-by-channel order of the
// reference description, which no grouping changes.
void primResizeCubicRowH8uC4Quad_Sse3(const uint8_t* src, int32_t n, const int32_t* colOffsets,
                                      const float* colFractions, float* out) {
    resizesse::cubicHC4(src, n, colOffsets, colFractions, out);
}

void primResizeCubicRowH16uC4Quad_Sse3(const uint16_t* src, int32_t n, const int32_t* colOffsets,
                                       const float* colFractions, float* out) {
    resizesse::cubicHC4(src, n, colOffsets, colFractions, out);
}

PRIM_RESIZE_DEFINE_BUILD(_Sse3, Sse3Policy, primResizeLinearRowH32fC4_Sse2,
                         primResizeCubicRowH8uC4Quad_Sse3, primResizeCubicRowH16uC4Quad_Sse3)

const PrimResizeVariant primResizeVariant_Sse3 = {&primResizeRowTable_Sse3, quotientByDivision,
                                                  primMalloc32_Sse3};

PrimStatus primResizeImage_Sse3(const void* src, int32_t srcWidth, int32_t srcHeight,
                                int32_t srcStep, PrimRect region, void* dst, int32_t dstStep,
                                int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                                double xShift, double yShift, int32_t pixelStride, int32_t channels,
                                PrimDataKind kind, int32_t planar, PrimInterpolation interpolation,
                                PrimResizeMapping mapping) {
    return primResizeImageWith(primResizeVariant_Sse3, src, srcWidth, srcHeight, srcStep, region,
                               dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, xShift, yShift,
                               pixelStride, channels, kind, planar, interpolation, mapping);
}

PrimStatus primResize8uC3_Sse3(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                               int32_t srcStep, int32_t regionX, int32_t regionY,
                               int32_t regionWidth, int32_t regionHeight, uint8_t* dst,
                               int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                               double yFactor, int32_t interpolation) {
    if (interpolation == PRIM_INTER_SUPER && !(xFactor > 1.0) && !(yFactor > 1.0)) {
        return primResizeSuper_Sse3(src, srcWidth, srcHeight, srcStep,
                                    {regionX, regionY, regionWidth, regionHeight}, dst, dstStep,
                                    dstWidth, dstHeight, xFactor, yFactor, 3, 3, PRIM_DATA_8U, 0);
    }
    return primResizeImage_Sse3(src, srcWidth, srcHeight, srcStep,
                                {regionX, regionY, regionWidth, regionHeight}, dst, dstStep,
                                dstWidth, dstHeight, xFactor, yFactor, 0.0, 0.0, 3, 3, PRIM_DATA_8U,
                                0, interpolation, PRIM_MAP_SCALE);
}
