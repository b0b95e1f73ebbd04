// Split-double inverse FFT: the FFT spec init and its table build, the transform
// entry, the small-order kernels of orders 0..3 and the passes of the larger
// orders. Every transform is y[k] = s sum x[n] exp(+j 2 pi n k / N) on split
// arrays (real parts in one array of doubles, imaginary parts in another).
#pragma once

#include <cstdint>

#include "fft/fft_spec.h"
#include "fft/fft_tables.h"
#include "kernels/prim_core.h"

// ---- Small-order kernels ----
// Straight-line transforms of N = 1, 2, 4, 8 points, reached through a
// constant table of 12 rows by 4 columns (column = order 0..3). Row index =
// 4 layout + 2 inverse + scaled; layout 0 interleaved complex, 1 split
// complex, 2 real (the other side being the packed spectrum X0, X(N/2),
// Re X1, Im X1, ...). Every kernel reads all of its inputs before it writes an
// output, so an output array may be its own input array; an output that is
// not its own input must not overlap any input. A scaled kernel multiplies
// its first-stage values (sums, differences and doubled inputs; the input
// itself for N = 1) by s and nothing after them.
enum PrimFftKernelRow : int32_t {
    PRIM_FFT_ROW_FWD_CPLX = 0,
    PRIM_FFT_ROW_FWD_CPLX_SCALED = 1,
    PRIM_FFT_ROW_INV_CPLX = 2,
    PRIM_FFT_ROW_INV_CPLX_SCALED = 3,
    PRIM_FFT_ROW_FWD_SPLIT = 4,
    PRIM_FFT_ROW_FWD_SPLIT_SCALED = 5,
    PRIM_FFT_ROW_INV_SPLIT = 6,
    PRIM_FFT_ROW_INV_SPLIT_SCALED = 7,
    PRIM_FFT_ROW_FWD_REAL = 8,
    PRIM_FFT_ROW_FWD_REAL_SCALED = 9,
    PRIM_FFT_ROW_INV_REAL = 10,
    PRIM_FFT_ROW_INV_REAL_SCALED = 11,
};
inline constexpr int kPrimFftKernelRows = 12;
inline constexpr int kPrimFftKernelOrders = 4;

// The layout of a row (0 interleaved, 1 split, 2 real) and its two flags.
constexpr int primFftRowLayout(int32_t row) {
    return row / 4;
}
constexpr bool primFftRowInverse(int32_t row) {
    return (row / 2) % 2 != 0;
}
constexpr bool primFftRowScaled(int32_t row) {
    return row % 2 != 0;
}

// Kernel signatures by layout; T is double here (float in the
// single-precision family, whose table has the same shape).
template <typename T> struct PrimFftKernelSigs {
    using Split = void(const T* srcRe, const T* srcIm, T* dstRe, T* dstIm);
    using SplitScaled = void(const T* srcRe, const T* srcIm, T* dstRe, T* dstIm, T s);
    using Packed = void(const T* src, T* dst); // interleaved complex, real, packed
    using PackedScaled = void(const T* src, T* dst, T s);
};
using PrimFftSplit64fKernelFn = PrimFftKernelSigs<double>::Split;
using PrimFftSplit64fScaledKernelFn = PrimFftKernelSigs<double>::SplitScaled;
using PrimFft64fKernelFn = PrimFftKernelSigs<double>::Packed;
using PrimFft64fScaledKernelFn = PrimFftKernelSigs<double>::PackedScaled;

// Entries are stored type-erased; kernel<Fn>() casts back to the signature
// the row's layout and scaling give (the only cast ever applied).
struct PrimFftKernelTable {
    using Erased = void();
    Erased* entry[kPrimFftKernelRows][kPrimFftKernelOrders];
    template <typename Fn> Fn* kernel(int32_t row, int32_t order) const {
        return reinterpret_cast<Fn*>(entry[row][order]);
    }
};

// One table per build. All four give the same bits: one kernel set serves
// them (the double operations in the stated grouping need no x87 setting).
extern const PrimFftKernelTable primFftKernelTable64f_Generic, primFftKernelTable64f_Sse,
    primFftKernelTable64f_Sse2, primFftKernelTable64f_Sse3;

// Multipliers of the 8-point kernels: C nearest to sqrt(1/2), R nearest to
// sqrt(2); the negative products use the stored negatives.
inline constexpr double kPrimFftC = 0.7071067811865476;
inline constexpr double kPrimFftNegC = -0.7071067811865476;
inline constexpr double kPrimFftR = 1.4142135623730951;
inline constexpr double kPrimFftNegR = -1.4142135623730951;

PrimFftSplit64fKernelFn primFft1Split64f, primFft2Split64f, primFftFwd4Split64f,
    primFftFwd8Split64f, primFftInv4Split64f, primFftInv8Split64f;
