// Placeholder builds of the library entries whose families have not landed;
// one block per entry, see prim_placeholders.h.
#include "kernels/prim_placeholders.h"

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
