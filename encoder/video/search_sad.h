// The motion search's own sums of absolute differences: the coarse 4x4 cost on decimated
// pictures and the full-pel 16x16 cost that stops at the current best.
//
// Both blocks are unsigned 8-bit samples sharing one row step in bytes; no pointer needs any
// alignment. SearchSad4x4 and SearchSad16x16 use the processor's sum-of-absolute-byte-
// differences instruction (SSE2) at every kernel level; the _Generic builds are their plain
// references and agree with them bit for bit, the early exit included.
#pragma once

#include <cstdint>

namespace tarvik {

// Sum over the 4x4 block of |a - b|; at most 4080.
using SearchSad4x4Fn = int32_t(const uint8_t* a, const uint8_t* b, int32_t step);
SearchSad4x4Fn SearchSad4x4, SearchSad4x4_Generic;

// Costs of n >= 1 neighbouring candidates of the coarse search at once, along a row
// (costs[i] = SearchSad4x4(block, ref + i, step)) or a column (ref + i * step); the result is
// the least of them. The row build reads up to kSearchSad4x4RowOverread bytes past the last
// sample the candidates cover in each of their four rows; the column build reads only what
// they cover.
using SearchSad4x4RunFn = int32_t(const uint8_t* block, const uint8_t* ref, int32_t step, int32_t n,
                                  int32_t* costs);
SearchSad4x4RunFn SearchSad4x4Row, SearchSad4x4Row_Generic;
SearchSad4x4RunFn SearchSad4x4Column, SearchSad4x4Column_Generic;
inline constexpr int32_t kSearchSad4x4RowOverread = 12;

// Sum over the 16x16 block of |ref - cur|, two rows at a time: once the running sum after a
// pair of rows is at or above bound (signed), that partial sum is returned; otherwise the
// full sum (at most 65280). So a result below bound is always the full sum.
using SearchSad16x16Fn = int32_t(const uint8_t* ref, const uint8_t* cur, int32_t step,
                                 int32_t bound);
SearchSad16x16Fn SearchSad16x16, SearchSad16x16_Generic;

} // namespace tarvik
