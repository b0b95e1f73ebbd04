// SSE2 in-place bit reversal (16-byte vector moves where aligned).
#include "fft/fft_tables.h"
#include "fft/x86/fft_bitrev_sse2_body.h"

void primFftBitRevInPlace64_Sse2(void* data, int32_t n, const int32_t* swaps) {
    bitRev64Sse2Body(data, n, swaps);
}

void primFftBitRevInPlace128_Sse2(void* data, int32_t n, const int32_t* swaps) {
    bitRev128Sse2Body(data, n, swaps);
}
