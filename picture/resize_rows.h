// The row walks and row drivers of the resize builds, included by each build's driver file. It
// lives in an unnamed namespace so that every build compiles its own copy with its own
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "picture/resize.h"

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

// ---- Row drivers ----
// Shared by every build's driver definitions: each build passes its own row kernels.

// Copies `Elements` elements per destination pixel; destination pixels lie `dstPixel`
// elements apart (1 for one channel, the pixel stride for three channels, 4 for four). A build
// with a RowCopy (RowCopy::copy(to, from, bytes)) copies a finished destination row onto the
// next one where both come from the same source row and the rows hold no kept elements between
// pixels and do not overlap: the bytes are the same as copying the pixels again. Such a build
// also copies a pixel's elements at once, and one-channel samples four a turn.
struct NoRowCopy {};
template <typename Sample, int Elements, class RowCopy = NoRowCopy>
void nearestRows(const void* src, void* dst, int32_t dstStep, int32_t width, int32_t height,
                 const int32_t* rowOffsets, const int32_t* colOffsets, int32_t dstPixel) {
    const auto* from = static_cast<const Sample*>(src);
    auto* to = static_cast<Sample*>(dst);
    [[maybe_unused]] const bool copies =
        dstPixel == Elements && int64_t(dstStep) >= int64_t(width) * Elements && width > 0;
    for (int32_t i = 0; i < height; ++i) {
        const Sample* row = from + rowOffsets[i];
        Sample* out = to + std::ptrdiff_t(i) * dstStep;
        if constexpr (!std::is_same_v<RowCopy, NoRowCopy>) {
            if (copies && i > 0 && rowOffsets[i] == rowOffsets[i - 1]) {
                RowCopy::copy(out, out - dstStep, std::size_t(width) * Elements * sizeof(Sample));
                continue;
            }
        }
        int32_t j = 0;
        if constexpr (!std::is_same_v<RowCopy, NoRowCopy> && Elements == 1) {
            // Four independent copies a turn.
            for (; j + 4 <= width; j += 4) {
                const int32_t* o = colOffsets + j;
                const Sample a = row[o[0]], b = row[o[1]], c = row[o[2]], d = row[o[3]];
                out[j] = a, out[j + 1] = b, out[j + 2] = c, out[j + 3] = d;
            }
        }
        for (; j < width; ++j) {
            const Sample* pixel = row + colOffsets[j];
            Sample* target = out + std::ptrdiff_t(j) * dstPixel;
            if constexpr (!std::is_same_v<RowCopy, NoRowCopy>) {
                std::memcpy(target, pixel, Elements * sizeof(Sample));
            } else {
                for (int c = 0; c < Elements; ++c) {
                    target[c] = pixel[c];
                }
            }
        }
    }
}

// One channel or a plane: one value per destination pixel.
template <typename Sample, typename Weight, typename Buffer, typename ColWeight, typename HFn,
          typename VFn>
void linearC1Rows(HFn* h, VFn* v, const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                  int32_t width, int32_t height, const int32_t* rowOffsets,
                  const int32_t* colOffsets, const void* rowWeights, const void* colWeights,
                  void* buffer1, void* buffer2) {
    const auto* cw = static_cast<const ColWeight*>(colWeights);
    primLinearRowsWalk(
        static_cast<const Sample*>(src), static_cast<Sample*>(dst), srcStep, dstStep, height,
        rowOffsets, static_cast<const Weight*>(rowWeights), static_cast<Buffer*>(buffer1),
        static_cast<Buffer*>(buffer2),
        [&](const Sample* row, Buffer* out) { h(row, width, colOffsets, cw, out); },
        [&](Sample* to, Weight w, const Buffer* up, const Buffer* lo) { v(to, width, w, up, lo); });
}

// Three or four channels: H by channel count (C3 with the pixel stride, else C4); V flat over
// width x channels values when the pixel stride equals the channel count, else three values
// into each four-element pixel.
template <typename Sample, typename Weight, typename Buffer, typename ColWeight, typename HFn,
          typename HC3Fn, typename VFn>
