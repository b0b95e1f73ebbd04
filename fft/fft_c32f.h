// Single-precision inverse FFT on interleaved complex floats: the FFT spec init
// and its table build, the transform entry, the size query, the small-order
// kernels of orders 0..3 and the passes of the larger orders. Every transform
// is y[k] = s sum x[n] exp(+j 2 pi n k / N).
//
// None of these has a dispatch stub (the free apart): the 2-D transform calls
// the members of its own build. A record is transformed by the build that
// made it.
#pragma once

#include <cstdint>

#include "fft/fft_spec.h"
#include "fft/fft_split64f.h"
#include "fft/fft_tables.h"
#include "kernels/prim_core.h"

// ---- Small-order kernels ----
// The table has the shape and row names of the split-double one
// (PrimFftKernelTable, PrimFftKernelRow), filled with float kernels. Every
// kernel reads its inputs into locals before it writes, so an output array
// may be its own input array.
//
// The SIMD builds round every operation to single precision. The generic
// build keeps its intermediates in double and rounds to float at its outputs
// and at the second-stage values the split 8-point kernels keep in their
// output arrays; its 4- and 8-point kernels and its scaled 2-point kernels can
// differ from the SIMD ones in the last bits.
using PrimFftSplit32fKernelFn = PrimFftKernelSigs<float>::Split;
using PrimFftSplit32fScaledKernelFn = PrimFftKernelSigs<float>::SplitScaled;
using PrimFft32fKernelFn = PrimFftKernelSigs<float>::Packed;
using PrimFft32fScaledKernelFn = PrimFftKernelSigs<float>::PackedScaled;

extern const PrimFftKernelTable primFftKernelTable32f_Generic, primFftKernelTable32f_Sse,
    primFftKernelTable32f_Sse2, primFftKernelTable32f_Sse3;

// C nearest to sqrt(1/2) (0x3F3504F3), R nearest to sqrt(2).
inline constexpr float kPrimFftC32 = 0.70710677f;
inline constexpr float kPrimFftNegC32 = -0.70710677f;
inline constexpr float kPrimFftR32 = 1.4142135f;
inline constexpr float kPrimFftNegR32 = -1.4142135f;

// Kernels whose bits every build shares: copies, one addition or one
// multiplication per output.
PrimFftSplit32fKernelFn primFft1Split32f, primFft2Split32f;
PrimFftSplit32fScaledKernelFn primFft1ScaledSplit32f;
PrimFft32fKernelFn primFft1Cplx32fc, primFft2Cplx32fc, primFft1Real32f, primFft2Real32f;
PrimFft32fScaledKernelFn primFft1ScaledCplx32fc, primFft1ScaledReal32f;

// The members of one build (suffix _Generic, _Sse, _Sse2, _Sse3).
#define ZOLVANE_FFT_SMALL32_DECLARE(S)                                                             \
    PrimFftSplit32fKernelFn primFftFwd4Split32f##S, primFftFwd8Split32f##S,                        \
        primFftInv4Split32f##S, primFftInv8Split32f##S;                                            \
    PrimFftSplit32fScaledKernelFn primFft2ScaledSplit32f##S, primFftFwd4ScaledSplit32f##S,         \
        primFftFwd8ScaledSplit32f##S, primFftInv4ScaledSplit32f##S, primFftInv8ScaledSplit32f##S;  \
    PrimFft32fKernelFn primFftFwd4Cplx32fc##S, primFftFwd8Cplx32fc##S, primFftInv4Cplx32fc##S,     \
        primFftInv8Cplx32fc##S, primFftFwd4Real32f##S, primFftFwd8Real32f##S,                      \
        primFftInv4Real32f##S, primFftInv8Real32f##S;                                              \
    PrimFft32fScaledKernelFn primFft2ScaledCplx32fc##S, primFftFwd4ScaledCplx32fc##S,              \
        primFftFwd8ScaledCplx32fc##S, primFftInv4ScaledCplx32fc##S, primFftInv8ScaledCplx32fc##S,  \
        primFft2ScaledReal32f##S, primFftFwd4ScaledReal32f##S, primFftFwd8ScaledReal32f##S,        \
        primFftInv4ScaledReal32f##S, primFftInv8ScaledReal32f##S
