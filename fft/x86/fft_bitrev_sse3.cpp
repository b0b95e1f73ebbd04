// SSE3-level in-place bit reversal: the SSE2 moves, built with this level's flags.
#include "fft/fft_tables.h"
#include "fft/x86/fft_bitrev_sse2_body.h"

void primFftBitRevInPlace64_Sse3(void* data, int32_t n, const int32_t* swaps) {
    bitRev64Sse2Body(data, n, swaps);
}

void primFftBitRevInPlace128_Sse3(void* data, int32_t n, const int32_t* swaps) {
    bitRev128Sse2Body(data, n, swaps);
}
