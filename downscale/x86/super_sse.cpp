// SSE build of the area-average downscale: the three- and four-channel accumulate row loops, the
// kernels and the entry. The one-channel kernels share the generic accumulate loops. The kernels
// keep the SSE2 build's arithmetic (single-precision horizontal sums, the double vertical pass),
// so the results are the SSE2 build's bit for bit; the integer store truncates through the
// run-time library. Integer vector work (32-bit column and box sums) is MMX, in a file of its
// own (super_sse_mmx.cpp); float vector work (box sums lane by channel, one-channel pair sums,
// whole float rows) uses SSE; double arithmetic stays scalar. No SSE2 intrinsic is used here.
#include <xmmintrin.h>

#include <type_traits>

#include "downscale/super.h"
#include "downscale/super_block.h"
#include "downscale/super_boxes.h"
#include "downscale/x86/super_sse_mmx.h"
#include "kernels/prim_alloc.h"

namespace {

template <typename T> const T* nextRow(const T* row, int32_t srcStep) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(row) + srcStep);
}

// Adds channels 0..C-1 of pixels `stride` elements apart to 64-bit cells, pixel by pixel. The
// integer cells are 64 bits wide, which neither MMX nor SSE can add in packed form, so this is
// plain code.
template <int C, typename T>
void addRowsInteger(const T* src, int32_t srcStep, int32_t width, int32_t height, uint64_t* sums,
                    int32_t stride) {
    for (int32_t r = 0; r < height; ++r, src = nextRow(src, srcStep)) {
        for (int32_t i = 0; i < width; ++i) {
            const T* px = src + ptrdiff_t(i) * stride;
            uint64_t* cell = sums + ptrdiff_t(i) * stride;
            for (int c = 0; c < C; ++c) {
                cell[c] += px[c];
            }
        }
    }
}

// Three float channels of pixels `stride` elements apart: cell = float(cell + sample). A single-
// precision add rounds the exact sum once, as the double sum rounded to float does, so one scalar
// SSE add per channel gives the same bits while cells 3..p-1 stay untouched.
void addRows32fC3(const float* src, int32_t srcStep, int32_t width, int32_t height, float* sums,
                  int32_t stride) {
    for (int32_t r = 0; r < height; ++r, src = nextRow(src, srcStep)) {
        for (int32_t i = 0; i < width; ++i) {
            const float* px = src + ptrdiff_t(i) * stride;
            float* cell = sums + ptrdiff_t(i) * stride;
            for (int c = 0; c < 3; ++c) {
                _mm_store_ss(cell + c, _mm_add_ss(_mm_load_ss(cell + c), _mm_load_ss(px + c)));
            }
        }
    }
}

// Four float channels: one packed single-precision add per pixel, the same bits as the double sum
// rounded once. Neither the source nor the cells need alignment.
void addRows32fC4(const float* src, int32_t srcStep, int32_t width, int32_t height, float* sums) {
    for (int32_t r = 0; r < height; ++r, src = nextRow(src, srcStep)) {
        for (int32_t i = 0; i < width; ++i) {
            float* cell = sums + ptrdiff_t(i) * 4;
            _mm_storeu_ps(cell,
                          _mm_add_ps(_mm_loadu_ps(cell), _mm_loadu_ps(src + ptrdiff_t(i) * 4)));
        }
    }
}

using superboxes::Box;
using superboxes::RowsOfBox;

// The cells of one pixel: C4 four lanes, C3 three lanes and 0 in the fourth.
template <int C> __m128 pixelCells(const float* p) {
    if constexpr (C == 4) {
        return _mm_loadu_ps(p);
    } else {
        return _mm_setr_ps(p[0], p[1], p[2], 0.0f);
    }
}

// float(cell x w) of one pixel's channels, each product in double.
template <int C> __m128 pixelScaled(const float* p, double w) {
    float v[4] = {};
    for (int c = 0; c < C; ++c) {
        v[c] = float(double(p[c]) * w);
    }
    return _mm_loadu_ps(v);
}

