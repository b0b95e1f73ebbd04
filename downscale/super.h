// Area-average (supersampling) downscale: every destination pixel is the mean of the box of
// source pixels it covers, with fractional weights for the columns and rows a box covers in
// part.
//
// primResizeSuper has no dispatch stub: each build of a resize wrapper calls the entry build of
// its own level, and each entry build runs the block kernels of its own build. The builds agree
// bit for bit except where noted at each declaration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/prim_core.h"
#include "picture/resize.h"

// Which axes have a box size with a fraction: bit 1 the x axis, bit 0 the y axis.
using PrimSuperMode = int32_t;
inline constexpr PrimSuperMode PRIM_SUPER_WHOLE = 0;
inline constexpr PrimSuperMode PRIM_SUPER_FRAC_Y = 1;
inline constexpr PrimSuperMode PRIM_SUPER_FRAC_X = 2;
inline constexpr PrimSuperMode PRIM_SUPER_FRAC_XY = 3;

// ---- Entry ----
// (source or array of source planes, source width, height, step in bytes, region, destination
// or array of destination planes, destination step in bytes, requested destination width and
// height, x and y factor, pixel stride in elements, channels, data kind, planar flag).
// Statuses, first failing check wins, nothing written on failure:
//   PRIM_STS_NULL_PTR, PRIM_STS_SIZE, PRIM_STS_STEP, PRIM_STS_SIZE, PRIM_STS_NO_OVERLAP (warning)
//                          the image checks of the resize main, in its order;
//   PRIM_STS_RESIZE_FACTOR a factor not above 0.0, above 1.0, or NaN;
//   PRIM_STS_LAYOUT        interleaved with channels 1 and stride < 1, channels 4 and stride
//                          other than 4, or any other channel count and stride < 3;
//   PRIM_STS_NO_MEMORY     the work row (taken before anything is written) was refused, or its
//                          size exceeds INT_MAX bytes.
// A data kind other than 8U, 16U and 32F writes nothing and returns PRIM_STS_OK.
// Geometry: region clipped to rw x rh; W = trunc(rw x xFactor + 1e-7), at least 1, the request
// when smaller (H likewise); sx = 1 / xFactor, sy = 1 / yFactor, norm = xFactor x yFactor;
// n = trunc((W + 1) sx) + 1, at most rw. Factors below 2^-31 act as 2^-31: such a box already
// spans more than any region, and every count stays within 64 bits.
// Planar: three planes when channels is 3, else four, each with the same steps and geometry.
// Boxes that reach past the region take its last column or row with the weight they miss.
// The SSE2, SSE3 and SSE builds form n from W + 1 rounded to single precision (the same n below
// 2^24). The SSE3 and SSE builds give the SSE2 build's bits in every case; the SSE3 build takes
// its fractional-mode work row from primMalloc32_Sse3.
using PrimResizeSuperFn = PrimStatus(const void* src, int32_t srcWidth, int32_t srcHeight,
                                     int32_t srcStep, PrimRect region, void* dst, int32_t dstStep,
                                     int32_t dstWidth, int32_t dstHeight, double xFactor,
                                     double yFactor, int32_t pixelStride, int32_t channels,
                                     PrimDataKind kind, int32_t planar);
PrimResizeSuperFn primResizeSuper_Generic, primResizeSuper_Sse2, primResizeSuper_Sse3,
    primResizeSuper_Sse;

// ---- Block kernels ----
// (region's first sample, destination, source step, destination step in bytes, n source
// columns, W, H, sx, sy, norm, [pixel stride p, three-channel kernels], mode, region rows, work
// row). Nothing is checked; a mode outside 0..3 writes nothing.
// Work row: n x s cells, s = 1 (one channel), p (three channels) or 4; 64-bit unsigned cells
// for 8U/16U in PRIM_SUPER_WHOLE, floats otherwise; 16-byte aligned (the entry lends a block of
// primMalloc or primMalloc32). Columns at or beyond n and rows at or beyond the region rows are
// never read: the last column or row stands in for them.
// Writes W x H pixels: one-channel pixels adjacent, three-channel pixels p elements apart with
// elements 3..p-1 kept, four-channel pixels 4 elements apart.
// Vertical pass (both builds): a whole row adds float(sample + cell), a partial row
// float(sample x w + cell), each formed in double and rounded once; PRIM_SUPER_WHOLE sums
// through the row loops below, exactly in 64 bits for 8U/16U.
// Horizontal float box sums: the generic build keeps a double running sum rounded to float once;
// the SSE2, SSE3 and SSE builds add in single precision from left to right, each partial product
// formed in double and rounded to float as it joins.
// Output: 8U/16U the low 8/16 bits of trunc(v x norm + 0.5); 32F float(v x norm), the plain
// mean.
using PrimResizeSuper8uBlockFn = void(const uint8_t* src, uint8_t* dst, int32_t srcStep,
                                      int32_t dstStep, int32_t srcCols, int32_t dstWidth,
                                      int32_t dstHeight, double boxW, double boxH, double norm,
                                      PrimSuperMode mode, int32_t srcRows, void* work);
