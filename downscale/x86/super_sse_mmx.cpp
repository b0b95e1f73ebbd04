// MMX steps of the SSE build of the area-average downscale: 32-bit column sums (8-bit samples
// through 16-bit lanes over runs of up to 257 rows, as 255 x 257 = 65535) and whole-box sums.
#include "downscale/x86/super_sse_mmx.h"

#include <mmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

// Copying through memcpy lets p have any alignment and element type, so callers can pass sample
// rows, 32-bit cells or sums alike.
inline __m64 load8(const void* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store8(void* p, __m64 v) {
    std::memcpy(p, &v, sizeof v);
}

// srcStep counts bytes, so the offset is applied to a byte pointer. Widening r first keeps the
// product from overflowing 32 bits on tall or wide sources.
template <typename T> const T* rowOf(const T* src, int32_t srcStep, int32_t r) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) +
                                      ptrdiff_t(r) * srcStep);
}

// Finishes the elements from `from` to n - 1 that do not fill a vector, one column at a time. It
// overwrites the cells as the vector loops do, so zero rows give zeros.
template <typename T>
void columnTail(const T* src, int32_t srcStep, size_t from, size_t n, int32_t rows,
                uint32_t* cells) {
    for (size_t i = from; i < n; ++i) {
        uint32_t sum = 0;
        for (int32_t r = 0; r < rows; ++r) {
            sum += rowOf(src, srcStep, r)[i];
        }
        cells[i] = sum;
    }
}

// Two channels' sums of one pixel's lanes (a box's pixels `stride` cells apart).
inline void addPixel(const uint32_t* px, __m64* s01, __m64* s23) {
    *s01 = _mm_add_pi32(*s01, load8(px));
    *s23 = _mm_add_pi32(*s23, load8(px + 2));
}

// Adds two lanes in s01 and two in s23 for each pixel. It leaves the MMX state in use, so each
// caller has to clear it.
void boxSums4(const uint32_t* cells, int32_t first, int32_t boxes, int32_t kx, int32_t stride,
              int32_t channels, int32_t* sums) {
    const __m64 zero = _mm_setzero_si64();
    for (int32_t k = 0; k < boxes; ++k) {
        const uint32_t* px = cells + (ptrdiff_t(first) + ptrdiff_t(k) * kx) * stride;
        __m64 s01 = zero, s23 = zero;
        for (int32_t i = 0; i < kx; ++i, px += stride) {
            addPixel(px, &s01, &s23);
        }
        // Boxes must go in ascending order when channels is 3: box 0 writes sums 0 to 3, then box
        // 1 writes 3 to 6 and replaces the stray value at 3. Two boxes thus need room for seven
        // values.
        store8(sums + channels * k, s01);
        store8(sums + channels * k + 2, s23);
    }
}

} // namespace

void primSuperColSumsSmall8u_Mmx(const uint8_t* src, int32_t srcStep, size_t n, int32_t rows,
                                 uint32_t* cells) {
    constexpr int32_t kRun16 = 257;
    const __m64 zero = _mm_setzero_si64();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m64 sum[4] = {zero, zero, zero, zero};
        // The 16-bit lanes are emptied into 32-bit sums after each run, before another row could
        // wrap them. With 600 rows the runs are 257, 257 and 86 rows.
        for (int32_t r0 = 0; r0 < rows; r0 += kRun16) {
            __m64 lo = zero, hi = zero;
            for (int32_t r = r0; r < std::min(rows, r0 + kRun16); ++r) {
                const __m64 v = load8(rowOf(src, srcStep, r) + i);
                lo = _mm_add_pi16(lo, _mm_unpacklo_pi8(v, zero));
                hi = _mm_add_pi16(hi, _mm_unpackhi_pi8(v, zero));
            }
            sum[0] = _mm_add_pi32(sum[0], _mm_unpacklo_pi16(lo, zero));
            sum[1] = _mm_add_pi32(sum[1], _mm_unpackhi_pi16(lo, zero));
            sum[2] = _mm_add_pi32(sum[2], _mm_unpacklo_pi16(hi, zero));
            sum[3] = _mm_add_pi32(sum[3], _mm_unpackhi_pi16(hi, zero));
        }
        for (int k = 0; k < 4; ++k) {
            // sum[k] holds elements 2k and 2k + 1 of the group, as both unpack steps keep element
            // order.
            store8(cells + i + 2 * k, sum[k]);
        }
    }
    // MMX registers share the x87 register file, so the state is cleared before any later x87
    // arithmetic.
    _mm_empty();
    columnTail(src, srcStep, i, n, rows, cells);
}

void primSuperColSumsSmall16u_Mmx(const uint16_t* src, int32_t srcStep, size_t n, int32_t rows,
                                  uint32_t* cells) {
    const __m64 zero = _mm_setzero_si64();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // 16-bit samples widen to 32 bits at every row, since two samples of 65535 would already
        // overflow a 16-bit lane.
        __m64 lo = zero, hi = zero;
        for (int32_t r = 0; r < rows; ++r) {
            const __m64 v = load8(rowOf(src, srcStep, r) + i);
            lo = _mm_add_pi32(lo, _mm_unpacklo_pi16(v, zero));
            hi = _mm_add_pi32(hi, _mm_unpackhi_pi16(v, zero));
        }
        store8(cells + i, lo);
        store8(cells + i + 2, hi);
    }
    _mm_empty();
    columnTail(src, srcStep, i, n, rows, cells);
}

void primSuperBoxSumsC1_Mmx(const uint32_t* cells, int32_t first, int32_t boxes, int32_t kx,
                            int32_t* sums) {
    const __m64 zero = _mm_setzero_si64();
    for (int32_t k = 0; k < boxes; ++k) {
        const uint32_t* px = cells + ptrdiff_t(first) + ptrdiff_t(k) * kx;
        __m64 pair = zero;
        int32_t i = 0;
        for (; i + 2 <= kx; i += 2) {
            pair = _mm_add_pi32(pair, load8(px + i));
        }
        // Folds the two partial sums, of even and odd offsets, into one.
        uint32_t sum =
            uint32_t(_mm_cvtsi64_si32(pair)) + uint32_t(_mm_cvtsi64_si32(_mm_srli_si64(pair, 32)));
        // An odd kx leaves one cell: for kx = 5 the pairs cover offsets 0 to 3 and this adds
        // px[4].
        if (i < kx) {
            sum += px[i];
        }
        sums[k] = int32_t(sum);
    }
    _mm_empty();
}

void primSuperBoxSumsC3_Mmx(const uint32_t* cells, int32_t first, int32_t boxes, int32_t kx,
                            int32_t stride, int32_t* sums) {
    boxSums4(cells, first, boxes, kx, stride, 3, sums);
    _mm_empty();
}

void primSuperBoxSumsC4_Mmx(const uint32_t* cells, int32_t first, int32_t boxes, int32_t kx,
                            int32_t* sums) {
    boxSums4(cells, first, boxes, kx, 4, 4, sums);
    _mm_empty();
}
