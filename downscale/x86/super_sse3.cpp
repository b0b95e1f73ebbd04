// SSE3 build of the area-average downscale: the column-sum row loops, the kernels and the entry.
// The column sums are the SSE2 build's packed code under this build's names, and the kernels
// keep the SSE2 build's arithmetic: the vector window sums and the x87 steps that could set this
// build apart are not used, so its results are the SSE2 build's bit for bit. The fractional-mode
// work row comes from this build's own allocator.

#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"
#include "downscale/x86/super_colsum.h"
#include "kernels/prim_alloc.h"

namespace {

struct Sse3Policy {
    static constexpr bool kLibraryTrunc = false;
    static constexpr bool kSingleBoxSums = true;

    template <typename T, int C, typename Cell>
    static void sumRows(const T* src, int32_t srcStep, int32_t width, int32_t rows, Cell* cells,
                        int32_t stride) {
        if constexpr (C == 1) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperColSum8uC1_Sse3(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperColSum16uC1_Sse3(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperColSum32fC1_Sse3(src, srcStep, width, rows, cells);
            }
        } else if constexpr (C == 3) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperColSum8uC3_Sse3(src, srcStep, width, rows, cells, stride);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperColSum16uC3_Sse3(src, srcStep, width, rows, cells, stride);
            } else {
                primResizeSuperColSum32fC3_Sse3(src, srcStep, width, rows, cells, stride);
            }
        } else {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperColSum8uC4_Sse3(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperColSum16uC4_Sse3(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperColSum32f_Sse3(src, srcStep, width, rows, cells);
            }
        }
    }
};

// W + 1 goes through single precision first, as in the SSE2 build.
double spanOfWidth(int32_t dstWidth, double boxW) {
    return double(float(dstWidth + int64_t(1))) * boxW;
}

} // namespace

void primResizeSuperColSum8uC1_Sse3(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* out) {
    colSumFlat<uint8_t, kRun8u>(src, srcStep, width, height, out);
}

void primResizeSuperColSum16uC1_Sse3(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* out) {
    colSumFlat<uint16_t, kRun16u>(src, srcStep, width, height, out);
}

void primResizeSuperColSum32fC1_Sse3(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* out) {
    colSum32fC1(src, srcStep, width, height, out);
}

void primResizeSuperColSum8uC3_Sse3(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* out, int32_t pixelStride) {
    colSumPixels<3>(src, srcStep, width, height, out, pixelStride);
}

void primResizeSuperColSum16uC3_Sse3(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* out, int32_t pixelStride) {
    colSumPixels<3>(src, srcStep, width, height, out, pixelStride);
}

void primResizeSuperColSum32fC3_Sse3(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* out, int32_t pixelStride) {
    colSumPixels<3>(src, srcStep, width, height, out, pixelStride);
}

void primResizeSuperColSum8uC4_Sse3(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* out) {
    colSumPixels<4>(src, srcStep, width, height, out, 4);
}

void primResizeSuperColSum16uC4_Sse3(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* out) {
    colSumPixels<4>(src, srcStep, width, height, out, 4);
}

void primResizeSuperColSum32f_Sse3(const float* src, int32_t srcStep, int32_t width, int32_t height,
                                   float* out) {
    colSumPixels<4>(src, srcStep, width, height, out, 4);
}

PRIM_SUPER_DEFINE_BUILD(Sse3Policy, _Sse3, spanOfWidth, primMalloc32_Sse3)
