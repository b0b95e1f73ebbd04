// Two-dimensional inverse FFT on interleaved complex floats: 2^orderY rows of
// 2^orderX points, each row and then each column transformed by the
// single-precision 1-D transform of the same build. Rows are addressed by a
// pointer and a step in bytes.
#pragma once

#include <cstdint>

#include "fft/fft_c32f.h"
#include "fft/fft_spec.h"
#include "kernels/prim_core.h"

// Init: PRIM_STS_NULL_PTR (out null), PRIM_STS_FFT_ORDER (either order
// outside 0..30), PRIM_STS_NO_MEMORY (the record, a 1-D spec, or a work size
// that does not fit a positive 32-bit int: refused right after the row spec,
// before the column spec), then the row or column init's status (a bad flag:
// PRIM_STS_FFT_FLAG; orderX above kPrimFftC32fMaxOrder: PRIM_STS_NO_MEMORY).
// Every failure leaves nothing allocated; out is written only on success. colSpec stays null
// when the orders are equal. workSize = max(rowWork, colWork + 64 H) + 16.
using PrimFft2dInit32fcFn = PrimStatus(PrimFft2dSpec** spec, int32_t orderX, int32_t orderY,
                                       int32_t flag, int32_t hint);
PrimFft2dInit32fcFn primFft2dInit32fc, primFft2dInit32fc_Generic, primFft2dInit32fc_Sse,
    primFft2dInit32fc_Sse2, primFft2dInit32fc_Sse3;
extern const PrimDispatchTable<PrimFft2dInit32fcFn> primFft2dInit32fcTable;

// Transform: PRIM_STS_NULL_PTR (spec), PRIM_STS_BAD_SPEC (id not 25, or a
// record another build made), PRIM_STS_NULL_PTR (src, then dst),
// PRIM_STS_STEP (a step below 1), all before any allocation; then
// PRIM_STS_NO_MEMORY (no buffer and no work block) or the first failing 1-D
// transform's status. src may be dst with the same step. A caller's buffer
// needs workSize bytes and is used from its first 16-byte boundary; a block
// the call takes is released on every exit.
using PrimFft2dInv32fcFn = PrimStatus(const float* src, int32_t srcStep, float* dst,
                                      int32_t dstStep, const PrimFft2dSpec* spec, uint8_t* work);
PrimFft2dInv32fcFn primFft2dInv32fc, primFft2dInv32fc_Generic, primFft2dInv32fc_Sse,
    primFft2dInv32fc_Sse2, primFft2dInv32fc_Sse3;
extern const PrimDispatchTable<PrimFft2dInv32fcFn> primFft2dInv32fcTable;
