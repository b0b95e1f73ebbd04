// Single-precision FFT, SSE2 build: every operation in single precision, quad-split passes up to
// 16384 points.
#include "fft/fft_c32f_body.h"
#include "fft/fft_small32f_body.h"
#include "fft/x86/fft_c32f_simd.h"

// Gives the shared FFT bodies and this build's entry points one set of vector passes. The passes
// take their int32_t lengths as int64_t, so offsets are formed in 64 bits. The radix-2 combination
// joins finished blocks of len points up to n.
ZOLVANE_FFT_SMALL32_DEFINE(_Sse2, float, primFftKernelTable32f_Sse2);
ZOLVANE_FFT_C32F_DEFINE(_Sse2, PRIM_LEVEL_SSE2, C32SimdPasses)

void primFftRadix4Pass32fc_Sse2(float* data, int32_t n, const float* stages, uint8_t* work,
                                int32_t interleave) {
    c32simd::pass(data, n, stages, work, interleave);
}
void primFftRadix4PassBitRev32fc_Sse2(const float* src, float* dst, int32_t n, const float* stages,
                                      const int32_t* index, uint8_t* work) {
    // From 32 points on, an in-place call runs its stages in work, since first-sweep output in dst
    // would overwrite source points that later steps still read.
    c32simd::fused(src, dst, n, stages, index, work);
}
void primFftTwiddleGather32fc_Sse2(const float* data, float* work, const float* block,
                                   int32_t rowLength, int32_t rows) {
    c32simd::gather(data, work, block, rowLength, rows);
}
void primFftColumnScatter32fc_Sse2(float* data, const float* work, int32_t rowLength, int32_t rows,
                                   int32_t depth0) {
    c32simd::scatter(data, work, rowLength, rows, depth0);
}
void primFftBitRevCopy64_Sse2(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy32(src, dst, n, swaps);
}
void primFftRadix2Combine32fc_Sse2(float* data, int32_t n, int32_t len, const float* quarter,
                                   int32_t) {
    // len doubles until it reaches n: n = 4096 and len = 1024 take two rounds, at strides 2 and 1
    // in quarter.
    c32simd::combine(data, n, len, quarter);
}
PrimStatus primFftGetBufSize32fc_Sse2(const PrimFftSpec* spec, int32_t* size) {
    return getBufSize32fc(spec, size);
}
