// Image resize of the picture library: the checked main, its entry wrappers, the row-driver
// table, the nearest drivers and the linear and cubic row kernels.
//
// The main validates its arguments, clips the source region, fits the destination, builds one
// offset table per axis (and weights for linear and cubic) and hands the rows to a row driver of
// its build's PrimResizeRowTable. Drivers and kernels work in elements, not bytes.
//
// Value ranges of the linear 8-bit path: a buffered row value is sample x 64 (0..16320); Q14
// weights are 0..16384 (16384 = 1.0), a column's pair sums to 16384. Nothing in it needs more
// than a signed 32-bit product sum (16320 x 16384 < 2^28).
#pragma once

#include <cstdint>

#include "kernels/prim_core.h"

// An interleaved layout (channel count with pixel stride) or a data kind the resize has no
// driver for. Checked after the interpolation, before anything is allocated.
inline constexpr PrimStatus PRIM_STS_LAYOUT = -5;

// Source region in source pixels; the destination always starts at its first pixel.
struct PrimRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

using PrimDataKind = int32_t;
inline constexpr PrimDataKind PRIM_DATA_8U = 0;
inline constexpr PrimDataKind PRIM_DATA_16U = 1;
inline constexpr PrimDataKind PRIM_DATA_32F = 2;

using PrimInterpolation = int32_t;
inline constexpr PrimInterpolation PRIM_INTER_NEAREST = 1;
inline constexpr PrimInterpolation PRIM_INTER_LINEAR = 2;
inline constexpr PrimInterpolation PRIM_INTER_CUBIC = 4;
inline constexpr PrimInterpolation PRIM_INTER_SUPER = 8;

// PRIM_MAP_STEP: a factor is the source distance between neighbouring destination samples.
// PRIM_MAP_SCALE (and any other non-zero value): a factor is destination over source size.
using PrimResizeMapping = int32_t;
inline constexpr PrimResizeMapping PRIM_MAP_STEP = 0;
inline constexpr PrimResizeMapping PRIM_MAP_SCALE = 1;

// ---- Entries ----

// The main: (source or array of source planes, source width, height, step in bytes, region,
// destination or array of destination planes, destination step in bytes, largest destination
// width and height accepted, x and y factor, x and y shift added to every source coordinate,
// pixel stride in elements, channels, data kind, planar flag, interpolation, mapping).
// Statuses, first failing check wins, nothing allocated or written on failure:
//   PRIM_STS_NULL_PTR    source or destination null;
//   PRIM_STS_SIZE        source width or height below 1;
//   PRIM_STS_STEP        a step below 1;
//   PRIM_STS_SIZE        region x or y negative, region or destination size below 1;
//   PRIM_STS_NO_OVERLAP  (warning) region starts outside the image;
//   PRIM_STS_RESIZE_FACTOR  a factor not above 0.0, or NaN;
//   PRIM_STS_INTERPOLATION  interpolation not 1, 2 or 4;
//   PRIM_STS_LAYOUT      data kind outside 0..2; interleaved layout other than one channel
//                        (pixel stride >= 1), three (stride 3 or 4) or four (stride 4);
//   PRIM_STS_NO_MEMORY   a table or row buffer could not be allocated (all freed again).
// Planar: 3 plane pointers when channels is 3, else 4; each plane uses the same steps.
// The destination holds (width written) x pixel stride elements per row, height written rows;
// shifts that move a coordinate outside the image are the caller's limit.
using PrimResizeImageFn = PrimStatus(const void* src, int32_t srcWidth, int32_t srcHeight,
                                     int32_t srcStep, PrimRect region, void* dst, int32_t dstStep,
                                     int32_t dstWidth, int32_t dstHeight, double xFactor,
                                     double yFactor, double xShift, double yShift,
                                     int32_t pixelStride, int32_t channels, PrimDataKind kind,
                                     int32_t planar, PrimInterpolation interpolation,
                                     PrimResizeMapping mapping);
PrimResizeImageFn primResizeImage_Sse2;

