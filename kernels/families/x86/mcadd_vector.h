// The motion-compensation-with-residual kernels in vector form: one template over block size,
// level, mode pair (or mode) and alignment variant, written against an Ops type that each
// instruction-set file defines with its own intrinsics (8 samples per 64-bit MMX register, or
// 16 per 128-bit register). A row is one or two registers wide; every operation is the model's
// (mcadd_kernels.h) on each sample, so the kernels give the model's bytes. Everything here has
// internal linkage, so each file that includes it compiles its own copies with its own flags.
//
// Ops provides:
//   Vec, kLanes                       a register of kLanes bytes (8 or 16);
//   load<A>(p), loadRight(p)          kLanes bytes at p (A: p is 16-byte aligned), and at p + 1;
//   avg(a, b), lower<K>(a)            (a + b + 1) >> 1 and max(a - K, 0) on unsigned bytes;
//   Words, widen(v), splat(c)         the bytes of v as signed 16-bit words; c in every word;
//   add(w, v), sub(w, v), addTo<C>(w) wrapping word sums and differences, and w + C;
//   shift<S>(w)                       arithmetic shift right by S;
//   storeBidir<A>(res, p1, p2, out)   max(sat(sat(sat(p1 + r) + r) + p2), 0), halved rounding
//                                     up, packed with unsigned saturation (res: kLanes words);
//   storeSingle<A>(res, p, out)       p + r saturated, packed with unsigned saturation; p as
//                                     bytes or as Words;
//   done()                            leaves the register state as the caller expects (emms).
#pragma once

#include <cstdint>
#include <utility>

#include "kernels/families/mcadd_kernels.h"

