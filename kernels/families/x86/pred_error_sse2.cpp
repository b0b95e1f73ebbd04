// SIMD 8x8 prediction error kernels of the SSE2 and SSE3 levels: packed byte
// averages that round up whatever the rounding control says (the diagonal
// mode averaging twice), differences in saturating 16-bit lanes.
#include <emmintrin.h>

#include "kernels/families/pred_error.h"

namespace {

// Subtracts an interpolated 8x8 reference block from a source block, a row of eight samples per
// step. predictRow forms the prediction in bytes, and simdBlock widens it together with the
// source, stores the difference and, in the WithPred instances, the prediction. The kernels sit in
// two arrays, without and with prediction output, from which the tables of both levels are built.
constexpr int kBlock = 8;

// Reads exactly 8 bytes, so a row load does not run past the block.
inline __m128i load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void store8x16(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int Mode> inline __m128i predictRow(const uint8_t* r, int32_t step) {
    if constexpr (Mode == PRIM_HP_FULL) {
        return load8(r);
    } else if constexpr (Mode == PRIM_HP_VERT) {
        return _mm_avg_epu8(load8(r), load8(r + step));
    } else if constexpr (Mode == PRIM_HP_HORZ) {
        return _mm_avg_epu8(load8(r), load8(r + 1));
    } else {
        // Each averaging step rounds up, so the result can exceed a single rounded mean: 0, 1
        // above 0, 0 gives averages 1 and 0, then 1, where (1 + 2) >> 2 is 0.
        return _mm_avg_epu8(_mm_avg_epu8(load8(r), load8(r + 1)),
                            _mm_avg_epu8(load8(r + step), load8(r + step + 1)));
    }
}

template <int Mode, bool WithPred>
void simdBlock(const uint8_t* ref, int32_t refStep, const uint8_t* src, int32_t srcStep,
               int16_t* diff, int32_t diffStep, int16_t* pred, int32_t predStep, int32_t) {
    const __m128i zero = _mm_setzero_si128();
    auto* d = reinterpret_cast<char*>(diff);
    [[maybe_unused]] auto* q = reinterpret_cast<char*>(pred);
    for (int y = 0; y < kBlock; ++y) {
        // Interleaving with zero widens the bytes to unsigned 16-bit lanes.
        __m128i p = _mm_unpacklo_epi8(predictRow<Mode>(ref, refStep), zero);
        __m128i s = _mm_unpacklo_epi8(load8(src), zero);
        // Both operands are 0..255, so differences stay within -255..255 and the saturation has no
        // effect.
        store8x16(reinterpret_cast<int16_t*>(d), _mm_subs_epi16(s, p));
        if constexpr (WithPred) {
            store8x16(reinterpret_cast<int16_t*>(q), p);
            q += predStep;
        }
        ref += refStep;
        src += srcStep;
        // Steps are in bytes, for the 16-bit outputs too.
        d += diffStep;
    }
}

// These instances leave pred untouched; entry i is the kernel of mode 4 * i.
constexpr PrimPredErrorBlockFn* kPlain[4] = {simdBlock<0, false>, simdBlock<4, false>,
                                             simdBlock<8, false>, simdBlock<12, false>};
// These store through pred without testing it, so they need a valid output block.
constexpr PrimPredErrorBlockFn* kWithPred[4] = {simdBlock<0, true>, simdBlock<4, true>,
                                                simdBlock<8, true>, simdBlock<12, true>};

} // namespace

// The SSE2 and SSE3 levels run the same kernels.
const PrimPredErrorTable primPredErrorTableSse2 = primPredErrorTableOf(kPlain, kWithPred);
const PrimPredErrorTable primPredErrorTableSse3 = primPredErrorTableOf(kPlain, kWithPred);

// The rounding argument fills the shared signature; simdBlock leaves that parameter unnamed and
// ignores it.
PrimStatus primPredError8x8_Sse2(const uint8_t* src, int32_t srcStep, const uint8_t* ref,
                                 int32_t refStep, int16_t* diff, int32_t diffStep, int16_t* pred,
                                 int32_t predStep, int32_t mode, int32_t rounding) {
    return primPredError8x8With(primPredErrorTableSse2, src, srcStep, ref, refStep, diff, diffStep,
                                pred, predStep, mode, rounding);
}
