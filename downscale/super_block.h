// The one block kernel of the area-average downscale, over sample type, channel layout and build
// policy. Included by each build's file, which instantiates it with a policy of its own:
//   Policy::sumRows(src, step, width, rows, cells, stride)  the PRIM_SUPER_WHOLE vertical sum of
//       `rows` >= 1 source rows into zeroed cells (the build's row loop);
//   Policy::kSingleBoxSums  horizontal float box sums in single precision (true) or a double
//       running sum rounded once (false);
//   Policy::kLibraryTrunc  the integer store truncates through std::trunc before the conversion
//       (true) or by the conversion alone (false); the bits are the same;
//   Policy::vectorBlock<T, C>(...) (optional)  a vector body with the block's arguments that
//       gives the plain kernel's bits; the build's kernels then run it (superblock::run).
// Everything here depends on the policy, so no instantiation is shared between builds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "downscale/super.h"

namespace superblock {

// Cells of one channel: index of pixel i's cell for channel c.
template <class Policy> struct Cells {
    // Distance in elements, not bytes, from one pixel to the next. The C1 and C4 kernels pass 1
    // and 4 here, while the C3 kernels pass on their caller's pixelStride.
    int32_t stride;
    int32_t count; // pixels
    // The same index addresses source rows, the work row and destination rows, so all three share
    // one element layout. Both factors are widened before the multiply so that the product isn't
    // formed in 32 bits. With stride 4, channel 1 of pixel 2 is element 9.
    size_t at(int64_t pixel, int c) const { return size_t(pixel) * size_t(stride) + size_t(c); }
};

// Whole columns or rows of a span that lie inside [0, limit), and how many lie past it.
template <class Policy> struct Inside {
    int64_t count;
    // Entries of the span at or past limit. Callers replace them with the last row or column
    // multiplied by this number.
    int64_t beyond;
    static Inside of(const PrimSuperSpan& s, int64_t limit) {
        // A span of 4 from 8 with limit 10 ends at 10 rather than 12, which gives count 2 and
        // beyond 2.
        const int64_t end = std::min(s.first + s.count, limit);
        // A span that starts past the limit makes end - s.first negative, and the clamp turns that
        // into 0 so the whole span counts as beyond. The upper bound needs s.count to be zero or
        // more.
        const int64_t in = std::clamp<int64_t>(end - s.first, 0, s.count);
        return {in, s.count - in};
    }
};

// Finds a row by byte offset, with rows past the region answered by the last one. The const of src
// is cast away in the result, but the row helpers here take it back as a const pointer.
template <class Policy, typename T>
T* rowAt(const T* src, int32_t srcStep, int32_t srcRows, int64_t row) {
    // There is a cap at the top but none at the bottom, so row must not be negative and srcRows
    // must be at least 1. Callers test lead and trail for a negative value before they come here.
    const int64_t r = std::min<int64_t>(row, srcRows - 1);
    // srcStep is in bytes, hence the uint8_t pointer. The row number is widened to ptrdiff_t so
    // that the offset of a row far down a large image isn't computed in 32 bits.
    return reinterpret_cast<T*>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(src)) +
                                ptrdiff_t(r) * srcStep);
}

// cell = float(sample x w + cell) over one row, the product and sum in double.
template <class Policy, typename T, int C>
void addWeightedRow(const T* row, float* cells, const Cells<Policy>& g, double w) {
    for (int32_t i = 0; i < g.count; ++i) {
        for (int c = 0; c < C; ++c) {
            float& cell = cells[g.at(i, c)];
            // The running value goes back to float after each row, so the order in which block
            // adds rows is part of the result. Reordering or merging these calls can change the
            // low bits.
            cell = float(double(row[g.at(i, c)]) * w + double(cell));
        }
    }
}

// cell = float(sample + cell) over one row, the sum in double.
template <class Policy, typename T, int C>
void addRow(const T* row, float* cells, const Cells<Policy>& g) {
    for (int32_t i = 0; i < g.count; ++i) {
        for (int c = 0; c < C; ++c) {
            float& cell = cells[g.at(i, c)];
            // The double sum is still cut to float on each row: a sample of 1 added to a cell of
            // 16777216 leaves the cell unchanged.
            cell = float(double(row[g.at(i, c)]) + double(cell));
        }
    }
}