struct SseOps : superboxes::PlainOps {
    // Float samples: whole rows four cells at a time in single precision (the exact sum rounded
    // once, as the plain double sum rounded to float), weighted rows one cell at a time.
    template <typename T>
    static void verticalPass(const RowsOfBox<T>& r, int32_t srcStep, float* cells, size_t n) {
        if constexpr (!std::is_same_v<T, float>) {
            PlainOps::verticalPass(r, srcStep, cells, n);
        } else {
            size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                float lead[4] = {};
                if (r.lead != nullptr) {
                    for (int l = 0; l < 4; ++l) {
                        lead[l] = float(double(r.lead[i + l]) * r.leadWeight + 0.0);
                    }
                }
                __m128 c = _mm_loadu_ps(lead);
                for (int64_t k = 0; k < r.count; ++k) {
                    c = _mm_add_ps(c, _mm_loadu_ps(r.wholeRow(k, srcStep) + i));
                }
                float v[4];
                _mm_storeu_ps(v, c);
                for (int l = 0; l < 4; ++l) {
                    if (r.last != nullptr) {
                        v[l] = float(double(r.last[i + l]) * r.beyond + double(v[l]));
                    }
                    if (r.trail != nullptr) {
                        v[l] = float(double(r.trail[i + l]) * r.trailWeight + double(v[l]));
                    }
                }
                _mm_storeu_ps(cells + i, _mm_loadu_ps(v));
            }
            PlainOps::verticalPass(r.from(i), srcStep, cells + i, n - i);
        }
    }

    // Three and four channels: one lane per channel, in the plain order.
    template <int C>
    static void boxSumsFloat(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                             int32_t stride, float* sums) {
        if constexpr (C == 1) {
            PlainOps::boxSumsFloat<1>(cells, boxes, count, srcCols, stride, sums);
        } else {
            for (int32_t k = 0; k < count; ++k) {
                const Box& b = boxes[k];
                __m128 sum = _mm_setzero_ps();
                if (b.lead >= 0) {
                    sum = _mm_add_ps(
                        sum, pixelScaled<C>(cells + ptrdiff_t(b.lead) * stride, b.leadWeight));
                }
                const float* px = cells + ptrdiff_t(b.first) * stride;
                for (int32_t i = 0; i < b.count; ++i, px += stride) {
                    sum = _mm_add_ps(sum, pixelCells<C>(px));
                }
                if (b.beyond > 0) {
                    sum = _mm_add_ps(
                        sum, pixelScaled<C>(cells + ptrdiff_t(srcCols - 1) * stride, b.beyond));
                }
                if (b.trail >= 0) {
                    sum = _mm_add_ps(
                        sum, pixelScaled<C>(cells + ptrdiff_t(b.trail) * stride, b.trailWeight));
                }
                _mm_storeu_ps(sums + C * k, sum);
            }
        }
    }

    // One channel, boxes of two whole cells: four at a time from the even and odd lanes.
    static void boxSumsFloatC1(const float* cells, const Box* boxes, int32_t count, int32_t srcCols,
                               bool pairs, float* sums) {
        int32_t k = 0;
        if (pairs) {
            for (; k + 4 <= count && boxes[k + 3].count == 2 && boxes[k + 3].beyond == 0; k += 4) {
                const float* c = cells + boxes[k].first;
                const __m128 a = _mm_loadu_ps(c), b = _mm_loadu_ps(c + 4);
                _mm_storeu_ps(sums + k, _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                                   _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
            }
        }
        PlainOps::boxSumsFloat<1>(cells, boxes + k, count - k, srcCols, 1, sums + k);
    }

    template <typename T>
    static void colSumsSmall(const T* src, int32_t srcStep, size_t n, int32_t rows,
                             uint32_t* cells) {
        if constexpr (std::is_same_v<T, uint8_t>) {
            primSuperColSumsSmall8u_Mmx(src, srcStep, n, rows, cells);
        } else {
            primSuperColSumsSmall16u_Mmx(src, srcStep, n, rows, cells);
        }
    }

    // Whole boxes inside the region: box k covers pixels first + k kx onwards.
    template <int C>
    static void boxSumsSmall(const uint32_t* cells, const Box* boxes, int32_t count, int32_t stride,
                             int32_t* sums) {
        const int32_t first = boxes[0].first, kx = boxes[0].count;
        if constexpr (C == 1) {
            primSuperBoxSumsC1_Mmx(cells, first, count, kx, sums);
        } else if constexpr (C == 3) {
            primSuperBoxSumsC3_Mmx(cells, first, count, kx, stride, sums);
        } else {
            primSuperBoxSumsC4_Mmx(cells, first, count, kx, sums);
        }
    }
};

