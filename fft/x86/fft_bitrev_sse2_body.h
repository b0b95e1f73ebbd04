// Body of the SSE2-class in-place bit reversal, compiled once by each of the
// SSE2 and SSE3 files with their own flags (internal linkage in each).
//
// With 16-byte aligned 8-byte elements, one swap-list pair exchanges the
// element pairs at a, h + a, b and h + b as a 2x2 transpose of 16-byte
// vectors, and a self-reversed a exchanges a + 1 with h + a the same way.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "fft/fft_bitrev_walk.h"

namespace {

struct TransposeSwaps64 {
    __m128i* x; // one vector per element pair
    void quad(int32_t a, int32_t b, int32_t h) const {
        __m128i* pa = x + a / 2;
        __m128i* pha = x + (h + a) / 2;
        __m128i* pb = x + b / 2;
        __m128i* phb = x + (h + b) / 2;
        __m128i u0 = _mm_load_si128(pa), u1 = _mm_load_si128(pha);
        __m128i v0 = _mm_load_si128(pb), v1 = _mm_load_si128(phb);
        _mm_store_si128(pa, _mm_unpacklo_epi64(v0, v1));
        _mm_store_si128(pha, _mm_unpackhi_epi64(v0, v1));
        _mm_store_si128(pb, _mm_unpacklo_epi64(u0, u1));
        _mm_store_si128(phb, _mm_unpackhi_epi64(u0, u1));
    }
    void single(int32_t a, int32_t h) const {
        __m128i* pa = x + a / 2;
        __m128i* pha = x + (h + a) / 2;
        __m128i u0 = _mm_load_si128(pa), u1 = _mm_load_si128(pha);
        _mm_store_si128(pa, _mm_unpacklo_epi64(u0, u1));
        _mm_store_si128(pha, _mm_unpackhi_epi64(u0, u1));
    }
};

struct QwordMove {
    unsigned char* x;
    void swap(int32_t i, int32_t j) const {
        __m128i* pi = reinterpret_cast<__m128i*>(x + std::size_t(i) * 8);
        __m128i* pj = reinterpret_cast<__m128i*>(x + std::size_t(j) * 8);
        __m128i vi = _mm_loadl_epi64(pi), vj = _mm_loadl_epi64(pj);
        _mm_storel_epi64(pi, vj);
        _mm_storel_epi64(pj, vi);
    }
};

template <bool Aligned> struct OwordMove {
    __m128i* x;
    void swap(int32_t i, int32_t j) const {
        if constexpr (Aligned) {
            __m128i vi = _mm_load_si128(x + i), vj = _mm_load_si128(x + j);
            _mm_store_si128(x + i, vj);
            _mm_store_si128(x + j, vi);
        } else {
            __m128i vi = _mm_loadu_si128(x + i), vj = _mm_loadu_si128(x + j);
            _mm_storeu_si128(x + i, vj);
            _mm_storeu_si128(x + j, vi);
        }
    }
};

inline void bitRev64Sse2Body(void* data, int32_t n, const int32_t* swaps) {
    uintptr_t at = reinterpret_cast<uintptr_t>(data);
    if (at % 16 == 0) {
        bitRevWalk(n, swaps, TransposeSwaps64{static_cast<__m128i*>(data)});
    } else if (at % 8 == 0) {
        bitRevWalk(n, swaps, ElementSwaps<QwordMove>{{static_cast<unsigned char*>(data)}});
    } else {
        bitRevWalk(n, swaps, ElementSwaps<HalvesMove64>{{static_cast<unsigned char*>(data)}});
    }
}

inline void bitRev128Sse2Body(void* data, int32_t n, const int32_t* swaps) {
    if (reinterpret_cast<uintptr_t>(data) % 16 == 0) {
        bitRevWalk(n, swaps, ElementSwaps<OwordMove<true>>{{static_cast<__m128i*>(data)}});
    } else {
        bitRevWalk(n, swaps, ElementSwaps<OwordMove<false>>{{static_cast<__m128i*>(data)}});
    }
}

} // namespace
