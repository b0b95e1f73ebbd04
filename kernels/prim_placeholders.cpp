// Placeholder builds of the library entries whose families have not landed;
// one block per entry, see prim_placeholders.h.
#include "kernels/prim_placeholders.h"

// ---- primFftInvSplit64f ----
PrimStatus primFftInvSplit64f_Placeholder(const double*, const double*, double*, double*,
                                          const PrimFftSpecSplit64f* spec, uint8_t*) {
    if (!spec) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_BAD_SPEC;
}

const PrimDispatchTable<PrimFftInvSplit64fFn> primFftInvSplit64fTable = {
    {nullptr, primFftInvSplit64f_Placeholder, primFftInvSplit64f_Placeholder,
     primFftInvSplit64f_Placeholder, primFftInvSplit64f_Placeholder, nullptr}};

PrimStatus primFftInvSplit64f(const double* srcRe, const double* srcIm, double* dstRe,
                              double* dstIm, const PrimFftSpecSplit64f* spec, uint8_t* work) {
    return primPick(primFftInvSplit64fTable)(srcRe, srcIm, dstRe, dstIm, spec, work);
}

// ---- primFftInitSplit64f ----
PrimStatus primFftInitSplit64f_Placeholder(PrimFftSpecSplit64f** spec, int32_t order, int32_t,
                                           int32_t) {
    if (!spec) {
        return PRIM_STS_NULL_PTR;
    }
    if (order < 0 || order > 30) {
        return PRIM_STS_FFT_ORDER;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimFftInitSplit64fFn> primFftInitSplit64fTable = {
    {nullptr, primFftInitSplit64f_Placeholder, primFftInitSplit64f_Placeholder,
     primFftInitSplit64f_Placeholder, primFftInitSplit64f_Placeholder, nullptr}};

PrimStatus primFftInitSplit64f(PrimFftSpecSplit64f** spec, int32_t order, int32_t flag,
                               int32_t hint) {
    return primPick(primFftInitSplit64fTable)(spec, order, flag, hint);
}

// ---- primFft2dInv32fc ----
PrimStatus primFft2dInv32fc_Placeholder(const float* src, int32_t, float* dst, int32_t,
                                        const PrimFft2dSpec* spec, uint8_t*) {
    if (!src || !dst || !spec) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_BAD_SPEC;
}

const PrimDispatchTable<PrimFft2dInv32fcFn> primFft2dInv32fcTable = {
    {nullptr, primFft2dInv32fc_Placeholder, primFft2dInv32fc_Placeholder,
     primFft2dInv32fc_Placeholder, primFft2dInv32fc_Placeholder, nullptr}};

PrimStatus primFft2dInv32fc(const float* src, int32_t srcStep, float* dst, int32_t dstStep,
                            const PrimFft2dSpec* spec, uint8_t* work) {
    return primPick(primFft2dInv32fcTable)(src, srcStep, dst, dstStep, spec, work);
}

// ---- primFft2dInit32fc ----
PrimStatus primFft2dInit32fc_Placeholder(PrimFft2dSpec** spec, int32_t, int32_t, int32_t, int32_t) {
    if (!spec) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimFft2dInit32fcFn> primFft2dInit32fcTable = {
    {nullptr, primFft2dInit32fc_Placeholder, primFft2dInit32fc_Placeholder,
     primFft2dInit32fc_Placeholder, primFft2dInit32fc_Placeholder, nullptr}};

PrimStatus primFft2dInit32fc(PrimFft2dSpec** spec, int32_t orderX, int32_t orderY, int32_t flag,
                             int32_t hint) {
    return primPick(primFft2dInit32fcTable)(spec, orderX, orderY, flag, hint);
}
