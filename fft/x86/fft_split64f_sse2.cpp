// Split-double FFT, SSE2 build: pair-split working copies, 8192-point passes.
#include "fft/fft_split64f_body.h"

ZOLVANE_FFT_SPLIT64F_DEFINE(_Sse2, PRIM_LEVEL_SSE2)

void primFftBitRevCopySplit64f_Sse2(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy(src, dst, n, swaps);
}
void primFftBitRevInPlaceSplit64f_Sse2(double* data, int32_t n, const int32_t* swaps) {
    Build_Sse2::bitRevInPlace(data, n, swaps);
}
void primFftScale64f_Sse2(double factor, double* values, int32_t count) {
    scaleValues(factor, values, count);
}
void primFftRadix4PassSplit64f_Sse2(double* re, double* im, int32_t n, const double* table,
                                    uint8_t* work) {
    Build_Sse2::pass(re, im, n, table, work);
}
void primFftRadix4PassBitRevSplit64f_Sse2(const double* srcRe, const double* srcIm, double* dstRe,
                                          double* dstIm, int32_t n, const double* table,
                                          const int32_t* index, uint8_t* work) {
    Build_Sse2::fusedPass(srcRe, srcIm, dstRe, dstIm, n, table, index, work);
}
void primFftTwiddleGather64fc_Sse2(const double* re, const double* im, double* work,
                                   const double** block, int32_t rowLength, int32_t rows) {
    Build_Sse2::gather(re, im, work, block, rowLength, rows);
}
void primFftColumnScatter64fc_Sse2(double* re, double* im, const double* work, int32_t rowLength,
                                   int32_t rows) {
    Build_Sse2::scatter(re, im, work, rowLength, rows);
}
