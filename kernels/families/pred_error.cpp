// Generic build of the 8x8 prediction error: scalar kernels that honour the
// rounding control, the shared entry logic and the dispatch table.
#include "kernels/families/pred_error.h"

#include <cstddef>

#include "kernels/families/prim_check.h"

namespace {

// Computes source minus half-pel prediction for an 8x8 block in scalar code and routes the library
// call to one of the builds. A call enters through primPredError8x8, which picks an entry from the
// dispatch table; the generic entry hands its kernel table to primPredError8x8With, which checks
// the pointers and calls the kernel of the requested mode. The interpolation is fixed by a
// template argument, so the sample loops never branch on the mode at run time.
constexpr int kBlock = 8;

int16_t* wordRow(int16_t* p, int32_t step, int y) {
    return reinterpret_cast<int16_t*>(reinterpret_cast<char*>(p) + std::ptrdiff_t(y) * step);
}

// The control c lowers the rounding constant by one, which only changes exact halves: samples 3
// and 4 average to (3 + 4 + 1) >> 1 = 4 with c = 0 and to 3 with c = 1.
template <int Mode> int predict(const uint8_t* r, int32_t step, int x, int c) {
    if constexpr (Mode == PRIM_HP_FULL) {
        return r[x];
    } else if constexpr (Mode == PRIM_HP_VERT) {
        return (r[x] + r[x + step] + 1 - c) >> 1;
    } else if constexpr (Mode == PRIM_HP_HORZ) {
        return (r[x] + r[x + 1] + 1 - c) >> 1;
    } else {
        return (r[x] + r[x + 1] + r[x + step] + r[x + step + 1] + 2 - c) >> 2;
    }
}

template <int Mode>
void scalarBlock(const uint8_t* ref, int32_t refStep, const uint8_t* src, int32_t srcStep,
                 int16_t* diff, int32_t diffStep, int16_t* pred, int32_t predStep,
                 int32_t rounding) {
    for (int y = 0; y < kBlock; ++y) {
        // The row index is widened before the multiplication, so the offset is formed at pointer
        // width and a negative step also works.
        const uint8_t* r = ref + std::ptrdiff_t(y) * refStep;
        const uint8_t* s = src + std::ptrdiff_t(y) * srcStep;
        int16_t* d = wordRow(diff, diffStep, y);
        for (int x = 0; x < kBlock; ++x) {
            int p = predict<Mode>(r, refStep, x, rounding);
            d[x] = int16_t(s[x] - p);
            // The prediction is optional, so a null pred only skips this store. Both values fit 16
            // bits: p is 0..255 and the difference -255..255.
            if (pred) {
                wordRow(pred, predStep, y)[x] = int16_t(p);
            }
        }
    }
}

// Indexed by mode / 4, the order primPredErrorTableOf expects.
constexpr PrimPredErrorBlockFn* kScalar[4] = {scalarBlock<0>, scalarBlock<4>, scalarBlock<8>,
                                              scalarBlock<12>};

} // namespace

const PrimPredErrorTable primPredErrorTableGeneric = primPredErrorTableOf(kScalar, kScalar);

PrimStatus primPredError8x8With(const PrimPredErrorTable& table, const uint8_t* src,
                                int32_t srcStep, const uint8_t* ref, int32_t refStep, int16_t* diff,
                                int32_t diffStep, int16_t* pred, int32_t predStep, int32_t mode,
                                int32_t rounding) {
    if (PrimStatus st = primCheckPointers({src, ref, diff}); st != PRIM_STS_OK) {
        return st;
    }
    // The mask drops the other bits of mode, so stray ones cannot index past the table: mode 9
    // with a prediction output selects slot 8 + 1 = 9. The steps and the rounding value go to the
    // kernel unchecked.
    table.single[(mode & PRIM_HP_BOTH) + (pred ? 1 : 0)](ref, refStep, src, srcStep, diff, diffStep,
                                                         pred, predStep, rounding);
    return PRIM_STS_OK;
}

PrimStatus primPredError8x8_Generic(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                    int32_t refStep, int16_t* diff, int32_t diffStep, int16_t* pred,
                                    int32_t predStep, int32_t mode, int32_t rounding) {
    return primPredError8x8With(primPredErrorTableGeneric, src, srcStep, ref, refStep, diff,
                                diffStep, pred, predStep, mode, rounding);
}

const PrimDispatchTable<PrimPredError8x8Fn> primPredError8x8Table = {
    {nullptr, primPredError8x8_Generic, primPredError8x8_Sse, primPredError8x8_Sse2,
     primPredError8x8_Sse3, nullptr}};

PrimStatus primPredError8x8(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                            int32_t refStep, int16_t* diff, int32_t diffStep, int16_t* pred,
                            int32_t predStep, int32_t mode, int32_t rounding) {
    return primPick(primPredError8x8Table)(src, srcStep, ref, refStep, diff, diffStep, pred,
                                           predStep, mode, rounding);
}