// 8-bit wrappers: (source, width, height, step, region x, y, width, height, destination, step,
// destination width, height, x factor, y factor, interpolation) -> the main's status, with pixel
// stride and channels 3 (primResize8uC3) or 1 (primResize8uC1_Sse2), no shift, PRIM_MAP_SCALE.
// primResize8uC3 dispatches by primCpuLevel; primResize8uC1_Sse2 is called by address.
// Area-average calls (PRIM_INTER_SUPER) with neither factor above 1.0 (NaN included) go to
// primResizeSuper_Sse2 with the same stride and channels, 8U, interleaved; with a factor above
// 1.0 they reach the main, which answers PRIM_STS_INTERPOLATION: averaging never enlarges.
using PrimResize8uC3Fn = PrimStatus(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                                    int32_t srcStep, int32_t regionX, int32_t regionY,
                                    int32_t regionWidth, int32_t regionHeight, uint8_t* dst,
                                    int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                    double xFactor, double yFactor, int32_t interpolation);
using PrimResize8uC1Fn = PrimResize8uC3Fn;
PrimResize8uC3Fn primResize8uC3, primResize8uC3_Sse2;
PrimResize8uC1Fn primResize8uC1_Sse2;
// Slots 1 to 4: the generic, SSE, SSE2 and SSE3 builds.
extern const PrimDispatchTable<PrimResize8uC3Fn> primResize8uC3Table;

// ---- Row drivers ----
// Steps in elements; src is the region's first element (or the plane's), dst the destination
// (or plane). Row offsets: element offset of the index row of each destination row relative to
// the region's first row; column offsets: element offset of the index column (index x pixel
// stride for three or four channels, the plain index for one channel and planes). Pixel stride
// and channels are 0 for planes.

// (src, dst, dstStep, dstWidth, dstHeight, rowOffsets, colOffsets, pixelStride)
using PrimResizeNearestRowsFn = void(const void* src, void* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, const int32_t* rowOffsets,
                                     const int32_t* colOffsets, int32_t pixelStride);
// Row weights: one Q14 uint16 per row (weight of the lower row) for 8U/16U, a float fraction
// for 32F; column weights: Q14 pairs (left, right) per column, or one float fraction. Row
// buffers: 16-bit for 8U/16U, float for 32F, 32-byte aligned.
using PrimResizeLinearRowsFn = void(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                    const int32_t* colOffsets, const void* rowWeights,
                                    const void* colWeights, void* rowBuffer1, void* rowBuffer2,
                                    int32_t pixelStride, int32_t channels);
using PrimResizeCubicRowsFn = void(const void* src, void* dst, int32_t srcStep, int32_t dstStep,
                                   int32_t dstWidth, int32_t dstHeight, const int32_t* rowOffsets,
                                   const int32_t* colOffsets, const float* rowFractions,
                                   const float* colFractions, float* rowBuffer1, float* rowBuffer2,
                                   float* rowBuffer3, float* rowBuffer4, int32_t pixelStride,
                                   int32_t channels);

// One slot holds the driver of its group's shape; the other two are null. Every build's table
// fills all 21 slots.
struct PrimResizeRowEntry {
    PrimResizeNearestRowsFn* nearest;
    PrimResizeLinearRowsFn* linear;
    PrimResizeCubicRowsFn* cubic;
};

// Slot = 3 x group + data kind. Groups: 0 nearest three channels, 1 nearest one channel or a
// plane, 2 nearest four channels, 3 linear three or four channels, 4 linear one channel or a
// plane, 5 cubic three or four channels, 6 cubic one channel or a plane.
inline constexpr int kPrimResizeRowSlots = 21;
struct PrimResizeRowTable {
    PrimResizeRowEntry slot[kPrimResizeRowSlots];
};
extern const PrimResizeRowTable primResizeRowTable_Sse2;

