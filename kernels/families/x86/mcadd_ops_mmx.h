// The vector operations of the motion-compensation-with-residual kernels on 64-bit MMX registers
// (eight samples), with the SSE integer byte and word averages and signed word maximum. For the
// files built with -mmmx -mno-sse2 only; every kernel ends with emms.
#pragma once

#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

struct MmxOps {
    using Vec = __m64;
    struct Words {
        __m64 lo, hi;
    };
    static constexpr int kLanes = 8;

    // Eight bytes at any address (the MMX loads have no alignment needs).
    template <bool A> static Vec load(const uint8_t* p) {
        Vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static Vec loadRight(const uint8_t* p) { return load<false>(p + 1); }
    static Vec avg(Vec a, Vec b) { return _mm_avg_pu8(a, b); }
    template <int K> static Vec lower(Vec a) {
        if constexpr (K == 0) {
            return a;
        } else {
            return _mm_subs_pu8(a, _mm_set1_pi8(char(K)));
        }
    }

    static Words widen(Vec v) {
        const __m64 zero = _mm_setzero_si64();
        return {_mm_unpacklo_pi8(v, zero), _mm_unpackhi_pi8(v, zero)};
    }
    static Words splat(int16_t c) { return {_mm_set1_pi16(c), _mm_set1_pi16(c)}; }
    static Words add(Words a, Words b) {
        return {_mm_add_pi16(a.lo, b.lo), _mm_add_pi16(a.hi, b.hi)};
    }
    static Words sub(Words a, Words b) {
        return {_mm_sub_pi16(a.lo, b.lo), _mm_sub_pi16(a.hi, b.hi)};
    }
    template <int16_t C> static Words addTo(Words a) { return add(a, splat(C)); }
    template <int S> static Words shift(Words a) {
        return {_mm_srai_pi16(a.lo, S), _mm_srai_pi16(a.hi, S)};
    }

    static Words residual(const int16_t* res) {
        Words r;
        std::memcpy(&r.lo, res, sizeof r.lo);
        std::memcpy(&r.hi, res + 4, sizeof r.hi);
        return r;
    }
    static void store(uint8_t* out, Vec v) { std::memcpy(out, &v, sizeof v); }

    // ((p1 + r) + r) + p2 saturating, floored at 0, halved rounding up (an unsigned average with
    // 0), packed with unsigned saturation.
    static __m64 combine(__m64 p1, __m64 p2, __m64 r) {
        const __m64 zero = _mm_setzero_si64();
        const __m64 w = _mm_adds_pi16(_mm_adds_pi16(_mm_adds_pi16(p1, r), r), p2);
        return _mm_avg_pu16(_mm_max_pi16(w, zero), zero);
    }
    template <bool A> static void storeBidir(const int16_t* res, Vec p1, Vec p2, uint8_t* out) {
        const Words a = widen(p1), b = widen(p2), r = residual(res);
        store(out, _mm_packs_pu16(combine(a.lo, b.lo, r.lo), combine(a.hi, b.hi, r.hi)));
    }
    template <bool A> static void storeSingle(const int16_t* res, Words p, uint8_t* out) {
        const Words r = residual(res);
        store(out, _mm_packs_pu16(_mm_adds_pi16(p.lo, r.lo), _mm_adds_pi16(p.hi, r.hi)));
    }
    template <bool A> static void storeSingle(const int16_t* res, Vec p, uint8_t* out) {
        storeSingle<A>(res, widen(p), out);
    }
    static void done() { _mm_empty(); }
};

} // namespace
