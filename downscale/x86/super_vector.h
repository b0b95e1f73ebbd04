// Vector steps of the area-average block kernels of the SSE2 and SSE3 builds (the driver is
// superboxes::block), included by their files (through super_colsum.h) so that each compiles its
// own copy with its own flags. Each step gives the bits of PlainOps' step:
// - the vertical pass takes each run of four cells through all the rows of its box in the plain
//   order: a weighted row as float(sample x w + cell) in double lanes (the plain double product
//   and sum, one rounding to single), a whole row in single precision, which rounds the exact
//   sum once, as the double sum rounded to float does (a double holds more than twice a float's
//   significand);
// - a three- or four-channel box sum keeps each channel in a lane of its own, so every lane adds
//   the same values in the same order as the plain single-precision sum; one-channel boxes of two
//   whole cells go four at a time as sums of neighbouring lanes (0 + a + b is a + b: no cell is
//   -0, as every cell starts at +0), other one-channel boxes one at a time;
// - integer box sums are exact, in 32-bit lanes below 2^31, else in 64-bit lanes, which become
//   doubles exactly below 2^52;
// - the stores scale in double lanes and truncate where the value lies in [0, 2^31), which is
//   the plain conversion there: always for box sums of 8-bit and 16-bit samples below 2^31 (the
//   scaled mean stays near the largest sample), after a test elsewhere, any other value taking
//   the plain store.
//
// Isa provides loadu(p) (16 unaligned bytes) and pairSums(a, b) = (a0 + a1, a2 + a3, b0 + b1,
// b2 + b3).
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"
#include "downscale/super_boxes.h"

namespace {
namespace supervec {

using superboxes::Box;
using superboxes::kBoxRun;
using superboxes::PlainOps;
using superboxes::RowsOfBox;

// ---- Lanes ----

// Four samples as 32-bit integer lanes (8-bit and 16-bit samples).
inline __m128i lanes4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}
inline __m128i lanes4(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128());
}

// Four samples as floats, exact for every sample type.
template <class Isa, typename T> inline __m128 floats4(const T* p) {
    if constexpr (std::is_same_v<T, float>) {
        return _mm_castsi128_ps(Isa::loadu(p));
    } else {
        return _mm_cvtepi32_ps(lanes4(p));
    }
}

inline __m128d lowDoubles(__m128 v) {
    return _mm_cvtps_pd(v);
}
inline __m128d highDoubles(__m128 v) {
    return _mm_cvtps_pd(_mm_movehl_ps(v, v));
}
inline __m128d lowDoubles(__m128i v) {
    return _mm_cvtepi32_pd(v);
}
inline __m128d highDoubles(__m128i v) {
    return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v));
}

// float(v x w) lane by lane, the product in double.
inline __m128 scaled(__m128 v, __m128d w) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lowDoubles(v), w)),
                         _mm_cvtpd_ps(_mm_mul_pd(highDoubles(v), w)));
}

// float(s x w + c) lane by lane, product and sum in double.
inline __m128 weighted(__m128 c, __m128 s, __m128d w) {
    const __m128d lo = _mm_add_pd(_mm_mul_pd(lowDoubles(s), w), lowDoubles(c));
    const __m128d hi = _mm_add_pd(_mm_mul_pd(highDoubles(s), w), highDoubles(c));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// ---- Vertical pass ----

// PlainOps::verticalPass, four cells at a time.
template <class Isa, typename T>
void verticalPass(const RowsOfBox<T>& r, int32_t srcStep, float* cells, size_t n) {
    const __m128d leadW = _mm_set1_pd(r.leadWeight), beyondW = _mm_set1_pd(r.beyond);
    const __m128d trailW = _mm_set1_pd(r.trailWeight);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 c = _mm_setzero_ps();
        if (r.lead != nullptr) {
            c = weighted(c, floats4<Isa>(r.lead + i), leadW);
        }
        for (int64_t k = 0; k < r.count; ++k) {
            c = _mm_add_ps(c, floats4<Isa>(r.wholeRow(k, srcStep) + i));
        }
        if (r.last != nullptr) {
            c = weighted(c, floats4<Isa>(r.last + i), beyondW);
        }
        if (r.trail != nullptr) {
            c = weighted(c, floats4<Isa>(r.trail + i), trailW);
        }
        _mm_storeu_ps(cells + i, c);
    }
    PlainOps::verticalPass(r.from(i), srcStep, cells + i, n - i);
}

