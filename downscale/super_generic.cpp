// Generic build of the area-average downscale: the accumulate row loops, the kernels and the
// entry.
#include "downscale/super.h"
#include "downscale/super_block.h"
#include "kernels/prim_alloc.h"

namespace {

// Adds `height` rows of one-channel samples; the column loop goes five at a time while at
// least six columns remain.
template <typename T, typename Cell>
void addRowsFlat(const T* src, int32_t srcStep, int32_t width, int32_t height, Cell* sums) {
    // Float cells are rounded to single precision after each sample, so the order of rows matters:
    // 16777216 + 1 is exact in double but goes back to 16777216 in the cell. Integer cells are
    // 64-bit, and 2^31 rows of 65535 stay below 2^47.
    auto add = [](Cell& cell, T sample) {
        if constexpr (std::is_floating_point_v<Cell>) {
            cell = float(double(cell) + double(sample));
        } else {
            cell += sample;
        }
    };
    // Sums are added to what the cells already hold, so the caller must clear them before the
    // first rows of a box.
    for (int32_t r = 0; r < height; ++r) {
        int32_t i = 0;
        // With at least six columns left, a block of five always leaves one or more for the loop
        // below: 11 columns go as 5, 5 and 1, while 5 columns go singly.
        for (; width - i >= 6; i += 5) {
            add(sums[i], src[i]);
            add(sums[i + 1], src[i + 1]);
            add(sums[i + 2], src[i + 2]);
            add(sums[i + 3], src[i + 3]);
            add(sums[i + 4], src[i + 4]);
        }
        for (; i < width; ++i) {
            add(sums[i], src[i]);
        }
        // srcStep is in bytes, so the pointer is advanced as uint8_t; adding it to a T pointer
        // would scale it by the element size.
        src = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) + srcStep);
    }
}

// Adds channels 0..C-1 of pixels `stride` elements apart, pixel by pixel.
template <int C, typename T, typename Cell>
void addRowsPixels(const T* src, int32_t srcStep, int32_t width, int32_t height, Cell* sums,
                   int32_t stride) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t i = 0; i < width; ++i) {
            const T* px = src + ptrdiff_t(i) * stride;
            // Cells keep the spacing of the source pixels: with C = 3 and stride 4, pixel 2 adds
            // to cells 8, 9 and 10, and cell 11 is neither read nor written. The row must
            // therefore span width times stride cells.
            Cell* cell = sums + ptrdiff_t(i) * stride;
            for (int c = 0; c < C; ++c) {
                if constexpr (std::is_floating_point_v<Cell>) {
                    cell[c] = float(double(cell[c]) + double(px[c]));
                } else {
                    cell[c] += px[c];
                }
            }
        }
        src = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) + srcStep);
    }
}

// Connects the shared kernels to this build's row loops. sumRows adds to the cells, so the rows of
// a box may be split over several calls with the same result; the column-sum builds overwrite
// their cells instead.
struct GenericPolicy {
    static constexpr bool kLibraryTrunc = false;
    static constexpr bool kSingleBoxSums = false;

    template <typename T, int C, typename Cell>
    static void sumRows(const T* src, int32_t srcStep, int32_t width, int32_t rows, Cell* cells,
                        int32_t stride) {
        // The choice has to be made at compile time: the loops take uint64_t cells for integer
        // samples and float cells for float ones, so the branches not taken would not compile.
        // stride matters only for three channels.
        if constexpr (C == 1) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperAddRows8uC1(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC1(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperAddRows32fC1(src, srcStep, width, rows, cells);
            }
        } else if constexpr (C == 3) {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperAddRows8uC3_Generic(src, srcStep, width, rows, cells, stride);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC3_Generic(src, srcStep, width, rows, cells, stride);
            } else {
                primResizeSuperAddRows32fC3_Generic(src, srcStep, width, rows, cells, stride);
            }
        } else {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperAddRows8uC4_Generic(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC4_Generic(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperAddRows32fC4_Generic(src, srcStep, width, rows, cells);
            }
        }
    }
};

// Source columns spanned by one box more than the destination width, which primSuperGeometry cuts
// to an integer and caps. The 64-bit 1 keeps the sum from overflowing at the largest dstWidth. The
// column-sum builds round W + 1 to float first, so their span can differ once it passes 2^24.
double spanOfWidth(int32_t dstWidth, double boxW) {
    return double(dstWidth + int64_t(1)) * boxW;
}

} // namespace

void primResizeSuperAddRows8uC1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                                uint64_t* sums) {
    addRowsFlat(src, srcStep, width, height, sums);
}

void primResizeSuperAddRows16uC1(const uint16_t* src, int32_t srcStep, int32_t width,
                                 int32_t height, uint64_t* sums) {
    addRowsFlat(src, srcStep, width, height, sums);
}

void primResizeSuperAddRows32fC1(const float* src, int32_t srcStep, int32_t width, int32_t height,
                                 float* sums) {
    addRowsFlat(src, srcStep, width, height, sums);
}

// pixelStride must be at least 3, which layoutSupported ensures for calls through the entry; below
// that, neighbouring pixels would share cells.
void primResizeSuperAddRows8uC3_Generic(const uint8_t* src, int32_t srcStep, int32_t width,
                                        int32_t height, uint64_t* sums, int32_t pixelStride) {
    addRowsPixels<3>(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows16uC3_Generic(const uint16_t* src, int32_t srcStep, int32_t width,
                                         int32_t height, uint64_t* sums, int32_t pixelStride) {
    addRowsPixels<3>(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows32fC3_Generic(const float* src, int32_t srcStep, int32_t width,
                                         int32_t height, float* sums, int32_t pixelStride) {
    addRowsPixels<3>(src, srcStep, width, height, sums, pixelStride);
}

// Four-channel pixels are always packed, so the stride is fixed at 4 and every cell of the row is
// used.
void primResizeSuperAddRows8uC4_Generic(const uint8_t* src, int32_t srcStep, int32_t width,
                                        int32_t height, uint64_t* sums) {
    addRowsPixels<4>(src, srcStep, width, height, sums, 4);
}

void primResizeSuperAddRows16uC4_Generic(const uint16_t* src, int32_t srcStep, int32_t width,
                                         int32_t height, uint64_t* sums) {
    addRowsPixels<4>(src, srcStep, width, height, sums, 4);
}

void primResizeSuperAddRows32fC4_Generic(const float* src, int32_t srcStep, int32_t width,
                                         int32_t height, float* sums) {
    addRowsPixels<4>(src, srcStep, width, height, sums, 4);
}

// Has to follow the policy and spanOfWidth, which it names. primMalloc32 becomes the build's
// fractionalRow, which the entry calls with a count of 4-byte cells and whose row it releases with
// primFree.
PRIM_SUPER_DEFINE_BUILD(GenericPolicy, _Generic, spanOfWidth, primMalloc32)
