// 8x8 forward and inverse DCT of 16-bit blocks: stubs, builds, plain models and their constants.
//
// Both transforms are separable fixed-point transforms in the AP-922 factorisation: an 8-point
// column transform built from tangent multipliers, and a row transform done as dot products with
// four scaled cosine matrices. Their scaling is that of the MPEG-2 reference DCT:
//   F(v,u) = 1/4 C(u) C(v) sum_{y,x} f(y,x) cos((2x+1)u pi/16) cos((2y+1)v pi/16),
// C(0) = 1/sqrt(2), C(k) = 1 otherwise, so F(0,0) is 8 times the block mean.
//
// Block layout: 64 signed 16-bit values, element 8r + c is row r (0 = top), column c; for
// coefficients, row = vertical frequency v, column = horizontal frequency u.
//
// Value ranges callers rely on: forward input -256..255 (differences of 8-bit pictures, or intra
// samples minus 128); inverse input -2048..2047 (what the inverse quantisers produce). The
// inverse output is not clamped. Outside those ranges every build is still defined (16-bit
// saturating lanes, wrapping 32-bit sums), but the two forward builds saturate at different
// points, and no caller depends on the values.
//
// No build needs an aligned block: the vector builds use unaligned loads and stores and read each
// row or group of columns before they write it, so their results do not depend on alignment or
// in-place use.
#pragma once

#include <cstdint>

#include "kernels/kern_dispatch.h"
#include "kernels/prim_core.h"

// ---- Column-pass multipliers (applied with mulhi, i.e. as fractions of 65536) ----

inline constexpr int16_t kDctTan1 = 13036; // tan(pi/16) * 65536
inline constexpr int16_t kDctTan2 = 27146; // tan(2 pi/16) * 65536
// (tan(3 pi/16) - 1) * 65536: tan(3 pi/16) does not fit a signed 16-bit fraction, so the product
// is formed as mulhi(x, kDctTan3m1) + x.
inline constexpr int16_t kDctTan3m1 = -21746;
// cos(pi/4) * 32768 (forward only; its operands are pre-scaled by 2 to make up the missing bit).
inline constexpr int16_t kDctCos4 = 23170;
// cos(pi/4) * 65536 - 65536 = 46341 - 65536 (inverse only): the product is mulhi(x, it) + x.
inline constexpr int16_t kDctCos4m1 = -19195;

// ---- Row matrices ----
// Mc[k][j] = round(16384 * Ac * Bk * cos((2j+1) k pi/16)), A0 = 1, Ac = sqrt(2) cos(c pi/16) for
// c = 1..3, B0 = 1, Bk = sqrt(2) for k >= 1. Ac folds the column pass's missing scale of block
// row c (and 8 - c) into the row pass.

using DctRowMatrix = int16_t[8][4];

inline constexpr DctRowMatrix kDctM0 = {
    {16384, 16384, 16384, 16384},   {22725, 19266, 12873, 4520},    {21407, 8867, -8867, -21407},
    {19266, -4520, -22725, -12873}, {16384, -16384, -16384, 16384}, {12873, -22725, 4520, 19266},
    {8867, -21407, 21407, -8867},   {4520, -12873, 19266, -22725},
};
inline constexpr DctRowMatrix kDctM1 = {
    {22725, 22725, 22725, 22725},   {31521, 26722, 17855, 6270},    {29692, 12299, -12299, -29692},
    {26722, -6270, -31521, -17855}, {22725, -22725, -22725, 22725}, {17855, -31521, 6270, 26722},
    {12299, -29692, 29692, -12299}, {6270, -17855, 26722, -31521},
};
inline constexpr DctRowMatrix kDctM2 = {
    {21407, 21407, 21407, 21407},   {29692, 25172, 16819, 5906},    {27969, 11585, -11585, -27969},
    {25172, -5906, -29692, -16819}, {21407, -21407, -21407, 21407}, {16819, -29692, 5906, 25172},
    {11585, -27969, 27969, -11585}, {5906, -16819, 25172, -29692},
};
inline constexpr DctRowMatrix kDctM3 = {
    {19266, 19266, 19266, 19266},   {26722, 22654, 15137, 5315},    {25172, 10426, -10426, -25172},
    {22654, -5315, -26722, -15137}, {19266, -19266, -19266, 19266}, {15137, -26722, 5315, 22654},
    {10426, -25172, 25172, -10426}, {5315, -15137, 22654, -26722},
};

inline constexpr const DctRowMatrix* kDctMatrices[4] = {&kDctM0, &kDctM1, &kDctM2, &kDctM3};
// Matrix of each block row: rows c and 8 - c share the scale Ac.
inline constexpr int kDctRowMatrixIndex[8] = {0, 1, 2, 3, 0, 3, 2, 1};

inline constexpr const DctRowMatrix& dctRowMatrix(int row) {
    return *kDctMatrices[kDctRowMatrixIndex[row]];
}