// Integer cells gain a row that stands for `times` rows past the region.
template <class Policy, typename T, int C>
void addRowTimes(const T* row, uint64_t* cells, const Cells<Policy>& g, uint64_t times) {
    for (int32_t i = 0; i < g.count; ++i) {
        for (int c = 0; c < C; ++c) {
            // The sample is widened before the multiply, so the product is exact in 64 bits. A
            // sample of 200 with times 3 adds 600, just as three separate copies of the row would.
            cells[g.at(i, c)] += uint64_t(row[g.at(i, c)]) * times;
        }
    }
}

// Float box sum of one channel over the columns of a span; columns past the cells take the
// last cell.
template <class Policy>
float boxSum(const float* cells, const Cells<Policy>& g, int c, const PrimSuperSpan& s) {
    // Leading and trailing columns may lie past the last cell, so their index is capped here. The
    // loops over whole columns index the cells directly, because in.count has already been cut to
    // the cells.
    auto cell = [&](int64_t col) { return cells[g.at(std::min<int64_t>(col, g.count - 1), c)]; };
    const Inside<Policy> in = Inside<Policy>::of(s, g.count);
    // The two branches add the same terms in the same order (lead, whole columns, columns past the
    // end, trail) but round at different points, so their results may differ in the last bits.
    if constexpr (Policy::kSingleBoxSums) {
        float sum = 0.0f;
        if (s.lead >= 0) {
            // The weighted term is formed in double and rounded to float before the addition,
            // which is then a float addition. Keeping the product in double until after the sum
            // would give other bits. A negative lead means that the box has no partial column on
            // that side.
            sum = sum + float(double(cell(s.lead)) * s.leadWeight);
        }
        for (int64_t k = 0; k < in.count; ++k) {
            sum = sum + cells[g.at(s.first + k, c)];
        }
        if (in.beyond > 0) {
            // Columns past the end enter as one product instead of repeated additions. With 10
            // cells and a span of 4 from column 8, cells 8 and 9 are added above and cell 9 is
            // added here with weight 2.
            sum = sum + float(double(cell(g.count - 1)) * double(in.beyond));
        }
        if (s.trail >= 0) {
            sum = sum + float(double(cell(s.trail)) * s.trailWeight);
        }
        return sum;
    } else {
        double sum = 0.0;
        if (s.lead >= 0) {
            // Adding 0.0 turns a product of negative zero into positive zero, as adding the
            // product to the zero start value would.
            sum = double(cell(s.lead)) * s.leadWeight + 0.0;
        }
        for (int64_t k = 0; k < in.count; ++k) {
            sum += double(cells[g.at(s.first + k, c)]);
        }
        if (in.beyond > 0) {
            sum += double(cell(g.count - 1)) * double(in.beyond);
        }
        if (s.trail >= 0) {
            sum += double(cell(s.trail)) * s.trailWeight;
        }
        // The single rounding to float of this branch. The caller widens the result to double
        // again before it applies norm.
        return float(sum);
    }
}

// Low bits of trunc(x) for 0 <= x < 2^64; anything else (never reached with weights that add up
// to the box area) gives 0 instead of undefined behaviour.
template <class Policy> uint64_t truncLow(double x) {
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // takes the early return. Converting a double outside the range of uint64_t would be
    // undefined.
    if (!(x >= 0.0 && x < 18446744073709551616.0)) {
        return 0;
    }
    if constexpr (Policy::kLibraryTrunc) {
        return uint64_t(std::trunc(x));
    } else {
        return uint64_t(x);
    }
}

// Turns a box sum into an output sample by multiplying it with norm, which carries the division by
// the box area.
template <class Policy, typename T> T store(double v, double norm) {
    if constexpr (std::is_floating_point_v<T>) {
        // Float samples get neither the rounding offset nor a range limit.
        return T(v * norm);
    } else {
        // Adding 0.5 before truncation rounds halves up: a sum of 10 with norm 0.25 gives 2.5,
        // then 3.0, and stores 3. The cast to T keeps the low bits and does not saturate, so v *
        // norm has to round to a value that T can hold.
        return T(truncLow<Policy>(v * norm + 0.5));
    }
}

