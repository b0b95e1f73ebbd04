// Column-sum row loops of the area-average downscale in packed SSE2 code, and the build macro of
// the SSE2 and SSE3 builds, included by their files so that each compiles its own copy with its
// own flags (everything here has internal linkage but what the build macro defines). The loops sum
// blocks of columns in packed registers over all rows and store each block once; interleaved rows
// of pixel stride 3 and of four channels are summed as flat rows of elements.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"
#include "downscale/x86/super_vector.h"

namespace {

// Rows a 32-bit lane can take before it could wrap: 255 x 16843009 and 65535 x 65537 are both
// 2^32 - 1. Longer columns are summed in runs of this many rows into 64-bit lanes.
template <typename T> constexpr int32_t kRun = std::is_same_v<T, uint8_t> ? 16843009 : 65537;

template <typename T> const T* nextRow(const T* row, int32_t srcStep) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(row) + srcStep);
}

// Eight elements widened to two vectors of four 32-bit lanes.
template <class Isa> inline void widen8(const uint8_t* p, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    *lo = _mm_unpacklo_epi16(v, zero);
    *hi = _mm_unpackhi_epi16(v, zero);
}

template <class Isa> inline void widen8(const uint16_t* p, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = Isa::loadu(p);
    *lo = _mm_unpacklo_epi16(v, zero);
    *hi = _mm_unpackhi_epi16(v, zero);
}

// The sums of eight consecutive elements over the rows, as four vectors of two 64-bit lanes
// (elements 0-1, 2-3, 4-5, 6-7).
template <class Isa, typename T>
inline void sumEight(const T* row, int32_t srcStep, int32_t height, __m128i wide[4]) {
    const __m128i zero = _mm_setzero_si128();
    wide[0] = wide[1] = wide[2] = wide[3] = zero;
    for (int32_t done = 0; done < height;) {
        const int32_t run = std::min(kRun<T>, height - done);
        __m128i lo = zero, hi = zero;
        for (int32_t r = 0; r < run; ++r, row = nextRow(row, srcStep)) {
            __m128i a, b;
            widen8<Isa>(row, &a, &b);
            lo = _mm_add_epi32(lo, a);
            hi = _mm_add_epi32(hi, b);
        }
        wide[0] = _mm_add_epi64(wide[0], _mm_unpacklo_epi32(lo, zero));
        wide[1] = _mm_add_epi64(wide[1], _mm_unpackhi_epi32(lo, zero));
        wide[2] = _mm_add_epi64(wide[2], _mm_unpacklo_epi32(hi, zero));
        wide[3] = _mm_add_epi64(wide[3], _mm_unpackhi_epi32(hi, zero));
        done += run;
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

// Integer column sums of consecutive elements: blocks of 8, then one element at a time. Serves
// one channel, four channels and three channels of pixel stride 3 alike.
template <class Isa, typename T>
void colSumFlat(const T* src, int32_t srcStep, int32_t width, int32_t height, uint64_t* out) {
    int32_t col = 0;
    for (; col + 8 <= width; col += 8) {
        __m128i wide[4];
        sumEight<Isa>(src + col, srcStep, height, wide);
        for (int i = 0; i < 4; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(out + col + 2 * i), wide[i]);
        }
    }
    colSumPixels<1>(src + col, srcStep, width - col, height, out + col, 1);
}

// Integer column sums of three channels in four-element pixels: two pixels per block, each
// storing its first three cells. The block reads the fourth element of its pixels, which the
// sums leave out; the last pixel, whose fourth element may lie past the row, goes on its own.
template <class Isa, typename T>
void colSumQuads(const T* src, int32_t srcStep, int32_t width, int32_t height, uint64_t* out) {
    int32_t i = 0;
    for (; i + 2 < width; i += 2) {
        __m128i wide[4];
        sumEight<Isa>(src + 4 * ptrdiff_t(i), srcStep, height, wide);
        uint64_t* cell = out + 4 * ptrdiff_t(i);
        _mm_store_si128(reinterpret_cast<__m128i*>(cell), wide[0]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + 2), wide[1]);
        _mm_store_si128(reinterpret_cast<__m128i*>(cell + 4), wide[2]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + 6), wide[3]);
    }
    colSumPixels<3>(src + 4 * ptrdiff_t(i), srcStep, width - i, height, out + 4 * ptrdiff_t(i), 4);
}