// cell = float(sample x w + cell) for i < n.
template <class Isa, typename T> void addWeighted(const T* row, float* cells, size_t n, double w) {
    const __m128d wv = _mm_set1_pd(w);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(cells + i, weighted(_mm_loadu_ps(cells + i), floats4<Isa>(row + i), wv));
    }
    for (; i < n; ++i) {
        cells[i] = float(double(row[i]) * w + double(cells[i]));
    }
}

// ---- Stores ----

// The stores of `total` box sums (floats, or 32-bit integers below 2^31) into consecutive
// elements: 8U/16U the low bits of trunc(v x norm + 0.5), 32F float(v x norm). The box sums of
// 8-bit and 16-bit samples are never negative and their scaled values stay far below 2^31.
template <class Policy, typename T, typename Sum>
void storeRow(const Sum* sums, int32_t total, double norm, T* to) {
    const __m128d n = _mm_set1_pd(norm), half = _mm_set1_pd(0.5);
    auto load = [](const Sum* p) {
        if constexpr (std::is_same_v<Sum, float>) {
            return _mm_load_ps(p);
        } else {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
        }
    };
    int32_t e = 0;
    if constexpr (std::is_floating_point_v<T>) {
        for (; e + 4 <= total; e += 4) {
            const auto v = load(sums + e);
            _mm_storeu_ps(to + e, _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lowDoubles(v), n)),
                                                _mm_cvtpd_ps(_mm_mul_pd(highDoubles(v), n))));
        }
    } else {
        const __m128i mask = _mm_set1_epi32(std::is_same_v<T, uint8_t> ? 0xFF : 0xFFFF);
        // trunc(v x norm + 0.5) of four sums, their low 8 or 16 bits in 32-bit lanes.
        auto four = [&](const Sum* p) {
            const auto v = load(p);
            const __m128d a = _mm_add_pd(_mm_mul_pd(lowDoubles(v), n), half);
            const __m128d b = _mm_add_pd(_mm_mul_pd(highDoubles(v), n), half);
            return _mm_and_si128(_mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b)),
                                 mask);
        };
        if constexpr (std::is_same_v<T, uint8_t>) {
            for (; e + 16 <= total; e += 16) {
                const __m128i lo = _mm_packs_epi32(four(sums + e), four(sums + e + 4));
                const __m128i hi = _mm_packs_epi32(four(sums + e + 8), four(sums + e + 12));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + e), _mm_packus_epi16(lo, hi));
            }
        } else {
            // Low 16 bits, packed through the signed range and moved back.
            const __m128i bias32 = _mm_set1_epi32(32768);
            const __m128i bias16 = _mm_set1_epi16(int16_t(-32768));
            for (; e + 8 <= total; e += 8) {
                const __m128i lo = _mm_sub_epi32(four(sums + e), bias32);
                const __m128i hi = _mm_sub_epi32(four(sums + e + 4), bias32);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + e),
                                 _mm_xor_si128(_mm_packs_epi32(lo, hi), bias16));
            }
        }
    }
    for (; e < total; ++e) {
        to[e] = superblock::store<Policy, T>(double(sums[e]), norm);
    }
}