// Nearest: each destination pixel copies one, three or four elements from the source row at
// its row offset and column offset; C3 destination pixels lie pixel stride elements apart and
// keep any element past the third, C1 and C4 pixels are adjacent.
PrimResizeNearestRowsFn primResizeNearest8uC3Rows, primResizeNearest16uC3Rows,
    primResizeNearest32fC3Rows, primResizeNearest8uC1Rows, primResizeNearest16uC1Rows,
    primResizeNearest32fC1Rows, primResizeNearest8uC4Rows, primResizeNearest16uC4Rows,
    primResizeNearest32fC4Rows;

PrimResizeLinearRowsFn primResizeLinear8uC3Rows_Sse2, primResizeLinear16uC3Rows_Sse2,
    primResizeLinear32fC3Rows_Sse2, primResizeLinear8uC1Rows_Sse2, primResizeLinear16uC1Rows_Sse2,
    primResizeLinear32fC1Rows_Sse2;

// ---- Linear row kernels ----
// Horizontal: (source row, destination width, column offsets, column weights, output row); the
// C3 kernels take the pixel stride after the width. One channel: taps at k and k + 1 for column
// offset k; C3 with pixel stride s: k + c and k + s + c; C4: k + c and k + 4 + c. Outputs are one,
// three or four values per destination pixel.
// Vertical: (destination row, count, row weight, upper row, lower row); count is values for
// the flat kernels and pixels for AC4, which writes three values into each four-element pixel
// and leaves the fourth as it was.
//
// 8-bit: H = (left x wl + right x wr) >> 8; V = (upper x (16384 - w) + lower x w) >> 20 clamped
// to 0..255; both truncate. The SSE2 H8u and V8u read the weights and rows with aligned 16-byte
// loads and write the output row aligned: column weights, output row and both buffered rows must
// be 16-byte aligned. No other kernel needs alignment.
// 16-bit: on halves so every factor fits a signed 16-bit multiply:
//   (((p >> 1) a + (q >> 1) b) >> 13) + (((p & 1) a + (q & 1) b) >> 14), weights (a, b).
// Float: H = a + (b - a) t; V = upper x (1 - w) + lower x w, 1 - w rounded to single once.
using PrimResizeLinearRowH8uFn = void(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                      const uint16_t* colWeights, int16_t* out);
using PrimResizeLinearRowH8uC3Fn = void(const uint8_t* src, int32_t width, int32_t pixelStride,
                                        const int32_t* colOffsets, const uint16_t* colWeights,
                                        int16_t* out);
using PrimResizeLinearRowV8uFn = void(uint8_t* dst, int32_t count, uint16_t weight,
                                      const int16_t* upper, const int16_t* lower);
using PrimResizeLinearRowH16uFn = void(const uint16_t* src, int32_t width,
                                       const int32_t* colOffsets, const uint16_t* colWeights,
                                       uint16_t* out);
using PrimResizeLinearRowH16uC3Fn = void(const uint16_t* src, int32_t width, int32_t pixelStride,
                                         const int32_t* colOffsets, const uint16_t* colWeights,
                                         uint16_t* out);
using PrimResizeLinearRowV16uFn = void(uint16_t* dst, int32_t count, uint16_t weight,
                                       const uint16_t* upper, const uint16_t* lower);
using PrimResizeLinearRowH32fFn = void(const float* src, int32_t width, const int32_t* colOffsets,
                                       const float* colFractions, float* out);
using PrimResizeLinearRowH32fC3Fn = void(const float* src, int32_t width, int32_t pixelStride,
                                         const int32_t* colOffsets, const float* colFractions,
                                         float* out);
using PrimResizeLinearRowV32fFn = void(float* dst, int32_t count, float weight, const float* upper,
                                       const float* lower);

