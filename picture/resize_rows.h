// The row walk of the linear drivers, included by each build's driver file. It lives in an
// unnamed namespace so that every build compiles its own copy with its own instruction set.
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

} // namespace