PrimFftSplit64fScaledKernelFn primFft1ScaledSplit64f, primFft2ScaledSplit64f,
    primFftFwd4ScaledSplit64f, primFftFwd8ScaledSplit64f, primFftInv4ScaledSplit64f,
    primFftInv8ScaledSplit64f;
PrimFft64fKernelFn primFft1Cplx64fc, primFft2Cplx64fc, primFftFwd4Cplx64fc, primFftFwd8Cplx64fc,
    primFftInv4Cplx64fc, primFftInv8Cplx64fc;
PrimFft64fScaledKernelFn primFft1ScaledCplx64fc, primFft2ScaledCplx64fc, primFftFwd4ScaledCplx64fc,
    primFftFwd8ScaledCplx64fc, primFftInv4ScaledCplx64fc, primFftInv8ScaledCplx64fc;
PrimFft64fKernelFn primFft1Real64f, primFft2Real64f, primFftFwd4Real64f, primFftFwd8Real64f,
    primFftInv4Real64f, primFftInv8Real64f;
PrimFft64fScaledKernelFn primFft1ScaledReal64f, primFft2ScaledReal64f, primFftFwd4ScaledReal64f,
    primFftFwd8ScaledReal64f, primFftInv4ScaledReal64f, primFftInv8ScaledReal64f;

// ---- Spec, entry and free ----
// Dispatch stubs: the build of primCpuLevel, arguments passed unchanged.
using PrimFftInvSplit64fFn = PrimStatus(const double* srcRe, const double* srcIm, double* dstRe,
                                        double* dstIm, const PrimFftSpecSplit64f* spec,
                                        uint8_t* work);
PrimFftInvSplit64fFn primFftInvSplit64f;
extern const PrimDispatchTable<PrimFftInvSplit64fFn> primFftInvSplit64fTable;
using PrimFftInitSplit64fFn = PrimStatus(PrimFftSpecSplit64f** spec, int32_t order, int32_t flag,
                                         int32_t hint);
PrimFftInitSplit64fFn primFftInitSplit64f;
extern const PrimDispatchTable<PrimFftInitSplit64fFn> primFftInitSplit64fTable;

// Init: PRIM_STS_NULL_PTR (out null), PRIM_STS_FFT_ORDER (order outside
// 0..30, tested before the flag), PRIM_STS_NO_MEMORY (record or a table; also
// every order above kPrimFftSplit64fMaxOrder, whose tables do not fit 32-bit
// byte counts: refused before any table is taken), PRIM_STS_FFT_FLAG (flag
// not 1, 2, 4, 8, reported after the record was taken and destroyed). out is
// written only on success; the caller owns the record until its free.
inline constexpr int32_t kPrimFftSplit64fMaxOrder = 26;
PrimFftInitSplit64fFn primFftInitSplit64f_Generic, primFftInitSplit64f_Sse,
    primFftInitSplit64f_Sse2, primFftInitSplit64f_Sse3;

// Fills slots 0, 1, 2, 6..11 and workSize of a record of order 4..30 from a
// sine table of order sineOrder >= order, or from one it builds (null, 0).
using PrimFftBuildSplit64fFn = PrimStatus(PrimFftSpecSplit64f* spec, int32_t order,
                                          const double* sine, int32_t sineOrder);
PrimFftBuildSplit64fFn primFftBuildSplit64f_Generic, primFftBuildSplit64f_Sse,
    primFftBuildSplit64f_Sse2, primFftBuildSplit64f_Sse3;

// Transform: PRIM_STS_NULL_PTR (spec, then srcRe, srcIm, dstRe, dstIm),
// PRIM_STS_BAD_SPEC (id not 8, or a record another build made),
// PRIM_STS_NO_MEMORY (no buffer and no work block; nothing written). A source
// array may be its destination, per pair. A caller buffer needs workSize
// bytes; it is used from its first 16-byte boundary.
PrimFftInvSplit64fFn primFftInvSplit64f_Generic, primFftInvSplit64f_Sse, primFftInvSplit64f_Sse2,
    primFftInvSplit64f_Sse3;

// ---- Passes ----
// They check nothing: the entry hands them a record of their build, arrays of
// 2^order doubles and a 16-byte aligned work buffer of workSize bytes.

// dst[rev_m(i)] = src[i] for n = 2^m elements of 8 bytes (one double of a
// split array, or one complex float), moved as integers, bit for bit; src and
// dst do not overlap; swaps is the swap list of order m (unused below n = 8).
using PrimFftBitRevCopy64Fn = void(const void* src, void* dst, int32_t n, const int32_t* swaps);
PrimFftBitRevCopy64Fn primFftBitRevCopy64_Generic, primFftBitRevCopySplit64f_Sse,
    primFftBitRevCopySplit64f_Sse2, primFftBitRevCopySplit64f_Sse3;
using PrimFftBitRevInPlaceSplit64fFn = void(double* data, int32_t n, const int32_t* swaps);
PrimFftBitRevInPlaceSplit64fFn primFftBitRevInPlaceSplit64f_Sse, primFftBitRevInPlaceSplit64f_Sse2,
    primFftBitRevInPlaceSplit64f_Sse3;