namespace {
namespace mcaddvec {

using mcadd::kDiag;
using mcadd::kHorz;
using mcadd::kHp;
using mcadd::kVert;
using mcadd::Lowering;
using mcadd::PairLowering;
using mcadd::readsBelow;
using mcadd::rowOf;

// Prediction of kLanes samples of one row from byte averages (the SIMD levels' form).
template <class Ops, int M, bool BitSet, bool A, Lowering K>
inline typename Ops::Vec predict(const uint8_t* r, const uint8_t* b) {
    if constexpr (M == kHp) {
        return Ops::template load<A>(r);
    } else if constexpr (M == kVert) {
        const auto a = Ops::template load<A>(r);
        return Ops::avg(BitSet ? Ops::template lower<1>(a) : a, Ops::template load<A>(b));
    } else if constexpr (M == kHorz) {
        const auto a = Ops::template load<A>(r);
        return Ops::avg(BitSet ? Ops::template lower<1>(a) : a, Ops::loadRight(r));
    } else {
        const auto upper = Ops::avg(Ops::template load<A>(r), Ops::loadRight(r));
        const auto lowerRow = Ops::avg(Ops::template load<A>(b), Ops::loadRight(b));
        return Ops::avg(Ops::template lower<K.kU>(upper), Ops::template lower<K.kL>(lowerRow));
    }
}

// Prediction in words: (sum of the mode's samples + bias - c) >> 1 or >> 2, arithmetic, in
// 16-bit arithmetic (bias 1 or 2; c already in every word).
template <class Ops, int M>
inline typename Ops::Words predictWords(const uint8_t* r, const uint8_t* b, typename Ops::Words c) {
    if constexpr (M == kHp) {
        return Ops::widen(Ops::template load<false>(r));
    } else if constexpr (M == kVert || M == kHorz) {
        const auto second = M == kVert ? Ops::template load<false>(b) : Ops::loadRight(r);
        const auto sum = Ops::add(Ops::widen(Ops::template load<false>(r)), Ops::widen(second));
        return Ops::template shift<1>(Ops::sub(Ops::template addTo<1>(sum), c));
    } else {
        const auto upper =
            Ops::add(Ops::widen(Ops::template load<false>(r)), Ops::widen(Ops::loadRight(r)));
        const auto lowerRow =
            Ops::add(Ops::widen(Ops::template load<false>(b)), Ops::widen(Ops::loadRight(b)));
        const auto sum = Ops::add(upper, lowerRow);
        return Ops::template shift<2>(Ops::sub(Ops::template addTo<2>(sum), c));
    }
}

// Calls f.template operator()<P>() for every register P of a row.
template <class Ops, int N, class F> inline void forEachPart(F&& f) {
    [&]<int... P>(std::integer_sequence<int, P...>) {
        (f.template operator()<P>(), ...);
    }
    (std::make_integer_sequence<int, N / Ops::kLanes>());
}

template <class Ops, int N, int L, int G, int V, bool BitSet>
void bidirRows(const uint8_t* ref1, int32_t step1, const uint8_t* ref2, int32_t step2,
               const int16_t* residual, int32_t resStep, uint8_t* dst, int32_t dstStep) {
    constexpr int m1 = G & 3, m2 = G >> 2;
    constexpr bool a1 = (V & 2) != 0, a2 = (V & 1) != 0, a = V != 0;
    for (int y = 0; y < N; ++y) {
        const uint8_t* r1 = rowOf<false>(ref1, step1, y);
        const uint8_t* b1 = readsBelow(m1) ? rowOf<false>(ref1, step1, y + 1) : r1;
        const uint8_t* r2 = rowOf<false>(ref2, step2, y);
        const uint8_t* b2 = readsBelow(m2) ? rowOf<false>(ref2, step2, y + 1) : r2;
        const int16_t* res = rowOf<false>(residual, resStep, y);
        uint8_t* out = rowOf<false>(dst, dstStep, y);
        forEachPart<Ops, N>([&]<int P>() {
            constexpr int x = P * Ops::kLanes;
            // The 16x16 SSE level lowers by column half: a register covers one half.
            constexpr PairLowering k = mcadd::lowering(N, L, G, BitSet, x < 8 ? 0 : 1);
            const auto p1 = predict<Ops, m1, BitSet, a1, k.first>(r1 + x, b1 + x);
            const auto p2 = predict<Ops, m2, BitSet, a2, k.second>(r2 + x, b2 + x);
            Ops::template storeBidir<a>(res + x, p1, p2, out + x);
        });
    }
    Ops::done();
}

// Bidirectional kernel of pair G and alignment variant V; the rounding bit is read as the model
// reads it.
template <class Ops, int N, int L, int G, int V>
void bidir(const uint8_t* ref1, int32_t step1, int32_t, const uint8_t* ref2, int32_t step2, int32_t,
           const int16_t* residual, int32_t resStep, uint8_t* dst, int32_t dstStep,
           int32_t rounding) {
    if ((N == 16 && L >= 3) || (rounding & 1) == 0) {
        bidirRows<Ops, N, L, G, V, false>(ref1, step1, ref2, step2, residual, resStep, dst,
                                          dstStep);
    } else {
        bidirRows<Ops, N, L, G, V, true>(ref1, step1, ref2, step2, residual, resStep, dst, dstStep);
    }
}

// Single-reference rows: predict(r, b) gives the prediction of a register of samples at r (b the
// row below), as bytes or words.
template <class Ops, int N, int M, bool A, class Predict>
void singleRows(const uint8_t* ref, int32_t refStep, const int16_t* residual, int32_t resStep,
                uint8_t* dst, int32_t dstStep, Predict predict) {
    for (int y = 0; y < N; ++y) {
        const uint8_t* r = rowOf<false>(ref, refStep, y);
        const uint8_t* b = readsBelow(M) ? rowOf<false>(ref, refStep, y + 1) : r;
        const int16_t* res = rowOf<false>(residual, resStep, y);
        uint8_t* out = rowOf<false>(dst, dstStep, y);
        forEachPart<Ops, N>([&]<int P>() {
            constexpr int x = P * Ops::kLanes;
            Ops::template storeSingle<A>(res + x, predict(r + x, b + x), out + x);
        });
    }
    Ops::done();
}

// In words with c in every word.
template <class Ops, int N, int M>
void singleWordRows(const uint8_t* ref, int32_t refStep, const int16_t* residual, int32_t resStep,
                    uint8_t* dst, int32_t dstStep, typename Ops::Words c) {
    singleRows<Ops, N, M, false>(
        ref, refStep, residual, resStep, dst, dstStep,
        [c](const uint8_t* r, const uint8_t* b) { return predictWords<Ops, M>(r, b, c); });
}

// From byte averages, the diagonal lowering its upper row average by 1.
template <class Ops, int N, int M, bool A>
void singleAveragedRows(const uint8_t* ref, int32_t refStep, const int16_t* residual,
                        int32_t resStep, uint8_t* dst, int32_t dstStep) {
    singleRows<Ops, N, M, A>(ref, refStep, residual, resStep, dst, dstStep,
                             [](const uint8_t* r, const uint8_t* b) {
                                 return predict<Ops, M, false, A, mcadd::kU1>(r, b);
                             });
}

// Single-reference kernel of mode M. Levels 1 and 2 compute the exact interpolation with the
// whole rounding value subtracted: for 0 and 1 that is the word form (its sums are never
// negative, so the shift is the division), any other value takes the model. The 8x8 kernels of
// levels 3 and 4 take the word form with the low 16 bits of an odd rounding value and byte
// averages otherwise; the 16x16 kernels of levels 3 and 4 take byte averages always.
template <class Ops, int N, int L, int M, bool A>
void single(const uint8_t* ref, int32_t refStep, const int16_t* residual, int32_t resStep,
            uint8_t* dst, int32_t dstStep, int32_t rounding) {
    if constexpr (L <= 2) {
        if (rounding == 0 || rounding == 1) {
            singleWordRows<Ops, N, M>(ref, refStep, residual, resStep, dst, dstStep,
                                      Ops::splat(int16_t(rounding)));
        } else {
            mcadd::single<N, L, M, A>(ref, refStep, residual, resStep, dst, dstStep, rounding);
        }
    } else if (N == 8 && (rounding & 1) != 0) {
        singleWordRows<Ops, N, M>(ref, refStep, residual, resStep, dst, dstStep,
                                  Ops::splat(int16_t(rounding)));
    } else {
        singleAveragedRows<Ops, N, M, A>(ref, refStep, residual, resStep, dst, dstStep);
    }
}

// The table of one level: the kernel of each mode in its four slots, of each pair in its slot.
template <class Ops, int L, int... G>
constexpr PrimMcAdd8x8Table makeTable8x8(std::integer_sequence<int, G...>) {
    PrimMcAddKernelFn* const modes[4] = {&single<Ops, 8, L, 0, false>, &single<Ops, 8, L, 1, false>,
                                         &single<Ops, 8, L, 2, false>,
                                         &single<Ops, 8, L, 3, false>};
    PrimMcAddBidirKernelFn* const pairs[16] = {&bidir<Ops, 8, L, G, 0>...};
    PrimMcAdd8x8Table t{};
    for (int i = 0; i < 16; ++i) {
        t.single[i] = modes[i / 4];
        t.bidir[i] = pairs[i];
    }
    return t;
}

template <class Ops, int L> constexpr PrimMcAdd8x8Table makeTable8x8() {
    return makeTable8x8<Ops, L>(std::make_integer_sequence<int, 16>());
}

// The 16x16 table of one level; Aligned says whether the level has kernels with aligned
// accesses (else every variant's slot holds the kernel without alignment needs).
template <class Ops, int L, bool Aligned, int G>
constexpr void fillPair16x16(PrimMcAdd16x16Table& t) {
    t.bidir[4 * G + 0] = &bidir<Ops, 16, L, G, 0>;
    t.bidir[4 * G + 1] = &bidir < Ops, 16, L, G, Aligned ? 1 : 0 > ;
    t.bidir[4 * G + 2] = &bidir < Ops, 16, L, G, Aligned ? 2 : 0 > ;
    t.bidir[4 * G + 3] = &bidir < Ops, 16, L, G, Aligned ? 3 : 0 > ;
}

template <class Ops, int L, bool Aligned, int... G>
constexpr PrimMcAdd16x16Table makeTable16x16(std::integer_sequence<int, G...>) {
    PrimMcAdd16x16Table t{};
    t.single[0] = &single<Ops, 16, L, 0, false>;
    t.single[1] = &single<Ops, 16, L, 0, Aligned>;
    t.single[2] = &single<Ops, 16, L, 1, false>;
    t.single[3] = &single<Ops, 16, L, 1, Aligned>;
    t.single[4] = &single<Ops, 16, L, 2, false>;
    t.single[5] = &single<Ops, 16, L, 2, Aligned>;
    t.single[6] = &single<Ops, 16, L, 3, false>;
    t.single[7] = &single<Ops, 16, L, 3, Aligned>;
    (fillPair16x16<Ops, L, Aligned, G>(t), ...);
    return t;
}

template <class Ops, int L, bool Aligned> constexpr PrimMcAdd16x16Table makeTable16x16() {
    return makeTable16x16<Ops, L, Aligned>(std::make_integer_sequence<int, 16>());
}

} // namespace mcaddvec
} // namespace
