// SSE build of the float intra quantiser: single precision throughout.
#include "kernels/quant.h"

namespace {

// The clamps come before the cast because converting a float outside the int16_t range is
// undefined; the cast then truncates towards zero, so -3.9 gives -3.
int16_t levelOf(float x) {
    if (!(x == x))
        return 0; // a NaN reciprocal
    if (x > 2047.0f)
        return 2047;
    if (x < -2047.0f)
        return -2047;
    return static_cast<int16_t>(x);
}

} // namespace

PrimStatus primQuantIntraFloat_Sse(int16_t* coef, int32_t q, const float* recip, int32_t* count) {
    if (!coef || !recip || !count)
        return PRIM_STS_NULL_PTR;
    if (q == 0)
        return PRIM_STS_ZERO_SCALE;
    const float invQ = 1.0f / static_cast<float>(q);
    int32_t nonZero = 0;
    // Starts at 1, so the DC coefficient keeps its value and stays out of the count.
    for (int i = 1; i < 64; ++i) {
        const int16_t level = levelOf(16.0f * static_cast<float>(coef[i]) * invQ * recip[i]);
        coef[i] = level;
        nonZero += level != 0;
    }
    *count = nonZero;
    return PRIM_STS_OK;
}
