// SSE3-level 8x8 prediction error: the SIMD kernels of the SSE2 level.
#include "kernels/families/pred_error.h"

PrimStatus primPredError8x8_Sse3(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                 int32_t refStep, int16_t* diff, int32_t diffStep, int16_t* pred,
                                 int32_t predStep, int32_t mode, int32_t rounding) {
    return primPredError8x8With(primPredErrorTableSse3, src, srcStep, ref, refStep, diff, diffStep,
                                pred, predStep, mode, rounding);
}
