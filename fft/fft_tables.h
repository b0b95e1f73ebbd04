// Precomputed tables of the FFT specs: quarter-wave sine tables, bit-reversal
// lists, twiddle tables in each build's layout, the recursive large-order plan,
// and the in-place bit-reversal permutations.
//
// Notation: a table of order m serves N = 2^m points, Q = N/4 (0 below m = 2).
// Complex values are interleaved (re, im) unless a layout says otherwise.
// Every twiddle is W_c^e = exp(-j 2 pi e / c) (forward sign; the inverse
// passes conjugate it), an exact, possibly sign-flipped copy of one element of
// the sine table, read with the stride 2^(s - i) for size 2^i from a sine
// table of order s. Builders return one primMalloc block, or null when the
// allocation fails or the block's byte count does not fit a positive 32-bit
// int; they check no order (callers pass 0..30).
#pragma once

#include <cstdint>

#include "fft/fft_spec.h"
#include "kernels/prim_core.h"

// S[0..Q]: S[k] = sin(k x) for k <= N/8, cos((Q - k) x) above, with
// x = 6.283185307179586 / N in long double and each value rounded once. One
// element (0) below order 2.
double* primFftBuildSineTable64f(int32_t order);
float* primFftBuildSineTable32f(int32_t order);

// Q + 1 ints, order 2 and up (one unwritten int below): entry k of 1..Q-1 is
// 2 rev_(m-2)(k), entries 0 and Q are 0. Example m = 5: 0 8 4 12 2 10 6 14 0.
int32_t* primFftBuildBitRevIndex(int32_t order);
// Q + 1 ints, order 2 and up (one unwritten int below): the pairs 4k, 4r for
// k < r = rev_(m-2)(k) in ascending k, a 0, the self-reversed 4k (k >= 1) in
// descending k up to entry Q - 1, and 0 at entry Q.
// Example m = 5: 4 16 12 24 0 28 20 8 0.
int32_t* primFftBuildBitRevPairs(int32_t order);

// Radix-4 stages c = 2^i for i = 4 + (m mod 2), +2, ..., m, back to back, each
// c/4 triples W^j, W^2j, W^3j. Room for N complex values (one below order 4,
// unwritten). Complex doubles in 2-lane groups (per even j: re j, re j+1,
// im j, im j+1, for W^j then W^2j then W^3j); complex floats in 4-lane groups
// (per j divisible by 4: four re, four im, for each power).
double* primFftBuildStageTwiddles64fc(int32_t order, const double* sine, int32_t sineOrder);
float* primFftBuildStageTwiddles32fc(int32_t order, const float* sine, int32_t sineOrder);

// One stage c = N: Q + 1 interleaved triples W^i, W^2i, W^3i for i = 0..Q.
double* primFftBuildTwiddleTriples64fc(int32_t order, const double* sine, int32_t sineOrder);
float* primFftBuildTwiddleTriples32fc(int32_t order, const float* sine, int32_t sineOrder);

// W_N^i = (S[Q - i], -S[i]) for i = 0..Q-1, interleaved (one element at least).
double* primFftBuildQuarterTwiddles64fc(int32_t order, const double* sine, int32_t sineOrder);
float* primFftBuildQuarterTwiddles32fc(int32_t order, const float* sine, int32_t sineOrder);
// The SSE single-precision form: room for N floats; one quarter vector for
// every order k = m down to 11, largest first, each in 4-lane groups (four re,
// four im). Callers pass orders 11 and 12.
float* primFftBuildQuarterTwiddles32fc_Sse(int32_t order, const float* sine, int32_t sineOrder);

// In-place bit reversal of n = 2^m elements of 8 bytes (a complex float, or
// one double of a split array) or 16 bytes (a complex double) with the swap
// list of order m: afterwards element j stands at rev_m(j). Elements move as
// opaque units, bit for bit (NaN payloads included); n < 4 is left as it is.
// The generic and SSE builds take any data aligned to its element's natural
// alignment; the SSE2/SSE3 builds use vector moves where the data allows.
using PrimFftBitRevInPlaceFn = void(void* data, int32_t n, const int32_t* swaps);
PrimFftBitRevInPlaceFn primFftBitRevInPlace64_Generic, primFftBitRevInPlace64_Sse,
    primFftBitRevInPlace64_Sse2, primFftBitRevInPlace64_Sse3;
PrimFftBitRevInPlaceFn primFftBitRevInPlace128_Generic, primFftBitRevInPlace128_Sse,
    primFftBitRevInPlace128_Sse2, primFftBitRevInPlace128_Sse3;

