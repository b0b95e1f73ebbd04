// Per-macroblock coding records, coefficient block layout and slice state of the
// picture coders.
#pragma once

#include <cstdint>

namespace tarvik {

// How a macroblock is coded; the bits of the macroblock_type tables.
using MacroblockFlags = uint32_t;
inline constexpr MacroblockFlags MB_INTRA = 1;
inline constexpr MacroblockFlags MB_PATTERN = 2; // coded_block_pattern present
inline constexpr MacroblockFlags MB_BACKWARD = 4;
inline constexpr MacroblockFlags MB_FORWARD = 8;
inline constexpr MacroblockFlags MB_QUANT = 16; // quantiser_scale_code present

// Vectors in half-pel units, relative to the macroblock.
struct MacroblockMotion {
    int32_t forwardFullX = 0; // forward x >> 1 (arithmetic)
    int32_t forwardFullY = 0; // forward y >> 1
    int32_t forwardHalfPel =
        0; // ((x & 1) << 3) | ((y & 1) << 2), as the prediction kernels take it
    int32_t forwardX = 0;
    int32_t forwardY = 0;
    int32_t backwardX = 0;
    int32_t backwardY = 0;
    int32_t directions = 0; // MB_FORWARD / MB_BACKWARD of the coded macroblock

    // Fills the five forward fields from a forward vector.
    void SetForward(int32_t vx, int32_t vy) {
        forwardFullX = vx >> 1;
        forwardFullY = vy >> 1;
        forwardHalfPel = ((vx & 1) << 3) | ((vy & 1) << 2);
        forwardX = vx;
        forwardY = vy;
    }
};
static_assert(sizeof(MacroblockMotion) == 32);

// One per macroblock, in raster order; zero-filled before and after each picture.
struct MacroblockRecord {
    MacroblockFlags flags = 0;
    int32_t motionType = 0; // 2: frame prediction, the only kind coded
    int32_t mquant = 0;     // even, 2..62; quantiser_scale_code is mquant / 2
    MacroblockMotion motion;
};
static_assert(sizeof(MacroblockRecord) == 44);

// Six 8x8 blocks of 16-bit coefficients per macroblock, contiguous, in the order
// Y0 Y1 Y2 Y3 Cb Cr, element 8 * row + column.
inline constexpr int32_t kBlockCoefficients = 64;
inline constexpr int32_t kBlocksPerMacroblock = 6;
inline constexpr int32_t kMacroblockCoefficientBytes =
    kBlocksPerMacroblock * kBlockCoefficients * int32_t{sizeof(int16_t)};
static_assert(kMacroblockCoefficientBytes == 768);

// Where block b (0..5) of the macroblock at pixel (x, y) lies: plane 0 luminance (row
// step the coded width), 1 Cb, 2 Cr (row step the chroma width); the same offsets serve
// the source, prediction and reconstruction stores.
struct BlockPosition {
    int32_t plane;
    int32_t offset;
};

constexpr BlockPosition BlockPositionOf(int32_t block, int32_t x, int32_t y, int32_t codedWidth) {
    if (block < 4) {
        const int32_t bx = x + 8 * (block & 1);
        const int32_t by = y + 8 * (block >> 1);
        return {0, by * codedWidth + bx};
    }
    return {block - 3, (y / 2) * (codedWidth / 2) + x / 2};
}

// The largest full-pel magnitudes seen since the stream's start, per direction and
// component; they only grow within a stream.
struct MotionVectorMaxima {
    int32_t forwardX = 0;
    int32_t forwardY = 0;
    int32_t backwardX = 0;
    int32_t backwardY = 0;
};
static_assert(sizeof(MotionVectorMaxima) == 16);

// Vectors (half-pel) and directions of the previous macroblock of a slice.
struct MotionPredictors {
    int32_t forwardX = 0;
    int32_t forwardY = 0;
    int32_t backwardX = 0;
    int32_t backwardY = 0;
    int32_t directions = 0;
};
static_assert(sizeof(MotionPredictors) == 20);

// What the picture coders carry from macroblock to macroblock within a slice.
struct SliceState {
    int32_t addressIncrement = 1;        // counts the macroblock about to be coded
    int32_t currentQuant = 0;            // carries on from slice to slice within a picture
    int32_t dcPredictors[3] = {0, 0, 0}; // Y, Cb, Cr, level-shifted
    MotionPredictors predictors;

    // The start of a slice; the current quantiser stays.
    void BeginSlice() {
        addressIncrement = 1;
        dcPredictors[0] = dcPredictors[1] = dcPredictors[2] = 0;
        predictors = MotionPredictors{};
    }
};

} // namespace tarvik