// Float column sums of consecutive elements, row by row in single precision: blocks of 16 and
// of 4, then one element at a time.
template <class Isa>
void colSumFlat32f(const float* src, int32_t srcStep, int32_t width, int32_t height, float* out) {
    int32_t col = 0;
    for (; col + 16 <= width; col += 16) {
        __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const float* row = src + col;
        for (int32_t r = 0; r < height; ++r, row = nextRow(row, srcStep)) {
            for (int i = 0; i < 4; ++i) {
                acc[i] = _mm_add_ps(acc[i], _mm_castsi128_ps(Isa::loadu(row + 4 * i)));
            }
        }
        for (int i = 0; i < 4; ++i) {
            _mm_store_ps(out + col + 4 * i, acc[i]);
        }
    }
    for (; col + 4 <= width; col += 4) {
        __m128 acc = _mm_setzero_ps();
        const float* row = src + col;
        for (int32_t r = 0; r < height; ++r, row = nextRow(row, srcStep)) {
            acc = _mm_add_ps(acc, _mm_castsi128_ps(Isa::loadu(row)));
        }
        _mm_storeu_ps(out + col, acc);
    }
    colSumPixels<1>(src + col, srcStep, width - col, height, out + col, 1);
}

// Float column sums of three channels in four-element pixels, one pixel a lane group; the
// first three cells of each pixel are stored, the last pixel goes on its own.
template <class Isa>
void colSumQuads32f(const float* src, int32_t srcStep, int32_t width, int32_t height, float* out) {
    int32_t i = 0;
    for (; i + 1 < width; ++i) {
        __m128 acc = _mm_setzero_ps();
        const float* px = src + 4 * ptrdiff_t(i);
        for (int32_t r = 0; r < height; ++r, px = nextRow(px, srcStep)) {
            acc = _mm_add_ps(acc, _mm_castsi128_ps(Isa::loadu(px)));
        }
        float* cell = out + 4 * ptrdiff_t(i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cell), _mm_castps_si128(acc));
        _mm_store_ss(cell + 2, _mm_movehl_ps(acc, acc));
    }
    colSumPixels<3>(src + 4 * ptrdiff_t(i), srcStep, width - i, height, out + 4 * ptrdiff_t(i), 4);
}

// One-channel float column sums: blocks of 16 columns in single precision, then a double sum
// per column, rounded once.
template <class Isa>
void colSum32fC1(const float* src, int32_t srcStep, int32_t width, int32_t height, float* out) {
    const int32_t blocked = width / 16 * 16;
    colSumFlat32f<Isa>(src, srcStep, blocked, height, out);
    for (int32_t col = blocked; col < width; ++col) {
        double sum = 0.0;
        const float* row = src + col;
        for (int32_t r = 0; r < height; ++r, row = nextRow(row, srcStep)) {
            sum += double(*row);
        }
        out[col] = float(sum);
    }
}

// Three channels: flat for pixel stride 3, in pairs of pixels for 4, pixel by pixel otherwise.
template <class Isa, typename T>
void colSumC3(const T* src, int32_t srcStep, int32_t width, int32_t height, uint64_t* out,
              int32_t stride) {
    if (stride == 3) {
        colSumFlat<Isa>(src, srcStep, 3 * width, height, out);
    } else if (stride == 4) {
        colSumQuads<Isa>(src, srcStep, width, height, out);
    } else {
        colSumPixels<3>(src, srcStep, width, height, out, stride);
    }
}

