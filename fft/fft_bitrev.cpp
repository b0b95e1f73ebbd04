// Generic in-place bit reversal: elements moved as whole units with plain
// byte copies, so no value is ever interpreted (NaN payloads stay).
#include "fft/fft_bitrev_walk.h"
#include "fft/fft_tables.h"

void primFftBitRevInPlace64_Generic(void* data, int32_t n, const int32_t* swaps) {
    bitRevWalk(n, swaps, ElementSwaps<UnitMove<8>>{{static_cast<unsigned char*>(data)}});
}

void primFftBitRevInPlace128_Generic(void* data, int32_t n, const int32_t* swaps) {
    bitRevWalk(n, swaps, ElementSwaps<UnitMove<16>>{{static_cast<unsigned char*>(data)}});
}
