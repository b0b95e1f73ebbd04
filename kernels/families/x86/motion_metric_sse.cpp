// SSE-level motion metric kernels and builds: exact interpolation in 16-bit
// lanes, written as a plain model of that arithmetic.
#include <cstddef>

#include "kernels/families/motion_metric.h"

namespace {

constexpr int kBlock = 16;

// Exact prediction of sample x of a row for a mode of 0, 4, 8 or 12.
template <int Mode> int predict(const uint8_t* r, int32_t step, int x) {
    if constexpr (Mode == PRIM_HP_FULL) {
        return r[x];
    } else if constexpr (Mode == PRIM_HP_HORZ) {
        return (r[x] + r[x + 1] + 1) >> 1;
    } else if constexpr (Mode == PRIM_HP_VERT) {
        return (r[x] + r[x + step] + 1) >> 1;
    } else {
        return (r[x] + r[x + 1] + r[x + step] + r[x + step + 1] + 2) >> 2;
    }
}

template <int Mode, bool Squared>
void metric(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
            int32_t* result) {
    int32_t sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            int d = predict<Mode>(ref, refStep, x) - src[x];
            sum += Squared ? d * d : (d < 0 ? -d : d);
        }
        src += srcStep;
        ref += refStep;
    }
    *result = sum;
}

void sseBidirFull(const uint8_t* src, int32_t srcStep, const uint8_t* ref1, int32_t step1, int32_t,
                  const uint8_t* ref2, int32_t step2, int32_t, int32_t* result) {
    int32_t sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            int d = ((ref1[x] + ref2[x] + 1) >> 1) - src[x];
            sum += d * d;
        }
        src += srcStep;
        ref1 += step1;
        ref2 += step2;
    }
    *result = sum;
}

} // namespace

const PrimMotionMetricSet primMotionMetricSetSse = {
    {metric<0, false>, metric<4, false>, metric<8, false>, metric<12, false>},
    sseBidirFull,
    {metric<0, true>, metric<4, true>, metric<8, true>, metric<12, true>},
};

PrimStatus primSadHalfPel16x16_Sse(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                   int32_t refStep, int32_t* result, int32_t mode) {
    return primSadHalfPel16x16With(primMotionMetricSetSse, src, srcStep, ref, refStep, result,
                                   mode);
}

PrimStatus primSseBidir16x16_Sse(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                 int32_t step1, int32_t mode1, const uint8_t* ref2, int32_t step2,
                                 int32_t mode2, int32_t* result) {
    return primSseBidir16x16With(primMotionMetricSetSse, src, srcStep, ref1, step1, mode1, ref2,
                                 step2, mode2, result);
}