// The stores of `count` pixels of C box sums each (C apart in sums) into pixels `stride`
// elements apart; the elements of a pixel past its C channels keep their values.
template <class Policy, typename T, int C, typename Sum>
void storePixels(const Sum* sums, int32_t count, int32_t stride, double norm, T* to) {
    if (C != 3 || stride == 3) {
        storeRow<Policy, T>(sums, C * count, norm, to);
        return;
    }
    T row[3 * kBoxRun];
    storeRow<Policy, T>(sums, 3 * count, norm, row);
    for (int32_t k = 0; k < count; ++k) {
        std::memcpy(to + ptrdiff_t(k) * stride, row + 3 * k, 3 * sizeof(T));
    }
}

// ---- Horizontal pass, float cells ----

// The cells of pixel i: C4 four lanes, C3 three lanes and, in the fourth, a value nothing reads
// (the next cell, or 0 for the last pixel of a row).
template <int C>
inline __m128 pixelCells(const float* cells, int32_t i, int32_t stride, int32_t srcCols) {
    const float* p = cells + ptrdiff_t(i) * stride;
    if (C == 4 || i + 1 < srcCols) {
        return _mm_loadu_ps(p);
    }
    const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_movelh_ps(low, _mm_load_ss(p + 2));
}

// Box sums of `count` boxes, C channels each, at sums + C k (a fourth lane of C3 is overwritten
// by the next box, or lies past the row).
template <int C>
void boxSumsFloat(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                  int32_t stride, float* sums) {
    for (int32_t k = 0; k < count; ++k) {
        const Box& b = boxes[k];
        __m128 sum = _mm_setzero_ps();
        if (b.lead >= 0) {
            sum = _mm_add_ps(sum, scaled(pixelCells<C>(cells, b.lead, stride, srcCols),
                                         _mm_set1_pd(b.leadWeight)));
        }
        for (int32_t i = 0; i < b.count; ++i) {
            sum = _mm_add_ps(sum, pixelCells<C>(cells, b.first + i, stride, srcCols));
        }
        if (b.beyond > 0) {
            sum = _mm_add_ps(sum, scaled(pixelCells<C>(cells, srcCols - 1, stride, srcCols),
                                         _mm_set1_pd(b.beyond)));
        }
        if (b.trail >= 0) {
            sum = _mm_add_ps(sum, scaled(pixelCells<C>(cells, b.trail, stride, srcCols),
                                         _mm_set1_pd(b.trailWeight)));
        }
        _mm_storeu_ps(sums + C * k, sum);
    }
}

// One channel: box by box in single precision; boxes of two whole cells four at a time.
template <class Isa>
void boxSumsFloatC1(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                    bool pairs, float* sums) {
    int32_t k = 0;
    if (pairs) {
        for (; k + 4 <= count && boxes[k + 3].count == 2 && boxes[k + 3].beyond == 0; k += 4) {
            const float* c = cells + boxes[k].first;
            _mm_storeu_ps(sums + k, Isa::pairSums(_mm_loadu_ps(c), _mm_loadu_ps(c + 4)));
        }
    }
    for (; k < count; ++k) {
        const Box& b = boxes[k];
        float sum = 0.0f;
        if (b.lead >= 0) {
            sum = sum + float(double(cells[b.lead]) * b.leadWeight);
        }
        for (int32_t i = 0; i < b.count; ++i) {
            sum = sum + cells[b.first + i];
        }
        if (b.beyond > 0) {
            sum = sum + float(double(cells[srcCols - 1]) * b.beyond);
        }
        if (b.trail >= 0) {
            sum = sum + float(double(cells[b.trail]) * b.trailWeight);
        }
        sums[k] = sum;
    }
}

// ---- Horizontal pass, integer cells ----

