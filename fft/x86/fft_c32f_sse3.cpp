// Single-precision FFT, SSE3 build: the SSE2 arithmetic, bit for bit.
#include "fft/fft_c32f_body.h"
#include "fft/fft_small32f_body.h"
#include "fft/x86/fft_c32f_simd.h"

// Forwards this level's entry points to the vector passes and hands the same passes to the shared
// FFT bodies. Where the compiler defines __SSE3__, unaligned loads use lddqu, which returns the
// same bits. Stage tables and gather blocks are loaded aligned, so they must start on 16-byte
// boundaries.
ZOLVANE_FFT_SMALL32_DEFINE(_Sse3, float, primFftKernelTable32f_Sse3);
ZOLVANE_FFT_C32F_DEFINE(_Sse3, PRIM_LEVEL_SSE3, C32SimdPasses)

void primFftRadix4Pass32fc_Sse3(float* data, int32_t n, const float* stages, uint8_t* work,
                                int32_t interleave) {
    c32simd::pass(data, n, stages, work, interleave);
}
void primFftRadix4PassBitRev32fc_Sse3(const float* src, float* dst, int32_t n, const float* stages,
                                      const int32_t* index, uint8_t* work) {
    c32simd::fused(src, dst, n, stages, index, work);
}
void primFftTwiddleGather32fc_Sse3(const float* data, float* work, const float* block,
                                   int32_t rowLength, int32_t rows) {
    c32simd::gather(data, work, block, rowLength, rows);
}
void primFftColumnScatter32fc_Sse3(float* data, const float* work, int32_t rowLength, int32_t rows,
                                   int32_t depth0) {
    // Each step transposes four rows, so rows must be a multiple of 4. One call fills four
    // columns, starting at the one data points to.
    c32simd::scatter(data, work, rowLength, rows, depth0);
}
void primFftBitRevCopy64_Sse3(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy32(src, dst, n, swaps);
}
void primFftRadix2Combine32fc_Sse3(float* data, int32_t n, int32_t len, const float* quarter,
                                   int32_t) {
    c32simd::combine(data, n, len, quarter);
}
