// SSE in-place bit reversal: 8-byte elements move as one 64-bit SSE load and
// store when the data allows it, else as two floats; 16-byte elements as in
// the generic build.
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "fft/fft_bitrev_walk.h"
#include "fft/fft_tables.h"

namespace {

template <typename Move> struct PairSwaps {
    Move move;
    void quad(int32_t a, int32_t b, int32_t h) const {
        move.swap(a, b);
        move.swap(a + 1, h + b);
        move.swap(h + a, b + 1);
        move.swap(h + a + 1, h + b + 1);
    }
    void single(int32_t a, int32_t h) const { move.swap(a + 1, h + a); }
};

struct VectorMove64 {
    float* x; // two floats per element
    void swap(int32_t i, int32_t j) const {
        __m64* pi = reinterpret_cast<__m64*>(x + 2 * std::size_t(i));
        __m64* pj = reinterpret_cast<__m64*>(x + 2 * std::size_t(j));
        __m128 vi = _mm_loadl_pi(_mm_setzero_ps(), pi);
        __m128 vj = _mm_loadl_pi(_mm_setzero_ps(), pj);
        _mm_storel_pi(pi, vj);
        _mm_storel_pi(pj, vi);
    }
};

struct FloatMove64 {
    unsigned char* x;
    void swap(int32_t i, int32_t j) const {
        for (std::size_t f = 0; f < 8; f += 4) {
            float a, b;
            std::memcpy(&a, x + std::size_t(i) * 8 + f, 4);
            std::memcpy(&b, x + std::size_t(j) * 8 + f, 4);
            std::memcpy(x + std::size_t(i) * 8 + f, &b, 4);
            std::memcpy(x + std::size_t(j) * 8 + f, &a, 4);
        }
    }
};

struct UnitMove128 {
    unsigned char* x;
    void swap(int32_t i, int32_t j) const {
        unsigned char t[16];
        std::memcpy(t, x + std::size_t(i) * 16, 16);
        std::memcpy(x + std::size_t(i) * 16, x + std::size_t(j) * 16, 16);
        std::memcpy(x + std::size_t(j) * 16, t, 16);
    }
};

} // namespace

void primFftBitRevInPlace64_Sse(void* data, int32_t n, const int32_t* swaps) {
    if (reinterpret_cast<uintptr_t>(data) % 8 == 0) {
        bitRevWalk(n, swaps, PairSwaps<VectorMove64>{{static_cast<float*>(data)}});
    } else {
        bitRevWalk(n, swaps, PairSwaps<FloatMove64>{{static_cast<unsigned char*>(data)}});
    }
}

void primFftBitRevInPlace128_Sse(void* data, int32_t n, const int32_t* swaps) {
    bitRevWalk(n, swaps, PairSwaps<UnitMove128>{{static_cast<unsigned char*>(data)}});
}