PrimResizeLinearRowH8uFn primResizeLinearRowH8u_Sse2, primResizeLinearRowH8uC4_Sse2;
PrimResizeLinearRowH8uC3Fn primResizeLinearRowH8uC3_Sse2;
PrimResizeLinearRowV8uFn primResizeLinearRowV8u_Sse2, primResizeLinearRowV8uAC4_Sse2;
PrimResizeLinearRowH16uFn primResizeLinearRowH16u_Sse2, primResizeLinearRowH16uC4_Sse2;
PrimResizeLinearRowH16uC3Fn primResizeLinearRowH16uC3_Sse2;
PrimResizeLinearRowV16uFn primResizeLinearRowV16u_Sse2, primResizeLinearRowV16uAC4_Sse2;
PrimResizeLinearRowH32fFn primResizeLinearRowH32f_Sse2, primResizeLinearRowH32fC4_Sse2;
PrimResizeLinearRowH32fC3Fn primResizeLinearRowH32fC3_Sse2;
PrimResizeLinearRowV32fFn primResizeLinearRowV32f_Sse2, primResizeLinearRowV32fAC4_Sse2;

// Cubic: the index tap's neighbours at -1, 0, +1, +2 (columns or rows) and the fraction t in
// [-1, 2] relative to the index tap. C3 drivers take H C3 for three channels, else H C4, and a
// flat V over width x channels values when the pixel stride equals the channel count, else V
// AC4. The driver keeps the rows T - 1 .. T + 2 of the current index row T in the four buffers
// and interpolates only the rows that enter the window.
PrimResizeCubicRowsFn primResizeCubic8uC3Rows_Sse2, primResizeCubic16uC3Rows_Sse2,
    primResizeCubic32fC3Rows_Sse2, primResizeCubic8uC1Rows_Sse2, primResizeCubic16uC1Rows_Sse2,
    primResizeCubic32fC1Rows_Sse2;

// ---- Cubic row kernels ----
// Horizontal: (source row, destination width, column offsets, column fractions, float output
// row); the C3 kernels take the pixel stride after the width. Taps of channel c for column
// offset k: one channel k - 1, k, k + 1, k + 2; C3 with pixel stride s k + c - s, k + c,
// k + c + s, k + c + 2s; C4 k + c - 4, k + c, k + c + 4, k + c + 8. Outputs are one, three or four
// floats per destination pixel, stored unrounded.
// Vertical: (destination row, count, row fraction t, buffered rows 1 to 4 from top to bottom);
// count is values for the flat kernels and pixels for AC4, which writes three values into each
// four-element pixel and leaves the fourth as it was. No kernel needs aligned arguments.
//
// Newton's forward-difference cubic through taps p0..p3 at -1, 0, 1, 2, in single precision:
//   a = t + 1, b = a t / 2, c = b (t - 1) / 3,
//   d1 = p1 - p0, d2 = (p2 - p1) - d1, d3 = ((p1 - 2 p2) + p3) - d2.
// Two evaluation orders, chosen by position in the row of values a kernel writes:
//   the first multiple of four values (four at a time): c = (t - 1) (b x 0x3EAAAAAA),
//     value = (p0 + a d1) + (b d2 + c d3);
//   the remaining one to three (one at a time): c = ((t - 1) b) x 0x3EAAAAAB,
//     value = ((p0 + c d3) + b d2) + a d1.
// H C4 8u/16u and V AC4 32f take every value one at a time. H C3 and V AC4 count pixels but
// write three values per pixel: their four-at-a-time part is the first (3 x count) & ~3 values.
// Vertical stores: four at a time, + 1e-5f, round to nearest (the current rounding mode, which
// the library expects to be the default) and saturate to 0..255 / 0..65535; floats get the
// + 1e-5f and nothing else. One at a time: widen to double, + 1e-7, truncate toward zero, clamp;
// floats as computed.
using PrimResizeCubicRowH8uFn = void(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                     const float* colFractions, float* out);
using PrimResizeCubicRowH8uC3Fn = void(const uint8_t* src, int32_t width, int32_t pixelStride,
                                       const int32_t* colOffsets, const float* colFractions,
                                       float* out);
using PrimResizeCubicRowV8uFn = void(uint8_t* dst, int32_t count, float t, const float* row1,
                                     const float* row2, const float* row3, const float* row4);