// Column sums below 2^31 of n consecutive elements over `rows` rows, into 32-bit cells. 8-bit
// samples add in 16-bit lanes over runs of up to 257 rows (255 x 257 = 65535).
template <class Isa, typename T>
void colSumsSmall(const T* src, int32_t srcStep, size_t n, int32_t rows, uint32_t* cells) {
    const __m128i zero = _mm_setzero_si128();
    auto rowOf = [&](int32_t r) {
        return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) +
                                          ptrdiff_t(r) * srcStep);
    };
    size_t i = 0;
    if constexpr (std::is_same_v<T, uint8_t>) {
        constexpr int32_t kRun16 = 257;
        for (; i + 16 <= n; i += 16) {
            __m128i sum[4] = {zero, zero, zero, zero};
            for (int32_t r0 = 0; r0 < rows; r0 += kRun16) {
                __m128i lo = zero, hi = zero;
                for (int32_t r = r0; r < std::min(rows, r0 + kRun16); ++r) {
                    const __m128i v = Isa::loadu(rowOf(r) + i);
                    lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
                    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
                }
                sum[0] = _mm_add_epi32(sum[0], _mm_unpacklo_epi16(lo, zero));
                sum[1] = _mm_add_epi32(sum[1], _mm_unpackhi_epi16(lo, zero));
                sum[2] = _mm_add_epi32(sum[2], _mm_unpacklo_epi16(hi, zero));
                sum[3] = _mm_add_epi32(sum[3], _mm_unpackhi_epi16(hi, zero));
            }
            for (int k = 0; k < 4; ++k) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i + 4 * k), sum[k]);
            }
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            __m128i lo = zero, hi = zero;
            for (int32_t r = 0; r < rows; ++r) {
                const __m128i v = Isa::loadu(rowOf(r) + i);
                lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(v, zero));
                hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(v, zero));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i + 4), hi);
        }
    }
    for (; i < n; ++i) {
        uint32_t sum = 0;
        for (int32_t r = 0; r < rows; ++r) {
            sum += rowOf(r)[i];
        }
        cells[i] = sum;
    }
}

// Box sums of whole boxes below 2^31 from 32-bit cells, C per box at sums + C k (a fourth lane
// of C3 is overwritten by the next box, or lies past the row).
template <class Isa, int C>
void boxSumsSmall(const uint32_t* cells, const Box* boxes, int32_t count, int32_t stride,
                  int32_t* sums) {
    for (int32_t k = 0; k < count; ++k) {
        const Box& b = boxes[k];
        const uint32_t* px = cells + ptrdiff_t(b.first) * stride;
        if constexpr (C == 1) {
            uint32_t sum = 0;
            for (int32_t i = 0; i < b.count; ++i) {
                sum += px[i];
            }
            sums[k] = int32_t(sum);
        } else {
            __m128i sum = _mm_setzero_si128();
            for (int32_t i = 0; i < b.count; ++i, px += stride) {
                sum = _mm_add_epi32(sum, Isa::loadu(px));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + C * k), sum);
        }
    }
}

// Two 64-bit lanes below 2^52 as doubles, exactly: the lanes become the significands of 2^52 +
// lane, from which 2^52 is taken.
inline __m128d exactDoubles(__m128i v) {
    const __m128d two52 = _mm_set1_pd(4503599627370496.0);
    return _mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(v), two52), two52);
}

// The integer store of channel values v01 (0, 1) and v23 (2, 3) of one pixel, where every
// scaled value lies in [0, 2^31); false, with nothing written, otherwise.
template <typename T, int C>
inline bool storeChecked(__m128d v01, __m128d v23, double norm, T* to) {
    const __m128d n = _mm_set1_pd(norm), half = _mm_set1_pd(0.5);
    const __m128d a = _mm_add_pd(_mm_mul_pd(v01, n), half);
    const __m128d b = _mm_add_pd(_mm_mul_pd(v23, n), half);
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(2147483648.0);
    const __m128d inRange = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(a, zero), _mm_cmplt_pd(a, top)),
                                       _mm_and_pd(_mm_cmpge_pd(b, zero), _mm_cmplt_pd(b, top)));
    if (_mm_movemask_pd(inRange) != 3) {
        return false;
    }
    alignas(16) int32_t ints[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ints),
                    _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b)));
    for (int c = 0; c < C; ++c) {
        to[c] = T(ints[c]);
    }
    return true;
}