// For each destination row, collapses the source rows of its box into one work row of column sums,
// then adds runs of those cells for each output pixel. The caller owns work, which must hold
// srcCols * pixelStride cells: uint64_t for integer samples in PRIM_SUPER_WHOLE mode, float
// otherwise. Both steps are in bytes, and the contents of work do not carry over from one
// destination row to the next.
template <class Policy, typename T, int C>
void block(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,
           int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,
           int32_t pixelStride, PrimSuperMode mode, int32_t srcRows, void* work) {
    // An unknown mode returns with the destination untouched. The bit tests below rely on a mode
    // within this range.
    if (mode < PRIM_SUPER_WHOLE || mode > PRIM_SUPER_FRAC_XY) {
        return;
    }
    const Cells<Policy> g{pixelStride, srcCols};
    // Counts every element of the row, including any between the third channel and the next pixel
    // when a three-channel image has a wider stride.
    const size_t cellCount = size_t(srcCols) * size_t(pixelStride);
    // Integer cells work just for whole boxes, since partial rows carry fractional weights.
    // Integer samples in the fractional modes therefore go through the float cells below.
    const bool integerCells = std::is_integral_v<T> && mode == PRIM_SUPER_WHOLE;
    PrimSuperWalk rows;
    // This walk is started once and runs through all destination rows, so primSuperWalkNext must
    // be called exactly once per row, in order. Skipping a row's call would shift the boxes of the
    // rows after it.
    primSuperWalkStart(&rows, boxH, (mode & PRIM_SUPER_FRAC_Y) != 0);
    const bool fracX = (mode & PRIM_SUPER_FRAC_X) != 0;
    auto* out = reinterpret_cast<uint8_t*>(dst);

    // The output pointer advances in the loop header so that the continue of the integer path
    // moves it as well.
    for (int32_t j = 0; j < dstHeight; ++j, out += dstStep) {
        const PrimSuperSpan ys = primSuperWalkNext(&rows);
        const Inside<Policy> inRows = Inside<Policy>::of(ys, srcRows);
        T* to = reinterpret_cast<T*>(out);
        PrimSuperWalk cols;
        // The column walk starts again for each destination row, so that every row gets the same
        // horizontal boxes from the left edge.
        primSuperWalkStart(&cols, boxW, fracX);

        if (integerCells) {
            auto* cells = static_cast<uint64_t*>(work);
            // sumRows and addRowTimes add to what the cells hold, so the sums of the previous
            // destination row have to be cleared first.
            std::fill(cells, cells + cellCount, uint64_t(0));
            // integerCells is an ordinary run-time value, so this compile-time test is what keeps
            // float kernels from instantiating sumRows with uint64_t cells.
            if constexpr (std::is_integral_v<T>) {
                // sumRows requires at least one row, and a box that lies wholly past the region
                // has none.
                if (inRows.count > 0) {
                    Policy::template sumRows<T, C>(rowAt<Policy>(src, srcStep, srcRows, ys.first),
                                                   srcStep, srcCols, int32_t(inRows.count), cells,
                                                   pixelStride);
                }
                if (inRows.beyond > 0) {
                    // The last row stands in for each row past the region, and the sum stays exact
                    // because it is made in integers.
                    addRowTimes<Policy, T, C>(rowAt<Policy>(src, srcStep, srcRows, srcRows - 1),
                                              cells, g, uint64_t(inRows.beyond));
                }
            }
            for (int32_t k = 0; k < dstWidth; ++k) {
                // One span per output pixel, taken outside the channel loop so that all channels
                // share it and the walk advances once per pixel.
                const PrimSuperSpan xs = primSuperWalkNext(&cols);
                const Inside<Policy> in = Inside<Policy>::of(xs, srcCols);
                for (int c = 0; c < C; ++c) {
                    uint64_t sum = 0;
                    for (int64_t i = 0; i < in.count; ++i) {
                        // Summed exactly in 64 bits and converted to double once. For a 2 x 2 box
                        // with rows 10, 11 and 12, 14, the cells are 22 and 25, the sum is 47, and
                        // norm 0.25 gives 11.75, stored as 12.
                        sum += cells[g.at(xs.first + i, c)];
                    }
                    double v = double(sum);
                    if (in.beyond > 0) {
                        // Columns past the region repeat the last cell, which already includes the
                        // rows past the region, so the corner of an overhanging box is counted
                        // with both multiples.
                        v += double(cells[g.at(srcCols - 1, c)]) * double(in.beyond);
                    }
                    // The destination uses the source's pixel stride. With three channels and a
                    // stride of 4, the fourth element of each output pixel is left as it was.
                    to[g.at(k, c)] = store<Policy, T>(v, norm);
                }
            }
            continue;
        }

        // The same memory now holds floats. This path serves the fractional modes for all sample
        // types, and float samples in whole mode.
        auto* cells = static_cast<float*>(work);
        std::fill(cells, cells + cellCount, 0.0f);
        // From here the order is leading row, whole rows, rows past the region, trailing row. Each
        // addition rounds to float, so a vector body that promises the same bits has to keep this
        // order for every cell.
        if (ys.lead >= 0) {
            addWeightedRow<Policy, T, C>(rowAt<Policy>(src, srcStep, srcRows, ys.lead), cells, g,
                                         ys.leadWeight);
        }
        // Integer samples in whole mode have already left through the branch above, so sumRows
        // with float cells is needed for float samples alone.
        if constexpr (std::is_floating_point_v<T>) {
            if (mode == PRIM_SUPER_WHOLE && inRows.count > 0) {
                Policy::template sumRows<T, C>(rowAt<Policy>(src, srcStep, srcRows, ys.first),
                                               srcStep, srcCols, int32_t(inRows.count), cells,
                                               pixelStride);
            }
        }
        // Fractional modes add whole rows one at a time with addRow instead of the policy's row
        // loop, which is reserved for whole mode. The two tests exclude each other, so no row is
        // added twice.
        if (mode != PRIM_SUPER_WHOLE) {
            for (int64_t r = 0; r < inRows.count; ++r) {
                addRow<Policy, T, C>(rowAt<Policy>(src, srcStep, srcRows, ys.first + r), cells, g);
            }
        }
        if (inRows.beyond > 0) {
            // The number of rows past the region serves as the weight of the last row, in one
            // product with one rounding. Adding the row that many times could round differently.
            addWeightedRow<Policy, T, C>(rowAt<Policy>(src, srcStep, srcRows, srcRows - 1), cells,
                                         g, double(inRows.beyond));
        }
        if (ys.trail >= 0) {
            // As an example, sample values 4, 8 and 6 with a lead weight of 0.5 and a trail weight
            // of 0.25 leave 2 + 8 + 1.5 = 11.5 in the cell.
            addWeightedRow<Policy, T, C>(rowAt<Policy>(src, srcStep, srcRows, ys.trail), cells, g,
                                         ys.trailWeight);
        }
        for (int32_t k = 0; k < dstWidth; ++k) {
            const PrimSuperSpan xs = primSuperWalkNext(&cols);
            for (int c = 0; c < C; ++c) {
                // The box sum arrives as a float in both rounding policies, and norm is then
                // applied in double.
                to[g.at(k, c)] = store<Policy, T>(double(boxSum<Policy>(cells, g, c, xs)), norm);
            }
        }
    }
}

