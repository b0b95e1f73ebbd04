// Motion-estimation metrics of the checked library: SAD against a half-pel
// prediction, squared error against one or two half-pel predictions, and the
// variance of a block, all over 16x16 blocks of 8-bit samples.
//
// Blocks are addressed by a pointer to their first sample and a row step in
// bytes (any sign, no alignment). A prediction with PrimHalfPelMode m reads the
// reference from the four taps r(x, y), r(x + h, y), r(x, y + v),
// r(x + h, y + v), h = 1 when m & 8, v = one row when m & 4:
//   p = (sum of the four taps + c) >> 2, c = 2 for m != 0, else 0,
// which is r for m = 0, the rounded two-tap mean for 4 and 8 and the exact
// four-tap mean for 12; every mode value behaves as m & 12. A half-pel mode
// reads one column right of and one row below the block.
//
// Results are written through result only on success; a null src, reference
// or result (checked in argument order, before the mode is looked at) returns
// PRIM_STS_NULL_PTR and writes nothing. A 16x16 SAD is at most 65280, a
// squared error at most 16 646 400.
#pragma once

#include <cstdint>

#include "kernels/halfpel.h"
#include "kernels/prim_core.h"

// Sum over the block of |p(mode) - src|. The generic and SSE builds form the
// mode-12 prediction exactly; the SSE2 and SSE3 builds form it as the byte
// average of the horizontal byte averages of two rows,
// avg(avg(a, b), avg(c, d)) with avg(u, w) = (u + w + 1) >> 1, which can
// exceed the exact value by 1. Modes 0, 4 and 8 agree at every level.
using PrimSadHalfPel16x16Fn = PrimStatus(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                         int32_t refStep, int32_t* result, int32_t mode);
PrimSadHalfPel16x16Fn primSadHalfPel16x16, primSadHalfPel16x16_Generic, primSadHalfPel16x16_Sse,
    primSadHalfPel16x16_Sse2, primSadHalfPel16x16_Sse3;
extern const PrimDispatchTable<PrimSadHalfPel16x16Fn> primSadHalfPel16x16Table;

// Sum of (((p1 + p2 + 1) >> 1) - src) squared, p1 the prediction of ref1 by
// mode1 with step1, p2 of ref2 by mode2 with step2. Exact at every level, so
// every build gives the generic result.
using PrimSseBidir16x16Fn = PrimStatus(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                       int32_t step1, int32_t mode1, const uint8_t* ref2,
                                       int32_t step2, int32_t mode2, int32_t* result);
PrimSseBidir16x16Fn primSseBidir16x16, primSseBidir16x16_Generic, primSseBidir16x16_Sse,
    primSseBidir16x16_Sse2, primSseBidir16x16_Sse3;
extern const PrimDispatchTable<PrimSseBidir16x16Fn> primSseBidir16x16Table;

// Sum of (p(mode) - src) squared with the exact prediction. Not dispatched:
// it always runs the SSE3-level kernels.
using PrimSse16x16Fn = PrimStatus(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                  int32_t refStep, int32_t mode, int32_t* result);
PrimSse16x16Fn primSse16x16;

// Sum of x squared minus (sum of x) squared / 256 (integer division) over the
// 256 samples. Null src or result returns PRIM_STS_NULL_PTR.
using PrimVar16x16Fn = PrimStatus(const uint8_t* src, int32_t step, int32_t* result);
PrimVar16x16Fn primVar16x16;

// ---- Kernel sets, one per level above generic ----
// The kernels check nothing; each writes its 32-bit sum through result.

// One-reference 16x16 metric with a fixed mode: SAD or exact squared error.
using PrimMetricKernelFn = void(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                int32_t refStep, int32_t* result);
// Squared error against the byte average of two full-pel references, each with
// its own step; the operands of primSseBidir16x16 (the modes are ignored).
using PrimSseBidirKernelFn = void(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                  int32_t step1, int32_t mode1, const uint8_t* ref2, int32_t step2,
                                  int32_t mode2, int32_t* result);

// Squared error with a mode operand that is not looked at (full-pel); the
// operands of primSse16x16.
using PrimSseModeKernelFn = void(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                 int32_t refStep, int32_t mode, int32_t* result);

// ---- Kernels that no entry uses (SSE2 and SSE3 sets only) ----
// A byte average is avg(u, w) = (u + w + 1) >> 1, as the packed byte average
// forms it.

// Sum over 16x16 of (avg(p1, p2) - src)^2, p1 the prediction of ref1 by the
// first mode of the kernel's pair and p2 of ref2 by the second, both
// references with the row step refStep; predictions by byte averages, the
// diagonal one as avg(avg(a, b), avg(c, d)) of the two rows.
using PrimSseBidirPairKernelFn = void(const uint8_t* src, int32_t srcStep, const uint8_t* ref1,
                                      const uint8_t* ref2, int32_t refStep, int32_t* result);
// The mode pairs of the ten pair kernels, in their order.
inline constexpr int32_t kPrimMetricModePairs[10][2] = {
    {0, 0}, {0, 4}, {0, 8}, {0, 12}, {4, 4}, {4, 8}, {4, 12}, {8, 12}, {8, 8}, {12, 12}};

