// SSE3 build of the float intra quantiser. SSE3 adds nothing this loop can
// use, so the level runs the SSE2 code, default-matrix path included.
#include "kernels/quant.h"

PrimStatus primQuantIntraFloat_Sse3(int16_t* coef, int32_t q, const float* recip, int32_t* count) {
    return primQuantIntraFloat_Sse2(coef, q, recip, count);
}