ZOLVANE_FFT_SMALL32_DECLARE(_Generic);
ZOLVANE_FFT_SMALL32_DECLARE(_Sse);
ZOLVANE_FFT_SMALL32_DECLARE(_Sse2);
ZOLVANE_FFT_SMALL32_DECLARE(_Sse3);

// ---- Spec, entry and size query ----
// Init: PRIM_STS_NULL_PTR (out null), PRIM_STS_FFT_ORDER (order outside
// 0..30), PRIM_STS_NO_MEMORY (record or a table; also every order above
// kPrimFftC32fMaxOrder, whose tables do not fit 32-bit byte counts: refused
// before any table is taken), PRIM_STS_FFT_FLAG (flag not 1, 2, 4, 8, after
// the record was taken and destroyed). out is written only on success; the
// caller owns the record until primFftFree32fc. The stored factor is the same
// float in every build.
inline constexpr int32_t kPrimFftC32fMaxOrder = 27;
using PrimFftInit32fcFn = PrimStatus(PrimFftSpec** spec, int32_t order, int32_t flag, int32_t hint);
PrimFftInit32fcFn primFftInit32fc_Generic, primFftInit32fc_Sse, primFftInit32fc_Sse2,
    primFftInit32fc_Sse3;

// Fills slots 0, 1, 2, 6..11 and workSize of a record of order 4..30 from a
// float sine table of order sineOrder >= order, or from one it builds (null).
using PrimFftBuild32fcFn = PrimStatus(PrimFftSpec* spec, int32_t order, const float* sine,
                                      int32_t sineOrder);
PrimFftBuild32fcFn primFftBuild32fc_Generic, primFftBuild32fc_Sse, primFftBuild32fc_Sse2,
    primFftBuild32fc_Sse3;

// Transform of N = 2^order complex floats (re, im): PRIM_STS_NULL_PTR (spec,
// then src, then dst), PRIM_STS_BAD_SPEC (id not 4, or a record another build
// made), PRIM_STS_NO_MEMORY (no buffer and no work block; dst untouched). src
// may be dst. Arrays need 4-byte alignment only. A caller's buffer needs
// workSize bytes and is used from its first 16-byte boundary.
using PrimFftInv32fcFn = PrimStatus(const float* src, float* dst, const PrimFftSpec* spec,
                                    uint8_t* work);
PrimFftInv32fcFn primFftInv32fc_Generic, primFftInv32fc_Sse, primFftInv32fc_Sse2,
    primFftInv32fc_Sse3;

// *size := workSize: PRIM_STS_NULL_PTR (size, then spec), PRIM_STS_BAD_SPEC
// (id not 4; *size untouched).
using PrimFftGetBufSize32fcFn = PrimStatus(const PrimFftSpec* spec, int32_t* size);
PrimFftGetBufSize32fcFn primFftGetBufSize32fc_Generic, primFftGetBufSize32fc_Sse2;

// ---- Passes ----
// They check nothing: the entry hands them a record of their build, n points
// and a 16-byte aligned work buffer of workSize bytes. Data are interleaved
// complex floats, except where a pass says quad-split: every block of four
// points stored as four real parts, then four imaginary parts.

// Generic single pass: n = 16..1024 bit-reversed points (n = 8 too), twiddle
// triples of order log2 n, in place, natural order out.
using PrimFftRadix4Pass32fcGenericFn = void(float* data, int32_t n, const float* triples);
PrimFftRadix4Pass32fcGenericFn primFftRadix4Pass32fc_Generic;
// SIMD single pass: n bit-reversed interleaved points in, stage twiddles of
// the parity of log2 n; interleave 1 writes interleaved points back, 0 leaves
// the result quad-split in data. SSE up to 1024 points, SSE2/SSE3 up to 16384.
using PrimFftRadix4Pass32fcFn = void(float* data, int32_t n, const float* stages, uint8_t* work,
                                     int32_t interleave);
PrimFftRadix4Pass32fcFn primFftRadix4Pass32fc_Sse, primFftRadix4Pass32fc_Sse2,
    primFftRadix4Pass32fc_Sse3;
// Fused pass: natural-order src read through the index list, the transform
// written interleaved into dst (which may be src). SSE up to 512 points,
// SSE2/SSE3 up to 8192.
using PrimFftRadix4PassBitRev32fcFn = void(const float* src, float* dst, int32_t n,
                                           const float* stages, const int32_t* index,
                                           uint8_t* work);