using PrimResizeSuper8uC3BlockFn = void(const uint8_t* src, uint8_t* dst, int32_t srcStep,
                                        int32_t dstStep, int32_t srcCols, int32_t dstWidth,
                                        int32_t dstHeight, double boxW, double boxH, double norm,
                                        int32_t pixelStride, PrimSuperMode mode, int32_t srcRows,
                                        void* work);
using PrimResizeSuper16uBlockFn = void(const uint16_t* src, uint16_t* dst, int32_t srcStep,
                                       int32_t dstStep, int32_t srcCols, int32_t dstWidth,
                                       int32_t dstHeight, double boxW, double boxH, double norm,
                                       PrimSuperMode mode, int32_t srcRows, void* work);
using PrimResizeSuper16uC3BlockFn = void(const uint16_t* src, uint16_t* dst, int32_t srcStep,
                                         int32_t dstStep, int32_t srcCols, int32_t dstWidth,
                                         int32_t dstHeight, double boxW, double boxH, double norm,
                                         int32_t pixelStride, PrimSuperMode mode, int32_t srcRows,
                                         void* work);
using PrimResizeSuper32fBlockFn = void(const float* src, float* dst, int32_t srcStep,
                                       int32_t dstStep, int32_t srcCols, int32_t dstWidth,
                                       int32_t dstHeight, double boxW, double boxH, double norm,
                                       PrimSuperMode mode, int32_t srcRows, void* work);
using PrimResizeSuper32fC3BlockFn = void(const float* src, float* dst, int32_t srcStep,
                                         int32_t dstStep, int32_t srcCols, int32_t dstWidth,
                                         int32_t dstHeight, double boxW, double boxH, double norm,
                                         int32_t pixelStride, PrimSuperMode mode, int32_t srcRows,
                                         void* work);

PrimResizeSuper8uBlockFn primResizeSuper8uC1Block_Generic, primResizeSuper8uC4Block_Generic;
PrimResizeSuper8uC3BlockFn primResizeSuper8uC3Block_Generic;
PrimResizeSuper16uBlockFn primResizeSuper16uC1Block_Generic, primResizeSuper16uC4Block_Generic;
PrimResizeSuper16uC3BlockFn primResizeSuper16uC3Block_Generic;
PrimResizeSuper32fBlockFn primResizeSuper32fC1Block_Generic, primResizeSuper32fC4Block_Generic;
PrimResizeSuper32fC3BlockFn primResizeSuper32fC3Block_Generic;
PrimResizeSuper8uBlockFn primResizeSuper8uC1Block_Sse2, primResizeSuper8uC4Block_Sse2;
PrimResizeSuper8uC3BlockFn primResizeSuper8uC3Block_Sse2;
PrimResizeSuper16uBlockFn primResizeSuper16uC1Block_Sse2, primResizeSuper16uC4Block_Sse2;
PrimResizeSuper16uC3BlockFn primResizeSuper16uC3Block_Sse2;
PrimResizeSuper32fBlockFn primResizeSuper32fC1Block_Sse2, primResizeSuper32fC4Block_Sse2;
PrimResizeSuper32fC3BlockFn primResizeSuper32fC3Block_Sse2;
PrimResizeSuper8uBlockFn primResizeSuper8uC1Block_Sse3, primResizeSuper8uC4Block_Sse3;
PrimResizeSuper8uC3BlockFn primResizeSuper8uC3Block_Sse3;
PrimResizeSuper16uBlockFn primResizeSuper16uC1Block_Sse3, primResizeSuper16uC4Block_Sse3;
PrimResizeSuper16uC3BlockFn primResizeSuper16uC3Block_Sse3;
PrimResizeSuper32fBlockFn primResizeSuper32fC1Block_Sse3, primResizeSuper32fC4Block_Sse3;
PrimResizeSuper32fC3BlockFn primResizeSuper32fC3Block_Sse3;
PrimResizeSuper8uBlockFn primResizeSuper8uC1Block_Sse, primResizeSuper8uC4Block_Sse;
PrimResizeSuper8uC3BlockFn primResizeSuper8uC3Block_Sse;
PrimResizeSuper16uBlockFn primResizeSuper16uC1Block_Sse, primResizeSuper16uC4Block_Sse;
PrimResizeSuper16uC3BlockFn primResizeSuper16uC3Block_Sse;
PrimResizeSuper32fBlockFn primResizeSuper32fC1Block_Sse, primResizeSuper32fC4Block_Sse;
PrimResizeSuper32fC3BlockFn primResizeSuper32fC3Block_Sse;

