// The area-average block kernel in runs of cells, shared by the builds with vector bodies: the
// box layout of the columns worked out once per call (in runs per row for rows of more than
// kBoxRun outputs, on the stack, so the work row stays the call's one allocation), a vertical
// pass that takes each cell once through all the rows of its box, box sums of whole runs of
// boxes and stores of whole runs of outputs. Each step is an Ops function: PlainOps gives the
// plain kernel's arithmetic one value at a time, and a build's Ops replaces steps with vector
// forms that give the same bits. Whole boxes of 8-bit and 16-bit samples whose sums stay below
// 2^31 take 32-bit column and box sums (the work row holds twice as many of those as of its
// 64-bit cells); every other box takes the plain kernel's 64-bit sums.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"

namespace {
namespace superboxes {

// One box of the horizontal pass, its columns clamped to the cells: the leading partial column
// (or -1), the whole columns inside the cells, the whole columns past them (taken from the last
// cell), the trailing partial column (or -1).
struct Box {
    int32_t lead;
    int32_t first;
    int32_t count;
    int32_t trail;
    double leadWeight;
    double beyond;
    double trailWeight;
};

// The next `count` boxes of a walk.
inline void layOutBoxes(Box* boxes, int32_t count, PrimSuperWalk* cols, int32_t srcCols) {
    const auto clampCol = [&](int64_t c) { return int32_t(std::min<int64_t>(c, srcCols - 1)); };
    for (int32_t k = 0; k < count; ++k) {
        const PrimSuperSpan s = primSuperWalkNext(cols);
        const int64_t end = std::min<int64_t>(s.first + s.count, srcCols);
        const int64_t in = std::clamp<int64_t>(end - s.first, 0, s.count);
        boxes[k] = Box{s.lead >= 0 ? clampCol(s.lead) : -1,
                       int32_t(std::min<int64_t>(s.first, srcCols)),
                       int32_t(in),
                       s.trail >= 0 ? clampCol(s.trail) : -1,
                       s.leadWeight,
                       double(s.count - in),
                       s.trailWeight};
    }
}

// Boxes laid out at a time, on the stack (20 KiB): a row of at most this many outputs is laid
// out once per call, a longer one in runs of this many per row.
constexpr int32_t kBoxRun = 512;

template <typename T> const T* rowAt(const T* src, int32_t srcStep, int32_t srcRows, int64_t row) {
    const int64_t r = std::min<int64_t>(row, srcRows - 1);
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) +
                                      ptrdiff_t(r) * srcStep);
}

// The rows of one destination row: a leading partial row, `count` whole rows from `first`, the
// whole rows past the region (taken from the last row, with their number as weight), a trailing
// partial row; absent rows are null.
template <typename T> struct RowsOfBox {
    const T* lead;
    double leadWeight;
    const T* first;
    int64_t count;
    const T* last;
    double beyond;
    const T* trail;
    double trailWeight;
    // The same rows from element i on.
    RowsOfBox from(size_t i) const {
        auto at = [&](const T* row) { return row != nullptr ? row + i : nullptr; };
        return {at(lead), leadWeight, first + i, count, at(last), beyond, at(trail), trailWeight};
    }
    const T* wholeRow(int64_t k, int32_t srcStep) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(first) +
                                          ptrdiff_t(k) * srcStep);
    }
};