PrimFftRadix4PassBitRev32fcFn primFftRadix4PassBitRev32fc_Sse, primFftRadix4PassBitRev32fc_Sse2,
    primFftRadix4PassBitRev32fc_Sse3;

// data[i] *= factor for i < count, each product rounded once (identical in
// every build).
using PrimFftScale32fFn = void(float factor, float* data, int32_t count);
PrimFftScale32fFn primFftScale32f_Generic, primFftScale32f_Sse, primFftScale32f_Sse2,
    primFftScale32f_Sse3;

// Large orders (generic/SSE 11..30, SSE2/SSE3 15..30), bit-reversed in place.
using PrimFftInvLarge32fcFn = void(const PrimFftSpec* spec, float* data, int32_t order,
                                   uint8_t* work);
PrimFftInvLarge32fcFn primFftInvLarge32fc_Generic, primFftInvLarge32fc_Sse,
    primFftInvLarge32fc_Sse2, primFftInvLarge32fc_Sse3;

// One four-step level of order m at depth d: rows, twiddles, columns.
using PrimFftFourStep32fcFn = void(const PrimFftSpec* spec, float* data, int32_t m, int32_t depth,
                                   uint8_t* work);
PrimFftFourStep32fcFn primFftFourStep32fc_Generic, primFftFourStep32fc_Sse,
    primFftFourStep32fc_Sse2, primFftFourStep32fc_Sse3;

// Blocked radix-2 path: n bit-reversed points in leaf blocks (1024 generic,
// 16384 SSE2/SSE3) by the single pass, each scaled when invScaled, then
// joined with the quarter vector of slot 2 (interleaved, order log2 n).
// The SSE2/SSE3 members are reached by no order of their builds.
using PrimFftRadix2Large32fcFn = void(const PrimFftSpec* spec, float* data, int32_t n,
                                      uint8_t* work);
PrimFftRadix2Large32fcFn primFftRadix2Large32fc_Generic, primFftRadix2Large32fc_Sse,
    primFftRadix2Large32fc_Sse2, primFftRadix2Large32fc_Sse3;
// Joins the n/len adjacent transformed runs of len points, 128 butterflies a
// chunk (chunk = 256 floats).
using PrimFftRadix2Combine32fcFn = void(float* data, int32_t n, int32_t len, const float* quarter,
                                        int32_t chunk);
PrimFftRadix2Combine32fcFn primFftRadix2Combine32fc_Generic, primFftRadix2Combine32fc_Sse2,
    primFftRadix2Combine32fc_Sse3;

// SSE recursive halving: each half by the 1024-point pass (n = 2048) or by
// itself with the next quarter vector of the chain, then one joining stage;
// quad-split out, or interleaved with interleave 1.
using PrimFftRadix2Split32fcFn = void(const PrimFftSpec* spec, float* data, int32_t n,
                                      const float* level, uint8_t* work, int32_t interleave);
PrimFftRadix2Split32fcFn primFftRadix2Split32fc_Sse;
using PrimFftRadix2Stage32fcFn = void(float* data, int32_t n, const float* level,
                                      int32_t interleave);
PrimFftRadix2Stage32fcFn primFftRadix2Stage32fc_Sse;

// SIMD four-step: one 4-column group of quad-split rows times the conjugated
// block table (quad-split, advancing 4 entries a row) into four interleaved
// column buffers of rows points; and the four quad-split column buffers back
// into the rows (interleaved at depth 0, quad-split below).
using PrimFftTwiddleGather32fcFn = void(const float* data, float* work, const float* block,
                                        int32_t rowLength, int32_t rows);
PrimFftTwiddleGather32fcFn primFftTwiddleGather32fc_Sse, primFftTwiddleGather32fc_Sse2,
    primFftTwiddleGather32fc_Sse3;
using PrimFftColumnScatter32fcFn = void(float* data, const float* work, int32_t rowLength,
                                        int32_t rows, int32_t depth0);
PrimFftColumnScatter32fcFn primFftColumnScatter32fc_Sse, primFftColumnScatter32fc_Sse2,
    primFftColumnScatter32fc_Sse3;

// Bit-reversal copy of 8-byte elements with the swap list (as
// primFftBitRevCopy64_Generic): 8-byte moves when both arrays allow, else
// 4-byte moves; bits copied unchanged.
PrimFftBitRevCopy64Fn primFftBitRevCopy64_Sse, primFftBitRevCopy64_Sse2, primFftBitRevCopy64_Sse3;