// ---- Large-order plan ----
// A transform of order `index` is 2^b rows of length 2^d (b = split[index],
// d = index - b): the rows go to the next level or to the bottom tables, the
// columns use the level twiddle table. Slots filled: 6 + depth (level twiddle
// table, the pass table of order b), 9 + depth (level block table of 2^index
// complex values), 1 (pass table of the leaf, or of L - 1 when the bottom
// needs a quarter vector) and 2 (quarter vector of the bottom order, when the
// split table has 0 there).

enum class PrimFftFamily { Split64f, C32f };

// How one build plans.
struct PrimFftPlanRules {
    enum class Pass { StageTwiddles, TwiddleTriples };
    enum class Quarter { None, Single, SseChain };
    enum class Layout { Interleaved, Pairs, Quads }; // level block tables
    const PrimFftSplitTable* split;
    int32_t leafLimit;     // L
    int32_t planThreshold; // the FFT spec builder plans from this order on
    Pass pass;
    Quarter quarter;
    Layout layout;
    int32_t elementBytes; // 16 complex double, 8 complex float
    PrimFftBitRevInPlaceFn* bitRev;
};
// build is a PrimCpuLevel 1..4.
PrimFftPlanRules primFftPlanRulesOf(PrimFftFamily family, PrimCpuLevel build);

struct PrimFftPlanLevel {
    int32_t index;
    int32_t b;
    int32_t d;
};

// What the plan of one order builds, computed without allocating.
struct PrimFftPlan {
    bool planned = false; // order within planThreshold..30
    int32_t levelCount = 0;
    PrimFftPlanLevel levels[3] = {};
    int32_t bottomOrder = -1;   // order of the leaf rows
    bool bottomQuarter = false; // the leaf is joined with a quarter vector (slot 2)
    int32_t slot1Order = -1;    // order of the pass table in slot 1
    uint32_t slotMask = 0;      // bit k: tables[k] filled
    int32_t largestScratch = 0; // bytes: the workSize the plan leaves
    int64_t largestBlock = 0;   // bytes of the largest block an FFT spec's table build takes
    bool fits = false;          // every block fits a positive 32-bit byte count
};
PrimFftPlan primFftPlanOf(PrimFftFamily family, PrimCpuLevel build, int32_t order);

// Plan entries, for planThreshold <= order <= 30 and a sine table of order
// sineOrder >= order: PRIM_STS_OK, PRIM_STS_NO_MEMORY when an allocation
// fails or the plan does not fit (decided before any table is taken; tables
// already stored stay in their slots for the destructor), or
// PRIM_STS_FFT_ORDER for an order the build does not plan. workSize is raised
// to the largest scratch; the caller clears it first.
using PrimFftBuildPlanSplit64fFn = PrimStatus(PrimFftSpecSplit64f* spec, int32_t order,
                                              const double* sine, int32_t sineOrder);
PrimFftBuildPlanSplit64fFn primFftBuildPlanSplit64f_Generic, primFftBuildPlanSplit64f_Sse,
    primFftBuildPlanSplit64f_Sse2, primFftBuildPlanSplit64f_Sse3;
using PrimFftBuildPlan32fcFn = PrimStatus(PrimFftSpec* spec, int32_t order, const float* sine,
                                          int32_t sineOrder);
PrimFftBuildPlan32fcFn primFftBuildPlan32fc_Generic, primFftBuildPlan32fc_Sse,
    primFftBuildPlan32fc_Sse2, primFftBuildPlan32fc_Sse3;

// One level (index, depth) and everything below it; the deepest level is
// built first.
using PrimFftBuildPlanLevelSplit64fFn = PrimStatus(PrimFftSpecSplit64f* spec, int32_t index,
                                                   const double* sine, int32_t sineOrder,
                                                   int32_t depth);
PrimFftBuildPlanLevelSplit64fFn primFftBuildPlanLevelSplit64f_Generic,
    primFftBuildPlanLevelSplit64f_Sse, primFftBuildPlanLevelSplit64f_Sse2,
    primFftBuildPlanLevelSplit64f_Sse3;
using PrimFftBuildPlanLevel32fcFn = PrimStatus(PrimFftSpec* spec, int32_t index, const float* sine,
                                               int32_t sineOrder, int32_t depth);
PrimFftBuildPlanLevel32fcFn primFftBuildPlanLevel32fc_Generic, primFftBuildPlanLevel32fc_Sse,
    primFftBuildPlanLevel32fc_Sse2, primFftBuildPlanLevel32fc_Sse3;
