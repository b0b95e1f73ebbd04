// Split-double FFT, generic build: the rule the other builds are held to.
#include "fft/fft_split64f_body.h"

// Instantiates the FFT body at the scalar level, exports its helpers as plain functions, and holds
// the dispatch tables behind the public transform and init. A public call goes through primPick to
// one build's function. A record must be transformed by the build that made it, since the
// transform compares the level stored in it.
ZOLVANE_FFT_SPLIT64F_DEFINE(_Generic, PRIM_LEVEL_GENERIC, SplitScalarPasses)

void primFftBitRevCopy64_Generic(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy(src, dst, n, swaps);
}
void primFftScale64f_Generic(double factor, double* values, int32_t count) {
    scaleValues(factor, values, count);
}
void primFftRadix4PassSplit64f_Generic(double* re, double* im, int32_t n, const double* table) {
    // The scalar pass works in place on re and im and discards the work argument, so null is
    // enough here.
    Build_Generic::pass(re, im, n, table, nullptr);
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
