// Block reconstruction from a half-pel motion-compensated prediction plus a block of signed
// 16-bit residuals, clipped to 0..255: one reference (8x8) or the average of two (8x8, 16x16).
#pragma once

#include <cstdint>

#include "kernels/halfpel.h"
#include "kernels/prim_core.h"

// Arguments shared by every operation and kernel here:
// - ref, ref1, ref2: the sample at the block's top-left corner (the integer part of the motion
//   vector already applied), read only, with a signed row step in bytes. A vertical or diagonal
//   mode reads one row below the block, a horizontal or diagonal one one column to its right;
//   the caller provides that margin and steps that keep every row inside its buffer.
// - mode, mode1, mode2: PrimHalfPelMode words; only bits 2 and 3 are read, so 13 acts as 12.
// - residual: N rows of N contiguous int16 values, resStep bytes apart (2N without gaps).
// - dst: N rows of N bytes, dstStep bytes apart; exactly these bytes are written.
// - rounding: 0 or 1 (other values are outside the contract); it lowers the rounding of each
//   half-pel interpolation, never that of the average of two predictions.
// Every step may be zero or negative; rows are processed from the top. No alignment is needed
// by the operations (the 16x16 aligned kernels are selected only for aligned data).

// ---- kernels ----

// Bidirectional kernel: the entry's eleven arguments; it serves one mode pair and does not read
// the mode words.
using PrimMcAddBidirKernelFn = void(const uint8_t* ref1, int32_t step1, int32_t mode1,
                                    const uint8_t* ref2, int32_t step2, int32_t mode2,
                                    const int16_t* residual, int32_t resStep, uint8_t* dst,
                                    int32_t dstStep, int32_t rounding);
// Single-reference kernel: serves one mode.
using PrimMcAddKernelFn = void(const uint8_t* ref, int32_t refStep, const int16_t* residual,
                               int32_t resStep, uint8_t* dst, int32_t dstStep, int32_t rounding);

// The mode-pair index g = m1 + 4 m2 of two PrimHalfPelMode words, m = (mode >> 2) & 3.
constexpr int32_t primMcAddPair(int32_t mode1, int32_t mode2) {
    return ((mode1 >> 2) & 3) + 4 * ((mode2 >> 2) & 3);
}

// Kernels of one level, 32 words: slots 0..15 single-reference (slots 4m..4m+3 all hold the
// kernel of mode m), slots 16..31 bidirectional (slot 16 + g). No kernel needs alignment.
struct PrimMcAdd8x8Table {
    PrimMcAddKernelFn* single[16];
    PrimMcAddBidirKernelFn* bidir[16];
};
static_assert(sizeof(PrimMcAdd8x8Table) == 32 * sizeof(void*));

// Kernels of one level, 72 words: slots 0..7 single-reference (slot 2m + a, a = 1 for the kernel
// that needs reference, residual and destination aligned), slots 8..71 bidirectional (slot
// 8 + 4g + v, v the alignment variant of primMcAddBidir16x16Variant). At levels 1 and 2 the
// slots of one mode (or pair) hold one kernel without alignment needs.
struct PrimMcAdd16x16Table {
    PrimMcAddKernelFn* single[8];
    PrimMcAddBidirKernelFn* bidir[64];
};
static_assert(sizeof(PrimMcAdd16x16Table) == 72 * sizeof(void*));

