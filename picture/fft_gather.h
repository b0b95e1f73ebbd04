// Two single-precision inverse complex FFT routines of the library that no operation calls: a
// gathering first step over records of source offsets, radix-4 passes and a final interleave.
//
// Values are interleaved (real, imaginary) float pairs. The source (any alignment) is read as
// four quarters of n / 4 values. Records are consecutive int32 offsets, counted in floats, into
// a quarter: two per record when log2 n is odd, four when it is even. Record 0 is always taken;
// the list ends at the first later record whose first offset is 0 or less.
//
// A record's offsets o give 4-point butterflies of the quarters' values q0..q3 at o:
//   q0 + q1 + q2 + q3, (q0 - q2) + i(q1 - q3), (q0 + q2) - (q1 + q3), (q0 - q2) - i(q1 - q3).
// Two offsets: the second butterfly's results are multiplied by e^(+2 pi i k / 8), k = 0..3,
// and sum and difference with the first give 8 values. Four offsets (a, b, c, d): a radix-4
// step with a, b, c, d as the quarters g0..g3 gives 16 values. Radix-4 steps, for quarters
// g0..g3 of a group of L values and each k below L / 4, with w = e^(+2 pi i / L):
//   t1 = g2 w^k, t2 = g1 w^2k, t3 = g3 w^3k; the quarters become (g0 + t2) + (t1 + t3),
//   (g0 - t2) + i(t1 - t3), (g0 + t2) - (t1 + t3), (g0 - t2) - i(t1 - t3).
// Passes merge four adjacent groups into groups of 32, 128, 512 values (after 8-value records)
// or 64, 256, 1024 (after 16-value records) while at least four groups remain, so n is a power
// of two from 8 to 1024. With the records listed in bit-reversed order the result is the
// unscaled X[m] = sum x[j] e^(+2 pi i jm / n).
//
// Twiddles: 16-byte aligned vectors of 4 floats, 6 vectors per 4 consecutive k: the real parts,
// then the imaginary parts, of the conjugates of w^k, w^2k and w^3k (the routine multiplies by
// the conjugate of what it reads). The 16-value record step takes vectors 0..5; each pass
// continues where the previous step ended (so the 32-value pass starts at vector 0, the
// 64-value pass at vector 6).
//
// Between steps the values lie in blocks of four real parts followed by four imaginary parts:
// in the destination when it is 16-byte aligned and is not the source, else in the work buffer
// (16-byte aligned, n complex values). A last step interleaves them into the destination.
#pragma once

#include <cstdint>

// (source, destination, n, twiddles, records, work buffer)
using PrimFftInvGather32fcFn = void(const float* src, float* dst, int32_t n, const float* twiddles,
                                    const int32_t* records, float* work);
PrimFftInvGather32fcFn primFftInvGather32fc_Sse;

// (source, destination, n, twiddles, records): only the four-offset record step, straight into
// the destination (16-byte aligned, apart from the source), then the interleave in place; a
// complete transform for n = 16.
using PrimFftInv16Gather32fcFn = void(const float* src, float* dst, int32_t n,
                                      const float* twiddles, const int32_t* records);
PrimFftInv16Gather32fcFn primFftInv16Gather32fc_Sse;
