// The row walks of the linear and cubic drivers, included by each build's driver file. It lives in
// an unnamed namespace so that every build compiles its own copy with its own instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Keeps the two horizontally interpolated source rows under the current destination row in the
// row buffers, interpolating a source row only when the pair moves down: one pass for a move by
// one source row, two for a longer move, none while the pair stays. hpass(source row, buffer)
// fills a buffer; vpass(destination row, row weight, upper, lower) blends one destination row.
// Offsets and steps are in elements; the first pair is primed from the row at rowOffsets[0].
template <typename Sample, typename Weight, typename Buffer, typename HPass, typename VPass>
void primLinearRowsWalk(const Sample* src, Sample* dst, int32_t srcStep, int32_t dstStep,
                        int32_t dstHeight, const int32_t* rowOffsets, const Weight* rowWeights,
                        Buffer* rowBuffer1, Buffer* rowBuffer2, HPass hpass, VPass vpass) {
    if (dstHeight < 1) {
        return;
    }
    Buffer* upper = rowBuffer1;
    Buffer* lower = rowBuffer2;
    int64_t current = int64_t(rowOffsets[0]) - 1;
    hpass(src + rowOffsets[0], lower);
    for (int32_t i = 0; i < dstHeight; ++i) {
        const int32_t top = rowOffsets[i];
        if (top > current) {
            std::swap(upper, lower);
            hpass(src + top + srcStep, lower);
            current += srcStep;
            if (top > current) {
                hpass(src + top, upper);
            }
            current = top;
        }
        vpass(dst + std::ptrdiff_t(i) * dstStep, rowWeights[i], upper, lower);
    }
}

// Keeps the four horizontally interpolated source rows T - 1 .. T + 2 of the current index row T
// in the four row buffers as a window that slides down: a move by one source row interpolates
// one row, by two rows two, by three three, by four or more four; an unchanged T none.
// hpass(source row, buffer) fills a buffer; vpass(destination row, row fraction, window rows
// top to bottom) writes one destination row. Offsets and steps are in elements. Priming loads
// T0 - 1, T0 and T0 + 1 into buffers 2 to 4, so the first row costs four passes in all.
template <typename Sample, typename HPass, typename VPass>
void primCubicRowsWalk(const Sample* src, Sample* dst, int32_t srcStep, int32_t dstStep,
                       int32_t dstHeight, const int32_t* rowOffsets, const float* rowFractions,
                       float* rowBuffer1, float* rowBuffer2, float* rowBuffer3, float* rowBuffer4,
                       HPass hpass, VPass vpass) {
    if (dstHeight < 1) {
        return;
    }
    const std::ptrdiff_t step = srcStep;
    auto row = [&](int64_t offset) { return src + std::ptrdiff_t(offset); };
    const int64_t t0 = rowOffsets[0];
    hpass(row(t0 - step), rowBuffer2);
    hpass(row(t0), rowBuffer3);
    hpass(row(t0 + step), rowBuffer4);
    float* w[4] = {rowBuffer1, rowBuffer2, rowBuffer3, rowBuffer4};
    int64_t current = t0 - 1;
    for (int32_t i = 0; i < dstHeight; ++i) {
        const int64_t t = rowOffsets[i];
        if (t > current) {
            float* old = w[0];
            w[0] = w[1], w[1] = w[2], w[2] = w[3], w[3] = old;
            hpass(row(t + 2 * step), w[3]);
            if (t >= current + 2 * step) {
                old = w[0];
                w[0] = w[1], w[1] = w[2], w[2] = old;
                hpass(row(t + step), w[2]);
                if (t >= current + 3 * step) {
                    std::swap(w[0], w[1]);
                    hpass(row(t), w[1]);
                    if (t >= current + 4 * step) {
                        hpass(row(t - step), w[0]);
                    }
                }
            }
            current = t;
        }
        vpass(dst + std::ptrdiff_t(i) * dstStep, rowFractions[i], w[0], w[1], w[2], w[3]);
    }
}

} // namespace
