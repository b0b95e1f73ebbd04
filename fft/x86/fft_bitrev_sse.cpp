// SSE in-place bit reversal: 8-byte elements move as one 64-bit SSE load and
// store when the data allows it, else as two 4-byte halves; 16-byte elements as
// in the generic build.
#include <xmmintrin.h>

#include <cstdint>

#include "fft/fft_bitrev_walk.h"
#include "fft/fft_tables.h"

namespace {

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

} // namespace

void primFftBitRevInPlace64_Sse(void* data, int32_t n, const int32_t* swaps) {
    if (reinterpret_cast<uintptr_t>(data) % 8 == 0) {
        bitRevWalk(n, swaps, ElementSwaps<VectorMove64>{{static_cast<float*>(data)}});
    } else {
        bitRevWalk(n, swaps, ElementSwaps<HalvesMove64>{{static_cast<unsigned char*>(data)}});
    }
}

void primFftBitRevInPlace128_Sse(void* data, int32_t n, const int32_t* swaps) {
    bitRevWalk(n, swaps, ElementSwaps<UnitMove<16>>{{static_cast<unsigned char*>(data)}});
}