using PrimResizeCubicRowH16uFn = void(const uint16_t* src, int32_t width, const int32_t* colOffsets,
                                      const float* colFractions, float* out);
using PrimResizeCubicRowH16uC3Fn = void(const uint16_t* src, int32_t width, int32_t pixelStride,
                                        const int32_t* colOffsets, const float* colFractions,
                                        float* out);
using PrimResizeCubicRowV16uFn = void(uint16_t* dst, int32_t count, float t, const float* row1,
                                      const float* row2, const float* row3, const float* row4);
using PrimResizeCubicRowH32fFn = void(const float* src, int32_t width, const int32_t* colOffsets,
                                      const float* colFractions, float* out);
using PrimResizeCubicRowH32fC3Fn = void(const float* src, int32_t width, int32_t pixelStride,
                                        const int32_t* colOffsets, const float* colFractions,
                                        float* out);
using PrimResizeCubicRowV32fFn = void(float* dst, int32_t count, float t, const float* row1,
                                      const float* row2, const float* row3, const float* row4);

PrimResizeCubicRowH8uFn primResizeCubicRowH8u_Sse2, primResizeCubicRowH8uC4_Sse2;
PrimResizeCubicRowH8uC3Fn primResizeCubicRowH8uC3_Sse2;
PrimResizeCubicRowV8uFn primResizeCubicRowV8u_Sse2, primResizeCubicRowV8uAC4_Sse2;
PrimResizeCubicRowH16uFn primResizeCubicRowH16u_Sse2, primResizeCubicRowH16uC4_Sse2;
PrimResizeCubicRowH16uC3Fn primResizeCubicRowH16uC3_Sse2;
PrimResizeCubicRowV16uFn primResizeCubicRowV16u_Sse2, primResizeCubicRowV16uAC4_Sse2;
PrimResizeCubicRowH32fFn primResizeCubicRowH32f_Sse2, primResizeCubicRowH32fC4_Sse2;
PrimResizeCubicRowH32fC3Fn primResizeCubicRowH32fC3_Sse2;
PrimResizeCubicRowV32fFn primResizeCubicRowV32f_Sse2, primResizeCubicRowV32fAC4_Sse2;

// ---- Build variants of the main ----
// The builds of the main share one body and differ only in what a variant names: the row table,
// how a quotient of positions is formed (the SSE2 build multiplies by the reciprocal) and the
// allocator of its 32-bit tables.
struct PrimResizeVariant {
    const PrimResizeRowTable* rows;
    double (*quotient)(double numerator, double denominator);
    void* (*malloc32)(int32_t count);
};
extern const PrimResizeVariant primResizeVariant_Sse2;
// The SSE2 variant with the model one-channel 8-bit driver in slot 12 (tests, benchmarks).
extern const PrimResizeVariant primResizeVariant_Model;

PrimStatus primResizeImageWith(const PrimResizeVariant& variant, const void* src, int32_t srcWidth,
                               int32_t srcHeight, int32_t srcStep, PrimRect region, void* dst,
                               int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                               double yFactor, double xShift, double yShift, int32_t pixelStride,
                               int32_t channels, PrimDataKind kind, int32_t planar,
                               PrimInterpolation interpolation, PrimResizeMapping mapping);

// ---- Geometry and tables (visible for tests) ----

// One destination axis: samples written, distance between neighbouring source positions, and
// the position of sample 0 (shift plus sample offset). Position j is accumulated from start by
// adding step j times.
struct PrimResizeAxis {
    int32_t size;
    double step;
    double start;
};

struct PrimResizeGeometry {
    PrimInterpolation interpolation; // after the fall-backs
    int32_t width;                   // clipped region
    int32_t height;
    PrimResizeAxis x;
    PrimResizeAxis y;
};

// Geometry of a call whose arguments passed the checks.
PrimResizeGeometry primResizeGeometry(const PrimResizeVariant& variant, int32_t srcWidth,
                                      int32_t srcHeight, PrimRect region, int32_t dstWidth,
                                      int32_t dstHeight, double xFactor, double yFactor,
                                      double xShift, double yShift, PrimInterpolation interpolation,
                                      PrimResizeMapping mapping);