// Any box: 64-bit sums per pixel, the whole columns past the cells in double, the store checked
// or plain.
template <class Policy, class Isa, typename T, int C>
void boxesLarge(const uint64_t* cells, const Box* boxes, int32_t count, int32_t srcCols,
                int32_t stride, double norm, T* to) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t k = 0; k < count; ++k) {
        const Box& b = boxes[k];
        T* out = to + ptrdiff_t(k) * stride;
        __m128i s01 = zero, s23 = zero;
        const uint64_t* px = cells + ptrdiff_t(b.first) * stride;
        for (int32_t i = 0; i < b.count; ++i, px += stride) {
            if constexpr (C == 1) {
                s01 = _mm_add_epi64(s01, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px)));
            } else {
                s01 = _mm_add_epi64(s01, Isa::loadu(px));
                s23 = _mm_add_epi64(
                    s23, C == 4 ? Isa::loadu(px + 2)
                                : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + 2)));
            }
        }
        const __m128i tooLarge = _mm_srli_epi64(_mm_or_si128(s01, s23), 52);
        if (b.beyond == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(tooLarge, zero)) == 0xFFFF &&
            storeChecked<T, C>(exactDoubles(s01), exactDoubles(s23), norm, out)) {
            continue;
        }
        uint64_t sums[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), s01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 2), s23);
        for (int c = 0; c < C; ++c) {
            double v = double(sums[c]);
            if (b.beyond > 0) {
                v += double(cells[ptrdiff_t(srcCols - 1) * stride + c]) * b.beyond;
            }
            out[c] = superblock::store<Policy, T>(v, norm);
        }
    }
}

// ---- The steps ----

template <class Isa> struct VectorOps : PlainOps {
    template <typename T>
    static void verticalPass(const RowsOfBox<T>& r, int32_t srcStep, float* cells, size_t n) {
        supervec::verticalPass<Isa>(r, srcStep, cells, n);
    }
    template <typename T> static void addWeighted(const T* row, float* cells, size_t n, double w) {
        supervec::addWeighted<Isa>(row, cells, n, w);
    }
    template <int C>
    static void boxSumsFloat(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                             int32_t stride, float* sums) {
        supervec::boxSumsFloat<C>(cells, boxes, count, srcCols, stride, sums);
    }
    static void boxSumsFloatC1(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                               bool pairs, float* sums) {
        supervec::boxSumsFloatC1<Isa>(cells, boxes, count, srcCols, pairs, sums);
    }
    template <typename T>
    static void colSumsSmall(const T* src, int32_t srcStep, size_t n, int32_t rows,
                             uint32_t* cells) {
        supervec::colSumsSmall<Isa>(src, srcStep, n, rows, cells);
    }
    template <int C>
    static void boxSumsSmall(const uint32_t* cells, const Box* boxes, int32_t count, int32_t stride,
                             int32_t* sums) {
        supervec::boxSumsSmall<Isa, C>(cells, boxes, count, stride, sums);
    }
    template <class Policy, typename T, int C, typename Sum>
    static void storePixels(const Sum* sums, int32_t count, int32_t stride, double norm, T* to) {
        supervec::storePixels<Policy, T, C>(sums, count, stride, norm, to);
    }
    template <class Policy, typename T, int C, typename Cell>
    static void boxesLarge(const Cell* cells, const Box* boxes, int32_t count, int32_t srcCols,
                           int32_t stride, double norm, T* to) {
        if constexpr (std::is_same_v<Cell, uint64_t>) {
            supervec::boxesLarge<Policy, Isa, T, C>(cells, boxes, count, srcCols, stride, norm, to);
        } else {
            PlainOps::boxesLarge<Policy, T, C>(cells, boxes, count, srcCols, stride, norm, to);
        }
    }
};

} // namespace supervec
} // namespace
