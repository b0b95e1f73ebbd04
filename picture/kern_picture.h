// Picture helpers of the encoder's kernel set: plane, plane-set and bitmap resizes through the
// picture library's resize, and conversions of bottom-up 24-bit and 32-bit bitmaps to YUV 4:2:0.
//
// Bitmaps: 24-bit rows hold B, G, R bytes per pixel, padded to a multiple of 4 bytes (stride
// (3 x width + 3) & ~3); 32-bit rows hold B, G, R, X words, stride 4 x width. The picture
// descriptor's Y plane is width x height with row step width; U and V are (width / 2) x
// (height / 2) with row step width / 2. The converters hand the library converter pixels in
// R, G, B order (it weights byte 0 as red) and the descriptor's planes as Y, U, V, so U carries
// 0.492 (B - Y) + 128 and V 0.877 (R - Y) + 128, and they write exactly the descriptor's planes:
// a last odd chroma column or row is not written.
//
// kernCopyAligned and kernZero, the block copy and clear of the same set, live in
// kernels/kern_copy.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/frame_desc.h"
#include "kernels/kern_dispatch.h"
#include "kernels/prim_core.h"

// ---- Resizes ----

// (source plane, destination plane, source width, source height, destination width, destination
// height) -> the status of primResize8uC1_Sse2, called by address with steps equal to the
// widths, the whole source as region, factors destination / source size and linear
// interpolation. Every slot of kernResizePlane names kernResizePlane_Generic.
using KernResizePlaneFn = PrimStatus(const uint8_t* src, uint8_t* dst, int32_t srcWidth,
                                     int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
KernResizePlaneFn kernResizePlane, kernResizePlane_Generic, kernResizePlaneBody;
extern const KernDispatchTable<KernResizePlaneFn> kernResizePlaneTable;

// Resizes Y, then U and V with every size shifted right by one, through kernResizePlane, and
// carries the source's chroma-format word into the destination. Returns the first failing
// (negative) status of the three planes, else the V plane's.
PrimStatus kernResizeYuv420(const VideoFrameDesc* src, VideoFrameDesc* dst);

// (source pixels, source width, height, destination pixels, destination width, height): a
// 24-bit bitmap as a whole through the dispatched primResize8uC3, linear, in memory row order
// (a bottom-up bitmap stays bottom-up). Returns its status.
PrimStatus kernResizeDib24(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, uint8_t* dst,
                           int32_t dstWidth, int32_t dstHeight);

// ---- Conversions to YUV 4:2:0 ----
// Statuses: a null descriptor gives PRIM_STS_NULL_PTR; otherwise primRgbToYuv420's checks on the
// call (pixels, stride, descriptor planes, steps (width, width / 2, width / 2), width, height),
// so a width of 1 gives PRIM_STS_STEP; PRIM_STS_NO_MEMORY when the R, G, B copy of the pixels
// cannot be allocated. Nothing is written on failure.

// 24-bit pixels, rows in memory order, through primRgbToYuv420.
PrimStatus kernDib24ToYuv420(const uint8_t* pixels, const VideoFrameDesc* frame);
// A bottom-up 24-bit bitmap converted top-down, through the unchecked primRgb24ToYuv420 started
// at the last row with a negative step.
PrimStatus kernDib24ToYuv420Flip(const uint8_t* pixels, const VideoFrameDesc* frame);

// 32-bit pixels (B, G, R, X; row step 4 x width), rows in memory order, through
// primRgbToYuv420. Every slot of kernDib32ToYuv420 names kernDib32ToYuv420_Generic.
using KernDib32ToYuv420Fn = PrimStatus(const uint8_t* pixels, const VideoFrameDesc* frame);
KernDib32ToYuv420Fn kernDib32ToYuv420, kernDib32ToYuv420_Generic;
extern const KernDispatchTable<KernDib32ToYuv420Fn> kernDib32ToYuv420Table;

// (bitmap information header, pixels, descriptor): by the header's bit count (16-bit at offset
// 14), 24 converts the bottom-up bitmap of the header's width and height (offsets 4 and 8) with
// kernDib24ToYuv420Table into the descriptor's planes, 32 calls kernDib32ToYuv420; other counts
// do nothing. False when a 24-bit header has a width or height below 1 or the conversion could
// not allocate its rows; true otherwise, whatever the 32-bit conversion returned.
bool kernDibToYuv420(const uint8_t* header, const uint8_t* pixels, const VideoFrameDesc* frame);

// Table-driven conversion of a bottom-up 24-bit bitmap (width, height, pixels, Y, U, V) into
// top-down planes (Y row step width, U and V (width / 2) x (height / 2) with row step
// width / 2). Y = (6 G + 3 R + B) / 10; chroma by the KernChromaTables (BT.601 studio range,
// within 1), averaged over each 2x2 block. Takes its four work rows before writing anything:
// false, with nothing written, when they cannot be allocated. A width or height of 0 does
// nothing and gives true.
bool kernDib24ToYuv420Table(uint32_t width, uint32_t height, const uint8_t* pixels, uint8_t* y,
                            uint8_t* u, uint8_t* v);

// Five tables of 256 entries, T_c[i] = (int)(i x 256 x c), c taken as a float and the product
// formed in double: Cb = (T_112[B] - T_37.797[R] - T_74.203[G] + 0x800000) >> 16 and Cr =
// (T_112[R] - T_93.786[G] - T_18.214[B] + 0x800000) >> 16, i.e. 128 + (BT.601 studio
// coefficient x 256 sums) / 256, floor.
struct KernChromaTables {
    int32_t c112[256];
    int32_t c37797[256];
    int32_t c74203[256];
    int32_t c93786[256];
    int32_t c18214[256];
};
extern const KernChromaTables kernChromaTables;

// ---- Bitmap copies ----

// (width, height, bottom-up 24-bit pixels, 32-bit destination): rows top-down, width words
// each, every word B | G << 8 | R << 16 with the high byte 0. Width and height at least 1.
void kernDib24ToRgb32Flip(int32_t width, int32_t height, const uint8_t* pixels, uint32_t* dst);

// (width, height, bottom-up 24-bit bitmap, destination of the same stride): rows top-down; the
// destination's padding bytes are not written. Height 0 copies nothing.
void kernCopyDibFlip(int32_t width, int32_t height, const uint8_t* pixels, uint8_t* dst);

// (destination, source, byte count): moves the bytes; the regions may overlap.
void kernMove(void* dst, const void* src, std::size_t count);
