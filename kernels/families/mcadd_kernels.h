// The motion-compensation-with-residual kernels as one template over block size, level and mode
// pair (or mode), with the table makers that each level's own file instantiates. Everything here
// has internal linkage: every file that includes it gets its own copies, so no instantiation
// built with one file's instruction-set flags is shared with another file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kernels/families/mcadd.h"

namespace {
namespace mcadd {

// Amounts subtracted from the upper (kU) and lower (kL) row averages of a diagonal prediction
// before they are averaged; the result is floored at 0.
struct Lowering {
    int8_t kU;
    int8_t kL;
};
// The lowering of the first and of the second reference of a pair.
struct PairLowering {
    Lowering first;
    Lowering second;
};

constexpr Lowering k00{0, 0}, kU1{1, 0}, kL1{0, 1}, kU2{2, 0}, kL2{0, 2}, kB1{1, 1};

// Indexed [rounding bit][g]. Only pairs with a diagonal reference lower anything; per pair the
// lowering adds up to 1 with the bit clear and to 2 with it set.
constexpr PairLowering kLowering8x8Sse[2][16] = {{{},
                                                  {},
                                                  {},
                                                  {kL1, k00},
                                                  {},
                                                  {},
                                                  {},
                                                  {kL1, k00},
                                                  {},
                                                  {},
                                                  {},
                                                  {kL1, k00},
                                                  {k00, kU1},
                                                  {k00, kU1},
                                                  {k00, kU1},
                                                  {kL1, kU1}},
                                                 {{},
                                                  {},
                                                  {},
                                                  {kL2, k00},
                                                  {},
                                                  {},
                                                  {},
                                                  {kB1, k00},
                                                  {},
                                                  {},
                                                  {},
                                                  {kB1, k00},
                                                  {k00, kU2},
                                                  {k00, kB1},
                                                  {k00, kB1},
                                                  {kB1, kB1}}};
constexpr PairLowering kLowering8x8Sse2[2][16] = {{{},
                                                   {},
                                                   {},
                                                   {kL1, k00},
                                                   {},
                                                   {},
                                                   {},
                                                   {kL1, k00},
                                                   {},
                                                   {},
                                                   {},
                                                   {kL1, k00},
                                                   {k00, kU1},
                                                   {k00, kU1},
                                                   {k00, kU1},
                                                   {kU1, kU1}},
                                                  {{},
                                                   {},
                                                   {},
                                                   {kL2, k00},
                                                   {},
                                                   {},
                                                   {},
                                                   {kB1, k00},
                                                   {},
                                                   {},
                                                   {},
                                                   {kB1, k00},
                                                   {k00, kB1},
                                                   {k00, kB1},
                                                   {k00, kB1},
                                                   {kB1, kB1}}};

// 16x16 at the SSE level, [rounding bit][g][half]: half 0 is columns 0-7, half 1 columns 8-15.
// With the bit clear, a diagonal first reference of pairs 7, 11 and 15 lowers its lower row in
// the left half and its upper row in the right half.
constexpr PairLowering kLowering16x16Sse[2][16][2] = {{{},
                                                       {},
                                                       {},
                                                       {{kL1, k00}, {kL1, k00}},
                                                       {},
                                                       {},
                                                       {},
                                                       {{kL1, k00}, {kU1, k00}},
                                                       {},
                                                       {},
                                                       {},
                                                       {{kL1, k00}, {kU1, k00}},
                                                       {{k00, kU1}, {k00, kU1}},
                                                       {{k00, kU1}, {k00, kU1}},
                                                       {{k00, kU1}, {k00, kU1}},
                                                       {{kL1, kU1}, {kU1, kU1}}},
                                                      {{},
                                                       {},
                                                       {},
                                                       {{kL2, k00}, {kL2, k00}},
                                                       {},
                                                       {},
                                                       {},
                                                       {{kB1, k00}, {kB1, k00}},
                                                       {},
                                                       {},
                                                       {},
                                                       {{kB1, k00}, {kB1, k00}},
                                                       {{k00, kU2}, {k00, kU2}},
                                                       {{k00, kB1}, {k00, kB1}},
                                                       {{k00, kB1}, {k00, kB1}},
                                                       {{kB1, kB1}, {kB1, kB1}}}};
// 16x16 at the SSE2 and SSE3 levels, [g]; the rounding control is not read.
constexpr PairLowering kLowering16x16Sse2[16] = {
    {}, {}, {}, {kL1, k00}, {},         {},         {},         {kL1, k00},
    {}, {}, {}, {kL1, k00}, {k00, kU1}, {k00, kU1}, {k00, kU1}, {kU1, kU1}};

// The lowering of one pair for a level, rounding bit and half of a 16-sample row.
constexpr PairLowering lowering(int n, int level, int g, bool bitSet, int half) {
    if (n == 8) {
        return level == 2 ? kLowering8x8Sse[bitSet][g] : kLowering8x8Sse2[bitSet][g];
    }
    return level == 2 ? kLowering16x16Sse[bitSet][g][half] : kLowering16x16Sse2[g];
}

constexpr int kHp = 0, kVert = 1, kHorz = 2, kDiag = 3; // mode indices

constexpr bool readsBelow(int m) {
    return m == kVert || m == kDiag;
}

// Row y of a block; an aligned block's rows start on 16-byte boundaries.
template <bool Aligned, typename T> inline T* rowOf(T* base, int32_t step, int y) {
    using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    T* p = reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + std::ptrdiff_t(step) * y);
    if constexpr (Aligned) {
        return static_cast<T*>(__builtin_assume_aligned(p, 16));
    } else {
        return p;
    }
}

// Residual rows are a byte step apart, so samples are read without assuming their alignment.
inline int residualAt(const int16_t* row, int x) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(row) + 2 * x, sizeof v);
    return v;
}