// ---- Plain pieces ----
// The steps of the driver below one at a time, in the plain kernel's arithmetic; a build's Ops
// derives from PlainOps and replaces the steps it has vector forms of.
struct PlainOps {
    // cells[i] = the box rows' sum of element i, for i < n, from zero.
    template <typename T>
    static void verticalPass(const RowsOfBox<T>& r, int32_t srcStep, float* cells, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            float c = 0.0f;
            if (r.lead != nullptr) {
                c = float(double(r.lead[i]) * r.leadWeight + double(c));
            }
            for (int64_t k = 0; k < r.count; ++k) {
                c = float(double(r.wholeRow(k, srcStep)[i]) + double(c));
            }
            if (r.last != nullptr) {
                c = float(double(r.last[i]) * r.beyond + double(c));
            }
            if (r.trail != nullptr) {
                c = float(double(r.trail[i]) * r.trailWeight + double(c));
            }
            cells[i] = c;
        }
    }

    // cell = float(sample x w + cell) for i < n.
    template <typename T> static void addWeighted(const T* row, float* cells, size_t n, double w) {
        for (size_t i = 0; i < n; ++i) {
            cells[i] = float(double(row[i]) * w + double(cells[i]));
        }
    }

    // Single-precision box sum of one channel (the plain kernel's order).
    static float boxSum(const float* cells, const Box& b, int32_t srcCols, int32_t stride, int c) {
        auto cell = [&](int32_t col) { return cells[ptrdiff_t(col) * stride + c]; };
        float sum = 0.0f;
        if (b.lead >= 0) {
            sum = sum + float(double(cell(b.lead)) * b.leadWeight);
        }
        for (int32_t i = 0; i < b.count; ++i) {
            sum = sum + cell(b.first + i);
        }
        if (b.beyond > 0) {
            sum = sum + float(double(cell(srcCols - 1)) * b.beyond);
        }
        if (b.trail >= 0) {
            sum = sum + float(double(cell(b.trail)) * b.trailWeight);
        }
        return sum;
    }

    // Box sums of `count` boxes, C channels each, at sums + C k.
    template <int C>
    static void boxSumsFloat(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                             int32_t stride, float* sums) {
        for (int32_t k = 0; k < count; ++k) {
            for (int c = 0; c < C; ++c) {
                sums[C * k + c] = boxSum(cells, boxes[k], srcCols, stride, c);
            }
        }
    }
    static void boxSumsFloatC1(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                               bool, float* sums) {
        boxSumsFloat<1>(cells, boxes, count, srcCols, 1, sums);
    }

    // Column sums below 2^31 of n consecutive elements over `rows` rows, into 32-bit cells.
    template <typename T>
    static void colSumsSmall(const T* src, int32_t srcStep, size_t n, int32_t rows,
                             uint32_t* cells) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t sum = 0;
            const T* p = src + i;
            for (int32_t r = 0; r < rows; ++r) {
                sum += *p;
                p = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) + srcStep);
            }
            cells[i] = sum;
        }
    }

    // Box sums of whole boxes below 2^31 from 32-bit cells, C per box at sums + C k.
    template <int C>
    static void boxSumsSmall(const uint32_t* cells, const Box* boxes, int32_t count, int32_t stride,
                             int32_t* sums) {
        for (int32_t k = 0; k < count; ++k) {
            for (int c = 0; c < C; ++c) {
                uint32_t sum = 0;
                for (int32_t i = 0; i < boxes[k].count; ++i) {
                    sum += cells[ptrdiff_t(boxes[k].first + i) * stride + c];
                }
                sums[C * k + c] = int32_t(sum);
            }
        }
    }

    // The stores of `count` pixels of C box sums each (C apart in sums) into pixels `stride`
    // elements apart.
    template <class Policy, typename T, int C, typename Sum>
    static void storePixels(const Sum* sums, int32_t count, int32_t stride, double norm, T* to) {
        for (int32_t k = 0; k < count; ++k) {
            for (int c = 0; c < C; ++c) {
                to[ptrdiff_t(k) * stride + c] =
                    superblock::store<Policy, T>(double(sums[C * k + c]), norm);
            }
        }
    }

    // Any box from cells of type Cell (64-bit, or 32-bit for sums below 2^31): the exact sum,
    // the whole columns past the cells in double, the plain store.
    template <class Policy, typename T, int C, typename Cell>
    static void boxesLarge(const Cell* cells, const Box* boxes, int32_t count, int32_t srcCols,
                           int32_t stride, double norm, T* to) {
        for (int32_t k = 0; k < count; ++k) {
            const Box& b = boxes[k];
            for (int c = 0; c < C; ++c) {
                uint64_t sum = 0;
                for (int32_t i = 0; i < b.count; ++i) {
                    sum += cells[ptrdiff_t(b.first + i) * stride + c];
                }
                double v = double(sum);
                if (b.beyond > 0) {
                    v += double(cells[ptrdiff_t(srcCols - 1) * stride + c]) * b.beyond;
                }
                to[ptrdiff_t(k) * stride + c] = superblock::store<Policy, T>(v, norm);
            }
        }
    }
};

// ---- The kernel ----
// Ops: the steps above (PlainOps, or a build's vector forms of them).

