// Motion-compensated prediction and the per-block arithmetic of the coding loop: stubs, builds
// and plain models.
//
// Pixels are unsigned 8-bit samples addressed by a pointer to the block's first sample and a row
// step in bytes; source, prediction and destination of one call share the step. No pointer needs
// any alignment. A block of values is 64 signed 16-bit values, 8 per row, rows contiguous.
// Nothing here checks its arguments, allocates or keeps state.
//
// The builds named _Mmx and _Sse2 are SSE2 intrinsics (the names are the slots' historical
// ones; every x86-64 processor has SSE2). They use XMM registers only, so they leave no MMX
// state behind for the callers' floating-point code.
#pragma once

#include <cstdint>

#include "kernels/halfpel.h"
#include "kernels/kern_dispatch.h"

// ---- Half-pel prediction ----
// src is the reference block, already offset by the integer part of the vector. Modes other
// than PRIM_HP_FULL, PRIM_HP_VERT and PRIM_HP_HORZ predict as PRIM_HP_BOTH. The reference must
// provide the margin of the mode (one row below, one column to the right). Sums are exact (at
// least 16 bits), so every build gives the same samples.
using KernPredictFn = void(const uint8_t* src, uint8_t* dst, int32_t step, PrimHalfPelMode mode);

// dst = p, the prediction of src.
KernPredictFn kernPredict8x8, kernPredict8x8_Mmx, kernPredict8x8_Generic;
KernPredictFn kernPredict16x16, kernPredict16x16_Mmx, kernPredict16x16_Generic;
// dst = (dst + p + 1) >> 1: a second prediction averaged into the first, rounding up as the
// bidirectional prediction of ISO/IEC 13818-2 does. Not dispatched: the same build runs on every
// processor. The _Generic forms are their plain models.
KernPredictFn kernPredictAvg8x8_Mmx, kernPredictAvg16x16_Mmx;
KernPredictFn kernPredictAvg8x8_Generic, kernPredictAvg16x16_Generic;

// Generic predictors of any width and height (plain and averaged), in 16-bit sums: the readable
// reference of the SIMD builds.
using KernPredictBlockGenericFn = void(const uint8_t* src, uint8_t* dst, int32_t step,
                                       int32_t width, int32_t height, PrimHalfPelMode mode);
KernPredictBlockGenericFn kernPredictBlock_Generic, kernPredictAvgBlock_Generic;

// Predicts the size x size block at (x, y) of dst from ref displaced by the half-pel vector
// (mvx, mvy): the integer part of a component is mv >> 1 (arithmetic, so -1 reads from one
// sample to the left), the half flag mv & 1. average == 0 writes the prediction, any other value
// averages it into what dst holds (kernPredictAvg*_Mmx, on every processor). size is 8 or 16;
// any other size leaves dst untouched. unused is ignored.
void kernPredictBlock(const uint8_t* ref, uint8_t* dst, int32_t step, int32_t size, int32_t unused,
                      int32_t x, int32_t y, int32_t mvx, int32_t mvy, int32_t average);

// ---- Block arithmetic ----

// dst(x, y) = clip(pred(x, y) + residual[8y + x], 0, 255). The _Mmx build adds in 16 bits with
// wrap-around and saturates to bytes; _Generic adds in 32 bits and clips. They agree whenever
// pred + residual lies within -32768..32767. kernAddBlock8x8Mmx_Generic models the _Mmx
// arithmetic exactly.
using KernAddBlock8x8Fn = void(const uint8_t* pred, uint8_t* dst, int32_t step,
                               const int16_t* residual);
KernAddBlock8x8Fn kernAddBlock8x8, kernAddBlock8x8_Mmx, kernAddBlock8x8_Generic,
    kernAddBlock8x8Mmx_Generic;

// out[8y + x] = cur(x, y) - pred(x, y), range -255..255; every build agrees.
using KernSubBlock8x8Fn = void(const uint8_t* pred, const uint8_t* cur, int32_t step, int16_t* out);
KernSubBlock8x8Fn kernSubBlock8x8, kernSubBlock8x8_Mmx, kernSubBlock8x8_Generic;

// out[8y + x] = src(x, y) - 128, range -128..127; every build agrees.
using KernShiftIntra8x8Fn = void(const uint8_t* src, int32_t step, int16_t* out);
KernShiftIntra8x8Fn kernShiftIntra8x8, kernShiftIntra8x8_Mmx, kernShiftIntra8x8_Generic;

