// Single-precision energies of the audio model spectrum, four lines per vector step.
#include <xmmintrin.h>

#include "kernels/psy_fft.h"

namespace {

// Lines 1..508 in vectors; 509..511 one at a time with the same operations.
constexpr int kVectorEnd = 509;

float energyOf(float a, float b) {
    const float e = (a * a + b * b) * 0.5f;
    return e > kPsyEnergyFloorF ? e : kPsyEnergyFloorF;
}

} // namespace

void kernPsyEnergy_Sse(const float* t, float* e) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 floor = _mm_set1_ps(kPsyEnergyFloorF);
    for (int k = 1; k < kVectorEnd; k += 4) {
        const __m128 a = _mm_loadu_ps(t + k);
        // T[1024 - k - 3] .. T[1024 - k], reversed to line order.
        __m128 b = _mm_loadu_ps(t + kPsyFftSize - k - 3);
        b = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 sum = _mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b));
        _mm_storeu_ps(e + k, _mm_max_ps(_mm_mul_ps(sum, half), floor));
    }
    for (int k = kVectorEnd; k < kPsyFftHalf; ++k) {
        e[k] = energyOf(t[k], t[kPsyFftSize - k]);
    }
    e[0] = t[0] * t[0];
    e[kPsyFftHalf] = t[kPsyFftHalf] * t[kPsyFftHalf];
}