// The kernel a policy runs: its own vector body where it has one (Policy::vectorBlock, which
// gives the bits of the plain kernel above), else the plain kernel.
template <class Policy, typename T, int C>
void run(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols, int32_t dstWidth,
         int32_t dstHeight, double boxW, double boxH, double norm, int32_t pixelStride,
         PrimSuperMode mode, int32_t srcRows, void* work) {
    // Tests just that the policy has a vectorBlock that accepts these template arguments. A
    // missing or misspelled member quietly selects the plain kernel, while one whose parameters
    // don't fit the call fails to compile.
    if constexpr (requires { &Policy::template vectorBlock<T, C>; }) {
        Policy::template vectorBlock<T, C>(src, dst, srcStep, dstStep, srcCols, dstWidth, dstHeight,
                                           boxW, boxH, norm, pixelStride, mode, srcRows, work);
    } else {
        block<Policy, T, C>(src, dst, srcStep, dstStep, srcCols, dstWidth, dstHeight, boxW, boxH,
                            norm, pixelStride, mode, srcRows, work);
    }
}

} // namespace superblock

// Defines the nine kernels of a build from its policy.
#define PRIM_SUPER_DEFINE_BLOCKS(Policy, suffix)                                                   \
    void primResizeSuper8uC1Block##suffix(                                                         \
        const uint8_t* src, uint8_t* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,       \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        PrimSuperMode mode, int32_t srcRows, void* work) {                                         \
        superblock::run<Policy, uint8_t, 1>(src, dst, srcStep, dstStep, srcCols, dstWidth,         \
                                            dstHeight, boxW, boxH, norm, 1, mode, srcRows, work);  \
    }                                                                                              \
    void primResizeSuper16uC1Block##suffix(                                                        \
        const uint16_t* src, uint16_t* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,     \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        PrimSuperMode mode, int32_t srcRows, void* work) {                                         \
        superblock::run<Policy, uint16_t, 1>(src, dst, srcStep, dstStep, srcCols, dstWidth,        \
                                             dstHeight, boxW, boxH, norm, 1, mode, srcRows, work); \
    }                                                                                              \
    void primResizeSuper32fC1Block##suffix(                                                        \
        const float* src, float* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,           \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        PrimSuperMode mode, int32_t srcRows, void* work) {                                         \
        superblock::run<Policy, float, 1>(src, dst, srcStep, dstStep, srcCols, dstWidth,           \
                                          dstHeight, boxW, boxH, norm, 1, mode, srcRows, work);    \
    }                                                                                              \
    void primResizeSuper8uC3Block##suffix(                                                         \
        const uint8_t* src, uint8_t* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,       \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        int32_t pixelStride, PrimSuperMode mode, int32_t srcRows, void* work) {                    \
        superblock::run<Policy, uint8_t, 3>(src, dst, srcStep, dstStep, srcCols, dstWidth,         \
                                            dstHeight, boxW, boxH, norm, pixelStride, mode,        \
                                            srcRows, work);                                        \
    }                                                                                              \
    void primResizeSuper16uC3Block##suffix(                                                        \
        const uint16_t* src, uint16_t* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,     \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        int32_t pixelStride, PrimSuperMode mode, int32_t srcRows, void* work) {                    \
        superblock::run<Policy, uint16_t, 3>(src, dst, srcStep, dstStep, srcCols, dstWidth,        \
                                             dstHeight, boxW, boxH, norm, pixelStride, mode,       \
                                             srcRows, work);                                       \
    }                                                                                              \
    void primResizeSuper32fC3Block##suffix(                                                        \
        const float* src, float* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,           \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        int32_t pixelStride, PrimSuperMode mode, int32_t srcRows, void* work) {                    \
        superblock::run<Policy, float, 3>(src, dst, srcStep, dstStep, srcCols, dstWidth,           \
                                          dstHeight, boxW, boxH, norm, pixelStride, mode, srcRows, \
                                          work);                                                   \
    }                                                                                              \
    void primResizeSuper8uC4Block##suffix(                                                         \
        const uint8_t* src, uint8_t* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,       \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        PrimSuperMode mode, int32_t srcRows, void* work) {                                         \
        superblock::run<Policy, uint8_t, 4>(src, dst, srcStep, dstStep, srcCols, dstWidth,         \
                                            dstHeight, boxW, boxH, norm, 4, mode, srcRows, work);  \
    }                                                                                              \
    void primResizeSuper16uC4Block##suffix(                                                        \
        const uint16_t* src, uint16_t* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,     \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        PrimSuperMode mode, int32_t srcRows, void* work) {                                         \
        superblock::run<Policy, uint16_t, 4>(src, dst, srcStep, dstStep, srcCols, dstWidth,        \
                                             dstHeight, boxW, boxH, norm, 4, mode, srcRows, work); \
    }                                                                                              \
    void primResizeSuper32fC4Block##suffix(                                                        \
        const float* src, float* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,           \
        int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,                \
        PrimSuperMode mode, int32_t srcRows, void* work) {                                         \
        superblock::run<Policy, float, 4>(src, dst, srcStep, dstStep, srcCols, dstWidth,           \
                                          dstHeight, boxW, boxH, norm, 4, mode, srcRows, work);    \
    }

