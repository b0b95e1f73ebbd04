// Inverse quantisers for 8x8 blocks: intra and non-intra forms with a right
// shift of 3, 4 or 5 after the product, a flat odd-step form, each on the
// whole block or (quarter forms) on its top-left 4x4 coefficients only.
//
// Blocks are 64 signed 16-bit coefficients in raster order, worked on in place.
// The matrix is 64 unsigned 16-bit weights in raster order, or null for a flat
// weight of 16 (for the non-intra forms this gives (2c + sgn c) x q before the
// shift's halving, as the form without a matrix). Only the low 16 bits of q are
// used. The fourth argument is ignored.
//
// Value of a coefficient c (">>" arithmetic; the added 2^n - 1 makes negative
// values round toward zero), clamped to -2048..2047:
//   primDequantBlock              intra, shift 3: (c q W + 7 if c <= 0) >> 3
//   primDequantIntraShift4        intra, shift 4: (c q W + 15 if c <= 0) >> 4
//   primDequantInterShift4        ((2c + sgn c) q W + 15 if c < 0) >> 4
//   primDequantInterShift5        ((2c + sgn c) q W + 31 if c < 0) >> 5
//   primDequantFlatOdd            0 for c = 0, else 2q c + sgn c x q', with
//                                 q' = q for odd q and q - 1 for even q
// The intra forms and primDequantFlatOdd keep coefficient 0 as it was;
// primDequantFlatOddAll treats it like the others. Every form but the flat ones
// then applies mismatch control: when the sum of all 64 results (a kept DC
// included) is even, bit 0 of coefficient 63 is inverted.
// The ...Quarter forms compute rows 0-3, columns 0-3 and clear the other 48
// coefficients first, so a quarter block of zeros ends with coefficient 63 = 1.
//
// Domain: levels -2048..2047, W 1..255 and q x W <= 32767 (16 q for a null
// matrix; for the flat forms 2q <= 32767). Inside it the products fit in 32
// bits and every build gives the formula's value; the _Mmx builds keep q x W
// in a 16-bit lane and are not defined outside it.
#pragma once

#include <cstdint>

using PrimDequantBlockFn = void(int16_t* block, int32_t q, const uint16_t* matrix, int32_t unused);

// _Generic: plain models, 64-bit products. _Mmx: MMX, four coefficients per
// register; bit-identical to the models inside the domain.
PrimDequantBlockFn primDequantBlock_Generic, primDequantBlock_Mmx;
PrimDequantBlockFn primDequantBlockQuarter_Generic, primDequantBlockQuarter_Mmx;
PrimDequantBlockFn primDequantIntraShift4_Generic, primDequantIntraShift4_Mmx;
PrimDequantBlockFn primDequantIntraShift4Quarter_Generic, primDequantIntraShift4Quarter_Mmx;
PrimDequantBlockFn primDequantInterShift4_Generic, primDequantInterShift4_Mmx;
PrimDequantBlockFn primDequantInterShift4Quarter_Generic, primDequantInterShift4Quarter_Mmx;
PrimDequantBlockFn primDequantInterShift5_Generic, primDequantInterShift5_Mmx;
PrimDequantBlockFn primDequantInterShift5Quarter_Generic, primDequantInterShift5Quarter_Mmx;
PrimDequantBlockFn primDequantFlatOdd_Generic, primDequantFlatOdd_Mmx;
PrimDequantBlockFn primDequantFlatOddAll_Generic, primDequantFlatOddAll_Mmx;
