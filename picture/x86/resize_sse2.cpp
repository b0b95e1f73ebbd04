// SSE2 build of the resize main, its entry wrappers and its row-driver table.
#include "picture/resize.h"

#include "downscale/super.h"
#include "kernels/prim_alloc.h"
#include "picture/resize_rows.h"

namespace {

// The SSE2 build forms a quotient of positions as a product with the reciprocal.
double quotientByReciprocal(double numerator, double denominator) {
    // The reciprocal is rounded before the product is, so results can miss the directly divided
    // value by a last bit: 3 * (1.0 / 10) gives 0.30000000000000004 where 3.0 / 10 gives 0.3. The
    // SSE3 build divides instead, so positions may differ between the two.
    return numerator * (1.0 / denominator);
}

// The SSE2 table with another one-channel 8-bit linear driver in slot 12.
constexpr PrimResizeRowTable rowTableWith(PrimResizeLinearRowsFn* linear8uC1) {
    // Slots are found by position, so entries must not be reordered. Each group of three runs
    // 8-bit, 16-bit, float: the 16-bit one-channel linear driver is 12 + 1 = slot 13. Only nearest
    // has four-channel drivers of its own; linear and cubic serve three and four channels from the
    // same slots.
    return {{
        nearest(primResizeNearest8uC3Rows),
        nearest(primResizeNearest16uC3Rows),
        nearest(primResizeNearest32fC3Rows), // 0-2 nearest, three channels
        nearest(primResizeNearest8uC1Rows),
        nearest(primResizeNearest16uC1Rows),
        nearest(primResizeNearest32fC1Rows), // 3-5 nearest, one channel or a plane
        nearest(primResizeNearest8uC4Rows),
        nearest(primResizeNearest16uC4Rows),
        nearest(primResizeNearest32fC4Rows), // 6-8 nearest, four channels
        linear(primResizeLinear8uC3Rows_Sse2),
        linear(primResizeLinear16uC3Rows_Sse2),
        linear(primResizeLinear32fC3Rows_Sse2), // 9-11 linear, three or four channels
        linear(linear8uC1),
        linear(primResizeLinear16uC1Rows_Sse2),
        linear(primResizeLinear32fC1Rows_Sse2), // 12-14 linear, one channel or a plane
        cubic(primResizeCubic8uC3Rows_Sse2),
        cubic(primResizeCubic16uC3Rows_Sse2),
        cubic(primResizeCubic32fC3Rows_Sse2), // 15-17 cubic, three or four channels
        cubic(primResizeCubic8uC1Rows_Sse2),
        cubic(primResizeCubic16uC1Rows_Sse2),
        cubic(primResizeCubic32fC1Rows_Sse2), // 18-20 cubic, one channel or a plane
    }};
}

// Differs from the SSE2 table in slot 12 alone. It stays private to this file and is reached only
// through primResizeVariant_Model.
const PrimResizeRowTable rowTableWithModel = rowTableWith(primResizeLinear8uC1Rows_Model);

} // namespace

// Built by the same function as the Model table, so a driver changed in the list above changes in
// both variants.
const PrimResizeRowTable primResizeRowTable_Sse2 = rowTableWith(primResizeLinear8uC1Rows_Sse2);

// Holds the table's address rather than a copy, so the table has to live as long as the variant;
// both are at namespace scope.
const PrimResizeVariant primResizeVariant_Sse2 = {&primResizeRowTable_Sse2, quotientByReciprocal,
                                                  primMalloc32};
// Shares the quotient and the allocator with the SSE2 variant, which confines any difference in
// results to the one-channel 8-bit linear driver.
const PrimResizeVariant primResizeVariant_Model = {&rowTableWithModel, quotientByReciprocal,
                                                   primMalloc32};

// Adds only the variant to the caller's arguments. The row table, the way quotients are formed and
// the allocator all follow from that one choice, and primResizeImageWith does the work.
PrimStatus primResizeImage_Sse2(const void* src, int32_t srcWidth, int32_t srcHeight,
                                int32_t srcStep, PrimRect region, void* dst, int32_t dstStep,
                                int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                                double xShift, double yShift, int32_t pixelStride, int32_t channels,
                                PrimDataKind kind, int32_t planar, PrimInterpolation interpolation,
                                PrimResizeMapping mapping) {
    return primResizeImageWith(primResizeVariant_Sse2, src, srcWidth, srcHeight, srcStep, region,
                               dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, xShift, yShift,
                               pixelStride, channels, kind, planar, interpolation, mapping);
}

namespace {

// The 8-bit entries: super sampling where it shrinks in both directions, else the resize main.
PrimStatus resize8u(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                    int32_t regionX, int32_t regionY, int32_t regionWidth, int32_t regionHeight,
                    uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                    double xFactor, double yFactor, int32_t interpolation, int32_t channels) {
    // A factor of exactly 1.0 still counts as super sampling. Written as "not greater", the test
    // also lets a NaN factor through to the super sampling call, whereas the <= test of the SSE
    // entry sends it to the main.
    if (interpolation == PRIM_INTER_SUPER && !(xFactor > 1.0) && !(yFactor > 1.0)) {
        // channels is passed twice, as pixel stride and as channel count, which means pixels
        // without padding between them. The 0 after the data kind marks the image as not planar.
        return primResizeSuper_Sse2(
            src, srcWidth, srcHeight, srcStep, {regionX, regionY, regionWidth, regionHeight}, dst,
            dstStep, dstWidth, dstHeight, xFactor, yFactor, channels, channels, PRIM_DATA_8U, 0);
    }
    // Takes the other interpolations, and super sampling that enlarges in at least one direction,
    // for example 0.5 by 2.0. Shifts are fixed at zero and the mapping at PRIM_MAP_SCALE; a caller
    // that needs others has to use primResizeImage_Sse2 itself.
    return primResizeImage_Sse2(src, srcWidth, srcHeight, srcStep,
                                {regionX, regionY, regionWidth, regionHeight}, dst, dstStep,
                                dstWidth, dstHeight, xFactor, yFactor, 0.0, 0.0, channels, channels,
                                PRIM_DATA_8U, 0, interpolation, PRIM_MAP_SCALE);
}

} // namespace

// Fixes channels, and with it the pixel stride, at 3, so four-byte pixels cannot be described
// through this entry.
PrimStatus primResize8uC3_Sse2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                               int32_t srcStep, int32_t regionX, int32_t regionY,
                               int32_t regionWidth, int32_t regionHeight, uint8_t* dst,
                               int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                               double yFactor, int32_t interpolation) {
    return resize8u(src, srcWidth, srcHeight, srcStep, regionX, regionY, regionWidth, regionHeight,
                    dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, interpolation, 3);
}

// With channels 1 and 8-bit data, linear interpolation here runs the driver in slot 12 of the SSE2
// table, not the Model one.
PrimStatus primResize8uC1_Sse2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                               int32_t srcStep, int32_t regionX, int32_t regionY,
                               int32_t regionWidth, int32_t regionHeight, uint8_t* dst,
                               int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                               double yFactor, int32_t interpolation) {
    return resize8u(src, srcWidth, srcHeight, srcStep, regionX, regionY, regionWidth, regionHeight,
                    dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, interpolation, 1);
}
