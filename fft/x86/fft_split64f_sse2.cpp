// Split-double FFT, SSE2 build: pair-split working copies, 8192-point passes.
#include "fft/fft_split64f_body.h"

using Build = SplitBuild<PRIM_LEVEL_SSE2>;

PrimStatus primFftInitSplit64f_Sse2(PrimFftSpecSplit64f** out, int32_t order, int32_t flag,
                                    int32_t hint) {
    return Build::init(out, order, flag, hint);
}
PrimStatus primFftBuildSplit64f_Sse2(PrimFftSpecSplit64f* spec, int32_t order, const double* sine,
                                     int32_t sineOrder) {
    return Build::build(spec, order, sine, sineOrder);
}
PrimStatus primFftInvSplit64f_Sse2(const double* srcRe, const double* srcIm, double* dstRe,
                                   double* dstIm, const PrimFftSpecSplit64f* spec, uint8_t* work) {
    return Build::inv(srcRe, srcIm, dstRe, dstIm, spec, work);
}
void primFftRadix2CombineSplit64f_Sse2(double* re, double* im, int32_t n, int32_t len,
                                       const double* quarter, int32_t) {
    combine(re, im, n, len, quarter);
}
void primFftRadix2LargeSplit64f_Sse2(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                     int32_t n, uint8_t* work) {
    Build::radix2Large(spec, re, im, n, work);
}
void primFftFourStepSplit64f_Sse2(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                  int32_t m, int32_t depth, uint8_t* work) {
    Build::fourStep(spec, re, im, m, depth, work);
}
void primFftInvLargeSplit64f_Sse2(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                  int32_t order, uint8_t* work) {
    Build::invLarge(spec, re, im, order, work);
}
void primFftRadix4Pass64fc_Sse2(double* data, int32_t n, const double* table) {
    Build::columnPass(data, n, table);
}
void primFftBitRevCopySplit64f_Sse2(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy(src, dst, n, swaps);
}
void primFftBitRevInPlaceSplit64f_Sse2(double* data, int32_t n, const int32_t* swaps) {
    Build::bitRevInPlace(data, n, swaps);
}
void primFftScale64f_Sse2(double factor, double* values, int32_t count) {
    scaleValues(factor, values, count);
}
void primFftRadix4PassSplit64f_Sse2(double* re, double* im, int32_t n, const double* table,
                                    uint8_t* work) {
    Build::pass(re, im, n, table, work);
}
void primFftRadix4PassBitRevSplit64f_Sse2(const double* srcRe, const double* srcIm, double* dstRe,
                                          double* dstIm, int32_t n, const double* table,
                                          const int32_t* index, uint8_t* work) {
    Build::fusedPass(srcRe, srcIm, dstRe, dstIm, n, table, index, work);
}
void primFftTwiddleGather64fc_Sse2(const double* re, const double* im, double* work,
                                   const double** block, int32_t rowLength, int32_t rows) {
    Build::gather(re, im, work, block, rowLength, rows);
}
void primFftColumnScatter64fc_Sse2(double* re, double* im, const double* work, int32_t rowLength,
                                   int32_t rows) {
    Build::scatter(re, im, work, rowLength, rows);
}
