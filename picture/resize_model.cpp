// Plain models of the resize row kernels and drivers: the SSE2 build's arithmetic one value at
// a time (the shared body with no rounding terms and no vector bodies), which the vector kernels
// of every build are held to value by value, and the four-wide four-channel cubic bodies of the
// SSE and SSE3 builds in the same plain form.
#include "picture/resize.h"
#include "picture/resize_body.h"

namespace {

struct ModelPolicy {
    static constexpr bool kRounding = false;
    static constexpr bool kDivide = false;
    static constexpr bool kQuadC4 = false;
};

} // namespace

void primResizeLinearRowH32fC4_Model(const float* src, int32_t width, const int32_t* colOffsets,
                                     const float* colFractions, float* out) {
    body::linearH32fC4<ModelPolicy>(src, width, colOffsets, colFractions, out);
}

void primResizeCubicRowH8uC4Quad_Model(const uint8_t* src, int32_t n, const int32_t* colOffsets,
                                       const float* colFractions, float* out) {
    body::cubicHC4Quad(src, n, colOffsets, colFractions, out);
}

void primResizeCubicRowH16uC4Quad_Model(const uint16_t* src, int32_t n, const int32_t* colOffsets,
                                        const float* colFractions, float* out) {
    body::cubicHC4Quad(src, n, colOffsets, colFractions, out);
}

PRIM_RESIZE_DEFINE_BUILD(_Model, ModelPolicy, primResizeLinearRowH32fC4_Model, nullptr, nullptr)
