// Single-precision FFT, SSE build: every operation in single precision, quad-split passes up to
// 1024 points, recursive halving for orders 11 and 12.
#include "fft/fft_c32f_body.h"
#include "fft/fft_small32f_body.h"
#include "fft/x86/fft_c32f_simd.h"

// Exposes the c32simd passes under this build's entry-point names and instantiates the shared FFT
// bodies with them. The passes live in an unnamed namespace, so this file compiles its own copy.
// For columns, gather leaves interleaved points, a pass with interleave 0 makes them quad-split,
// and scatter needs that layout.
ZOLVANE_FFT_SMALL32_DEFINE(_Sse, float, primFftKernelTable32f_Sse);
ZOLVANE_FFT_C32F_DEFINE(_Sse, PRIM_LEVEL_SSE, C32SimdPasses)

void primFftRadix4Pass32fc_Sse(float* data, int32_t n, const float* stages, uint8_t* work,
                               int32_t interleave) {
    c32simd::pass(data, n, stages, work, interleave);
}
void primFftRadix4PassBitRev32fc_Sse(const float* src, float* dst, int32_t n, const float* stages,
                                     const int32_t* index, uint8_t* work) {
    c32simd::fused(src, dst, n, stages, index, work);
}
void primFftTwiddleGather32fc_Sse(const float* data, float* work, const float* block,
                                  int32_t rowLength, int32_t rows) {
    c32simd::gather(data, work, block, rowLength, rows);
}
void primFftColumnScatter32fc_Sse(float* data, const float* work, int32_t rowLength, int32_t rows,
                                  int32_t depth0) {
    c32simd::scatter(data, work, rowLength, rows, depth0);
}
void primFftBitRevCopy64_Sse(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy32(src, dst, n, swaps);
}
void primFftRadix2Split32fc_Sse(const PrimFftSpec* spec, float* data, int32_t n, const float* level,
                                uint8_t* work, int32_t interleave) {
    Build_Sse::radix2Split(spec, data, n, level, work, interleave);
}
void primFftRadix2Stage32fc_Sse(float* data, int32_t n, const float* level, int32_t interleave) {
    // The j rotation switches on per quad, so n must be a multiple of 16: for n = 16, k = 0 uses
    // level entries 0 to 3 directly and k = 4 reuses them rotated.
    c32simd::radix2Stage(data, n, level, interleave);
}