template <class Isa>
void colSumC3(const float* src, int32_t srcStep, int32_t width, int32_t height, float* out,
              int32_t stride) {
    if (stride == 3) {
        colSumFlat32f<Isa>(src, srcStep, 3 * width, height, out);
    } else if (stride == 4) {
        colSumQuads32f<Isa>(src, srcStep, width, height, out);
    } else {
        colSumPixels<3>(src, srcStep, width, height, out, stride);
    }
}

} // namespace

// Defines a column-sum build from its name suffix, its fractional-mode row allocator and its
// Isa (loadu and pairSums, super_vector.h): the nine exported column-sum loops (the loops above
// under the build's names), a policy that sums rows through them, n from W + 1 rounded to single
// precision first, and the vector kernels, table and entry. ColSumPolicy alone is the plain
// kernel's policy, which the vector kernels match bit for bit.
#define PRIM_SUPER_DEFINE_COLSUM_BUILD(suffix, fractionalRow, Isa)                                 \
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
    struct ColSumVectorPolicy : ColSumPolicy {                                                     \
        template <typename T, int C>                                                               \
        static void vectorBlock(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                                int32_t srcCols, int32_t dstWidth, int32_t dstHeight, double boxW, \
                                double boxH, double norm, int32_t pixelStride, PrimSuperMode mode, \
                                int32_t srcRows, void* work) {                                     \
            superboxes::block<ColSumPolicy, supervec::VectorOps<Isa>, T, C>(                       \
                src, dst, srcStep, dstStep, srcCols, dstWidth, dstHeight, boxW, boxH, norm,        \
                pixelStride, mode, srcRows, work);                                                 \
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
        colSumFlat<Isa>(src, srcStep, width, height, out);                                         \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum16uC1##suffix(const uint16_t* src, int32_t srcStep, int32_t width,   \
                                            int32_t height, uint64_t* out) {                       \
        colSumFlat<Isa>(src, srcStep, width, height, out);                                         \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum32fC1##suffix(const float* src, int32_t srcStep, int32_t width,      \
                                            int32_t height, float* out) {                          \
        colSum32fC1<Isa>(src, srcStep, width, height, out);                                        \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum8uC3##suffix(const uint8_t* src, int32_t srcStep, int32_t width,     \
                                           int32_t height, uint64_t* out, int32_t pixelStride) {   \
        colSumC3<Isa>(src, srcStep, width, height, out, pixelStride);                              \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum16uC3##suffix(const uint16_t* src, int32_t srcStep, int32_t width,   \
                                            int32_t height, uint64_t* out, int32_t pixelStride) {  \
        colSumC3<Isa>(src, srcStep, width, height, out, pixelStride);                              \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum32fC3##suffix(const float* src, int32_t srcStep, int32_t width,      \
                                            int32_t height, float* out, int32_t pixelStride) {     \
        colSumC3<Isa>(src, srcStep, width, height, out, pixelStride);                              \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum8uC4##suffix(const uint8_t* src, int32_t srcStep, int32_t width,     \
                                           int32_t height, uint64_t* out) {                        \
        colSumFlat<Isa>(src, srcStep, 4 * width, height, out);                                     \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum16uC4##suffix(const uint16_t* src, int32_t srcStep, int32_t width,   \
                                            int32_t height, uint64_t* out) {                       \
        colSumFlat<Isa>(src, srcStep, 4 * width, height, out);                                     \
    }                                                                                              \
                                                                                                   \
    void primResizeSuperColSum32f##suffix(const float* src, int32_t srcStep, int32_t width,        \
                                          int32_t height, float* out) {                            \
        colSumFlat32f<Isa>(src, srcStep, 4 * width, height, out);                                  \
    }                                                                                              \
                                                                                                   \
    PRIM_SUPER_DEFINE_BUILD(ColSumVectorPolicy, suffix, spanOfWidth, fractionalRow)
