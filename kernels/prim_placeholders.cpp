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

// ---- primFftFreeSplit64f ----
PrimStatus primFftFreeSplit64f_Placeholder(PrimFftSpecSplit64f* spec) {
    if (!spec) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_BAD_SPEC;
}

const PrimDispatchTable<PrimFftFreeSplit64fFn> primFftFreeSplit64fTable = {
    {nullptr, primFftFreeSplit64f_Placeholder, primFftFreeSplit64f_Placeholder,
     primFftFreeSplit64f_Placeholder, primFftFreeSplit64f_Placeholder, nullptr}};

PrimStatus primFftFreeSplit64f(PrimFftSpecSplit64f* spec) {
    return primPick(primFftFreeSplit64fTable)(spec);
}

// ---- primFftFree32fc ----
PrimStatus primFftFree32fc_Placeholder(PrimFftSpec* spec) {
    if (!spec) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_BAD_SPEC;
}

const PrimDispatchTable<PrimFftFree32fcFn> primFftFree32fcTable = {
    {nullptr, primFftFree32fc_Placeholder, primFftFree32fc_Placeholder, primFftFree32fc_Placeholder,
     primFftFree32fc_Placeholder, nullptr}};

PrimStatus primFftFree32fc(PrimFftSpec* spec) {
    return primPick(primFftFree32fcTable)(spec);
}

