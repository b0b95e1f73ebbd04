// Nearest-neighbour row drivers of the SSE2 build: element copies chosen by the offset tables,
// and a destination row that repeats the one above it copied 16 bytes at a time.
#include "picture/resize.h"
#include "picture/resize_rows.h"
#include "picture/x86/resize_float_sse.h"

// Instantiates one row template, nearestRows, for 8-bit, 16-bit and float samples with one, three
// or four channels, with resizesse::RowCopy as the copy step. The parameter lists match so that
// the nine drivers can fill slots 0 to 8 of the table built in resize_sse2.cpp. src and dst arrive
// untyped, so the slot picked has to fit the data. The last parameter, the pixel stride, reaches
// the template only in the three-channel drivers; the others pass a constant.
void primResizeNearest8uC1Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, const int32_t* rowOffsets,
                               const int32_t* colOffsets, int32_t) {
    // Neighbouring pixels of a single channel are one element apart, so the stride is the literal
    // 1 and the caller's last argument, left unnamed, has no effect.
    nearestRows<uint8_t, 1, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                                colOffsets, 1);
}

// Differs from the 8-bit driver only in the template's sample type. The void pointers carry no
// type, so a table slot that paired it with 8-bit data would still compile.
void primResizeNearest16uC1Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<uint16_t, 1, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                                 colOffsets, 1);
}

void primResizeNearest32fC1Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<float, 1, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                              colOffsets, 1);
}

void primResizeNearest8uC3Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, const int32_t* rowOffsets,
                               const int32_t* colOffsets, int32_t pixelStride) {
    // The stride comes from the caller because it need not equal the channel count: three channels
    // can be taken from pixels 4 elements apart, and a constant 3 would then misplace each pixel
    // after the first.
    nearestRows<uint8_t, 3, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                                colOffsets, pixelStride);
}

void primResizeNearest16uC3Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t pixelStride) {
    nearestRows<uint16_t, 3, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                                 colOffsets, pixelStride);
}

void primResizeNearest32fC3Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t pixelStride) {
    nearestRows<float, 3, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                              colOffsets, pixelStride);
}

void primResizeNearest8uC4Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, const int32_t* rowOffsets,
                               const int32_t* colOffsets, int32_t) {
    // Here the channels fill the whole pixel, so channel count and stride are both 4 and the
    // caller's stride is ignored.
    nearestRows<uint8_t, 4, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                                colOffsets, 4);
}

void primResizeNearest16uC4Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<uint16_t, 4, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                                 colOffsets, 4);
}

void primResizeNearest32fC4Rows(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                int32_t dstHeight, const int32_t* rowOffsets,
                                const int32_t* colOffsets, int32_t) {
    nearestRows<float, 4, resizesse::RowCopy>(src, dst, dstStep, dstWidth, dstHeight, rowOffsets,
                                              colOffsets, 4);
}
