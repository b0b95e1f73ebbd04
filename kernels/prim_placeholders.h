// Library entries whose families have not landed yet: each has its stub, its
// table and one placeholder build in slots 1 to 4 that checks the entry's
// pointers (and the checks that come before any work) and then fails, so no
// caller mistakes it for a result. A family that lands deletes its block here
// and in prim_placeholders.cpp and declares its own table under the same name;
// dispatch/prim_dispatch.cpp then includes the family's header.
#pragma once

#include <cstdint>

#include "kernels/prim_core.h"

// ---- primFft2dInv32fc ----
// Inverse 2-D complex single-precision FFT (interleaved re, im floats).
struct PrimFft2dSpec;
using PrimFft2dInv32fcFn = PrimStatus(const float* src, int32_t srcStep, float* dst,
                                      int32_t dstStep, const PrimFft2dSpec* spec, uint8_t* work);
PrimFft2dInv32fcFn primFft2dInv32fc, primFft2dInv32fc_Placeholder;
extern const PrimDispatchTable<PrimFft2dInv32fcFn> primFft2dInv32fcTable;

// ---- primFft2dInit32fc ----
// Creates a 2-D FFT spec.
using PrimFft2dInit32fcFn = PrimStatus(PrimFft2dSpec** spec, int32_t orderX, int32_t orderY,
                                       int32_t flag, int32_t hint);
PrimFft2dInit32fcFn primFft2dInit32fc, primFft2dInit32fc_Placeholder;
extern const PrimDispatchTable<PrimFft2dInit32fcFn> primFft2dInit32fcTable;