template <class Policy, class Ops, typename T, int C>
void block(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,
           int32_t dstWidth, int32_t dstHeight, double boxW, double boxH, double norm,
           int32_t pixelStride, PrimSuperMode mode, int32_t srcRows, void* work) {
    if (mode < PRIM_SUPER_WHOLE || mode > PRIM_SUPER_FRAC_XY) {
        return;
    }
    const bool fracX = (mode & PRIM_SUPER_FRAC_X) != 0;
    Box boxes[kBoxRun];
    const bool laidOutOnce = dstWidth <= kBoxRun;
    if (laidOutOnce) {
        PrimSuperWalk cols;
        primSuperWalkStart(&cols, boxW, fracX);
        layOutBoxes(boxes, dstWidth, &cols, srcCols);
    }
    const int32_t stride = C == 1 ? 1 : C == 4 ? 4 : pixelStride;
    const size_t cellCount = size_t(srcCols) * size_t(stride);
    // The vertical pass runs over every element up to the last pixel's third channel; the
    // cells of elements 3..p-1 of a three-channel pixel take values that nothing reads.
    const size_t flat = C == 3 ? size_t(srcCols - 1) * size_t(stride) + 3 : cellCount;
    [[maybe_unused]] const superblock::Cells<Policy> g{stride, srcCols};
    // Whole boxes of two columns, one channel: neighbouring cells add as lane pairs.
    [[maybe_unused]] const bool pairs = C == 1 && !fracX && boxW == 2.0;
    // The horizontal pass of one row: its boxes in runs of at most kBoxRun.
    auto boxesOfRow = [&](auto&& pass) {
        if (laidOutOnce) {
            pass(boxes, dstWidth, 0);
            return;
        }
        PrimSuperWalk cols;
        primSuperWalkStart(&cols, boxW, fracX);
        for (int32_t k0 = 0; k0 < dstWidth; k0 += kBoxRun) {
            const int32_t count = std::min(kBoxRun, dstWidth - k0);
            layOutBoxes(boxes, count, &cols, srcCols);
            pass(boxes, count, k0);
        }
    };
    alignas(16) float floatSums[C * kBoxRun + 4];
    PrimSuperWalk rows;
    primSuperWalkStart(&rows, boxH, (mode & PRIM_SUPER_FRAC_Y) != 0);
    auto* out = reinterpret_cast<uint8_t*>(dst);

    for (int32_t j = 0; j < dstHeight; ++j, out += dstStep) {
        const PrimSuperSpan ys = primSuperWalkNext(&rows);
        const superblock::Inside<Policy> inRows = superblock::Inside<Policy>::of(ys, srcRows);
        T* to = reinterpret_cast<T*>(out);

        if constexpr (std::is_integral_v<T>) {
            if (mode == PRIM_SUPER_WHOLE) {
                // Whole boxes of rows inside the region below 2^31: 32-bit column sums and box
                // sums (the work row holds twice as many of those as of its 64-bit cells).
                const bool small =
                    inRows.beyond == 0 && inRows.count > 0 &&
                    boxW * double(inRows.count) * double(std::numeric_limits<T>::max()) <
                        2147483648.0;
                if (small) {
                    auto* cells = static_cast<uint32_t*>(work);
                    Ops::colSumsSmall(rowAt(src, srcStep, srcRows, ys.first), srcStep, flat,
                                      int32_t(inRows.count), cells);
                    boxesOfRow([&](const Box* b, int32_t count, int32_t k0) {
                        T* first = to + ptrdiff_t(k0) * stride;
                        if (b[count - 1].beyond == 0) {
                            alignas(16) int32_t sums[C * kBoxRun + 4];
                            Ops::template boxSumsSmall<C>(cells, b, count, stride, sums);
                            Ops::template storePixels<Policy, T, C>(sums, count, stride, norm,
                                                                    first);
                            return;
                        }
                        // Boxes past the region's last column, here only at the row's end.
                        Ops::template boxesLarge<Policy, T, C>(cells, b, count, srcCols, stride,
                                                               norm, first);
                    });
                    continue;
                }
                auto* cells = static_cast<uint64_t*>(work);
                std::fill(cells, cells + cellCount, uint64_t(0));
                if (inRows.count > 0) {
                    Policy::template sumRows<T, C>(rowAt(src, srcStep, srcRows, ys.first), srcStep,
                                                   srcCols, int32_t(inRows.count), cells,
                                                   pixelStride);
                }
                if (inRows.beyond > 0) {
                    superblock::addRowTimes<Policy, T, C>(rowAt(src, srcStep, srcRows, srcRows - 1),
                                                          cells, g, uint64_t(inRows.beyond));
                }
                boxesOfRow([&](const Box* b, int32_t count, int32_t k0) {
                    Ops::template boxesLarge<Policy, T, C>(cells, b, count, srcCols, stride, norm,
                                                           to + ptrdiff_t(k0) * stride);
                });
                continue;
            }
        }

        auto* cells = static_cast<float*>(work);
        if (mode == PRIM_SUPER_WHOLE) {
            // Float samples: the column sums, then the rows past the region.
            std::fill(cells, cells + cellCount, 0.0f);
            if constexpr (std::is_floating_point_v<T>) {
                if (inRows.count > 0) {
                    Policy::template sumRows<T, C>(rowAt(src, srcStep, srcRows, ys.first), srcStep,
                                                   srcCols, int32_t(inRows.count), cells,
                                                   pixelStride);
                }
            }
            if (inRows.beyond > 0) {
                Ops::addWeighted(rowAt(src, srcStep, srcRows, srcRows - 1), cells, flat,
                                 double(inRows.beyond));
            }
        } else {
            const RowsOfBox<T> r{ys.lead >= 0 ? rowAt(src, srcStep, srcRows, ys.lead) : nullptr,
                                 ys.leadWeight,
                                 rowAt(src, srcStep, srcRows, ys.first),
                                 inRows.count,
                                 inRows.beyond > 0 ? rowAt(src, srcStep, srcRows, srcRows - 1)
                                                   : nullptr,
                                 double(inRows.beyond),
                                 ys.trail >= 0 ? rowAt(src, srcStep, srcRows, ys.trail) : nullptr,
                                 ys.trailWeight};
            Ops::verticalPass(r, srcStep, cells, flat);
        }
        boxesOfRow([&](const Box* b, int32_t count, int32_t k0) {
            if constexpr (C == 1) {
                Ops::boxSumsFloatC1(cells, b, count, srcCols, pairs, floatSums);
            } else {
                Ops::template boxSumsFloat<C>(cells, b, count, srcCols, stride, floatSums);
            }
            Ops::template storePixels<Policy, T, C>(floatSums, count, stride, norm,
                                                    to + ptrdiff_t(k0) * stride);
        });
    }
}

} // namespace superboxes
} // namespace
