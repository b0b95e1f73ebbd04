// SSE2 build of the area-average downscale: the column-sum row loops, the kernels and the entry.

#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"
#include "downscale/x86/super_colsum.h"
#include "kernels/prim_alloc.h"

namespace {

struct Sse2Policy {
    static constexpr bool kLibraryTrunc = false;
    static constexpr bool kSingleBoxSums = true;

    template <typename T, int C, typename Cell>
    static void sumRows(const T* src, int32_t srcStep, int32_t width, int32_t rows, Cell* cells,
                        int32_t stride) {
        if constexpr (C == 1) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperColSum8uC1_Sse2(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperColSum16uC1_Sse2(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperColSum32fC1_Sse2(src, srcStep, width, rows, cells);
            }
        } else if constexpr (C == 3) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperColSum8uC3_Sse2(src, srcStep, width, rows, cells, stride);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperColSum16uC3_Sse2(src, srcStep, width, rows, cells, stride);
            } else {
                primResizeSuperColSum32fC3_Sse2(src, srcStep, width, rows, cells, stride);
            }
        } else {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperColSum8uC4_Sse2(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperColSum16uC4_Sse2(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperColSum32f_Sse2(src, srcStep, width, rows, cells);
            }
        }
    }
};

// W + 1 goes through single precision first, as the build's entry forms it.
double spanOfWidth(int32_t dstWidth, double boxW) {
    return double(float(dstWidth + int64_t(1))) * boxW;
}

} // namespace

void primResizeSuperColSum8uC1_Sse2(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* out) {
    colSumFlat<uint8_t, kRun8u>(src, srcStep, width, height, out);
}

void primResizeSuperColSum16uC1_Sse2(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* out) {
    colSumFlat<uint16_t, kRun16u>(src, srcStep, width, height, out);
}

void primResizeSuperColSum32fC1_Sse2(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* out) {
    colSum32fC1(src, srcStep, width, height, out);
}

void primResizeSuperColSum8uC3_Sse2(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* out, int32_t pixelStride) {
    colSumPixels<3>(src, srcStep, width, height, out, pixelStride);
}

void primResizeSuperColSum16uC3_Sse2(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* out, int32_t pixelStride) {
    colSumPixels<3>(src, srcStep, width, height, out, pixelStride);
}

void primResizeSuperColSum32fC3_Sse2(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* out, int32_t pixelStride) {
    colSumPixels<3>(src, srcStep, width, height, out, pixelStride);
}

void primResizeSuperColSum8uC4_Sse2(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* out) {
    colSumPixels<4>(src, srcStep, width, height, out, 4);
}

void primResizeSuperColSum16uC4_Sse2(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* out) {
    colSumPixels<4>(src, srcStep, width, height, out, 4);
}

void primResizeSuperColSum32f_Sse2(const float* src, int32_t srcStep, int32_t width, int32_t height,
                                   float* out) {
    colSumPixels<4>(src, srcStep, width, height, out, 4);
}

PRIM_SUPER_DEFINE_BUILD(Sse2Policy, _Sse2, spanOfWidth, primMalloc32)