// 16x16 variance: sum of squares minus (sum squared) >> 8, the square unsigned
// in 64 bits.
using PrimVarKernelFn = void(const uint8_t* src, int32_t step, int32_t* result);

// 8x8 SAD after compensating the two blocks' mean difference. The eight rows
// of b are reduced to one by byte averages in a tree (rows 0+1, 2+3, 4+5, 6+7,
// then those pairs, then the last pair) whose eight samples are summed; D = 8 x
// (that sum - (*sumA >> 3)), *sumA the caller's sum of a's 64 samples, goes to
// *offset (32-bit arithmetic that wraps). With m = (|D| >> 6) as a byte: D = 0
// gives the plain SAD; D > 0 twice the SAD of avg(a, 0) against avg(b, m); D < 0
// twice the SAD of avg(a, m) against avg(b, 0); the SAD goes to *sad.
using PrimMeanSad8x8KernelFn = void(const uint8_t* a, int32_t aStep, const uint8_t* b,
                                    int32_t bStep, const int32_t* sumA, int32_t* sad,
                                    int32_t* offset);

// Per 8x8 quarter q (raster order) of the 16x16 residual src - p, p the exact
// prediction of the kernel's mode: means[q] = (sums[q] - sum of p) >> 3, sums
// the caller's four sums of src, and variances[q] = (sum of squared residuals -
// means[q]^2) >> 6, or 0 when that difference is not positive; 32-bit
// arithmetic that wraps.
using PrimResidualStatsKernelFn = void(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                       int32_t refStep, const int32_t* sums, int32_t* variances,
                                       int32_t* means);

// 8x8 of 8-bit samples: *sum, and *variance = (sum of squares - (sum >> 3)^2)
// >> 6.
using PrimVar8x8KernelFn = void(const uint8_t* src, int32_t step, int32_t* variance, int32_t* sum);
// 8x8 of signed 16-bit values, step in bytes (even): the column sums of the eight rows
// and then the eight column sums (4 + 4, 2 + 2, 1 + 1) are added with signed
// 16-bit saturation into *sum; the squares are summed in pairs and then in 32
// bits that wrap; *variance = (squares - ((sum >> 3))^2) >> 6, wrapping.
using PrimVar8x8s16KernelFn = void(const int16_t* src, int32_t step, int32_t* variance,
                                   int32_t* sum);

struct PrimMotionMetricExtras {
    PrimSseBidirPairKernelFn* sseBidirPair[10]; // kinds 5 to 14, kPrimMetricModePairs
    PrimVarKernelFn* var16x16;                  // kind 15
    PrimMeanSad8x8KernelFn* meanSad8x8;         // kind 22
    PrimResidualStatsKernelFn* residual[4];     // kinds 23 to 26, by (mode & 12) >> 2
    PrimVar8x8KernelFn* var8x8;                 // kind 27
    PrimVar8x8s16KernelFn* var8x8s16;           // kind 28
};

// The kernels an entry reaches, indexed by (mode & 12) >> 2, that is modes 0,
// 4, 8, 12, and the set's further kernels.
struct PrimMotionMetricSet {
    PrimMetricKernelFn* sad[4];           // SAD, rounding of the set's level (kinds 1 to 4)
    PrimSseBidirKernelFn* sseBidir;       // both references full-pel (kind 17)
    PrimMetricKernelFn* sse[4];           // squared error, exact predictions (kinds 18 to 21)
    PrimSseModeKernelFn* sseFull;         // squared error, full-pel (kind 16)
    const PrimMotionMetricExtras* extras; // null in the SSE set
};

// SSE level: exact interpolation throughout, on MMX registers with the SSE integer
// byte average and SAD (no XMM register).
extern const PrimMotionMetricSet primMotionMetricSetSse;
// SSE2 level: byte averages, the mode-12 SAD rounding twice. The SSE3 level
// runs the same kernels.
extern const PrimMotionMetricSet primMotionMetricSetSse2;
extern const PrimMotionMetricSet primMotionMetricSetSse3;

// Plain models of the further kernels, the arithmetic of the SSE2 set.
extern const PrimMotionMetricExtras primMotionMetricExtrasModel;

// The generic squared error against two half-pel predictions, which every
// build runs unless both modes are full-pel. Checks nothing.
void primSseBidir16x16Loop(const uint8_t* src, int32_t srcStep, const uint8_t* ref1, int32_t step1,
                           int32_t mode1, const uint8_t* ref2, int32_t step2, int32_t mode2,
                           int32_t* result);

// What the builds above generic share: the pointer checks, then the kernel of
// set for the mode.
PrimStatus primSadHalfPel16x16With(const PrimMotionMetricSet& set, const uint8_t* src,
                                   int32_t srcStep, const uint8_t* ref, int32_t refStep,
                                   int32_t* result, int32_t mode);
PrimStatus primSseBidir16x16With(const PrimMotionMetricSet& set, const uint8_t* src,
                                 int32_t srcStep, const uint8_t* ref1, int32_t step1, int32_t mode1,
                                 const uint8_t* ref2, int32_t step2, int32_t mode2,
                                 int32_t* result);
