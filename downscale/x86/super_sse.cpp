// SSE build of the area-average downscale: the three- and four-channel accumulate row loops, the
// kernels and the entry. The one-channel kernels share the generic accumulate loops. The kernels
// keep the SSE2 build's arithmetic (single-precision horizontal sums, the double vertical pass),
// so the results are the SSE2 build's bit for bit; the integer store truncates through the
// run-time library. No SSE2 instruction is used here.
#include <xmmintrin.h>

#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"
#include "kernels/prim_alloc.h"

namespace {

template <typename T> const T* nextRow(const T* row, int32_t srcStep) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(row) + srcStep);
}

// Adds channels 0..C-1 of pixels `stride` elements apart to 64-bit cells, pixel by pixel. The
// integer cells are 64 bits wide, which neither MMX nor SSE can add in packed form, so this is
// plain code.
template <int C, typename T>
void addRowsInteger(const T* src, int32_t srcStep, int32_t width, int32_t height, uint64_t* sums,
                    int32_t stride) {
    for (int32_t r = 0; r < height; ++r, src = nextRow(src, srcStep)) {
        for (int32_t i = 0; i < width; ++i) {
            const T* px = src + ptrdiff_t(i) * stride;
            uint64_t* cell = sums + ptrdiff_t(i) * stride;
            for (int c = 0; c < C; ++c) {
                cell[c] += px[c];
            }
        }
    }
}

// Three float channels of pixels `stride` elements apart: cell = float(cell + sample). A single-
// precision add rounds the exact sum once, as the double sum rounded to float does, so one scalar
// SSE add per channel gives the same bits while cells 3..p-1 stay untouched.
void addRows32fC3(const float* src, int32_t srcStep, int32_t width, int32_t height, float* sums,
                  int32_t stride) {
    for (int32_t r = 0; r < height; ++r, src = nextRow(src, srcStep)) {
        for (int32_t i = 0; i < width; ++i) {
            const float* px = src + ptrdiff_t(i) * stride;
            float* cell = sums + ptrdiff_t(i) * stride;
            for (int c = 0; c < 3; ++c) {
                _mm_store_ss(cell + c, _mm_add_ss(_mm_load_ss(cell + c), _mm_load_ss(px + c)));
            }
        }
    }
}

// Four float channels: one packed single-precision add per pixel, the same bits as the double sum
// rounded once. Neither the source nor the cells need alignment.
void addRows32fC4(const float* src, int32_t srcStep, int32_t width, int32_t height, float* sums) {
    for (int32_t r = 0; r < height; ++r, src = nextRow(src, srcStep)) {
        for (int32_t i = 0; i < width; ++i) {
            float* cell = sums + ptrdiff_t(i) * 4;
            _mm_storeu_ps(cell,
                          _mm_add_ps(_mm_loadu_ps(cell), _mm_loadu_ps(src + ptrdiff_t(i) * 4)));
        }
    }
}

struct SsePolicy {
    static constexpr bool kLibraryTrunc = true;
    static constexpr bool kSingleBoxSums = true;

    template <typename T, int C, typename Cell>
    static void sumRows(const T* src, int32_t srcStep, int32_t width, int32_t rows, Cell* cells,
                        int32_t stride) {
        if constexpr (C == 1) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperAddRows8uC1(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC1(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperAddRows32fC1(src, srcStep, width, rows, cells);
            }
        } else if constexpr (C == 3) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperAddRows8uC3_Sse(src, srcStep, width, rows, cells, stride);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC3_Sse(src, srcStep, width, rows, cells, stride);
            } else {
                primResizeSuperAddRows32fC3_Sse(src, srcStep, width, rows, cells, stride);
            }
        } else {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperAddRows8uC4_Sse(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC4_Sse(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperAddRows32fC4_Sse(src, srcStep, width, rows, cells);
            }
        }
    }
};

// W + 1 goes through single precision first, as in the SSE2 build.
double spanOfWidth(int32_t dstWidth, double boxW) {
    return double(float(dstWidth + int64_t(1))) * boxW;
}

} // namespace

// A width or height below 1 leaves the loops below without a turn, so the cells stay as they
// were.
void primResizeSuperAddRows8uC3_Sse(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* sums, int32_t pixelStride) {
    addRowsInteger<3>(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows16uC3_Sse(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* sums, int32_t pixelStride) {
    addRowsInteger<3>(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows32fC3_Sse(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* sums, int32_t pixelStride) {
    addRows32fC3(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows8uC4_Sse(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* sums) {
    addRowsInteger<4>(src, srcStep, width, height, sums, 4);
}

void primResizeSuperAddRows16uC4_Sse(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* sums) {
    addRowsInteger<4>(src, srcStep, width, height, sums, 4);
}

void primResizeSuperAddRows32fC4_Sse(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* sums) {
    addRows32fC4(src, srcStep, width, height, sums);
}

PRIM_SUPER_DEFINE_BUILD(SsePolicy, _Sse, spanOfWidth, primMalloc32)