// ---- Row loops (PRIM_SUPER_WHOLE vertical pass) ----
// (first source row, source step in bytes, width in columns or pixels, rows, sum row
// [, pixel stride p]). Sum row cells: one channel i; three channels i x p + c (cells 3..p-1 of a
// pixel untouched); four channels i x 4 + c.
// Accumulate loops (generic; the SSE build shares the one-channel ones and has its own three-
// and four-channel ones) add every row's samples to the cells; a width or height below 1
// changes nothing. Integer cells are 64-bit; a float cell becomes float(cell + sample).
// Column-sum loops (SSE2, and SSE3 with the same code and results) store the column sums, replacing
// what the cells held; rows >= 1; the sum row is 16-byte aligned. Integer sums are exact; float
// sums are added row by row in single precision, except that primResizeSuperColSum32fC1_Sse2 (and
// _Sse3) sums the last (width mod 16) columns in double from 0.0 and rounds each once.
using PrimSuperRows8uFn = void(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                               uint64_t* sums);
using PrimSuperRows8uC3Fn = void(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                                 uint64_t* sums, int32_t pixelStride);
using PrimSuperRows16uFn = void(const uint16_t* src, int32_t srcStep, int32_t width, int32_t height,
                                uint64_t* sums);
using PrimSuperRows16uC3Fn = void(const uint16_t* src, int32_t srcStep, int32_t width,
                                  int32_t height, uint64_t* sums, int32_t pixelStride);
using PrimSuperRows32fFn = void(const float* src, int32_t srcStep, int32_t width, int32_t height,
                                float* sums);
using PrimSuperRows32fC3Fn = void(const float* src, int32_t srcStep, int32_t width, int32_t height,
                                  float* sums, int32_t pixelStride);

PrimSuperRows8uFn primResizeSuperAddRows8uC1, primResizeSuperAddRows8uC4_Generic,
    primResizeSuperColSum8uC1_Sse2, primResizeSuperColSum8uC4_Sse2;
PrimSuperRows8uC3Fn primResizeSuperAddRows8uC3_Generic, primResizeSuperColSum8uC3_Sse2;
PrimSuperRows16uFn primResizeSuperAddRows16uC1, primResizeSuperAddRows16uC4_Generic,
    primResizeSuperColSum16uC1_Sse2, primResizeSuperColSum16uC4_Sse2;
PrimSuperRows16uC3Fn primResizeSuperAddRows16uC3_Generic, primResizeSuperColSum16uC3_Sse2;
PrimSuperRows32fFn primResizeSuperAddRows32fC1, primResizeSuperAddRows32fC4_Generic,
    primResizeSuperColSum32fC1_Sse2, primResizeSuperColSum32f_Sse2;
PrimSuperRows32fC3Fn primResizeSuperAddRows32fC3_Generic, primResizeSuperColSum32fC3_Sse2;

PrimSuperRows8uFn primResizeSuperColSum8uC1_Sse3, primResizeSuperColSum8uC4_Sse3,
    primResizeSuperAddRows8uC4_Sse;
PrimSuperRows8uC3Fn primResizeSuperColSum8uC3_Sse3, primResizeSuperAddRows8uC3_Sse;
PrimSuperRows16uFn primResizeSuperColSum16uC1_Sse3, primResizeSuperColSum16uC4_Sse3,
    primResizeSuperAddRows16uC4_Sse;
