// Column-sum row loops of the area-average downscale in packed SSE2 code, included by the SSE2
// and SSE3 builds' files so that each compiles its own copy with its own flags (everything here
// has internal linkage but what the build macro at the end defines). The one-channel loops sum
// whole blocks of columns in packed registers; the interleaved loops are plain code with the same
// results.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"

namespace {

// Rows a 32-bit lane can take before it could wrap: 255 x 16843009 and 65535 x 65537 are both
// 2^32 - 1. Longer columns are summed in runs of this many rows into 64-bit lanes.
constexpr int32_t kRun8u = 16843009;
constexpr int32_t kRun16u = 65537;

template <typename T> const T* nextRow(const T* row, int32_t srcStep) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(row) + srcStep);
}

// Eight columns widened to two vectors of four 32-bit lanes.
inline void widen8(const uint8_t* p, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    *lo = _mm_unpacklo_epi16(v, zero);
    *hi = _mm_unpackhi_epi16(v, zero);
}

inline void widen8(const uint16_t* p, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    *lo = _mm_unpacklo_epi16(v, zero);
    *hi = _mm_unpackhi_epi16(v, zero);
}

// One-channel integer column sums: blocks of 8 columns, then one column at a time.
template <typename T, int32_t kRun>
void colSumFlat(const T* src, int32_t srcStep, int32_t width, int32_t height, uint64_t* out) {
    const __m128i zero = _mm_setzero_si128();
    int32_t col = 0;
    for (; col + 8 <= width; col += 8) {
        __m128i wide[4] = {zero, zero, zero, zero};
        const T* row = src + col;
        for (int32_t done = 0; done < height;) {
            const int32_t run = std::min(kRun, height - done);
            __m128i lo = zero, hi = zero;
            for (int32_t r = 0; r < run; ++r, row = nextRow(row, srcStep)) {
                __m128i a, b;
                widen8(row, &a, &b);
                lo = _mm_add_epi32(lo, a);
                hi = _mm_add_epi32(hi, b);
            }
            wide[0] = _mm_add_epi64(wide[0], _mm_unpacklo_epi32(lo, zero));
            wide[1] = _mm_add_epi64(wide[1], _mm_unpackhi_epi32(lo, zero));
            wide[2] = _mm_add_epi64(wide[2], _mm_unpacklo_epi32(hi, zero));
            wide[3] = _mm_add_epi64(wide[3], _mm_unpackhi_epi32(hi, zero));
            done += run;
        }
        for (int i = 0; i < 4; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(out + col + 2 * i), wide[i]);
        }
    }
    for (; col < width; ++col) {
        uint64_t sum = 0;
        const T* row = src + col;
        for (int32_t r = 0; r < height; ++r, row = nextRow(row, srcStep)) {
            sum += *row;
        }
        out[col] = sum;
    }
}

// Channels 0..C-1 of pixels `stride` elements apart, summed over the rows and stored; float
// sums are added row by row in single precision.
template <int C, typename T, typename Cell>
void colSumPixels(const T* src, int32_t srcStep, int32_t width, int32_t height, Cell* out,
                  int32_t stride) {
    for (int32_t i = 0; i < width; ++i) {
        Cell sum[C] = {};
        const T* px = src + ptrdiff_t(i) * stride;
        for (int32_t r = 0; r < height; ++r, px = nextRow(px, srcStep)) {
            for (int c = 0; c < C; ++c) {
                sum[c] = Cell(sum[c] + px[c]);
            }
        }
        for (int c = 0; c < C; ++c) {
            out[ptrdiff_t(i) * stride + c] = sum[c];
        }
    }
}

// One-channel float column sums: blocks of 16 columns, then one column at a time.
inline void colSum32fC1(const float* src, int32_t srcStep, int32_t width, int32_t height,
                        float* out) {
    int32_t col = 0;
    for (; col + 16 <= width; col += 16) {
        __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const float* row = src + col;
        for (int32_t r = 0; r < height; ++r, row = nextRow(row, srcStep)) {
            for (int i = 0; i < 4; ++i) {
                acc[i] = _mm_add_ps(acc[i], _mm_loadu_ps(row + 4 * i));
            }
        }
        for (int i = 0; i < 4; ++i) {
            _mm_store_ps(out + col + 4 * i, acc[i]);
        }
    }
    // The columns after the last block: a double sum per column, rounded once.
    for (; col < width; ++col) {
        double sum = 0.0;
        const float* row = src + col;
        for (int32_t r = 0; r < height; ++r, row = nextRow(row, srcStep)) {
            sum += double(*row);
        }
        out[col] = float(sum);
    }
}

} // namespace