// The per-call tables and row buffers. Weights: Q14 uint16 (rows) and pairs (columns) for
// linear 8U/16U; floats for linear 32F and for cubic; none for nearest.
struct PrimResizeTables {
    int32_t* rowOffsets = nullptr;
    int32_t* colOffsets = nullptr;
    void* rowWeights = nullptr;
    void* colWeights = nullptr;
    void* rowBuffer[4] = {};
};

// Allocates and fills the tables of geometry g, then the row buffers. Steps in elements. On a
// failed allocation frees what it took and returns PRIM_STS_NO_MEMORY.
PrimStatus primResizeBuildTables(const PrimResizeVariant& variant, const PrimResizeGeometry& g,
                                 int32_t srcWidth, int32_t srcHeight, PrimRect region,
                                 int32_t srcStepElements, int32_t pixelStride, int32_t channels,
                                 PrimDataKind kind, int32_t planar, PrimResizeTables* tables);
// Frees in the main's order: offsets, then row buffers 1 and 2 and the weights, then buffers 3
// and 4. Leaves every pointer null.
void primResizeFreeTables(PrimResizeTables* tables);

// ---- Generic, SSE3 and SSE builds ----
// Each build has its own main, three-channel entry, row table, drivers and kernels, with the
// SSE2 build's arguments and checks. Where their results differ from the SSE2 build's:
//   generic: linear 8-bit and 16-bit kernels round ((p0 w0 + p1 w1 + 128) >> 8,
//     (r0 (16384 - w) + r1 w + 524288) >> 20, (.. + 8192) >> 14), float linear kernels compute in
//     double and round once (V: r1 t + r0 (1 - t)); every cubic value takes the one-at-a-time
//     form in double with the nearest float to 1/3, integer stores truncate after + 1e-7 and
//     float stores get nothing added;
//   SSE3: the main forms its two position quotients by division; one-at-a-time cubic weights
//     divide by 2.0 and 3.0; the four-channel 8-bit and 16-bit cubic H kernels take their first
//     (count & ~3) pixels four at a time (primResizeCubicRowH8uC4Quad_Sse3 and its 16-bit twin);
//     32-bit tables come from primMalloc32_Sse3; the float three-channel linear driver uses
//     primResizeLinearRowH32fC4_Sse2 for four-element pixels;
//   SSE: the four-at-a-time first part of the four-channel 8-bit and 16-bit cubic H kernels.
// The generic and SSE entries hand PRIM_INTER_SUPER to their area-average build only when both
// factors are at most 1.0, so a NaN factor reaches the main and gives PRIM_STS_RESIZE_FACTOR,
// as the SSE2 and SSE3 builds' area-average entries answer it.
#define PRIM_RESIZE_DECLARE_BUILD(X)                                                               \
    PrimResizeImageFn primResizeImage##X;                                                          \
    PrimResize8uC3Fn primResize8uC3##X;                                                            \
    extern const PrimResizeRowTable primResizeRowTable##X;                                         \
    extern const PrimResizeVariant primResizeVariant##X;                                           \
    PrimResizeNearestRowsFn primResizeNearest8uC3Rows##X, primResizeNearest16uC3Rows##X,           \
        primResizeNearest32fC3Rows##X, primResizeNearest8uC1Rows##X,                               \
        primResizeNearest16uC1Rows##X, primResizeNearest32fC1Rows##X,                              \
        primResizeNearest8uC4Rows##X, primResizeNearest16uC4Rows##X,                               \
        primResizeNearest32fC4Rows##X;                                                             \
    PrimResizeLinearRowsFn primResizeLinear8uC3Rows##X, primResizeLinear16uC3Rows##X,              \
        primResizeLinear32fC3Rows##X, primResizeLinear8uC1Rows##X, primResizeLinear16uC1Rows##X,   \
        primResizeLinear32fC1Rows##X;                                                              \
    PrimResizeCubicRowsFn primResizeCubic8uC3Rows##X, primResizeCubic16uC3Rows##X,                 \
        primResizeCubic32fC3Rows##X, primResizeCubic8uC1Rows##X, primResizeCubic16uC1Rows##X,      \
        primResizeCubic32fC1Rows##X;                                                               \
    PrimResizeLinearRowH8uFn primResizeLinearRowH8u##X, primResizeLinearRowH8uC4##X;               \
    PrimResizeLinearRowH8uC3Fn primResizeLinearRowH8uC3##X;                                        \
    PrimResizeLinearRowV8uFn primResizeLinearRowV8u##X, primResizeLinearRowV8uAC4##X;              \
    PrimResizeLinearRowH16uFn primResizeLinearRowH16u##X, primResizeLinearRowH16uC4##X;            \
    PrimResizeLinearRowH16uC3Fn primResizeLinearRowH16uC3##X;                                      \
    PrimResizeLinearRowV16uFn primResizeLinearRowV16u##X, primResizeLinearRowV16uAC4##X;           \
    PrimResizeLinearRowH32fFn primResizeLinearRowH32f##X;                                          \
    PrimResizeLinearRowH32fC3Fn primResizeLinearRowH32fC3##X;                                      \
    PrimResizeLinearRowV32fFn primResizeLinearRowV32f##X, primResizeLinearRowV32fAC4##X;           \
    PrimResizeCubicRowH8uFn primResizeCubicRowH8u##X, primResizeCubicRowH8uC4##X;                  \
    PrimResizeCubicRowH8uC3Fn primResizeCubicRowH8uC3##X;                                          \
    PrimResizeCubicRowV8uFn primResizeCubicRowV8u##X, primResizeCubicRowV8uAC4##X;                 \
    PrimResizeCubicRowH16uFn primResizeCubicRowH16u##X, primResizeCubicRowH16uC4##X;               \
    PrimResizeCubicRowH16uC3Fn primResizeCubicRowH16uC3##X;                                        \
    PrimResizeCubicRowV16uFn primResizeCubicRowV16u##X, primResizeCubicRowV16uAC4##X;              \
    PrimResizeCubicRowH32fFn primResizeCubicRowH32f##X, primResizeCubicRowH32fC4##X;               \
    PrimResizeCubicRowH32fC3Fn primResizeCubicRowH32fC3##X;                                        \
    PrimResizeCubicRowV32fFn primResizeCubicRowV32f##X, primResizeCubicRowV32fAC4##X;