PrimSuperRows16uC3Fn primResizeSuperColSum16uC3_Sse3, primResizeSuperAddRows16uC3_Sse;
PrimSuperRows32fFn primResizeSuperColSum32fC1_Sse3, primResizeSuperColSum32f_Sse3,
    primResizeSuperAddRows32fC4_Sse;
PrimSuperRows32fC3Fn primResizeSuperColSum32fC3_Sse3, primResizeSuperAddRows32fC3_Sse;

// ---- Box walker ----
// Lays out the boxes of one axis from the start: box 0 takes columns 0..k-1 (k = floor(scale))
// whole and, on a fractional axis, column k with weight fx = scale - k. Every later box on a
// fractional axis takes the remainder r = 1 - f of the shared column p when r > 1e-7, then
// m = floor(scale - r + 1e-7) whole columns, then column p + m + 1 with weight
// f' = scale - r - m when f' > 1e-7; p moves to p + m + 1. On a whole axis box j takes columns
// j k .. j k + k - 1. Indices may pass the region; the kernels replicate its last column or row.
struct PrimSuperSpan {
    int64_t lead; // leading partial column, or -1
    double leadWeight;
    int64_t first; // first whole column
    int64_t count; // whole columns
    int64_t trail; // trailing partial column, or -1
    double trailWeight;
};

struct PrimSuperWalk {
    double scale;
    int64_t whole;
    bool fractional;
    int64_t index;  // boxes laid out so far
    int64_t shared; // column the previous box ended in
    double taken;   // weight the previous box gave it
};

void primSuperWalkStart(PrimSuperWalk* walk, double scale, bool fractional);
PrimSuperSpan primSuperWalkNext(PrimSuperWalk* walk);

// ---- Builds of the entry ----
// The entry's builds share one body and differ in their kernels and in how n is formed.
struct PrimSuperBuild {
    PrimResizeSuper8uBlockFn* block8uC1;
    PrimResizeSuper16uBlockFn* block16uC1;
    PrimResizeSuper32fBlockFn* block32fC1;
    PrimResizeSuper8uC3BlockFn* block8uC3;
    PrimResizeSuper16uC3BlockFn* block16uC3;
    PrimResizeSuper32fC3BlockFn* block32fC3;
    PrimResizeSuper8uBlockFn* block8uC4;
    PrimResizeSuper16uBlockFn* block16uC4;
    PrimResizeSuper32fBlockFn* block32fC4;
    // (W + 1) x sx before truncation.
    double (*spanOfWidth)(int32_t dstWidth, double boxW);
    // The allocator of the float work row outside PRIM_SUPER_WHOLE (n floats, 32-byte aligned);
    // PRIM_SUPER_WHOLE rows come from primMalloc in every build.
    void* (*fractionalRow)(int32_t n);
};
extern const PrimSuperBuild primSuperBuild_Generic;
extern const PrimSuperBuild primSuperBuild_Sse2;
extern const PrimSuperBuild primSuperBuild_Sse3;
extern const PrimSuperBuild primSuperBuild_Sse;
// The SSE2 build's arithmetic in the plain kernel form, which its vector kernels match bit for
// bit (tests and benchmarks).
extern const PrimSuperBuild primSuperBuild_Sse2Model;
PrimResizeSuperFn primResizeSuper_Sse2Model;

PrimStatus primResizeSuperWith(const PrimSuperBuild& build, const void* src, int32_t srcWidth,
                               int32_t srcHeight, int32_t srcStep, PrimRect region, void* dst,
                               int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                               double yFactor, int32_t pixelStride, int32_t channels,
                               PrimDataKind kind, int32_t planar);

// Geometry the entry derives for a call that passed its checks (visible for tests).
struct PrimSuperGeometry {
    int32_t width; // clipped region
    int32_t height;
    int32_t dstWidth;
    int32_t dstHeight;
    double boxW;
    double boxH;
    double norm;
    int32_t srcCols;
    PrimSuperMode mode;
};
PrimSuperGeometry primSuperGeometry(const PrimSuperBuild& build, int32_t srcWidth,
                                    int32_t srcHeight, PrimRect region, int32_t dstWidth,
                                    int32_t dstHeight, double xFactor, double yFactor);