// ---- primBuildRunLevelTable ----
PrimStatus primBuildRunLevelTable_Placeholder(const PrimVlcCodeList* list,
                                              PrimRunLevelTable** table) {
    if (!list || !table) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimBuildRunLevelTableFn> primBuildRunLevelTableTable = {
    {nullptr, primBuildRunLevelTable_Placeholder, primBuildRunLevelTable_Placeholder,
     primBuildRunLevelTable_Placeholder, primBuildRunLevelTable_Placeholder, nullptr}};

PrimStatus primBuildRunLevelTable(const PrimVlcCodeList* list, PrimRunLevelTable** table) {
    return primPick(primBuildRunLevelTableTable)(list, table);
}

// ---- primFreeRunLevelTable ----
PrimStatus primFreeRunLevelTable_Placeholder(PrimRunLevelTable** table) {
    if (!table) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimFreeRunLevelTableFn> primFreeRunLevelTableTable = {
    {nullptr, primFreeRunLevelTable_Placeholder, primFreeRunLevelTable_Placeholder,
     primFreeRunLevelTable_Placeholder, primFreeRunLevelTable_Placeholder, nullptr}};

PrimStatus primFreeRunLevelTable(PrimRunLevelTable** table) {
    return primPick(primFreeRunLevelTableTable)(table);
}

// ---- primMcAddBidir16x16 ----
PrimStatus primMcAddBidir16x16_Placeholder(const uint8_t* ref1, int32_t, int32_t,
                                           const uint8_t* ref2, int32_t, int32_t,
                                           const int16_t* residual, int32_t, uint8_t* dst, int32_t,
                                           int32_t) {
    if (!ref1 || !ref2 || !residual || !dst) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimMcAddBidir16x16Fn> primMcAddBidir16x16Table = {
    {nullptr, primMcAddBidir16x16_Placeholder, primMcAddBidir16x16_Placeholder,
     primMcAddBidir16x16_Placeholder, primMcAddBidir16x16_Placeholder, nullptr}};

PrimStatus primMcAddBidir16x16(const uint8_t* ref1, int32_t step1, int32_t mode1,
                               const uint8_t* ref2, int32_t step2, int32_t mode2,
                               const int16_t* residual, int32_t resStep, uint8_t* dst,
                               int32_t dstStep, int32_t rounding) {
    return primPick(primMcAddBidir16x16Table)(ref1, step1, mode1, ref2, step2, mode2, residual,
                                              resStep, dst, dstStep, rounding);
}

// ---- primMcAddBidir8x8 ----
PrimStatus primMcAddBidir8x8_Placeholder(const uint8_t* ref1, int32_t, int32_t, const uint8_t* ref2,
                                         int32_t, int32_t, const int16_t* residual, int32_t,
                                         uint8_t* dst, int32_t, int32_t) {
    if (!ref1 || !ref2 || !residual || !dst) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimMcAddBidir8x8Fn> primMcAddBidir8x8Table = {
    {nullptr, primMcAddBidir8x8_Placeholder, primMcAddBidir8x8_Placeholder,
     primMcAddBidir8x8_Placeholder, primMcAddBidir8x8_Placeholder, nullptr}};

PrimStatus primMcAddBidir8x8(const uint8_t* ref1, int32_t step1, int32_t mode1, const uint8_t* ref2,
                             int32_t step2, int32_t mode2, const int16_t* residual, int32_t resStep,
                             uint8_t* dst, int32_t dstStep, int32_t rounding) {
    return primPick(primMcAddBidir8x8Table)(ref1, step1, mode1, ref2, step2, mode2, residual,
                                            resStep, dst, dstStep, rounding);
}

// ---- primSadHalfPel16x16 ----
PrimStatus primSadHalfPel16x16_Placeholder(const uint8_t* src, int32_t, const uint8_t* ref, int32_t,
                                           int32_t* result, int32_t) {
    if (!src || !ref || !result) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimSadHalfPel16x16Fn> primSadHalfPel16x16Table = {
    {nullptr, primSadHalfPel16x16_Placeholder, primSadHalfPel16x16_Placeholder,
     primSadHalfPel16x16_Placeholder, primSadHalfPel16x16_Placeholder, nullptr}};

PrimStatus primSadHalfPel16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                               int32_t refStep, int32_t* result, int32_t mode) {
    return primPick(primSadHalfPel16x16Table)(src, srcStep, ref, refStep, result, mode);
}

// ---- primPredError8x8 ----
PrimStatus primPredError8x8_Placeholder(const uint8_t* src, int32_t, const uint8_t* ref, int32_t,
                                        int16_t* diff, int32_t, int16_t*, int32_t, int32_t,
                                        int32_t) {
    if (!src || !ref || !diff) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimPredError8x8Fn> primPredError8x8Table = {
    {nullptr, primPredError8x8_Placeholder, primPredError8x8_Placeholder,
     primPredError8x8_Placeholder, primPredError8x8_Placeholder, nullptr}};

PrimStatus primPredError8x8(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                            int32_t refStep, int16_t* diff, int32_t diffStep, int16_t* pred,
                            int32_t predStep, int32_t mode, int32_t rounding) {
    return primPick(primPredError8x8Table)(src, srcStep, ref, refStep, diff, diffStep, pred,
                                           predStep, mode, rounding);
}

// ---- primSseBidir16x16 ----
PrimStatus primSseBidir16x16_Placeholder(const uint8_t* src, int32_t, const uint8_t* ref1, int32_t,
                                         int32_t, const uint8_t* ref2, int32_t, int32_t,
                                         int32_t* result) {
    if (!src || !ref1 || !ref2 || !result) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimSseBidir16x16Fn> primSseBidir16x16Table = {
    {nullptr, primSseBidir16x16_Placeholder, primSseBidir16x16_Placeholder,
     primSseBidir16x16_Placeholder, primSseBidir16x16_Placeholder, nullptr}};

PrimStatus primSseBidir16x16(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                             int32_t step1, int32_t mode1, const uint8_t* ref2, int32_t step2,
                             int32_t mode2, int32_t* result) {
    return primPick(primSseBidir16x16Table)(src, srcStep, ref1, step1, mode1, ref2, step2, mode2,
                                            result);
}

// ---- primQuantIntraFloat ----
PrimStatus primQuantIntraFloat_Placeholder(int16_t* coef, int32_t q, const float* reciprocals,
                                           int32_t* count) {
    if (!coef || !reciprocals || !count) {
        return PRIM_STS_NULL_PTR;
    }
    if (q == 0) {
        return PRIM_STS_ZERO_SCALE;
    }
    return PRIM_STS_NO_MEMORY;
}

const PrimDispatchTable<PrimQuantIntraFloatFn> primQuantIntraFloatTable = {
    {nullptr, primQuantIntraFloat_Placeholder, primQuantIntraFloat_Placeholder,
     primQuantIntraFloat_Placeholder, primQuantIntraFloat_Placeholder, nullptr}};

PrimStatus primQuantIntraFloat(int16_t* coef, int32_t q, const float* reciprocals, int32_t* count) {
    return primPick(primQuantIntraFloatTable)(coef, q, reciprocals, count);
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

// ---- primFft2dFree32fc ----
PrimStatus primFft2dFree32fc_Placeholder(PrimFft2dSpec* spec) {
    if (!spec) {
        return PRIM_STS_NULL_PTR;
    }
    return PRIM_STS_BAD_SPEC;
}

const PrimDispatchTable<PrimFft2dFree32fcFn> primFft2dFree32fcTable = {
    {nullptr, primFft2dFree32fc_Placeholder, primFft2dFree32fc_Placeholder,
     primFft2dFree32fc_Placeholder, primFft2dFree32fc_Placeholder, nullptr}};

PrimStatus primFft2dFree32fc(PrimFft2dSpec* spec) {
    return primPick(primFft2dFree32fcTable)(spec);
}
