// Prediction error of one 8x8 block against a half-pel prediction from one
// reference: the dispatched library entry and its per-build kernel tables.
//
// Source and reference are 8-bit samples, the difference and the optional
// prediction 8x8 signed 16-bit values; every block is addressed by a pointer to
// its top-left element and a row step in bytes (the 16-bit blocks' steps are
// multiples of 2). The reference pointer is the
// full-pel position: modes 8 and 12 read a ninth column, modes 4 and 12 a ninth
// row.
#pragma once

#include <cstdint>

#include "kernels/halfpel.h"
#include "kernels/prim_core.h"

// d(x, y) = s(x, y) - p(x, y); pred, when not null, receives p(x, y). Only bits
// 2 and 3 of mode are used. The generic and SSE builds predict with rounding
// control c (0 or 1; 1 rounds the halves down):
//   mode 4   (r(x, y) + r(x, y+1) + 1 - c) >> 1
//   mode 8   (r(x, y) + r(x+1, y) + 1 - c) >> 1
//   mode 12  (r(x, y) + r(x+1, y) + r(x, y+1) + r(x+1, y+1) + 2 - c) >> 2
// The SSE2 and SSE3 builds ignore c, take every two-sample average as
// (a + b + 1) >> 1 and form mode 12 as the average of the horizontal averages
// of the two rows, which can exceed the exact value by 1.
// Null src, ref or diff (checked in that order): PRIM_STS_NULL_PTR, nothing
// written; otherwise PRIM_STS_OK.
using PrimPredError8x8Fn = PrimStatus(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                      int32_t refStep, int16_t* diff, int32_t diffStep,
                                      int16_t* pred, int32_t predStep, int32_t mode,
                                      int32_t rounding);
PrimPredError8x8Fn primPredError8x8, primPredError8x8_Generic, primPredError8x8_Sse,
    primPredError8x8_Sse2, primPredError8x8_Sse3;
extern const PrimDispatchTable<PrimPredError8x8Fn> primPredError8x8Table;

// One-reference kernel of a fixed mode; checks nothing. The scalar kernels
// test pred themselves, so one serves both slots of its mode.
using PrimPredErrorBlockFn = void(const uint8_t* ref, int32_t refStep, const uint8_t* src,
                                  int32_t srcStep, int16_t* diff, int32_t diffStep, int16_t* pred,
                                  int32_t predStep, int32_t rounding);
// Kernel against the average of two references.
using PrimPredErrorBidirBlockFn = void(const uint8_t* ref1, int32_t step1, const uint8_t* ref2,
                                       int32_t step2, const uint8_t* src, int32_t srcStep,
                                       int16_t* diff, int32_t diffStep, int32_t rounding);

// The 32 kernels of one build. single[mode + 1] is the kernel with a
// prediction output, single[mode] the one without, and single[mode + 2] and
// single[mode + 3] repeat single[mode] (mode 0, 4, 8, 12). bidir[mode2 +
// mode1 / 4] is the two-reference kernel; no entry reaches those, and these
// tables leave them empty.
struct PrimPredErrorTable {
    PrimPredErrorBlockFn* single[16];
    PrimPredErrorBidirBlockFn* bidir[16];
};
static_assert(sizeof(PrimPredErrorTable) == 32 * sizeof(void*));

extern const PrimPredErrorTable primPredErrorTableGeneric, primPredErrorTableSse,
    primPredErrorTableSse2, primPredErrorTableSse3;

// A table from the kernels of modes 0, 4, 8, 12 without and with a prediction
// output.
consteval PrimPredErrorTable primPredErrorTableOf(PrimPredErrorBlockFn* const (&plain)[4],
                                                  PrimPredErrorBlockFn* const (&withPred)[4]) {
    PrimPredErrorTable t{};
    for (int m = 0; m < 4; ++m) {
        t.single[4 * m] = plain[m];
        t.single[4 * m + 1] = withPred[m];
        t.single[4 * m + 2] = plain[m];
        t.single[4 * m + 3] = plain[m];
    }
    return t;
}

// What every build does with its table: the pointer checks, then the kernel of
// slot (mode & 12) + (pred ? 1 : 0).
PrimStatus primPredError8x8With(const PrimPredErrorTable& table, const uint8_t* src,
                                int32_t srcStep, const uint8_t* ref, int32_t refStep, int16_t* diff,
                                int32_t diffStep, int16_t* pred, int32_t predStep, int32_t mode,
                                int32_t rounding);
