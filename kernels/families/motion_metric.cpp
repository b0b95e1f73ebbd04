// Generic builds, plain entries and dispatch tables of the motion metrics.
#include "kernels/families/motion_metric.h"

#include <cstddef>
#include <cstdlib>

#include "kernels/families/prim_check.h"

namespace {

constexpr int kBlock = 16;

// The four-tap prediction of one sample; every mode value behaves as mode & 12.
struct FourTap {
    FourTap(int32_t step, int32_t mode)
        : h((mode & PRIM_HP_HORZ) ? 1 : 0), v((mode & PRIM_HP_VERT) ? step : 0),
          round(mode != 0 ? 2 : 0) {}
    int operator()(const uint8_t* r) const { return (r[0] + r[h] + r[v] + r[v + h] + round) >> 2; }
    std::ptrdiff_t h, v;
    int round;
};

const uint8_t* row(const uint8_t* p, int32_t step, int y) {
    return p + std::ptrdiff_t(y) * step;
}

int metricIndex(int32_t mode) {
    return (mode & PRIM_HP_BOTH) >> 2;
}

} // namespace

void primSseBidir16x16Loop(const uint8_t* src, int32_t srcStep, const uint8_t* ref1, int32_t step1,
                           int32_t mode1, const uint8_t* ref2, int32_t step2, int32_t mode2,
                           int32_t* result) {
    const FourTap p1(step1, mode1), p2(step2, mode2);
    int32_t sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, srcStep, y);
        const uint8_t* r1 = row(ref1, step1, y);
        const uint8_t* r2 = row(ref2, step2, y);
        for (int x = 0; x < kBlock; ++x) {
            int d = ((p1(r1 + x) + p2(r2 + x) + 1) >> 1) - s[x];
            sum += d * d;
        }
    }
    *result = sum;
}

PrimStatus primSadHalfPel16x16_Generic(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                       int32_t refStep, int32_t* result, int32_t mode) {
    if (PrimStatus st = primCheckPointers({src, ref, result}); st != PRIM_STS_OK) {
        return st;
    }
    const FourTap p(refStep, mode);
    int32_t sum = 0;
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, srcStep, y);
        const uint8_t* r = row(ref, refStep, y);
        for (int x = 0; x < kBlock; ++x) {
            sum += std::abs(p(r + x) - s[x]);
        }
    }
    *result = sum;
    return PRIM_STS_OK;
}

PrimStatus primSseBidir16x16_Generic(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                     int32_t step1, int32_t mode1, const uint8_t* ref2,
                                     int32_t step2, int32_t mode2, int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, ref1, ref2, result}); st != PRIM_STS_OK) {
        return st;
    }
    primSseBidir16x16Loop(src, srcStep, ref1, step1, mode1, ref2, step2, mode2, result);
    return PRIM_STS_OK;
}

PrimStatus primSadHalfPel16x16With(const PrimMotionMetricSet& set, const uint8_t* src,
                                   int32_t srcStep, const uint8_t* ref, int32_t refStep,
                                   int32_t* result, int32_t mode) {
    if (PrimStatus st = primCheckPointers({src, ref, result}); st != PRIM_STS_OK) {
        return st;
    }
    set.sad[metricIndex(mode)](src, srcStep, ref, refStep, result);
    return PRIM_STS_OK;
}

PrimStatus primSseBidir16x16With(const PrimMotionMetricSet& set, const uint8_t* src,
                                 int32_t srcStep, const uint8_t* ref1, int32_t step1, int32_t mode1,
                                 const uint8_t* ref2, int32_t step2, int32_t mode2,
                                 int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, ref1, ref2, result}); st != PRIM_STS_OK) {
        return st;
    }
    if (mode1 == 0 && mode2 == 0) {
        set.sseBidir(src, srcStep, ref1, step1, mode1, ref2, step2, mode2, result);
    } else {
        primSseBidir16x16Loop(src, srcStep, ref1, step1, mode1, ref2, step2, mode2, result);
    }
    return PRIM_STS_OK;
}

PrimStatus primSse16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref, int32_t refStep,
                        int32_t mode, int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, ref, result}); st != PRIM_STS_OK) {
        return st;
    }
    primMotionMetricSetSse3.sse[metricIndex(mode)](src, srcStep, ref, refStep, result);
    return PRIM_STS_OK;
}

PrimStatus primVar16x16(const uint8_t* src, int32_t step, int32_t* result) {
    if (PrimStatus st = primCheckPointers({src, result}); st != PRIM_STS_OK) {
        return st;
    }
    uint32_t sum = 0;     // at most 65280
    uint32_t squares = 0; // at most 16 646 400
    for (int y = 0; y < kBlock; ++y) {
        const uint8_t* s = row(src, step, y);
        for (int x = 0; x < kBlock; ++x) {
            sum += s[x];
            squares += uint32_t(s[x]) * s[x];
        }
    }
    // sum squared reaches 4 261 478 400, past int32 but inside uint32; the
    // quotient never exceeds the sum of squares.
    *result = int32_t(squares - sum * sum / 256);
    return PRIM_STS_OK;
}

const PrimDispatchTable<PrimSadHalfPel16x16Fn> primSadHalfPel16x16Table = {
    {nullptr, primSadHalfPel16x16_Generic, primSadHalfPel16x16_Sse, primSadHalfPel16x16_Sse2,
     primSadHalfPel16x16_Sse3, nullptr}};

PrimStatus primSadHalfPel16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                               int32_t refStep, int32_t* result, int32_t mode) {
    return primPick(primSadHalfPel16x16Table)(src, srcStep, ref, refStep, result, mode);
}

const PrimDispatchTable<PrimSseBidir16x16Fn> primSseBidir16x16Table = {
    {nullptr, primSseBidir16x16_Generic, primSseBidir16x16_Sse, primSseBidir16x16_Sse2,
     primSseBidir16x16_Sse3, nullptr}};

PrimStatus primSseBidir16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                             int32_t step1, int32_t mode1, const uint8_t* ref2, int32_t step2,
                             int32_t mode2, int32_t* result) {
    return primPick(primSseBidir16x16Table)(src, srcStep, ref1, step1, mode1, ref2, step2, mode2,
                                            result);
}