// dst(x, y) = clip(in[8y + x] + 128, 0, 255). The _Mmx build adds 128 in 16 bits with
// wrap-around and saturates; _Generic maps v < -128 to 0, v < 128 to v + 128 and the rest to
// 255. They agree for v within -32768..32639 (kernUnshiftIntra8x8Mmx_Generic models _Mmx).
using KernUnshiftIntra8x8Fn = void(uint8_t* dst, int32_t step, const int16_t* in);
KernUnshiftIntra8x8Fn kernUnshiftIntra8x8, kernUnshiftIntra8x8_Mmx, kernUnshiftIntra8x8_Generic,
    kernUnshiftIntra8x8Mmx_Generic;

// ---- Variance ----

using KernVarFn = int32_t(const uint8_t* src, int32_t step);

// S2 - floor(S1 * S1 / 256) over the 16x16 block (256 times its variance), S1 the sum (at most
// 65280) and S2 the sum of squares (at most 16 646 400). The square of S1 is formed unsigned: a
// signed 32-bit square would overflow once the mean exceeds 181. _Mmx (the slot-3 build: four
// saturating 16-bit lanes per row that never reach 16320, added up in 32 bits; MMX instructions
// only), its plain model kernVar16x16Mmx_Generic, _Sse2 and _Generic give identical results.
KernVarFn kernVar16x16, kernVar16x16_Sse2, kernVar16x16_Mmx, kernVar16x16Mmx_Generic,
    kernVar16x16_Generic;

// (S2 - floor(S1 * S1 / 64)) >> 6 over the 8x8 block: the population variance, truncated twice.
// Not dispatched; _Sse2 and _Mmx (which needs the SSE integer byte-difference sum) give the
// same results.
KernVarFn kernVar8x8, kernVar8x8_Sse2, kernVar8x8_Mmx;

// The least kernVar8x8 of the blocks at src, src + 8, src + lower and src + lower + 8. Frame
// blocks: step = width, lower = 8 * width; field blocks: step = 2 * width, lower = width.
// _Sse2 (slot 1) and _Mmx (slot 3) give the generic build's results.
using KernMinVar8x8Of16x16Fn = int32_t(const uint8_t* src, int32_t step, int32_t lower);
KernMinVar8x8Of16x16Fn kernMinVar8x8Of16x16, kernMinVar8x8Of16x16_Generic,
    kernMinVar8x8Of16x16_Sse2, kernMinVar8x8Of16x16_Mmx;

// ---- Decimation ----
// src is a width x height plane with row step width; dst receives the (width / 4) x
// (height / 4) decimated picture, row after row, from the top left. Callers pass positive
// multiples of 16 (the picture size); both operations divide by the decimated sample count.
using KernDecimateFn = int32_t(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);

// Writes the decimated picture and returns its mean. The two running builds differ:
//   _Generic (slot 3): each output is (sum of its 4x4 samples + 8) >> 4 and the result is the
//     sum of the outputs divided by their count, truncating;
//   _Mmx (slot 1): with avg(u, w) = (u + w + 1) >> 1, each column c of a group of four rows
//     gives a(c) = avg(avg(row0, row1), avg(row2, row3)); each output is
//     (a(c) + a(c+1) + a(c+2) + a(c+3) + 2) >> 2, and the result is floor(T / (width * height /
//     4)), T the sum of the four-column sums before rounding. Needs a width that is a multiple
//     of 8.
KernDecimateFn kernDecimate4x4, kernDecimate4x4_Mmx, kernDecimate4x4_Generic;

// Decimates src into dst through the kernDecimate4x4 stub (so each processor pairs the spread
// with its own decimation) and returns the sum over the decimated picture of (mean - value)
// squared, in 32 bits. _Mmx walks the decimated samples eight at a time, so their count must be
// a multiple of 8 (it is for multiples of 16); within that the two builds agree.
KernDecimateFn kernVarDecimated, kernVarDecimated_Mmx, kernVarDecimated_Generic;

// ---- Tables ----
// Slots 1 and 3 run. Slots 0, 2 and 4 hold the builds of the same results that run, or the
// generic builds.
extern const KernDispatchTable<KernPredictFn> kernPredict8x8Table;
extern const KernDispatchTable<KernPredictFn> kernPredict16x16Table;
extern const KernDispatchTable<KernAddBlock8x8Fn> kernAddBlock8x8Table;
extern const KernDispatchTable<KernSubBlock8x8Fn> kernSubBlock8x8Table;
extern const KernDispatchTable<KernShiftIntra8x8Fn> kernShiftIntra8x8Table;
extern const KernDispatchTable<KernUnshiftIntra8x8Fn> kernUnshiftIntra8x8Table;
extern const KernDispatchTable<KernVarFn> kernVar16x16Table;
extern const KernDispatchTable<KernMinVar8x8Of16x16Fn> kernMinVar8x8Of16x16Table;
extern const KernDispatchTable<KernDecimateFn> kernDecimate4x4Table;
extern const KernDispatchTable<KernDecimateFn> kernVarDecimatedTable;
