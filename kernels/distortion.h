// Block distortion: sums of absolute differences for the motion search and sums of squared
// differences for the macroblock mode decision, against full-pel and half-pel predictions.
//
// ref is always the block that is interpolated, cur the block of the picture being coded; both
// are unsigned 8-bit samples addressed by a pointer to the first sample and one shared row step
// in bytes. No pointer needs any alignment. A half-pel prediction reads one column to the right
// of and one row below the block, so the reference plane must provide that margin. Nothing here
// checks its arguments, allocates or keeps state.
//
// With avg(u, w) = (u + w + 1) >> 1 (the rounded byte average), the diagonal prediction from
// a = r(x, y), b = r(x+1, y), c = r(x, y+1), d = r(x+1, y+1) is formed in one of three ways:
//   exact             (a + b + c + d + 2) >> 2
//   vertical-first    avg(avg(a, c), avg(b, d))
//   horizontal-first  avg(avg(a, b), avg(c, d))
// The two byte-average forms round twice and can differ from the exact value and from each
// other (0, 0, 1, 3 gives 1, 2 and 1). The vertical and horizontal predictions are avg of their
// two samples in every form. Each kernel below names the form it uses; that arithmetic is part
// of its result, since the encoder's decisions (and so its output) depend on it.
//
// Results: a 16x16 SAD is at most 65280, a 16x16 squared error at most 16 646 400.
//
// The builds named _Mmx are SSE2 intrinsics (the names are the slots' historical ones; every
// x86-64 processor has SSE2) and leave no MMX state behind. The _Generic forms are their plain
// models, bit for bit, except kernSadHalfPel16xN_Generic, which is a build of its own (below).
#pragma once

#include <array>
#include <cstdint>

#include "kernels/halfpel.h"
#include "kernels/kern_dispatch.h"

// ---- Sums of absolute differences ----

// Sum over the 16x16 block of |p - cur|.
using KernSad16x16Fn = int32_t(const uint8_t* ref, const uint8_t* cur, int32_t step);
// The same over 16 columns and n rows. Exactly n rows are read and summed, two per pass with a
// last pass of one row when n is odd; n <= 0 gives 0.
using KernSad16xNFn = int32_t(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n);

// p = r(x, y).
KernSad16x16Fn kernSad16x16, kernSad16x16_Mmx, kernSad16x16_Generic;
KernSad16xNFn kernSad16xN, kernSad16xN_Mmx, kernSad16xN_Generic;
// p = avg(r(x, y), r(x+1, y)).
KernSad16xNFn kernSadHalfH16xN, kernSadHalfH16xN_Mmx, kernSadHalfH16xN_Generic;
// p = avg(r(x, y), r(x, y+1)).
KernSad16xNFn kernSadHalfV16xN, kernSadHalfV16xN_Mmx, kernSadHalfV16xN_Generic;
// p = the vertical-first diagonal avg(avg(a, c), avg(b, d)).
KernSad16x16Fn kernSadHalfHV16x16, kernSadHalfHV16x16_Mmx, kernSadHalfHV16x16_Generic;

// The full-pel SAD of kernSad16xN, except that after each pass (two rows, or the last single
// row) the running sum is compared with bound, signed: once it is at least bound, that partial
// sum is returned. So bound <= 0 returns the SAD of the first two rows (of the one row when
// n == 1), and a bound above the full SAD returns the full SAD. n <= 0 gives 0.
using KernSadBound16xNFn = int32_t(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n,
                                   int32_t bound);
KernSadBound16xNFn kernSadBound16xN, kernSadBound16xN_Mmx, kernSadBound16xN_Generic;

// SAD over 16 columns and n rows against the exact prediction of mode; n <= 0 gives 0.
// The builds treat values outside PRIM_HP_FULL, _VERT, _HORZ and _BOTH differently:
//   _Mmx (slots 1 to 4) as PRIM_HP_FULL;
//   _Generic (slot 0) as PRIM_HP_BOTH; it looks the differences up in kernSadAbsDiffTable.
using KernSadHalfPel16xNFn = int32_t(const uint8_t* ref, const uint8_t* cur, int32_t step,
                                     int32_t n, PrimHalfPelMode mode);
KernSadHalfPel16xNFn kernSadHalfPel16xN, kernSadHalfPel16xN_Mmx, kernSadHalfPel16xN_Generic;

// Entry 256 * i + j is |i - j|.
inline constexpr int kKernSadAbsDiffEntries = 256 * 256;
extern const std::array<uint8_t, kKernSadAbsDiffEntries> kernSadAbsDiffTable;

// ---- Squared errors ----

// Sum over the 16x16 block of (p - cur)^2, p the exact prediction of mode. The mode test is
// its own: PRIM_HP_FULL, PRIM_HP_VERT and PRIM_HP_BOTH as named, every other value (also 2 or
// an unknown one) horizontal.
using KernSse16x16Fn = int32_t(const uint8_t* ref, const uint8_t* cur, int32_t step,
                               PrimHalfPelMode mode);
KernSse16x16Fn kernSse16x16, kernSse16x16_Mmx, kernSse16x16Mmx_Generic;

// Sum over the 16x16 block of (avg(p1, p2) - cur)^2, p1 the prediction of ref1 by mode1 and p2
// of ref2 by mode2, each by byte averages: vertical and horizontal as avg of the two samples,
// diagonal by the horizontal-first form. Modes outside 0, 4 and 8 predict diagonally; a mode2
// outside 0, 4, 8 and 12 makes both predictions diagonal, whatever mode1 is.
using KernSseBidir16x16Fn = int32_t(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                                    int32_t step, PrimHalfPelMode mode1, PrimHalfPelMode mode2);
KernSseBidir16x16Fn kernSseBidir16x16, kernSseBidir16x16_Mmx, kernSseBidir16x16Mmx_Generic;
// The same measure with both predictions exact, (a + b' + c' + d' + 2) >> 2 with b' the sample to
// the right where the mode has its horizontal bit (else a), c' the sample below where it has its
// vertical bit (else a) and d' the sample right of c' likewise, averaged by (p1 + p2 + 1) >> 1.
// Every mode value counts by its bits 2 and 3. _Generic (slot 2) and _Sse2 (word 5, 16-bit lanes)
// give identical results; no level selects either.
KernSseBidir16x16Fn kernSseBidir16x16_Generic, kernSseBidir16x16Exact_Sse2;

// ---- Tables ----
// Slots 1 and 3 run and hold one build, so every processor gets the same results; slots 0, 2
// and 4 repeat it, except slot 0 of kernSadHalfPel16xN (its generic build) and slot 2 of
// kernSseBidir16x16 (the exact build, which word 5 holds in SSE2 form).
extern const KernDispatchTable<KernSad16x16Fn> kernSad16x16Table;
extern const KernDispatchTable<KernSad16xNFn> kernSad16xNTable;
extern const KernDispatchTable<KernSad16xNFn> kernSadHalfH16xNTable;
extern const KernDispatchTable<KernSad16xNFn> kernSadHalfV16xNTable;
extern const KernDispatchTable<KernSad16x16Fn> kernSadHalfHV16x16Table;
extern const KernDispatchTable<KernSadBound16xNFn> kernSadBound16xNTable;
extern const KernDispatchTable<KernSadHalfPel16xNFn> kernSadHalfPel16xNTable;
extern const KernDispatchTable<KernSse16x16Fn> kernSse16x16Table;
extern const KernDispatchTable<KernSseBidir16x16Fn> kernSseBidir16x16Table;
