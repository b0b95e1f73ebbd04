// The picture utility's own conversions: 24-bit bitmaps to BT.601 studio-range YUV 4:2:0 by
// table, the bilinear bitmap resize, and YUV 4:2:0 back to 24-bit pixels.
//
// Bitmap pixels: rows bottom-up, B, G, R bytes, stride dibStride(width). Planes: rows
// contiguous (stride = the plane's width), top row first. None of these routines checks its
// arguments: the class does that before it calls them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumvor {

// Row stride of a 24-bit bitmap: 3 bytes per pixel padded to a multiple of 4.
constexpr int64_t dibStride(int64_t width) {
    return (3 * width + 3) & ~int64_t{3};
}

// Eight tables T(c)[i] = i x 256 x c truncated toward zero, c the single-precision value of a
// BT.601 studio-range coefficient (stated for inputs 0 to 1) and the product formed exactly in
// double: c x i in 16.16 fixed point, applied to 8-bit values as if divided by 256. The table
// of 112 serves both Cb from B and Cr from R.
struct RgbToYuvTables {
    int32_t yFromR[256];  // 65.481
    int32_t yFromG[256];  // 128.553
    int32_t yFromB[256];  // 24.966
    int32_t cbFromR[256]; // 37.797
    int32_t cbFromG[256]; // 74.203
    int32_t c112[256];    // 112: Cb from B, Cr from R
    int32_t crFromG[256]; // 93.786
    int32_t crFromB[256]; // 18.214
};

// Fills the process-wide tables the first time it is called, on whichever thread comes first
// (two objects may be made on two workers at once), and returns them; later calls only read.
const RgbToYuvTables& BuildRgbToYuvTables();

// Full-size Y, Cb and Cr planes (width x height each, top row first) of a bottom-up bitmap:
//   Y  = (T65.481[R] + T128.553[G] + T24.966[B] + 16 << 16) >> 16          in 16..234
//   Cb = (128 << 16 - T37.797[R] - T74.203[G] + T112[B]) >> 16             in 16..239
//   Cr = (128 << 16 + T112[R] - T93.786[G] - T18.214[B]) >> 16             in 16..239
// Truncated, never clamped: the ranges above hold for every input.
void ConvertDibToYuv444(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* y,
                        uint8_t* cb, uint8_t* cr);

// A full-size chroma plane reduced to (width / 2) x (height / 2): the floor of the mean of each
// 2x2 block. An odd last column or row is dropped.
void ReduceChroma420(const uint8_t* full, int32_t width, int32_t height, uint8_t* half);

// Bilinear resize of a 24-bit bitmap's pixels (sw x sh into dw x dh, all at least 1), rows in
// memory order. Source positions step by sw / dw and sh / dh from 0, fractions in 1/256; the
// last source row and column are repeated rather than read past. Destination padding bytes are
// not written.
void ResizeDibBilinear(int32_t sw, int32_t sh, const uint8_t* src, int32_t dw, int32_t dh,
                       uint8_t* dst);

// A chroma plane ((width / 2) x (height / 2)) brought to full size (width x height) as
// ConvertYuv420ToRgb24 does; same domain.
void UpsampleChroma420(const uint8_t* chroma, int32_t width, int32_t height, uint8_t* full);

// Bytes of work memory ConvertYuv420ToRgb24 needs: two full-size chroma planes.
constexpr std::size_t yuv420ToRgb24WorkBytes(int32_t width, int32_t height) {
    return 2 * std::size_t(width) * std::size_t(height);
}

// YUV 4:2:0 planes to bottom-up 24-bit pixels (3 x width bytes per row, so no padding) with
// full-range BT.601 in 13-bit fixed point, each channel clamped to 0..255:
//   B = (8192 Y + 14516 (U - 128) + 4096) >> 13
//   G = (8192 Y - 2819 (U - 128) - 5850 (V - 128) + 4096) >> 13
//   R = (8192 Y + 11485 (V - 128) + 4096) >> 13
// Chroma is brought to full size first: horizontally, sample k lands on column 2k + 1 and
// column 2k takes the mean of samples k and k + 1 (of k and k - 1 over the last three, and
// sample k alone for the fourth from last); vertically, odd rows take the mean of the rows
// around them and the last row repeats the one above. Width a multiple of 8 and at least 16,
// height even and at least 4; work holds yuv420ToRgb24WorkBytes(width, height) bytes.
void ConvertYuv420ToRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
                          int32_t height, uint8_t* pixels, uint8_t* work);

} // namespace lumvor