// Defines a build's nine kernels, its table primSuperBuild<suffix> and its entry
// primResizeSuper<suffix> from its policy, its n rule and its fractional-mode row allocator.
#define PRIM_SUPER_DEFINE_BUILD(Policy, suffix, spanOfWidth, fractionalRow)                        \
    PRIM_SUPER_DEFINE_BLOCKS(Policy, suffix)                                                       \
    const PrimSuperBuild primSuperBuild##suffix = {primResizeSuper8uC1Block##suffix,               \
                                                   primResizeSuper16uC1Block##suffix,              \
                                                   primResizeSuper32fC1Block##suffix,              \
                                                   primResizeSuper8uC3Block##suffix,               \
                                                   primResizeSuper16uC3Block##suffix,              \
                                                   primResizeSuper32fC3Block##suffix,              \
                                                   primResizeSuper8uC4Block##suffix,               \
                                                   primResizeSuper16uC4Block##suffix,              \
                                                   primResizeSuper32fC4Block##suffix,              \
                                                   spanOfWidth,                                    \
                                                   fractionalRow};                                 \
    PrimStatus primResizeSuper##suffix(const void* src, int32_t srcWidth, int32_t srcHeight,       \
                                       int32_t srcStep, PrimRect region, void* dst,                \
                                       int32_t dstStep, int32_t dstWidth, int32_t dstHeight,       \
                                       double xFactor, double yFactor, int32_t pixelStride,        \
                                       int32_t channels, PrimDataKind kind, int32_t planar) {      \
        return primResizeSuperWith(primSuperBuild##suffix, src, srcWidth, srcHeight, srcStep,      \
                                   region, dst, dstStep, dstWidth, dstHeight, xFactor, yFactor,    \
                                   pixelStride, channels, kind, planar);                           \
    }