// Defines a column-sum build from its name suffix and its fractional-mode row allocator: the
// nine exported column-sum loops (the loops above under the build's names), a policy that sums
// rows through them, n from W + 1 rounded to single precision first, and the kernels, table and
// entry. The SSE2 and SSE3 files each expand it once, with their own flags.
#define PRIM_SUPER_DEFINE_COLSUM_BUILD(suffix, fractionalRow)                                      \
    namespace {                                                                                    \
                                                                                                   \
    struct ColSumPolicy {                                                                          \
        static constexpr bool kLibraryTrunc = false;                                               \
        static constexpr bool kSingleBoxSums = true;                                               \
                                                                                                   \
        template <typename T, int C, typename Cell>                                                \
        static void sumRows(const T* src, int32_t srcStep, int32_t width, int32_t rows,            \
                            Cell* cells, int32_t stride) {                                         \
            if constexpr (C == 1) {                                                                \
                if constexpr (std::is_same_v<T, uint8_t>) {                                        \
                    primResizeSuperColSum8uC1##suffix(src, srcStep, width, rows, cells);           \
                } else if constexpr (std::is_same_v<T, uint16_t>) {                                \
                    primResizeSuperColSum16uC1##suffix(src, srcStep, width, rows, cells);          \
                } else {                                                                           \
                    primResizeSuperColSum32fC1##suffix(src, srcStep, width, rows, cells);          \
                }                                                                                  \
            } else if constexpr (C == 3) {                                                         \
                if constexpr (std::is_same_v<T, uint8_t>) {                                        \
                    primResizeSuperColSum8uC3##suffix(src, srcStep, width, rows, cells, stride);   \
                } else if constexpr (std::is_same_v<T, uint16_t>) {                                \
                    primResizeSuperColSum16uC3##suffix(src, srcStep, width, rows, cells, stride);  \
                } else {                                                                           \
                    primResizeSuperColSum32fC3##suffix(src, srcStep, width, rows, cells, stride);  \
                }                                                                                  \
            } else {                                                                               \
                if constexpr (std::is_same_v<T, uint8_t>) {                                        \
                    primResizeSuperColSum8uC4##suffix(src, srcStep, width, rows, cells);           \
                } else if constexpr (std::is_same_v<T, uint16_t>) {                                \
                    primResizeSuperColSum16uC4##suffix(src, srcStep, width, rows, cells);          \
                } else {                                                                           \
                    primResizeSuperColSum32f##suffix(src, srcStep, width, rows, cells);            \
                }                                                                                  \
            }                                                                                      \
        }                                                                                          \
    };                                                                                             \
                                                                                                   \
    double spanOfWidth(int32_t dstWidth, double boxW) {                                            \
        return double(float(dstWidth + int64_t(1))) * boxW;                                        \
    }                                                                                              \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum8uC1##suffix(const uint8_t* src, int32_t srcStep, int32_t width,     \
                                           int32_t height, uint64_t* out) {                        \
        colSumFlat<uint8_t, kRun8u>(src, srcStep, width, height, out);                             \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum16uC1##suffix(const uint16_t* src, int32_t srcStep, int32_t width,   \
                                            int32_t height, uint64_t* out) {                       \
        colSumFlat<uint16_t, kRun16u>(src, srcStep, width, height, out);                           \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum32fC1##suffix(const float* src, int32_t srcStep, int32_t width,      \
                                            int32_t height, float* out) {                          \
        colSum32fC1(src, srcStep, width, height, out);                                             \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum8uC3##suffix(const uint8_t* src, int32_t srcStep, int32_t width,     \
                                           int32_t height, uint64_t* out, int32_t pixelStride) {   \
        colSumPixels<3>(src, srcStep, width, height, out, pixelStride);                            \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum16uC3##suffix(const uint16_t* src, int32_t srcStep, int32_t width,   \
                                            int32_t height, uint64_t* out, int32_t pixelStride) {  \
        colSumPixels<3>(src, srcStep, width, height, out, pixelStride);                            \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum32fC3##suffix(const float* src, int32_t srcStep, int32_t width,      \
                                            int32_t height, float* out, int32_t pixelStride) {     \
        colSumPixels<3>(src, srcStep, width, height, out, pixelStride);                            \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum8uC4##suffix(const uint8_t* src, int32_t srcStep, int32_t width,     \
                                           int32_t height, uint64_t* out) {                        \
        colSumPixels<4>(src, srcStep, width, height, out, 4);                                      \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum16uC4##suffix(const uint16_t* src, int32_t srcStep, int32_t width,   \
                                            int32_t height, uint64_t* out) {                       \
        colSumPixels<4>(src, srcStep, width, height, out, 4);                                      \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum32f##suffix(const float* src, int32_t srcStep, int32_t width,        \
                                          int32_t height, float* out) {                            \
        colSumPixels<4>(src, srcStep, width, height, out, 4);                                      \
    }                                                                                              \
                                                                                                   \
    PRIM_SUPER_DEFINE_BUILD(ColSumPolicy, suffix, spanOfWidth, fractionalRow)