PRIM_RESIZE_DECLARE_BUILD(_Generic)
PRIM_RESIZE_DECLARE_BUILD(_Sse3)
PRIM_RESIZE_DECLARE_BUILD(_Sse)
// Plain models of every row kernel and driver: the SSE2 build's arithmetic one value at a time,
// which the vector kernels of every build match bit for bit (tests, benchmarks). Only the row
// kernels, drivers and row table are defined.
PRIM_RESIZE_DECLARE_BUILD(_Model)
// Four-element float linear H: the SSE3 build uses the SSE2 kernel.
PrimResizeLinearRowH32fFn primResizeLinearRowH32fC4_Generic, primResizeLinearRowH32fC4_Sse,
    primResizeLinearRowH32fC4_Model;
// Four-wide first part of the four-channel cubic H kernels: (first element of the region row,
// output pixels n (a multiple of 4, at least 4), column offsets, column fractions, output row);
// fills four floats for each of pixels 0..n-1 and nothing else.
PrimResizeCubicRowH8uFn primResizeCubicRowH8uC4Quad_Sse3, primResizeCubicRowH8uC4Quad_Sse,
    primResizeCubicRowH8uC4Quad_Model;
PrimResizeCubicRowH16uFn primResizeCubicRowH16uC4Quad_Sse3, primResizeCubicRowH16uC4Quad_Sse,
    primResizeCubicRowH16uC4Quad_Model;
