// The two-dimensional FFT of one build, written once and instantiated by each
// build's own file with that build's 1-D members (internal linkage, so no
// build shares code with another).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fft/fft2d.h"
#include "kernels/prim_alloc.h"

namespace {

// Computes an inverse 2-D FFT by transforming each row into dst, then gathering columns from dst
// into a work buffer, transforming them there and scattering them back. OneDimBuild supplies one
// build's 1-D functions, and Fft2dBuild turns them into an init and a transform. init has to come
// first, since it makes the 1-D specs and the workSize that the buffer layout in inv relies on. A
// failing 1-D transform ends inv at once with its status.
struct OneDimBuild {
    PrimCpuLevel level;
    PrimFftInit32fcFn* init;
    PrimFftInv32fcFn* inv;
    PrimFftGetBufSize32fcFn* bufSize;
};

template <const OneDimBuild& B> struct Fft2dBuild {
    static PrimStatus init(PrimFft2dSpec** out, int32_t orderX, int32_t orderY, int32_t flag,
                           int32_t hint) {
        if (!out) {
            return PRIM_STS_NULL_PTR;
        }
        if (orderX < 0 || orderX > kPrimFftMaxOrder || orderY < 0 || orderY > kPrimFftMaxOrder) {
            return PRIM_STS_FFT_ORDER;
        }
        auto* spec = static_cast<PrimFft2dSpec*>(primMalloc(sizeof(PrimFft2dSpec)));
        if (!spec) {
            return PRIM_STS_NO_MEMORY;
        }
        // Zeroing leaves colSpec null unless the orders differ; inv takes null to mean that the
        // row spec serves the columns too.
        std::memset(static_cast<void*>(spec), 0, sizeof(*spec));
        spec->id = PRIM_FFT_ID_2D32F;
        spec->orderX = orderX;
        spec->orderY = orderY;
        spec->hint = hint;
        PrimStatus status = B.init(&spec->rowSpec, orderX, flag, hint);
        if (status != PRIM_STS_OK) {
            primFft2dDestroy32fc(spec, B.level);
            return status;
        }
        int32_t rowWork = 0;
        B.bufSize(spec->rowSpec, &rowWork);
        // The gathered columns alone need 64 H bytes, which passes 2^31 from
        // orderY 25 on: refuse before the column spec takes its tables.
        const std::size_t columns = std::size_t(64) << orderY;
        constexpr std::size_t kLimit = std::numeric_limits<int32_t>::max();
        // A lower bound of the final size, since colWork is not known yet; the full sum is tested
        // again below.
        if (std::max(std::size_t(rowWork), columns) + 16 > kLimit) {
            primFft2dDestroy32fc(spec, B.level);
            return PRIM_STS_NO_MEMORY;
        }
        int32_t colWork = rowWork;
        if (orderX != orderY) {
            status = B.init(&spec->colSpec, orderY, flag, hint);
            if (status != PRIM_STS_OK) {
                primFft2dDestroy32fc(spec, B.level);
                return status;
            }
            B.bufSize(spec->colSpec, &colWork);
        }
        // The row and column passes run one after the other, so they share the buffer and the
        // larger need counts. With orderY 2, rowWork 100 and colWork 60, columns is 256 and work
        // is max(100, 316) + 16 = 332. The 16 leaves room to move up to a 16-byte boundary.
        const std::size_t work =
            std::max(std::size_t(rowWork), std::size_t(colWork) + columns) + 16;
        if (work > kLimit) {
            primFft2dDestroy32fc(spec, B.level);
            return PRIM_STS_NO_MEMORY;
        }
        spec->workSize = int32_t(work);
        *out = spec;
        return PRIM_STS_OK;
    }

    // One complex float; the images need 4-byte alignment only.
    static void copyElement(void* to, const void* from) { std::memcpy(to, from, 8); }

    static PrimStatus inv(const float* src, int32_t srcStep, float* dst, int32_t dstStep,
                          const PrimFft2dSpec* spec, uint8_t* buffer) {
        if (!spec) {
            return PRIM_STS_NULL_PTR;
        }
        // id is tested first, so rowSpec is followed only in a record marked as 2-D. The level
        // test keeps B.inv from getting a spec of another build.
        if (spec->id != PRIM_FFT_ID_2D32F || spec->rowSpec->level != B.level) {
            return PRIM_STS_BAD_SPEC;
        }
        if (!src || !dst) {
            return PRIM_STS_NULL_PTR;
        }
        if (srcStep < 1 || dstStep < 1) {
            return PRIM_STS_STEP;
        }
        PrimFftWork work;
        if (work.take(spec->workSize, buffer) != PRIM_STS_OK) {
            return PRIM_STS_NO_MEMORY;
        }
        uint8_t* base = work.data();
        const PrimFftSpec* rowSpec = spec->rowSpec;
        const PrimFftSpec* colSpec = spec->colSpec ? spec->colSpec : rowSpec;
        const ptrdiff_t w = ptrdiff_t(1) << spec->orderX;
        const ptrdiff_t h = ptrdiff_t(1) << spec->orderY;
        const auto* s = reinterpret_cast<const uint8_t*>(src);
        auto* d = reinterpret_cast<uint8_t*>(dst);
        auto srcRow = [&](ptrdiff_t i) { return s + i * ptrdiff_t(srcStep); };
        auto dstRow = [&](ptrdiff_t i) { return d + i * ptrdiff_t(dstStep); };
        auto* cols = reinterpret_cast<float*>(base);

        // A single row needs no column pass, and its steps go unused. The 1 x 1 case ends here
        // too, so H is at least 2 below.
        if (h == 1) {
            return B.inv(src, dst, rowSpec, base);
        }
        if (w == 1) {
            if (srcStep == 8 && dstStep == 8) {
                return B.inv(src, dst, colSpec, base);
            }
            for (ptrdiff_t i = 0; i < h; ++i) {
                copyElement(cols + 2 * i, srcRow(i));
            }
            // The gathered points fill 8 H bytes, a multiple of 16 as H is even, so the work area
            // behind them keeps the alignment of base.
            const PrimStatus st = B.inv(cols, cols, colSpec, base + 8 * h);
            if (st != PRIM_STS_OK) {
                return st;
            }
            for (ptrdiff_t i = 0; i < h; ++i) {
                copyElement(dstRow(i), cols + 2 * i);
            }
            return PRIM_STS_OK;
        }

        // After this pass only dst is read. With src equal to dst and equal steps, each row is
        // transformed in place and no later row is overwritten.
        for (ptrdiff_t i = 0; i < h; ++i) {
            const PrimStatus st = B.inv(reinterpret_cast<const float*>(srcRow(i)),
                                        reinterpret_cast<float*>(dstRow(i)), rowSpec, base);
            if (st != PRIM_STS_OK) {
                return st;
            }
        }
        // Columns in groups of four (two when W = 2), gathered into
        // contiguous runs of H points with the 1-D work area behind them.
        const ptrdiff_t group = w == 2 ? 2 : 4;
        // Four columns end at 32 H bytes and two at 16 H, both within the 64 H that init counts
        // ahead of colWork.
        uint8_t* area = base + 8 * group * h;
        for (ptrdiff_t c0 = 0; c0 + group <= w; c0 += group) {
            for (ptrdiff_t i = 0; i < h; ++i) {
                const uint8_t* row = dstRow(i) + 8 * c0;
                for (ptrdiff_t k = 0; k < group; ++k) {
                    // Column c0 + k becomes run k: with H = 8, row 3 of k = 2 lands at point 2 * 8
                    // + 3 = 19, floats 38 and 39.
                    copyElement(cols + 2 * (k * h + i), row + 8 * k);
                }
            }
            for (ptrdiff_t k = 0; k < group; ++k) {
                float* col = cols + 2 * k * h;
                const PrimStatus st = B.inv(col, col, colSpec, area);
                if (st != PRIM_STS_OK) {
                    return st;
                }
            }
            // The same index rule in reverse puts the group back into its own columns of dst, once
            // all its transforms have succeeded.
            for (ptrdiff_t i = 0; i < h; ++i) {
                uint8_t* row = dstRow(i) + 8 * c0;
                for (ptrdiff_t k = 0; k < group; ++k) {
                    copyElement(row + 8 * k, cols + 2 * (k * h + i));
                }
            }
        }
        return PRIM_STS_OK;
    }
};

} // namespace

// The members of build suffix S over the 1-D build record R.
#define ZOLVANE_FFT2D_DEFINE(S, R)                                                                 \
    PrimStatus primFft2dInit32fc##S(PrimFft2dSpec** out, int32_t orderX, int32_t orderY,           \
                                    int32_t flag, int32_t hint) {                                  \
        return Fft2dBuild<R>::init(out, orderX, orderY, flag, hint);                               \
    }                                                                                              \
    PrimStatus primFft2dInv32fc##S(const float* src, int32_t srcStep, float* dst, int32_t dstStep, \
                                   const PrimFft2dSpec* spec, uint8_t* work) {                     \
        return Fft2dBuild<R>::inv(src, srcStep, dst, dstStep, spec, work);                         \
    }
