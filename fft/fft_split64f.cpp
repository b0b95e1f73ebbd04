// Split-double FFT, generic build: the rule the other builds are held to.
#include "fft/fft_split64f_body.h"

using Build = SplitBuild<PRIM_LEVEL_GENERIC>;

PrimStatus primFftInitSplit64f_Generic(PrimFftSpecSplit64f** out, int32_t order, int32_t flag,
                                       int32_t hint) {
    return Build::init(out, order, flag, hint);
}
PrimStatus primFftBuildSplit64f_Generic(PrimFftSpecSplit64f* spec, int32_t order,
                                        const double* sine, int32_t sineOrder) {
    return Build::build(spec, order, sine, sineOrder);
}
PrimStatus primFftInvSplit64f_Generic(const double* srcRe, const double* srcIm, double* dstRe,
                                      double* dstIm, const PrimFftSpecSplit64f* spec,
                                      uint8_t* work) {
    return Build::inv(srcRe, srcIm, dstRe, dstIm, spec, work);
}
void primFftRadix2CombineSplit64f_Generic(double* re, double* im, int32_t n, int32_t len,
                                          const double* quarter, int32_t) {
    combine(re, im, n, len, quarter);
}
void primFftRadix2LargeSplit64f_Generic(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                        int32_t n, uint8_t* work) {
    Build::radix2Large(spec, re, im, n, work);
}
void primFftFourStepSplit64f_Generic(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                     int32_t m, int32_t depth, uint8_t* work) {
    Build::fourStep(spec, re, im, m, depth, work);
}
void primFftInvLargeSplit64f_Generic(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                     int32_t order, uint8_t* work) {
    Build::invLarge(spec, re, im, order, work);
}
void primFftRadix4Pass64fc_Generic(double* data, int32_t n, const double* table) {
    Build::columnPass(data, n, table);
}
void primFftBitRevCopy64_Generic(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy(src, dst, n, swaps);
}
void primFftScale64f_Generic(double factor, double* values, int32_t count) {
    scaleValues(factor, values, count);
}
void primFftRadix4PassSplit64f_Generic(double* re, double* im, int32_t n, const double* table) {
    Build::pass(re, im, n, table, nullptr);
}

const PrimDispatchTable<PrimFftInvSplit64fFn> primFftInvSplit64fTable = {
    {nullptr, primFftInvSplit64f_Generic, primFftInvSplit64f_Sse, primFftInvSplit64f_Sse2,
     primFftInvSplit64f_Sse3, nullptr}};
const PrimDispatchTable<PrimFftInitSplit64fFn> primFftInitSplit64fTable = {
    {nullptr, primFftInitSplit64f_Generic, primFftInitSplit64f_Sse, primFftInitSplit64f_Sse2,
     primFftInitSplit64f_Sse3, nullptr}};

PrimStatus primFftInvSplit64f(const double* srcRe, const double* srcIm, double* dstRe,
                              double* dstIm, const PrimFftSpecSplit64f* spec, uint8_t* work) {
    return primPick(primFftInvSplit64fTable)(srcRe, srcIm, dstRe, dstIm, spec, work);
}
PrimStatus primFftInitSplit64f(PrimFftSpecSplit64f** spec, int32_t order, int32_t flag,
                               int32_t hint) {
    return primPick(primFftInitSplit64fTable)(spec, order, flag, hint);
}
