// Nearest-neighbour row drivers of the SSE2 build: plain element copies chosen by the offset
// tables, which no instruction set speeds up beyond what the compiler makes of the loops.
#include <cstddef>

#include "picture/resize.h"

namespace {

// Copies `Elements` elements per destination pixel; destination pixels lie `dstPixel`
// elements apart (1 for one channel, the pixel stride for three channels, 4 for four).
template <typename Sample, int Elements>
void nearestRows(const void* src, void* dst, int32_t dstStep, int32_t width, int32_t height,
                 const int32_t* rowOffsets, const int32_t* colOffsets, int32_t dstPixel) {
    const auto* from = static_cast<const Sample*>(src);
    auto* to = static_cast<Sample*>(dst);
    for (int32_t i = 0; i < height; ++i) {
        const Sample* row = from + rowOffsets[i];
        Sample* out = to + std::ptrdiff_t(i) * dstStep;
        for (int32_t j = 0; j < width; ++j) {
            const Sample* pixel = row + colOffsets[j];
            Sample* target = out + std::ptrdiff_t(j) * dstPixel;
            for (int c = 0; c < Elements; ++c) {
                target[c] = pixel[c];
            }
        }
    }
}

} // namespace

void primResizeNearest8uC1Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, const int32_t* rowOffsets,
                               const int32_t* colOffsets, int32_t) {
    nearestRows<uint8_t, 1>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, 1);
}

void primResizeNearest16uC1Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<uint16_t, 1>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, 1);
}

void primResizeNearest32fC1Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<float, 1>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, 1);
}

void primResizeNearest8uC3Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, const int32_t* rowOffsets,
                               const int32_t* colOffsets, int32_t pixelStride) {
    nearestRows<uint8_t, 3>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                            pixelStride);
}

void primResizeNearest16uC3Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t pixelStride) {
    nearestRows<uint16_t, 3>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                             pixelStride);
}

void primResizeNearest32fC3Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t pixelStride) {
    nearestRows<float, 3>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets,
                          pixelStride);
}

void primResizeNearest8uC4Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, const int32_t* rowOffsets,
                               const int32_t* colOffsets, int32_t) {
    nearestRows<uint8_t, 4>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, 4);
}

void primResizeNearest16uC4Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<uint16_t, 4>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, 4);
}

void primResizeNearest32fC4Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<float, 4>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, 4);
}
