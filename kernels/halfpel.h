// Half-pel interpolation modes shared by the prediction, distortion, motion-metric and
// motion-compensation kernels.
#pragma once

#include <cstdint>

// Selects how a reference block is interpolated: bit 3 horizontal half-pel, bit 2 vertical
// half-pel. With r(x, y) the reference sample at column x, row y of the block:
//   PRIM_HP_FULL  r(x, y)
//   PRIM_HP_VERT  (r(x, y) + r(x, y+1) + 1) >> 1
//   PRIM_HP_HORZ  (r(x, y) + r(x+1, y) + 1) >> 1
//   PRIM_HP_BOTH  (r(x, y) + r(x+1, y) + r(x, y+1) + r(x+1, y+1) + 2) >> 2
// A vertical or diagonal mode reads one row below the block, a horizontal or diagonal one one
// column to its right, so the reference plane must provide that margin.
using PrimHalfPelMode = int32_t;

inline constexpr PrimHalfPelMode PRIM_HP_FULL = 0;
inline constexpr PrimHalfPelMode PRIM_HP_VERT = 4;
inline constexpr PrimHalfPelMode PRIM_HP_HORZ = 8;
inline constexpr PrimHalfPelMode PRIM_HP_BOTH = 12;

// The mode of a motion vector in half-sample units: the low bit of each component is its half
// flag (also for negative components, whose integer part is the arithmetic shift mv >> 1).
constexpr PrimHalfPelMode primHalfPelModeOf(int32_t mvx, int32_t mvy) {
    return ((mvx & 1) << 3) | ((mvy & 1) << 2);
}
