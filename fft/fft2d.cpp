// Two-dimensional FFT, generic build, and the dispatch stubs of the init and
// the transform.
#include "fft/fft2d_body.h"

namespace {
// Builds the generic 2-D FFT from the generic 1-D functions and routes the two public entries to a
// build. Each entry passes its arguments to the table member primPick returns and hands back that
// member's status.
constexpr OneDimBuild kOneDimGeneric{PRIM_LEVEL_GENERIC, primFftInit32fc_Generic,
                                     primFftInv32fc_Generic, primFftGetBufSize32fc_Generic};
} // namespace

ZOLVANE_FFT2D_DEFINE(_Generic, kOneDimGeneric)

const PrimDispatchTable<PrimFft2dInit32fcFn> primFft2dInit32fcTable = {
    {nullptr, primFft2dInit32fc_Generic, primFft2dInit32fc_Sse, primFft2dInit32fc_Sse2,
     primFft2dInit32fc_Sse3, nullptr}};
// Lists the builds in the same order as the init table, so one index gives an init and a transform
// that accept each other's records.
const PrimDispatchTable<PrimFft2dInv32fcFn> primFft2dInv32fcTable = {
    {nullptr, primFft2dInv32fc_Generic, primFft2dInv32fc_Sse, primFft2dInv32fc_Sse2,
     primFft2dInv32fc_Sse3, nullptr}};

PrimStatus primFft2dInit32fc(PrimFft2dSpec** spec, int32_t orderX, int32_t orderY, int32_t flag,
                             int32_t hint) {
    return primPick(primFft2dInit32fcTable)(spec, orderX, orderY, flag, hint);
}
PrimStatus primFft2dInv32fc(const float* src, int32_t srcStep, float* dst, int32_t dstStep,
                            const PrimFft2dSpec* spec, uint8_t* work) {
    return primPick(primFft2dInv32fcTable)(src, srcStep, dst, dstStep, spec, work);
}