inline int sat16(int v) {
    return std::clamp(v, -32768, 32767);
}
inline uint8_t clip255(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Generic prediction: the exact interpolation with the whole rounding value subtracted; the
// division truncates toward zero.
template <int M> inline int predictExact(const uint8_t* r, const uint8_t* b, int x, int32_t c) {
    if constexpr (M == kHp) {
        return r[x];
    } else if constexpr (M == kVert) {
        return (r[x] + b[x] + 1 - c) / 2;
    } else if constexpr (M == kHorz) {
        return (r[x] + r[x + 1] + 1 - c) / 2;
    } else {
        return (r[x] + r[x + 1] + b[x] + b[x + 1] + 2 - c) / 4;
    }
}

// Byte average, rounding up; with the rounding bit set the first sample is lowered by one first
// (floored at 0), which rounds down except where that sample is 0.
template <bool BitSet> inline int average(int a, int b) {
    if constexpr (BitSet) {
        return (std::max(a - 1, 0) + b + 1) >> 1;
    } else {
        return (a + b + 1) >> 1;
    }
}

// Prediction from byte averages: vertical and horizontal by average(), diagonal as the average
// of the two row averages after lowering them by k.
template <int M, bool BitSet>
inline int predictAveraged(const uint8_t* r, const uint8_t* b, int x, Lowering k) {
    if constexpr (M == kHp) {
        return r[x];
    } else if constexpr (M == kVert) {
        return average<BitSet>(r[x], b[x]);
    } else if constexpr (M == kHorz) {
        return average<BitSet>(r[x], r[x + 1]);
    } else {
        const int hU = std::max(((r[x] + r[x + 1] + 1) >> 1) - k.kU, 0);
        const int hL = std::max(((b[x] + b[x + 1] + 1) >> 1) - k.kL, 0);
        return (hU + hL + 1) >> 1;
    }
}

// Generic combination: residual + ((p1 + p2 + 1) >> 1), clipped; formed in 32 bits.
inline uint8_t combineExact(int res, int p1, int p2) {
    return clip255((2 * res + p1 + p2 + 1) >> 1);
}

// The SIMD levels' combination in 16-bit words: ((p1 + res) + res) + p2 with saturating
// additions, floored at 0, halved rounding up, packed with unsigned saturation. For every
// prediction in 0..255 and every residual it equals combineExact.
inline uint8_t combineSaturating(int res, int p1, int p2) {
    const int w = std::max(sat16(sat16(sat16(p1 + res) + res) + p2), 0);
    return clip255((w + 1) >> 1);
}

// Single-reference combinations: clip(res + p), the SIMD form saturating in 16 bits first.
inline uint8_t combineSingleSaturating(int res, int p) {
    return clip255(std::max(sat16(p + res), 0));
}

// Bidirectional kernel body for one rounding bit. V is the alignment variant: bit 1 first
// reference aligned, bit 0 second reference aligned, residual and destination aligned for any
// V > 0.
template <int N, int L, int G, int V, bool BitSet>
void bidirRows(const uint8_t* ref1, int32_t step1, const uint8_t* ref2, int32_t step2,
               const int16_t* residual, int32_t resStep, uint8_t* dst, int32_t dstStep,
               int32_t rounding) {
    constexpr int m1 = G & 3, m2 = G >> 2;
    for (int y = 0; y < N; ++y) {
        const uint8_t* r1 = rowOf<(V & 2) != 0>(ref1, step1, y);
        const uint8_t* b1 = readsBelow(m1) ? rowOf<(V & 2) != 0>(ref1, step1, y + 1) : r1;
        const uint8_t* r2 = rowOf<(V & 1) != 0>(ref2, step2, y);
        const uint8_t* b2 = readsBelow(m2) ? rowOf<(V & 1) != 0>(ref2, step2, y + 1) : r2;
        const int16_t* res = rowOf<(V != 0)>(residual, resStep, y);
        uint8_t* out = rowOf<(V != 0)>(dst, dstStep, y);
        for (int x = 0; x < N; ++x) {
            if constexpr (L == 1) {
                out[x] = combineExact(residualAt(res, x), predictExact<m1>(r1, b1, x, rounding),
                                      predictExact<m2>(r2, b2, x, rounding));
            } else {
                constexpr PairLowering left = lowering(N, L, G, BitSet, 0);
                constexpr PairLowering right = lowering(N, L, G, BitSet, 1);
                const PairLowering& k = x < 8 ? left : right;
                out[x] = combineSaturating(residualAt(res, x),
                                           predictAveraged<m1, BitSet>(r1, b1, x, k.first),
                                           predictAveraged<m2, BitSet>(r2, b2, x, k.second));
            }
        }
    }
}

// Bidirectional kernel of block size N, level L, pair G and alignment variant V. Level 1 uses
// the whole rounding value, the 16x16 kernels of levels 3 and 4 ignore it, the others read its
// bit 0.
template <int N, int L, int G, int V>
void bidir(const uint8_t* ref1, int32_t step1, int32_t, const uint8_t* ref2, int32_t step2, int32_t,
           const int16_t* residual, int32_t resStep, uint8_t* dst, int32_t dstStep,
           int32_t rounding) {
    if (L == 1 || (N == 16 && L >= 3) || (rounding & 1) == 0) {
        bidirRows<N, L, G, V, false>(ref1, step1, ref2, step2, residual, resStep, dst, dstStep,
                                     rounding);
    } else {
        bidirRows<N, L, G, V, true>(ref1, step1, ref2, step2, residual, resStep, dst, dstStep,
                                    rounding);
    }
}

// Single-reference prediction of the 8x8 SSE2 and SSE3 levels with the rounding bit set:
// (a + b + 1 - c) >> 1 and (a + b + c + d + 2 - c) >> 2 in 16-bit words, c the low 16 bits of
// rounding.
template <int M>
inline int predictWords(const uint8_t* r, const uint8_t* b, int x, int32_t rounding) {
    const int c = static_cast<int16_t>(rounding);
    if constexpr (M == kHp) {
        return r[x];
    } else if constexpr (M == kVert) {
        return static_cast<int16_t>(r[x] + b[x] + 1 - c) >> 1;
    } else if constexpr (M == kHorz) {
        return static_cast<int16_t>(r[x] + r[x + 1] + 1 - c) >> 1;
    } else {
        return static_cast<int16_t>(r[x] + r[x + 1] + b[x] + b[x + 1] + 2 - c) >> 2;
    }
}

// Single-reference kernel of block size N, level L and mode M; A says the reference, residual
// and destination are aligned.
template <int N, int L, int M, bool A>
void single(const uint8_t* ref, int32_t refStep, const int16_t* residual, int32_t resStep,
            uint8_t* dst, int32_t dstStep, int32_t rounding) {
    const bool words = N == 8 && L >= 3 && (rounding & 1) != 0;
    for (int y = 0; y < N; ++y) {
        const uint8_t* r = rowOf<A>(ref, refStep, y);
        const uint8_t* b = readsBelow(M) ? rowOf<A>(ref, refStep, y + 1) : r;
        const int16_t* res = rowOf<A>(residual, resStep, y);
        uint8_t* out = rowOf<A>(dst, dstStep, y);
        for (int x = 0; x < N; ++x) {
            if constexpr (L <= 2) {
                out[x] = clip255(residualAt(res, x) + predictExact<M>(r, b, x, rounding));
            } else {
                const int p = words ? predictWords<M>(r, b, x, rounding)
                                    : predictAveraged<M, false>(r, b, x, kU1);
                out[x] = combineSingleSaturating(residualAt(res, x), p);
            }
        }
    }
}

template <int L, int... G>
constexpr PrimMcAdd8x8Table makeTable8x8(std::integer_sequence<int, G...>) {
    PrimMcAddKernelFn* const modes[4] = {&single<8, L, 0, false>, &single<8, L, 1, false>,
                                         &single<8, L, 2, false>, &single<8, L, 3, false>};
    PrimMcAddBidirKernelFn* const pairs[16] = {&bidir<8, L, G, 0>...};
    PrimMcAdd8x8Table t{};
    for (int i = 0; i < 16; ++i) {
        t.single[i] = modes[i / 4];
        t.bidir[i] = pairs[i];
    }
    return t;
}

// The kernels of one level; levels 1 and 2 put the kernel without alignment needs in every
// variant's slot.
template <int L> constexpr PrimMcAdd8x8Table makeTable8x8() {
    return makeTable8x8<L>(std::make_integer_sequence<int, 16>());
}

template <int L, int G> constexpr void fillPair16x16(PrimMcAdd16x16Table& t) {
    constexpr bool variants = L >= 3;
    t.bidir[4 * G + 0] = &bidir<16, L, G, 0>;
    t.bidir[4 * G + 1] = &bidir < 16, L, G, variants ? 1 : 0 > ;
    t.bidir[4 * G + 2] = &bidir < 16, L, G, variants ? 2 : 0 > ;
    t.bidir[4 * G + 3] = &bidir < 16, L, G, variants ? 3 : 0 > ;
}

template <int L, int... G>
constexpr PrimMcAdd16x16Table makeTable16x16(std::integer_sequence<int, G...>) {
    constexpr bool aligned = L >= 3;
    PrimMcAdd16x16Table t{};
    t.single[0] = &single<16, L, 0, false>;
    t.single[1] = &single<16, L, 0, aligned>;
    t.single[2] = &single<16, L, 1, false>;
    t.single[3] = &single<16, L, 1, aligned>;
    t.single[4] = &single<16, L, 2, false>;
    t.single[5] = &single<16, L, 2, aligned>;
    t.single[6] = &single<16, L, 3, false>;
    t.single[7] = &single<16, L, 3, aligned>;
    (fillPair16x16<L, G>(t), ...);
    return t;
}

template <int L> constexpr PrimMcAdd16x16Table makeTable16x16() {
    return makeTable16x16<L>(std::make_integer_sequence<int, 16>());
}

} // namespace mcadd
} // namespace
