// Quantisation and inverse quantisation of 8x8 coefficient blocks: the
// encoder's eight kernel stubs, the two MPEG-2 inverse quantisers of the
// checked library and the dispatched float intra quantiser.
//
// Blocks are 64 signed 16-bit values in raster order of frequency (element
// 8v + u), worked on in place. The quantiser scale q is the macroblock's
// mquant in units of the MPEG-2 linear quantiser_scale (even 2..62 from the
// rate control; the stream carries q / 2). Every kernel needs q >= 1 and
// matrices without zero entries; the kernels check nothing.
#pragma once

#include <array>
#include <cstdint>

#include "kernels/kern_dispatch.h"
#include "kernels/prim_core.h"

// Weighting matrices, raster order. The video syntax writes these same values
// into the sequence header, so a decoder reconstructs exactly what the
// encoder's own inverse quantisers do. The intra matrix is the MPEG-2 default.
inline constexpr int16_t kernIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, //
    16, 16, 22, 24, 27, 29, 34, 37, //
    19, 22, 26, 27, 29, 34, 34, 38, //
    22, 22, 26, 27, 29, 34, 37, 40, //
    22, 26, 27, 29, 32, 35, 40, 48, //
    26, 27, 29, 32, 35, 40, 48, 58, //
    26, 27, 29, 34, 38, 46, 56, 69, //
    27, 29, 35, 38, 46, 56, 69, 83, //
};
inline constexpr int16_t kernNonIntraMatrix[64] = {
    16, 17, 18, 19, 20, 21, 22, 23, //
    17, 18, 19, 20, 21, 22, 23, 24, //
    18, 19, 20, 21, 22, 23, 24, 25, //
    19, 20, 21, 22, 23, 24, 25, 27, //
    20, 21, 22, 23, 24, 25, 27, 28, //
    21, 22, 23, 24, 25, 27, 28, 30, //
    22, 23, 24, 25, 27, 28, 30, 31, //
    23, 24, 25, 27, 28, 30, 31, 33, //
};

// Matrix reciprocals, floor((16384 + floor(W / 2)) / W) = 16384 / W rounded.
// RI serves the intra quantisers, RN the non-intra ones, each shared by the
// MPEG-1 and MPEG-2 forms. They start from the matrices above; a quantiser
// call that passes a matrix reloads its table for that call and every later
// one. Process-wide: the encoder never passes a matrix, so in normal use they
// are only read.
extern std::array<uint16_t, 64> kernQuantRecipIntra;
extern std::array<uint16_t, 64> kernQuantRecipNonIntra;

// 1 / W of the intra matrix, single precision: the reciprocals the float
// intra quantiser takes.
extern std::array<float, 64> kernQuantFloatRecip;

// Per-call values, shared by the plain models and the processor builds.
// Reloads table from a 64-entry matrix.
void kernLoadQuantRecip(uint16_t* table, const int16_t* matrix);
// RQ = floor((16384 + q / 2) / q): 16384 / q rounded, halves up. 1..16384 for
// q in 1..32768, 0 above.
uint16_t kernScaleRecip(int32_t q);
// B = (3q + 2) >> 2, the intra rounding bias; limited to 0xFFFF, which only
// matters for q > 32768, where RQ is 0 and the bias no longer shows.
uint32_t kernIntraBias(int32_t q);

// ---------------------------------------------------------------------------
// Quantisers. With a matrix, its reciprocals replace RI (intra) or RN
// (non-intra) first; null keeps the tables as they stand.
//
// Non-intra, every i = 0..63, a = min(|c|, 32767):
//   level = min(floor(floor(16 a RN[i] / 8192) RQ / 32768), L)  with c's sign
// Intra, i = 1..63:
//   level = min(floor((floor(32 a RI[i] / 16384) + B) RQ / 32768), L)
// Intra DC, s = 8 >> p, h = s >> 1: DC / s rounded with halves away from zero,
// not clamped. L is 255 for MPEG-1 and 2047 for MPEG-2.
// count: non-zero levels among 1..63 (intra) or all 64 (non-intra).
// The results hold for every 16-bit input; callers keep |c| <= 2047
// (non-intra) and intra AC |c| <= 1023, the ranges of the forward DCT, inside
// which the levels are within one of the division forms
// floor(16 a / (W q)) and floor((floor(32 a / W) + B) / (2 q)).
using KernQuantIntraFn = void(int16_t* block, int32_t p, const int16_t* matrix, int32_t q,
                              int32_t* count);
using KernQuantInterFn = void(int16_t* block, int32_t q, const int16_t* matrix, int32_t* count);

// _Generic: plain models of the arithmetic above. _Sse2: the builds in the
// tables, bit-identical to the models for every input.
KernQuantIntraFn kernQuantIntraMpeg1, kernQuantIntraMpeg1_Generic, kernQuantIntraMpeg1_Sse2;
KernQuantIntraFn kernQuantIntraMpeg2, kernQuantIntraMpeg2_Generic, kernQuantIntraMpeg2_Sse2;
KernQuantInterFn kernQuantInterMpeg1, kernQuantInterMpeg1_Generic, kernQuantInterMpeg1_Sse2;
KernQuantInterFn kernQuantInterMpeg2, kernQuantInterMpeg2_Generic, kernQuantInterMpeg2_Sse2;

