// The vector operations of the 16x16 motion-compensation-with-residual kernels on 128-bit
// registers (sixteen samples, one row per register). Loader::loadu is the unaligned 16-byte
// load of the including file's instruction set; aligned variants use aligned loads and stores.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

// Carries out the arithmetic of the 16x16 kernels a whole row at a time, in static functions that
// share no state. A row enters as sixteen bytes, is averaged as bytes or widened to two registers
// of words, and meets its residual words in storeBidir or storeSingle, which narrow it back to
// bytes. With A set, loads and stores use instructions that fault on an address not divisible by
// 16, so the caller chooses A separately for each prediction load and for the residual with the
// output.
template <class Loader> struct XmmOps {
    using Vec = __m128i;
    struct Words {
        __m128i lo, hi;
    };
    static constexpr int kLanes = 16;

    template <bool A> static Vec load(const uint8_t* p) {
        if constexpr (A) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
        } else {
            return Loader::loadu(p);
        }
    }
    // There is no aligned form, because p + 1 is misaligned whenever p is aligned.
    static Vec loadRight(const uint8_t* p) { return Loader::loadu(p + 1); }
    static Vec avg(Vec a, Vec b) { return _mm_avg_epu8(a, b); }
    template <int K> static Vec lower(Vec a) {
        if constexpr (K == 0) {
            return a;
        } else {
            // Saturation keeps a sample of 0 at 0 when K is 1, where a plain subtraction would
            // wrap to 255.
            return _mm_subs_epu8(a, _mm_set1_epi8(char(K)));
        }
    }

    static Words widen(Vec v) {
        const __m128i zero = _mm_setzero_si128();
        return {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    }
    static Words splat(int16_t c) { return {_mm_set1_epi16(c), _mm_set1_epi16(c)}; }
    static Words add(Words a, Words b) {
        return {_mm_add_epi16(a.lo, b.lo), _mm_add_epi16(a.hi, b.hi)};
    }
    static Words sub(Words a, Words b) {
        return {_mm_sub_epi16(a.lo, b.lo), _mm_sub_epi16(a.hi, b.hi)};
    }
    template <int16_t C> static Words addTo(Words a) { return add(a, splat(C)); }
    template <int S> static Words shift(Words a) {
        return {_mm_srai_epi16(a.lo, S), _mm_srai_epi16(a.hi, S)};
    }

    template <bool A> static Words residual(const int16_t* res) {
        // Eight words are 16 bytes, so when res is aligned the second half is too.
        return {load<A>(reinterpret_cast<const uint8_t*>(res)),
                load<A>(reinterpret_cast<const uint8_t*>(res + 8))};
    }
    template <bool A> static void store(uint8_t* out, Vec v) {
        if constexpr (A) {
            _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        }
    }

    // ((p1 + r) + r) + p2 saturating, floored at 0, halved rounding up (an unsigned average with
    // 0), packed with unsigned saturation.
    static __m128i combine(__m128i p1, __m128i p2, __m128i r) {
        const __m128i zero = _mm_setzero_si128();
        // For p1 = 100, r = -20 and p2 = 50 this gives 110, stored as 55. The floor at 0 must come
        // before the average, which would read a negative word as a large unsigned one.
        const __m128i w = _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(p1, r), r), p2);
        return _mm_avg_epu16(_mm_max_epi16(w, zero), zero);
    }
    template <bool A> static void storeBidir(const int16_t* res, Vec p1, Vec p2, uint8_t* out) {
        const Words a = widen(p1), b = widen(p2), r = residual<A>(res);
        store<A>(out, _mm_packus_epi16(combine(a.lo, b.lo, r.lo), combine(a.hi, b.hi, r.hi)));
    }
    template <bool A> static void storeSingle(const int16_t* res, Words p, uint8_t* out) {
        const Words r = residual<A>(res);
        store<A>(out, _mm_packus_epi16(_mm_adds_epi16(p.lo, r.lo), _mm_adds_epi16(p.hi, r.hi)));
    }
    template <bool A> static void storeSingle(const int16_t* res, Vec p, uint8_t* out) {
        storeSingle<A>(res, widen(p), out);
    }
    static void done() {}
};

} // namespace