// ---- Rounders ----

// Forward row pass of the slot-1 build: half of the final shift by 20.
inline constexpr int32_t kFdctRowRounding = 1 << 19;

// Forward row rounders of the slot-3 build, added after the shift by 16 and before the shift by
// 4. 8 is exact rounding; 6 and 10 bias the four even-even corner coefficients and F(1,0).
inline constexpr int16_t kFdctMmxRowRounder[64] = {
    6,  8, 8, 8, 6, 8, 8, 8, //
    10, 8, 8, 8, 8, 8, 8, 8, //
    8,  8, 8, 8, 8, 8, 8, 8, //
    8,  8, 8, 8, 8, 8, 8, 8, //
    6,  8, 8, 8, 6, 8, 8, 8, //
    8,  8, 8, 8, 8, 8, 8, 8, //
    8,  8, 8, 8, 8, 8, 8, 8, //
    8,  8, 8, 8, 8, 8, 8, 8, //
};

// Inverse row rounders by block row. Row 0's 65536 also carries the column pass's rounding: it
// adds 16 to every row-0 output, which enters every column output with weight 1 before the
// final shift by 5.
inline constexpr int32_t kIdctRowRounder[8] = {65536, 5802, 4520, 3408, 2048, 910, 1024, 746};

// ---- Kernel stubs ----
// Both transform one block in place. Return PRIM_STS_NULL_PTR (-8) for a null block, writing
// nothing, else PRIM_STS_OK. The encoder ignores the result.

using KernFdct8x8Fn = PrimStatus(int16_t* block);
using KernIdct8x8Fn = PrimStatus(int16_t* block);

// Slot 1: primFdctBlock16s_Mmx; slot 3 (and 0, 2, 4): the slot-3 rounding. The two differ by at
// most 1, only at elements 0, 4, 32, 36 and in row 1, for inputs within -256..255.
// kernFdct8x8_Mmx uses MMX instructions only.
KernFdct8x8Fn kernFdct8x8, kernFdct8x8_Sse2, kernFdct8x8_Mmx;
// Slot 1 (and 0): primIdctBlock16s_Sse2; slot 3 (and 2, 4): primIdctBlock16s_Mmx. Identical.
KernIdct8x8Fn kernIdct8x8, kernIdct8x8_Sse2, kernIdct8x8_Mmx;

// Further builds in the tables' words 5 and 6, never selected: the same scaling with other
// rounding. Each refuses a null block like the running builds.
// Word 5 of the forward table: the double-precision scaled transform of Arai, Agui and Nakajima,
// then the post-scale 1 / (8 a(v) a(u)) (a table made anew on every call), rounded to nearest
// and saturated to 16 bits.
KernFdct8x8Fn kernFdct8x8Aan_Generic;
// Word 6: the Loeffler-Ligtenberg-Moschytz transform in integers, rows first, multipliers of 13
// fractional bits, each pass rounding its shifts.
KernFdct8x8Fn kernFdct8x8Llm13_Generic;
// Word 5 of the inverse table: the separable transform in double precision, rounded to nearest
// and clamped to -256..255 (unlike the running builds). A block whose only non-zero coefficient
// could be coefficient 63 = 1 becomes all zeros at once.
KernIdct8x8Fn kernIdct8x8Double_Generic;

extern const KernDispatchTable<KernFdct8x8Fn> kernFdct8x8Table;
extern const KernDispatchTable<KernIdct8x8Fn> kernIdct8x8Table;

// ---- Block transforms (no checks) ----
// Read the 64 values at src, write the transform to dst. src and dst may be the same block; they
// must not overlap otherwise.

using PrimDctBlock16sFn = void(const int16_t* src, int16_t* dst);

// Forward transform, slot-1 rounding. SSE2 intrinsics in spite of its name (the name is the
// entry's historical one); bit-identical to primFdctBlock16s_Generic on every input.
PrimDctBlock16sFn primFdctBlock16s_Mmx;
// Inverse transform. Both builds are bit-identical to primIdctBlock16s_Generic on every input;
// the MMX build also uses the SSE integer word shuffle.
PrimDctBlock16sFn primIdctBlock16s_Mmx, primIdctBlock16s_Sse2;

// ---- Plain models: the readable reference of each arithmetic, lane by lane ----

// Slot-1 forward: column pass with "| 1" on y1, y2, y6 and tp65; row sums rounded by 2^19 >> 20.
PrimDctBlock16sFn primFdctBlock16s_Generic;
// Slot-3 forward: as the slot-1 model but y1 without "| 1", and rows rounded by
// (sat16(sum >> 16) +s kFdctMmxRowRounder) >> 4.
PrimDctBlock16sFn kernFdct8x8Mmx_Generic;
// Inverse: row pass by the matrices with kIdctRowRounder, then the tangent column pass >> 5.
PrimDctBlock16sFn primIdctBlock16s_Generic;