extern const KernDispatchTable<KernQuantIntraFn> kernQuantIntraMpeg1Table;
extern const KernDispatchTable<KernQuantIntraFn> kernQuantIntraMpeg2Table;
extern const KernDispatchTable<KernQuantInterFn> kernQuantInterMpeg1Table;
extern const KernDispatchTable<KernQuantInterFn> kernQuantInterMpeg2Table;

// ---------------------------------------------------------------------------
// Inverse quantisers. Products are formed in 64 bits, so every 16-bit level
// and every q >= 1 gives the formula's value; results are -2048..2047.
//
// kernDequantIntraDc (MPEG-1 intra, matrix passed): i = 1..63,
//   v = floor(|c| W[i] q / 16) with c's sign, a non-zero even v moved one
//   toward zero, clamped; coefficient 0 = DC level * (8 >> p), kept in 16 bits.
// kernDequantInterMpeg1 (non-intra matrix): c = 0 stays 0, else
//   v = trunc((2c + sgn c) W[i] q / 32), a non-zero even v moved one toward
//   zero, clamped.
// kernDequantIntraMpeg2 (intra matrix): coefficient 0 must already hold the
//   DC level * (8 >> p) and is kept; i = 1..63: v = trunc(c 2q W[i] / 32),
//   clamped; then mismatch control: when the sum of all 64 is even,
//   coefficient 63 has bit 0 inverted.
// kernDequantInterMpeg2 (non-intra matrix): c = 0 stays 0, else
//   v = trunc((2c + sgn c) q W[i] / 32), clamped; mismatch control as above.
using KernDequantIntraDcFn = void(int16_t* block, int32_t p, const int16_t* matrix, int32_t q);
using KernDequantFn = void(int16_t* block, int32_t q);
// The MPEG-2 forms return the library entry's status, which callers ignore.
using KernDequantMpeg2Fn = PrimStatus(int16_t* block, int32_t q);

// _Generic: plain models with 64-bit products, in slot 0. _Mmx (slots 1 and 3 for the MPEG-1
// forms, slot 3 for the MPEG-2 forms) and _Sse2 (slot 1 for the MPEG-2 forms): vector builds
// that give the models' results for every 16-bit level and every q >= 1 (a q W above 65535
// takes the model's path).
KernDequantIntraDcFn kernDequantIntraDc, kernDequantIntraDc_Generic, kernDequantIntraDc_Mmx;
KernDequantFn kernDequantInterMpeg1, kernDequantInterMpeg1_Generic, kernDequantInterMpeg1_Mmx;
KernDequantMpeg2Fn kernDequantIntraMpeg2, kernDequantIntraMpeg2_Generic, kernDequantIntraMpeg2_Mmx,
    kernDequantIntraMpeg2_Sse2;
KernDequantMpeg2Fn kernDequantInterMpeg2, kernDequantInterMpeg2_Generic, kernDequantInterMpeg2_Mmx,
    kernDequantInterMpeg2_Sse2;

extern const KernDispatchTable<KernDequantIntraDcFn> kernDequantIntraDcTable;
extern const KernDispatchTable<KernDequantFn> kernDequantInterMpeg1Table;
extern const KernDispatchTable<KernDequantMpeg2Fn> kernDequantIntraMpeg2Table;
extern const KernDispatchTable<KernDequantMpeg2Fn> kernDequantInterMpeg2Table;

// ---------------------------------------------------------------------------
// Library entries.

// MPEG-2 intra inverse quantisation with matrix (see kernDequantIntraMpeg2).
// PRIM_STS_NULL_PTR for a null coef or matrix, checked in that order, with
// the block untouched; else PRIM_STS_OK.
PrimStatus primDequantIntraMpeg2(int16_t* coef, int32_t q, const int16_t* matrix);

// MPEG-2 non-intra inverse quantisation (see kernDequantInterMpeg2). A null
// matrix weights every coefficient with 16. PRIM_STS_NULL_PTR for a null coef.
PrimStatus primDequantInterMpeg2(int16_t* coef, int32_t q, const int16_t* matrix);

// Intra AC quantisation with float reciprocals: for i = 1..63,
//   level = trunc((16 c) * (1 / q) * recip[i]) clamped to -2047..2047,
// *count = the number of non-zero levels; coefficient 0 is untouched.
// The generic build computes in double, the SSE, SSE2 and SSE3 builds in
// single precision (identical to each other). Checks, in order: coef, recip,
// count null -> PRIM_STS_NULL_PTR; q = 0 -> PRIM_STS_ZERO_SCALE; the block
// and the count are untouched on failure.
// The SSE2 and SSE3 builds take a null recip as "default intra matrix" and
// run primQuantIntraDefaultMatrix_Sse2 instead (its own arithmetic and count,
// see kernels/families/quant_block.h); that path has reciprocals of q for
// 1..63 only and answers PRIM_STS_ZERO_SCALE for any other q.
using PrimQuantIntraFloatFn = PrimStatus(int16_t* coef, int32_t q, const float* recip,
                                         int32_t* count);
PrimQuantIntraFloatFn primQuantIntraFloat, primQuantIntraFloat_Generic, primQuantIntraFloat_Sse,
    primQuantIntraFloat_Sse2, primQuantIntraFloat_Sse3;
extern const PrimDispatchTable<PrimQuantIntraFloatFn> primQuantIntraFloatTable;
