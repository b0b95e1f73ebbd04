// Complex arithmetic on vectors of points, and the radix-4 stage, shared by
// the vector passes of both FFT families: V is a lane type (four floats of
// the single-precision builds, two doubles of the split-double builds, each
// defined with its own instruction set in its family's header) giving T,
// Reg, kLanes and add, sub, mul, load (16-byte aligned) and store. A vector
// of points holds kLanes real parts, then kLanes imaginary parts. Every lane
// performs the scalar operation of the butterfly definition, in its
// grouping, so the lanes give the scalar bits.
#pragma once

#include <cstdint>

namespace {

namespace fftsimd {

template <typename V> struct Cv {
    typename V::Reg re;
    typename V::Reg im;
};

template <typename V> inline Cv<V> add(Cv<V> a, Cv<V> b) {
    return {V::add(a.re, b.re), V::add(a.im, b.im)};
}
template <typename V> inline Cv<V> sub(Cv<V> a, Cv<V> b) {
    return {V::sub(a.re, b.re), V::sub(a.im, b.im)};
}
// x conj(w): (x.re w.re + x.im w.im, x.im w.re - x.re w.im).
template <typename V> inline Cv<V> conjMul(Cv<V> x, Cv<V> w) {
    return {V::add(V::mul(x.re, w.re), V::mul(x.im, w.im)),
            V::sub(V::mul(x.im, w.re), V::mul(x.re, w.im))};
}
template <typename V> inline Cv<V> load(const typename V::T* p) {
    return {V::load(p), V::load(p + V::kLanes)};
}
template <typename V> inline void store(typename V::T* p, Cv<V> v) {
    V::store(p, v.re);
    V::store(p + V::kLanes, v.im);
}

// The radix-4 tail: A = a0 + t1, B = a0 - t1, C = t2 + t3, D = t2 - t3;
// o0 = A + C, o2 = A - C, o1 = (B.re - D.im, B.im + D.re),
// o3 = (B.re + D.im, B.im - D.re).
template <typename V> struct Four { Cv<V> o0, o1, o2, o3; };
template <typename V> inline Four<V> radix4(Cv<V> a0, Cv<V> t1, Cv<V> t2, Cv<V> t3) {
    const Cv<V> A = add(a0, t1), B = sub(a0, t1), C = add(t2, t3), D = sub(t2, t3);
    return {add(A, C),
            {V::sub(B.re, D.im), V::add(B.im, D.re)},
            sub(A, C),
            {V::add(B.re, D.im), V::sub(B.im, D.re)}};
}

inline bool oddOrder(int64_t n) {
    return (n & 0xAAAAAAAAAAAAAAAAll) != 0;
}

// Offset in scalars of the part of span s in a stage twiddle table: parts
// of 3c/4 complex values for c = 16, 64, ... (even orders) or 32, 128, ...
// (odd), whatever the lane count.
inline int64_t stagePart(int64_t s) {
    int64_t c = (s & 0x5555555555555555ll) ? 16 : 32;
    int64_t off = 0;
    for (; c < 4 * s; c *= 4) {
        off += 3 * c / 2;
    }
    return off;
}

// One radix-4 stage of span s on vector-split data w (kLanes points per
// vector), written through out.put(j, v) for the vector of points j ..
// j + kLanes - 1: every butterfly takes its three products, k = 0 included,
// with the twiddles of the stage's part (W^k, W^2k, W^3k, one vector each
// per kLanes butterflies).
template <typename V, typename Sink>
void stage(const typename V::T* w, int64_t n, int64_t s, const typename V::T* ST, Sink out) {
    constexpr int L = V::kLanes;
    const typename V::T* part = ST + stagePart(s);
    for (int64_t g = 0; g < n; g += 4 * s) {
        const typename V::T* x = w + 2 * g;
        for (int64_t k = 0; k < s; k += L) {
            const typename V::T* q = part + 6 * k;
            const typename V::T* p = x + 2 * k;
            const Cv<V> t1 = conjMul(load<V>(p + 2 * s), load<V>(q + 2 * L));
            const Cv<V> t2 = conjMul(load<V>(p + 4 * s), load<V>(q));
            const Cv<V> t3 = conjMul(load<V>(p + 6 * s), load<V>(q + 4 * L));
            const Four<V> f = radix4(load<V>(p), t1, t2, t3);
            const int64_t j = g + k;
            out.put(j, f.o0);
            out.put(j + s, f.o1);
            out.put(j + 2 * s, f.o2);
            out.put(j + 3 * s, f.o3);
        }
    }
}

} // namespace fftsimd

} // namespace