struct SsePolicy {
    static constexpr bool kLibraryTrunc = true;
    static constexpr bool kSingleBoxSums = true;

    template <typename T, int C>
    static void vectorBlock(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t srcCols,
                            int32_t dstWidth, int32_t dstHeight, double boxW, double boxH,
                            double norm, int32_t pixelStride, PrimSuperMode mode, int32_t srcRows,
                            void* work) {
        superboxes::block<SsePolicy, SseOps, T, C>(src, dst, srcStep, dstStep, srcCols, dstWidth,
                                                   dstHeight, boxW, boxH, norm, pixelStride, mode,
                                                   srcRows, work);
    }

    template <typename T, int C, typename Cell>
    static void sumRows(const T* src, int32_t srcStep, int32_t width, int32_t rows, Cell* cells,
                        int32_t stride) {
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
                primResizeSuperAddRows8uC3_Sse(src, srcStep, width, rows, cells, stride);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC3_Sse(src, srcStep, width, rows, cells, stride);
            } else {
                primResizeSuperAddRows32fC3_Sse(src, srcStep, width, rows, cells, stride);
            }
        } else {
            if constexpr (std::is_same_v<T, uint8_t>) {
                primResizeSuperAddRows8uC4_Sse(src, srcStep, width, rows, cells);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                primResizeSuperAddRows16uC4_Sse(src, srcStep, width, rows, cells);
            } else {
                primResizeSuperAddRows32fC4_Sse(src, srcStep, width, rows, cells);
            }
        }
    }
};

// W + 1 goes through single precision first, as in the SSE2 build.
double spanOfWidth(int32_t dstWidth, double boxW) {
    return double(float(dstWidth + int64_t(1))) * boxW;
}

} // namespace

// A width or height below 1 leaves the loops below without a turn, so the cells stay as they
// were.
void primResizeSuperAddRows8uC3_Sse(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* sums, int32_t pixelStride) {
    addRowsInteger<3>(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows16uC3_Sse(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* sums, int32_t pixelStride) {
    addRowsInteger<3>(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows32fC3_Sse(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* sums, int32_t pixelStride) {
    addRows32fC3(src, srcStep, width, height, sums, pixelStride);
}

void primResizeSuperAddRows8uC4_Sse(const uint8_t* src, int32_t srcStep, int32_t width,
                                    int32_t height, uint64_t* sums) {
    addRowsInteger<4>(src, srcStep, width, height, sums, 4);
}

void primResizeSuperAddRows16uC4_Sse(const uint16_t* src, int32_t srcStep, int32_t width,
                                     int32_t height, uint64_t* sums) {
    addRowsInteger<4>(src, srcStep, width, height, sums, 4);
}

void primResizeSuperAddRows32fC4_Sse(const float* src, int32_t srcStep, int32_t width,
                                     int32_t height, float* sums) {
    addRows32fC4(src, srcStep, width, height, sums);
}

PRIM_SUPER_DEFINE_BUILD(SsePolicy, _Sse, spanOfWidth, primMalloc32)
