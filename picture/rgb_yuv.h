// RGB to YUV 4:2:0 conversion: the checked and unchecked entries, their row-pair driver and
// its two-row kernels.
//
// Source pixels are 3 bytes, byte 0 weighted as red, byte 1 green, byte 2 blue, packed in a
// row; rows lie srcStep bytes apart. Y gets width x height samples; U and V one sample per 2x2
// block, ((width + 1) / 2) x ((height + 1) / 2) samples: an odd last column forms blocks of two
// pixels one above the other, an odd last row blocks of two side by side, and an odd corner a
// block of its own.
//
// Luma weights 0.299, 0.587, 0.114; U = 0.492 (B - Y) + 128, V = 0.877 (R - Y) + 128, in fixed
// point. The pair kernels compute L, twice the luma with one fractional bit, in Q14:
//   in groups of four blocks   L = floor((9798 r + 19235 g) / 2^14) + floor(3736 b / 2^14)
//   in the blocks after them   L = floor((9798 r + 19235 g + 3736 b) / 2^14)
// (9798, 19235, 3736 over 2^15 are the luma weights), Y = L >> 1 (at most 254 in a group, 255
// after). Per block of four pixels with sums Sr, Sb, SL:
//   V = sat(floor(((Sr >> 1) - (SL >> 2)) x 28737 / 2^16) + 128)
//   U = sat(floor(((Sb >> 1) - (SL >> 2)) x 16121 / 2^16) + 128)
// where both differences lie in -510..510 (16121 and 28737 over 2^15 are 0.492 and 0.877,
// applied as halves over 2^16 because both operands are doubled).
// The tails use Q16 per pixel: Q = 19595 r + 38470 g + 7471 b (the weights sum to 2^16), Y =
// Q >> 16; see the tail functions below.
#pragma once

#include <cstdint>

#include "kernels/prim_core.h"

struct PrimYuvPlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

// Row steps in bytes of the Y, U and V planes.
struct PrimYuvSteps {
    int32_t y;
    int32_t u;
    int32_t v;
};

// ---- Entries ----

// (source, srcStep, planes, steps, width, height). Checks, first failure returned, nothing
// written on failure:
//   PRIM_STS_NULL_PTR  source, planes or steps null;
//   PRIM_STS_SIZE      width or height below 1;
//   PRIM_STS_NULL_PTR  Y, U or V plane null (in that order);
//   PRIM_STS_STEP      srcStep, then the Y, U and V steps, below 1.
// Otherwise runs primRgbToYuv420Rows_Mmx and returns PRIM_STS_OK.
using PrimRgbToYuv420Fn = PrimStatus(const uint8_t* src, int32_t srcStep,
                                     const PrimYuvPlanes* planes, const PrimYuvSteps* steps,
                                     int32_t width, int32_t height);
PrimRgbToYuv420Fn primRgbToYuv420;
// The same checks and the plain model driver (tests and benchmarks).
PrimRgbToYuv420Fn primRgbToYuv420_Model;

// The checks of primRgbToYuv420 alone, in its order; PRIM_STS_OK when the call may run.
PrimStatus primRgbToYuv420Check(const uint8_t* src, int32_t srcStep, const PrimYuvPlanes* planes,
                                const PrimYuvSteps* steps, int32_t width, int32_t height);

// Drivers, unchecked: (source, Y, U, V, width, height, srcStep, Y step, U step, V step).
// Pairs of rows go through the pair kernel, then the odd last column of every pair, the odd
// last row and the odd corner through the scalar tails. width and height at least 1; srcStep
// may be negative (the rows are then walked down through memory from source). Reads exactly
// the 3 x width bytes of every source row.
//   primRgbToYuv420Rows_Mmx  behind primRgbToYuv420 (intrinsic pair kernel);
//   primRgb24ToYuv420        the unchecked entry, with its own copy of the pair kernel;
//   primRgbToYuv420Rows_Model the plain model of both.
using PrimRgbToYuv420RowsFn = void(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v,
                                   int32_t width, int32_t height, int32_t srcStep, int32_t yStep,
                                   int32_t uStep, int32_t vStep);
PrimRgbToYuv420RowsFn primRgbToYuv420Rows_Mmx, primRgb24ToYuv420, primRgbToYuv420Rows_Model;

// ---- Pair kernels ----
// (source row 0, source row 1, Y row 0, Y row 1, U row, V row, block count): converts the first
// 2 x blocks pixels of two rows, writing 2 x blocks Y samples per row and blocks U and V
// samples. Groups of four blocks from the left, then the remaining blocks one at a time, with
// the two luma forms above. Reads exactly 6 x blocks bytes of each source row; no alignment.
//   _Mmx, and primRgb24ToYuv420Pair_Mmx (the unchecked entry's copy): four blocks per step;
//   _Sse2: eight blocks per step, the same results; no caller in the system;
//   _Model: the plain reference.
using PrimRgbToYuv420PairFn = void(const uint8_t* src0, const uint8_t* src1, uint8_t* y0,
                                   uint8_t* y1, uint8_t* u, uint8_t* v, int32_t blocks);
PrimRgbToYuv420PairFn primRgbToYuv420Pair_Mmx, primRgb24ToYuv420Pair_Mmx, primRgbToYuv420Pair_Sse2,
    primRgbToYuv420Pair_Model;

// ---- Pieces shared by every driver ----

// The row-pair walk: for pair i of height >> 1, pair(source + 2i x srcStep, one step further,
// Y rows 2i and 2i + 1, U row i, V row i, width >> 1).
void primRgbToYuv420Pairs(PrimRgbToYuv420PairFn* pair, const uint8_t* src, uint8_t* y, uint8_t* u,
                          uint8_t* v, int32_t width, int32_t height, int32_t srcStep, int32_t yStep,
                          int32_t uStep, int32_t vStep);

// Pair of pixels a and b (the two rows of an odd last column, or two neighbours of an odd last
// row): writes Y of both, then with Dr = ((ra + rb) 2^16 - Qa - Qb) >> 16 and Db likewise (both
// floor), U = ((Db x 32244) >> 17) + 128 (low 8 bits; its range is 16..238) and V =
// clamp(((Dr x 57475) >> 17) + 128, 0, 255) (-29..284 before the clamp). 32244 and 57475 over
// 2^17 are 0.246 and 0.4385, the halves of 0.492 and 0.877 for a sum of two pixels.
void primRgbToYuv420TailPair(const uint8_t* a, const uint8_t* b, uint8_t* ya, uint8_t* yb,
                             uint8_t* u, uint8_t* v);
// Lone corner pixel: the same with one pixel and shifts by 16.
void primRgbToYuv420TailCorner(const uint8_t* p, uint8_t* y, uint8_t* u, uint8_t* v);
// The tails of a picture whose row pairs are done: odd last column of every pair, odd last row,
// corner, in that order. Arguments as the drivers'.
void primRgbToYuv420Tails(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                          int32_t height, int32_t srcStep, int32_t yStep, int32_t uStep,
                          int32_t vStep);
