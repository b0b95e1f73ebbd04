// SSE-level 8x8 prediction error: scalar kernels that honour the rounding
// control, with the generic build's arithmetic.
#include <cstddef>

#include "kernels/families/pred_error.h"

namespace {

// Subtracts an interpolated 8x8 reference block from a source block, one sample at a time, and can
// also store the prediction. The public function hands its arguments and this level's table to
// primPredError8x8With, and the table holds one scalarBlock instance for each half-pel mode.
constexpr int kBlock = 8;

template <int Mode> int predict(const uint8_t* r, int32_t step, int x, int c) {
    if constexpr (Mode == PRIM_HP_FULL) {
        return r[x];
    } else if constexpr (Mode == PRIM_HP_VERT) {
        // With c 0 a half rounds up, with c 1 it rounds down: samples 3 and 4 give 4 or 3.
        return (r[x] + r[x + step] + 1 - c) >> 1;
    } else if constexpr (Mode == PRIM_HP_HORZ) {
        return (r[x] + r[x + 1] + 1 - c) >> 1;
    } else {
        // A sample sum of 10 gives 12 >> 2 = 3 with c 0 and 11 >> 2 = 2 with c 1.
        return (r[x] + r[x + 1] + r[x + step] + r[x + step + 1] + 2 - c) >> 2;
    }
}

template <int Mode>
void scalarBlock(const uint8_t* ref, int32_t refStep, const uint8_t* src, int32_t srcStep,
                 int16_t* diff, int32_t diffStep, int16_t* pred, int32_t predStep,
                 int32_t rounding) {
    // diffStep and predStep are in bytes, so rows advance through char pointers.
    auto* d = reinterpret_cast<char*>(diff);
    auto* q = reinterpret_cast<char*>(pred);
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            int p = predict<Mode>(ref, refStep, x, rounding);
            reinterpret_cast<int16_t*>(d)[x] = int16_t(src[x] - p);
            // pred may be null, in which case only the difference is written.
            if (q) {
                reinterpret_cast<int16_t*>(q)[x] = int16_t(p);
            }
        }
        ref += refStep;
        src += srcStep;
        d += diffStep;
        if (q) {
            q += predStep;
        }
    }
}

// Entry i is the kernel of mode 4 * i.
constexpr PrimPredErrorBlockFn* kScalar[4] = {scalarBlock<0>, scalarBlock<4>, scalarBlock<8>,
                                              scalarBlock<12>};

} // namespace

// One set serves both arguments because scalarBlock tests pred at run time.
const PrimPredErrorTable primPredErrorTableSse = primPredErrorTableOf(kScalar, kScalar);

PrimStatus primPredError8x8_Sse(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                int32_t refStep, int16_t* diff, int32_t diffStep, int16_t* pred,
                                int32_t predStep, int32_t mode, int32_t rounding) {
    return primPredError8x8With(primPredErrorTableSse, src, srcStep, ref, refStep, diff, diffStep,
                                pred, predStep, mode, rounding);
}