// Per level (generic, SSE, SSE2, SSE3). The levels agree except in the predictions:
// - level 1: p is the exact half-pel interpolation with rounding subtracted,
//   (a + b + 1 - rounding) / 2 and (a + b + c + d + 2 - rounding) / 4;
// - levels 2 to 4 (levels 3 and 4 of 16x16 ignore rounding and round as with 0): a vertical or
//   horizontal average with the rounding bit set is (max(a - 1, 0) + b + 1) >> 1, a the upper or
//   left sample; a diagonal is the average of the two row averages after lowering them by an
//   amount that depends on the pair, the level and the rounding bit (1 in total with the bit
//   clear, 2 with it set), so it may differ from level 1 by one;
// - the single-reference 8x8 kernels of level 2 are level 1's; those of levels 3 and 4 with the
//   rounding bit set form (a + b + 1 - c) >> 1 and (a + b + c + d + 2 - c) >> 2 in 16-bit
//   arithmetic, c the low 16 bits of rounding, and with it clear the byte averages (the diagonal
//   lowering its upper row average by 1); the 16x16 single-reference kernels of levels 3 and 4
//   are those byte averages whatever rounding says.
// The residual is added as residual + ((p1 + p2 + 1) >> 1) (or residual + p) and clipped; the
// levels 2 to 4 form the same value with saturating 16-bit arithmetic.
extern const PrimMcAdd8x8Table primMcAdd8x8Table_Generic, primMcAdd8x8Table_Sse,
    primMcAdd8x8Table_Sse2, primMcAdd8x8Table_Sse3;
extern const PrimMcAdd16x16Table primMcAdd16x16Table_Generic, primMcAdd16x16Table_Sse,
    primMcAdd16x16Table_Sse2, primMcAdd16x16Table_Sse3;

// Alignment variant of a 16x16 bidirectional call: 0 unless residual, dst, resStep and dstStep
// are all multiples of 16; then 2 B1 + B2, where B1 (B2) says that ref1 and step1 (ref2 and
// step2) are both multiples of 16. Every variant writes the same block.
int32_t primMcAddBidir16x16Variant(const uint8_t* ref1, int32_t step1, const uint8_t* ref2,
                                   int32_t step2, const int16_t* residual, int32_t resStep,
                                   const uint8_t* dst, int32_t dstStep);

// ---- entries ----

// Bidirectional prediction plus residual. Returns PRIM_STS_NULL_PTR when ref1, ref2, residual
// or dst is null (tested in that order; nothing written), else writes the block and returns
// PRIM_STS_OK. Nothing else is tested.
using PrimMcAddBidir8x8Fn = PrimStatus(const uint8_t* ref1, int32_t step1, int32_t mode1,
                                       const uint8_t* ref2, int32_t step2, int32_t mode2,
                                       const int16_t* residual, int32_t resStep, uint8_t* dst,
                                       int32_t dstStep, int32_t rounding);
PrimMcAddBidir8x8Fn primMcAddBidir8x8, primMcAddBidir8x8_Generic, primMcAddBidir8x8_Sse,
    primMcAddBidir8x8_Sse2, primMcAddBidir8x8_Sse3;
extern const PrimDispatchTable<PrimMcAddBidir8x8Fn> primMcAddBidir8x8Table;

// As primMcAddBidir8x8, for 16x16 blocks; the build picks the kernel's alignment variant.
using PrimMcAddBidir16x16Fn = PrimStatus(const uint8_t* ref1, int32_t step1, int32_t mode1,
                                         const uint8_t* ref2, int32_t step2, int32_t mode2,
                                         const int16_t* residual, int32_t resStep, uint8_t* dst,
                                         int32_t dstStep, int32_t rounding);
PrimMcAddBidir16x16Fn primMcAddBidir16x16, primMcAddBidir16x16_Generic, primMcAddBidir16x16_Sse,
    primMcAddBidir16x16_Sse2, primMcAddBidir16x16_Sse3;
extern const PrimDispatchTable<PrimMcAddBidir16x16Fn> primMcAddBidir16x16Table;

// Single-reference prediction plus residual, 8x8; not dispatched: always the SSE level's
// single-reference kernel, which computes the generic arithmetic. Returns PRIM_STS_NULL_PTR when
// ref, residual or dst is null (in that order; nothing written), else PRIM_STS_OK.
using PrimMcAdd8x8Fn = PrimStatus(const uint8_t* ref, int32_t refStep, const int16_t* residual,
                                  int32_t resStep, uint8_t* dst, int32_t dstStep, int32_t mode,
                                  int32_t rounding);
PrimMcAdd8x8Fn primMcAdd8x8;
