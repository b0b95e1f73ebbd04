// Forward quantiser kernels for 8x8 blocks that work from fixed reciprocal
// tables: the default-intra-matrix quantiser that the float intra quantiser
// falls back to when it is given no reciprocals.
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
using PrimQuantIntraDefaultFn = int32_t(int16_t* block, int32_t q, int32_t* count);
PrimQuantIntraDefaultFn primQuantIntraDefaultMatrix_Sse2;