void linearC3Rows(HC3Fn* hc3, HFn* hc4, VFn* vflat, VFn* vac4, const void* src, void* dst,
                  int32_t srcStep, int32_t dstStep, int32_t width, int32_t height,
                  const int32_t* rowOffsets, const int32_t* colOffsets, const void* rowWeights,
                  const void* colWeights, void* buffer1, void* buffer2, int32_t pixelStride,
                  int32_t channels) {
    const auto* cw = static_cast<const ColWeight*>(colWeights);
    const bool flat = pixelStride == channels;
    const int32_t count = flat ? width * channels : width;
    primLinearRowsWalk(
        static_cast<const Sample*>(src), static_cast<Sample*>(dst), srcStep, dstStep, height,
        rowOffsets, static_cast<const Weight*>(rowWeights), static_cast<Buffer*>(buffer1),
        static_cast<Buffer*>(buffer2),
        [&](const Sample* row, Buffer* out) {
            if (channels == 3) {
                hc3(row, width, pixelStride, colOffsets, cw, out);
            } else {
                hc4(row, width, colOffsets, cw, out);
            }
        },
        [&](Sample* to, Weight w, const Buffer* up, const Buffer* lo) {
            (flat ? vflat : vac4)(to, count, w, up, lo);
        });
}

template <typename Sample, typename HFn, typename VFn>
void cubicC1Rows(HFn* h, VFn* v, const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                 int32_t width, int32_t height, const int32_t* rowOffsets,
                 const int32_t* colOffsets, const float* rowFractions, const float* colFractions,
                 float* b1, float* b2, float* b3, float* b4) {
    primCubicRowsWalk(
        static_cast<const Sample*>(src), static_cast<Sample*>(dst), srcStep, dstStep, height,
        rowOffsets, rowFractions, b1, b2, b3, b4,
        [&](const Sample* row, float* out) { h(row, width, colOffsets, colFractions, out); },
        [&](Sample* to, float t, const float* r0, const float* r1, const float* r2,
            const float* r3) { v(to, width, t, r0, r1, r2, r3); });
}

// H C3 for three channels, else H C4; flat V over width x channels values when the pixel
// stride equals the channel count, else three values into each four-element pixel.
template <typename Sample, typename HFn, typename HC3Fn, typename VFn>
void cubicC3Rows(HC3Fn* hc3, HFn* hc4, VFn* vflat, VFn* vac4, const void* src, void* dst,
                 int32_t srcStep, int32_t dstStep, int32_t width, int32_t height,
                 const int32_t* rowOffsets, const int32_t* colOffsets, const float* rowFractions,
                 const float* colFractions, float* b1, float* b2, float* b3, float* b4,
                 int32_t pixelStride, int32_t channels) {
    const bool flat = pixelStride == channels;
    const int32_t count = flat ? width * channels : width;
    primCubicRowsWalk(
        static_cast<const Sample*>(src), static_cast<Sample*>(dst), srcStep, dstStep, height,
        rowOffsets, rowFractions, b1, b2, b3, b4,
        [&](const Sample* row, float* out) {
            if (channels == 3) {
                hc3(row, width, pixelStride, colOffsets, colFractions, out);
            } else {
                hc4(row, width, colOffsets, colFractions, out);
            }
        },
        [&](Sample* to, float t, const float* r0, const float* r1, const float* r2,
            const float* r3) { (flat ? vflat : vac4)(to, count, t, r0, r1, r2, r3); });
}

// Row-table entries holding one driver each.
constexpr PrimResizeRowEntry nearest(PrimResizeNearestRowsFn* fn) {
    return {fn, nullptr, nullptr};
}
constexpr PrimResizeRowEntry linear(PrimResizeLinearRowsFn* fn) {
    return {nullptr, fn, nullptr};
}
constexpr PrimResizeRowEntry cubic(PrimResizeCubicRowsFn* fn) {
    return {nullptr, nullptr, fn};
}

} // namespace