// values[i] *= factor, each product rounded once (identical in every build).
using PrimFftScale64fFn = void(double factor, double* values, int32_t count);
PrimFftScale64fFn primFftScale64f_Generic, primFftScale64f_Sse2, primFftScale64f_Sse3;

// In-place inverse FFT of n bit-reversed points to natural order. Generic and
// SSE: n = 4..512, twiddle triples of order log2 n. SSE2/SSE3: n = 16..8192,
// stage twiddles of an order of the same parity at least log2 n, a work
// buffer of 16 n bytes.
using PrimFftRadix4PassSplit64fFn = void(double* re, double* im, int32_t n, const double* table);
PrimFftRadix4PassSplit64fFn primFftRadix4PassSplit64f_Generic, primFftRadix4PassSplit64f_Sse;
using PrimFftRadix4PassSplit64fWorkFn = void(double* re, double* im, int32_t n, const double* table,
                                             uint8_t* work);
PrimFftRadix4PassSplit64fWorkFn primFftRadix4PassSplit64f_Sse2, primFftRadix4PassSplit64f_Sse3;
// The same with the source gathered through the index list (natural-order
// source, may equal the destination).
using PrimFftRadix4PassBitRevSplit64fFn = void(const double* srcRe, const double* srcIm,
                                               double* dstRe, double* dstIm, int32_t n,
                                               const double* table, const int32_t* index,
                                               uint8_t* work);
PrimFftRadix4PassBitRevSplit64fFn primFftRadix4PassBitRevSplit64f_Sse2,
    primFftRadix4PassBitRevSplit64f_Sse3;

// Column pass: n interleaved complex doubles in bit-reversed order (SSE2/SSE3:
// in the pair-split layout, two points as re re im im), in place.
using PrimFftRadix4Pass64fcFn = void(double* data, int32_t n, const double* table);
PrimFftRadix4Pass64fcFn primFftRadix4Pass64fc_Generic, primFftRadix4Pass64fc_Sse,
    primFftRadix4Pass64fc_Sse2, primFftRadix4Pass64fc_Sse3;

// Joins the n/len adjacent transformed runs of len points into one transform
// of n points, with the quarter twiddle vector of order log2 n.
using PrimFftRadix2CombineSplit64fFn = void(double* re, double* im, int32_t n, int32_t len,
                                            const double* quarter, int32_t chunk);
PrimFftRadix2CombineSplit64fFn primFftRadix2CombineSplit64f_Generic,
    primFftRadix2CombineSplit64f_Sse, primFftRadix2CombineSplit64f_Sse2,
    primFftRadix2CombineSplit64f_Sse3;

// The blocked path: n bit-reversed points in leaf blocks (512 generic/SSE,
// 8192 SSE2/SSE3) by the single pass, scaled when invScaled, then joined.
using PrimFftRadix2LargeSplit64fFn = void(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                          int32_t n, uint8_t* work);
PrimFftRadix2LargeSplit64fFn primFftRadix2LargeSplit64f_Generic, primFftRadix2LargeSplit64f_Sse,
    primFftRadix2LargeSplit64f_Sse2, primFftRadix2LargeSplit64f_Sse3;

// One four-step level of order m at depth d (rows, twiddles, columns).
using PrimFftFourStepSplit64fFn = void(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                       int32_t m, int32_t depth, uint8_t* work);
PrimFftFourStepSplit64fFn primFftFourStepSplit64f_Generic, primFftFourStepSplit64f_Sse,
    primFftFourStepSplit64f_Sse2, primFftFourStepSplit64f_Sse3;

// Large orders (generic/SSE 10..30, SSE2/SSE3 14..30), bit-reversed in place.
using PrimFftInvLargeSplit64fFn = void(const PrimFftSpecSplit64f* spec, double* re, double* im,
                                       int32_t order, uint8_t* work);
PrimFftInvLargeSplit64fFn primFftInvLargeSplit64f_Generic, primFftInvLargeSplit64f_Sse,
    primFftInvLargeSplit64f_Sse2, primFftInvLargeSplit64f_Sse3;

// SSE2/SSE3 four-step: the block-table products of one group of four columns
// into four pair-split column buffers of rows points (advancing *block), and
// the buffers back into the rows.
using PrimFftTwiddleGather64fcFn = void(const double* re, const double* im, double* work,
                                        const double** block, int32_t rowLength, int32_t rows);
PrimFftTwiddleGather64fcFn primFftTwiddleGather64fc_Sse2, primFftTwiddleGather64fc_Sse3;
using PrimFftColumnScatter64fcFn = void(double* re, double* im, const double* work,
                                        int32_t rowLength, int32_t rows);
PrimFftColumnScatter64fcFn primFftColumnScatter64fc_Sse2, primFftColumnScatter64fc_Sse3;
