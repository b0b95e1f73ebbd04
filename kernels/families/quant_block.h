// Forward quantiser kernels for 8x8 blocks: members with a float reciprocal
// matrix, members with fixed reciprocal tables (among them the default intra
// matrix quantiser that the float intra quantiser falls back to when it is
// given no reciprocals) and flat half-step members.
#pragma once

#include <array>
#include <cstdint>

// Reciprocals of q, about 65536 / q, for q = 0..63, each row holding the
// value once per 16-bit lane of an 8-coefficient row. The lanes of rows 36
// and 37 differ from each other, so coefficient i uses lane i % 8.
extern const std::array<std::array<uint16_t, 8>, 64> primQuantScaleRecip;

// ceil(65536 / W) for the default intra matrix, raster order, except element
// 47 (W = 58), which holds 1129 in place of 1130.
extern const std::array<uint16_t, 64> primQuantIntraDefaultRecip;

// Default intra matrix quantiser, from unsigned high halves of 16-bit
// products: for every i = 0..63, x = (|c| * 32) mod 65536,
//   v = ((((x * P[q][i % 8]) >> 16) * D[i]) >> 16) >> 1,
// the level is v with the sign of c, not clamped; coefficient 0 keeps its
// input. *count = 63 minus the number of zero values among all 64 computed
// (the DC's computed value included). Returns 0. q must be 0..63; |c| <= 2047
// keeps |c| * 32 inside 16 bits.
using PrimQuantCountFn = int32_t(int16_t* block, int32_t q, int32_t* count);
using PrimQuantIntraDefaultFn = PrimQuantCountFn;
PrimQuantIntraDefaultFn primQuantIntraDefaultMatrix_Generic, primQuantIntraDefaultMatrix_Sse2;

// Reciprocal table quantiser, every coefficient the DC included:
//   level = sgn(c) x ((|c| x P[q][i % 8]) >> 16), |c| taken as unsigned 16 bits,
// not clamped. *count = the number of non-zero levels among all 64. Returns 0.
// q must be 0..63.
PrimQuantCountFn primQuantRecipCount_Generic, primQuantRecipCount_Sse2;

// Members with a float reciprocal matrix R (the caller's 1 / W[i], finite and
// >= 0) and r = an approximate reciprocal of q. With f = |c| x k x r x R[i],
// multiplied in that order in single precision and limited to 0..F (a NaN
// gives the limit the comparisons below pick: max(f, 0) then min(f, F), each
// taking the bound when unordered) before truncation to v:
//   primQuantBlock             k 32, F 4094: level = sgn(c) x ((v + 1) >> 1)
//   primQuantFloatX16Halved    k 16, F 4094: the same
//   primQuantFloatX16Flag      k 16, F 2047: level = sgn(c) x v
//   primQuantFloatX8           k 8,  F 2047: level = sgn(c) x v
// so every level is within -2047..2047. The two halved members keep
// coefficient 0; the other two quantise it like the rest.
// primQuantFloatX16Flag returns 1 when any level is non-zero, else 0.
// r: the _Generic builds use 1.0f / q; the _Sse2 builds the processor's
// reciprocal estimate (rcpss, relative error below 1.5 x 2^-12), so their
// levels may differ from the generic ones by one. The _Sse2 builds take an
// aligned path when block and matrix are both 16-byte aligned and an unaligned
// one otherwise; the two give the same levels. q >= 1.
using PrimQuantFloatFn = void(int16_t* block, int32_t q, const float* recip);
using PrimQuantFloatFlagFn = int32_t(int16_t* block, int32_t q, const float* recip);
PrimQuantFloatFn primQuantBlock_Generic, primQuantBlock_Sse2;
PrimQuantFloatFn primQuantFloatX16Halved_Generic, primQuantFloatX16Halved_Sse2;
PrimQuantFloatFlagFn primQuantFloatX16Flag_Generic, primQuantFloatX16Flag_Sse2;
PrimQuantFloatFn primQuantFloatX8_Generic, primQuantFloatX8_Sse2;

// Flat half step: level = trunc(c x s) with s = 1.0f / (2q) (a correctly
// rounded single-precision quotient, so both builds agree bit for bit),
// clamped to -2047..2047. primQuantFlatAc keeps coefficient 0,
// primQuantFlat quantises it too. q >= 1.
using PrimQuantFlatFn = void(int16_t* block, int32_t q);
PrimQuantFlatFn primQuantFlatAc_Generic, primQuantFlatAc_Sse2;
PrimQuantFlatFn primQuantFlat_Generic, primQuantFlat_Sse2;
