// SSE-level motion metric builds over the level's kernel set (MMX kernels, in
// their own file).
#include "kernels/families/motion_metric.h"

// Both entry points only add the SSE kernel set to their arguments and return the status of the
// shared functions.
PrimStatus primSadHalfPel16x16_Sse(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                   int32_t refStep, int32_t* result, int32_t mode) {
    return primSadHalfPel16x16With(primMotionMetricSetSse, src, srcStep, ref, refStep, result,
                                   mode);
}

PrimStatus primSseBidir16x16_Sse(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                 int32_t step1, int32_t mode1, const uint8_t* ref2, int32_t step2,
                                 int32_t mode2, int32_t* result) {
    // This set's last member is null, so it offers no kernels for mode pairs beyond the
    // full-sample one.
    return primSseBidir16x16With(primMotionMetricSetSse, src, srcStep, ref1, step1, mode1, ref2,
                                 step2, mode2, result);
}
