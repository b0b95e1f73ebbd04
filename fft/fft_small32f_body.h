// The single-precision small-order kernels of one build, written once over
// the type T that holds the intermediates: float in the SIMD builds (every
// operation rounded to single precision), double in the generic build (the
// x87 unit at 53 bits: rounding only where a value is stored). Each build's
// file instantiates them for itself with ZOLVANE_FFT_SMALL32_DEFINE.
#pragma once

#include "fft/fft_c32f.h"
#include "fft/fft_float_round.h"

namespace {

// Complex input and output addressed with a stride, so one body serves the
// split and the interleaved layouts; a forward transform is the inverse one
// with the real and imaginary parts exchanged on both sides.
struct Io32 {
    // For the kernels xr and yr are real, and xi and yi imaginary, by role only: in a forward
    // transform they point at the opposite parts. Element k of each pointer lies at offset k *
    // stride. The struct owns nothing, so the caller's arrays must outlive the kernel call.
    const float* xr;
    const float* xi;
    float* yr;
    float* yi;
    // Counted in floats: 1 for separate arrays, 2 for interleaved pairs. Input and output share
    // it, so one Io32 cannot describe a split source with an interleaved destination.
    int stride;
};

// Exchanging the parts of x gives j*conj(x), whose inverse transform is j*conj(X), X being the
// forward transform of x. The exchanged output pointers turn that back into X. Both sides have to
// be exchanged together: with only the input swapped, the results would come out with their parts
// swapped. No data moves and no sign is flipped, so both directions run the same arithmetic.
inline Io32 splitIo32(const float* sr, const float* si, float* dr, float* di, bool forward) {
    return forward ? Io32{si, sr, di, dr, 1} : Io32{sr, si, dr, di, 1};
}
// The one-float offset selects the part and the stride of 2 steps over the other one. In a forward
// transform element 3 of xr is src[7] and element 3 of xi is src[6], while the inverse has them
// the other way round.
inline Io32 cplxIo32(const float* src, float* dst, bool forward) {
    return forward ? Io32{src + 1, src, dst + 1, dst, 2} : Io32{src, src + 1, dst, dst + 1, 2};
}

// Stateless kernels that share one scheme: read the inputs into locals of type T, scale the first
// sums and differences, combine them, and narrow to float in the final stores. As nothing is
// stored before the last input is read, a transform may run in place. Scaled is fixed at compile
// time, so an unscaled instance ignores sf and the 0.0f passed for it has no effect. The grouping
// of the sums decides the last bits of the results, so algebraically equal rewrites are not
// interchangeable.
template <typename T> struct Small32 {
    // First-stage value, times s when the kernel is scaled.
    template <bool Scaled> static T first(T v, T s) { return Scaled ? v * s : v; }
    // The conversion comes before the arithmetic on purpose. Adding two raw floats could round the
    // sum to single precision even when T is double, whereas widening a float to double is exact.
    static T in(const float* p, int k) { return T(p[k]); }
    // A value that passes through single precision (kept in an output array).
    static T stored(T v) { return roundedToFloat(v); }

    // One body serves both directions, since order 2 has no direction. Scaling adds a second
    // operation after the sum, and whether the sum is rounded to float in between depends on T.
    // That is why the scaled order 2 is instantiated for each build while the unscaled one is
    // shared. Real inputs 3 and 1 with s = 0.5 give 2 and 1.
    template <bool Scaled> static void cplx2(const Io32& io, float sf) {
        const int d = io.stride;
        const T s = T(sf);
        const T r0 = first<Scaled>(in(io.xr, 0) + in(io.xr, d), s);
        const T r1 = first<Scaled>(in(io.xr, 0) - in(io.xr, d), s);
        const T i0 = first<Scaled>(in(io.xi, 0) + in(io.xi, d), s);
        const T i1 = first<Scaled>(in(io.xi, 0) - in(io.xi, d), s);
        // Stores start only now, because in an in-place call yr[0] is the same float as xr[0],
        // which r1 still needed.
        io.yr[0] = float(r0);
        io.yr[d] = float(r1);
        io.yi[0] = float(i0);
        io.yi[d] = float(i1);
    }

    // Computes the inverse transform, with factors exp(+j pi nk / 2), in two stages of sums and
    // differences. The forward one comes solely from the exchanged pointers in io, so a sign
    // changed here changes both directions.
    template <bool Scaled> static void cplx4(const Io32& io, float sf) {
        const int d = io.stride;
        const T s = T(sf);
        T ar[2], br[2], ai[2], bi[2];
        for (int p = 0; p < 2; ++p) {
            // Inputs two apart are paired: the sums a feed outputs 0 and 2, the differences b feed
            // outputs 1 and 3. Every output is a plain sum of these values, so s enters each term
            // exactly once here and must not be applied again later.
            ar[p] = first<Scaled>(in(io.xr, p * d) + in(io.xr, (p + 2) * d), s);
            br[p] = first<Scaled>(in(io.xr, p * d) - in(io.xr, (p + 2) * d), s);
            ai[p] = first<Scaled>(in(io.xi, p * d) + in(io.xi, (p + 2) * d), s);
            bi[p] = first<Scaled>(in(io.xi, p * d) - in(io.xi, (p + 2) * d), s);
        }
        // Real and imaginary parts alternate for outputs 0 to 3. Output 1 is b[0] + j*b[1], and
        // j*(br + j*bi) is -bi + j*br, which explains the crossed parts and needs no
        // multiplication; output 3 subtracts the same term. Real input 0, 1, 0, 0 gives 1, j, -1,
        // -j.
        const T y[8] = {ar[0] + ar[1], ai[0] + ai[1], br[0] - bi[1], bi[0] + br[1],
                        ar[0] - ar[1], ai[0] - ai[1], br[0] + bi[1], bi[0] - br[1]};
        for (int k = 0; k < 4; ++k) {
            io.yr[k * d] = float(y[2 * k]);
            io.yi[k * d] = float(y[2 * k + 1]);
        }
    }

    // Split kernels keep their second stage in the output arrays, so in the
    // generic build those values pass through single precision.
    template <bool Scaled, bool Split> static void cplx8(const Io32& io, float sf) {
        const int d = io.stride;
        const T s = T(sf);
        // Interleaved kernels keep the second stage in T, so with T = double the two layouts can
        // differ in the last bit for the same data. A second-stage sum of 1 + 2^-30 becomes 1 in
        // the split kernel but keeps its tail in the interleaved one. With T = float the values
        // are already single precision.
        auto keep = [](T v) { return Split ? stored(v) : v; };
        T ar[4], br[4], ai[4], bi[4];
        for (int p = 0; p < 4; ++p) {
            // Inputs half a period apart are paired. The sums contribute to the even outputs and
            // the differences to the odd ones, because the factor between x[p] and x[p + 4] is +1
            // for even k and -1 for odd k.
            ar[p] = first<Scaled>(in(io.xr, p * d) + in(io.xr, (p + 4) * d), s);
            br[p] = first<Scaled>(in(io.xr, p * d) - in(io.xr, (p + 4) * d), s);
            ai[p] = first<Scaled>(in(io.xi, p * d) + in(io.xi, (p + 4) * d), s);
            bi[p] = first<Scaled>(in(io.xi, p * d) - in(io.xi, (p + 4) * d), s);
        }
        // The e values are the order-4 transform of inputs 0, 2, 4, 6 and the o values that of
        // inputs 1, 3, 5, 7, numbered by output index and not by computing order. For example e1
        // is b[0] + j*b[2] and e3 is b[0] - j*b[2], built like the outputs of cplx4.
        const T e0r = keep(ar[0] + ar[2]), e0i = keep(ai[0] + ai[2]);
        const T e2r = keep(ar[0] - ar[2]), e2i = keep(ai[0] - ai[2]);
        const T e1r = keep(br[0] - bi[2]), e1i = keep(bi[0] + br[2]);
        const T e3r = keep(br[0] + bi[2]), e3i = keep(bi[0] - br[2]);
        const T o0r = keep(ar[1] + ar[3]), o0i = keep(ai[1] + ai[3]);
        const T o2r = keep(ar[1] - ar[3]), o2i = keep(ai[1] - ai[3]);
        const T o1r = keep(br[1] - bi[3]), o1i = keep(bi[1] + br[3]);
        const T o3r = keep(br[1] + bi[3]), o3i = keep(bi[1] - br[3]);
        const T c = T(kPrimFftC32), nc = T(kPrimFftNegC32);
        // w O1 and w^3 O3 with w = exp(+j pi / 4).
        const T t1 = (o1r - o1i) * c, u1 = (o1r + o1i) * c;
        // Here w^3 = -c + j*c, so the parts are -c*(o3r + o3i) and c*(o3r - o3i). The second is
        // written with its operands reversed so that both can use the negative constant; swapping
        // them back without changing nc would flip the sign of u3.
        const T t3 = (o3r + o3i) * nc, u3 = (o3i - o3r) * nc;
        // Output k is E[k] + w^k O[k] and output k + 4 is the same pair subtracted, since w^4 =
        // -1. For k = 2 the factor is j, so o2 enters with its parts crossed and without a
        // product.
        const T y[16] = {e0r + o0r, e0i + o0i, e1r + t1,  e1i + u1,  e2r - o2i, e2i + o2r,
                         e3r + t3,  e3i + u3,  e0r - o0r, e0i - o0i, e1r - t1,  e1i - u1,
                         e2r + o2i, e2i - o2r, e3r - t3,  e3i - u3};
        for (int k = 0; k < 8; ++k) {
            io.yr[k * d] = float(y[2 * k]);
            io.yi[k * d] = float(y[2 * k + 1]);
        }
    }

    // Both outputs of a real order-2 transform are real, so there is no packing and no direction.
    // Inputs 5 and 3 with s = 0.5 give 4 and 1.
    template <bool Scaled> static void real2(const float* x, float* y, float sf) {
        const T s = T(sf);
        const T a = first<Scaled>(in(x, 0) + in(x, 1), s);
        const T b = first<Scaled>(in(x, 0) - in(x, 1), s);
        y[0] = float(a);
        y[1] = float(b);
    }
    // Writes the packed spectrum X0, X2, Re X1, Im X1. For real input X0 and X2 have no imaginary
    // part, and X3 is the conjugate of X1, so four floats hold everything. Input 1, 2, 3, 4 gives
    // a0 = 4, a1 = 6, b0 = -2, d = 2 and the output 10, -2, -2, 2.
    template <bool Scaled> static void fwdReal4(const float* x, float* y, float sf) {
        const T s = T(sf);
        const T a0 = first<Scaled>(in(x, 0) + in(x, 2), s);
        const T b0 = first<Scaled>(in(x, 0) - in(x, 2), s);
        const T a1 = first<Scaled>(in(x, 1) + in(x, 3), s);
        // The operands are reversed compared with b0 because the forward factor for x[1] is -j,
        // which makes Im X1 equal to x[3] - x[1].
        const T d = first<Scaled>(in(x, 3) - in(x, 1), s);
        const T v[4] = {a0 + a1, a0 - a1, b0, d};
        for (int k = 0; k < 4; ++k) {
            y[k] = float(v[k]);
        }
    }
    // The packed order is X0, X4, then the real and imaginary parts of X1, X2 and X3. X5 to X7 are
    // conjugates of those and are left out. invReal8 reads exactly this order, so a change here
    // has to be made there too.
    template <bool Scaled> static void fwdReal8(const float* x, float* y, float sf) {
        const T s = T(sf);
        T a[4], b[4];
        for (int p = 0; p < 4; ++p) {
            a[p] = first<Scaled>(in(x, p) + in(x, p + 4), s);
            b[p] = first<Scaled>(in(x, p) - in(x, p + 4), s);
        }
        const T c = T(kPrimFftC32), nc = T(kPrimFftNegC32);
        // The sums a yield the even bins and the differences b the odd ones. X1 and X3 use the
        // same two products, (b[1] - b[3])*c and (b[1] + b[3])*nc, with different signs around
        // them. An input of 1 at x[1] and 0 elsewhere gives 1, -1, c, nc, 0, -1, -c, nc.
        const T v[8] = {(a[0] + a[2]) + (a[1] + a[3]),
                        (a[0] + a[2]) - (a[1] + a[3]),
                        b[0] + (b[1] - b[3]) * c,
                        (b[1] + b[3]) * nc - b[2],
                        a[0] - a[2],
                        a[3] - a[1],
                        b[0] - (b[1] - b[3]) * c,
                        b[2] + (b[1] + b[3]) * nc};
        for (int k = 0; k < 8; ++k) {
            y[k] = float(v[k]);
        }
    }
    // Takes the packed order written by fwdReal4 and applies no normalization of its own, so a
    // round trip multiplies by 4. The spectrum 10, -2, -2, 2 gives 4, 8, 12, 16, and with s = 0.25
    // it gives 1, 2, 3, 4.
    template <bool Scaled> static void invReal4(const float* p, float* y, float sf) {
        const T s = T(sf);
        const T u = first<Scaled>(in(p, 0) + in(p, 1), s);
        const T v = first<Scaled>(in(p, 0) - in(p, 1), s);
        // X3 is not in the packed input, but as the conjugate of X1 it adds the same real
        // contribution, so the parts of X1 count twice. Adding a value to itself brings no
        // rounding error unless it overflows.
        const T d2 = first<Scaled>(in(p, 2) + in(p, 2), s);
        const T d3 = first<Scaled>(in(p, 3) + in(p, 3), s);
        // The factor j at output 1 turns X1 into -Im X1 + j*Re X1. Only the real part survives the
        // sum with the conjugate, hence v - d3 there and v + d3 at output 3.
        const T out[4] = {u + d2, v - d3, u - d2, v + d3};
        for (int k = 0; k < 4; ++k) {
            y[k] = float(out[k]);
        }
    }
    // Inverse of fwdReal8 up to a factor of 8, which the caller removes if wanted by passing s =
    // 1/8 to the scaled form. The imaginary parts of bins 0 and 4 are taken to be zero, as the
    // packed order has no place for them.
    template <bool Scaled> static void invReal8(const float* p, float* y, float sf) {
        const T s = T(sf);
        const T u = first<Scaled>(in(p, 0) + in(p, 1), s);
        const T v = first<Scaled>(in(p, 0) - in(p, 1), s);
        const T d4 = first<Scaled>(in(p, 4) + in(p, 4), s);
        const T d5 = first<Scaled>(in(p, 5) + in(p, 5), s);
        // Bins 1 and 3 are combined here, g and h from the real parts, k and l from the imaginary
        // parts. Unlike d4 and d5 they are not doubled yet: the even outputs do it with g + g and
        // l + l, while for the odd outputs the doubling has to be contained in r and nr together
        // with the 45-degree rotation.
        const T g = first<Scaled>(in(p, 2) + in(p, 6), s);
        const T h = first<Scaled>(in(p, 2) - in(p, 6), s);
        const T k = first<Scaled>(in(p, 3) + in(p, 7), s);
        const T l = first<Scaled>(in(p, 3) - in(p, 7), s);
        const T r = T(kPrimFftR32), nr = T(kPrimFftNegR32);
        // Outputs i and i + 4 differ only in the sign of the term from the odd bins. The spectrum
        // of a unit impulse, 1, 1, 1, 0, 1, 0, 1, 0, gives u = 2, d4 = 2, g = 2 and zero for the
        // rest, so the outputs are 8 followed by seven zeros.
        const T out[8] = {(u + d4) + (g + g),      (v - d5) + (h - k) * r, (u - d4) - (l + l),
                          (v + d5) + (h + k) * nr, (u + d4) - (g + g),     (v - d5) - (h - k) * r,
                          (u - d4) + (l + l),      (v + d5) - (h + k) * nr};
        for (int i = 0; i < 8; ++i) {
            y[i] = float(out[i]);
        }
    }
};

template <typename Fn> PrimFftKernelTable::Erased* erase32(Fn* fn) {
    // Lets kernels with different signatures share one table. A table entry must be cast back to
    // its exact original type before the call, as calling through another function type is
    // undefined. In the table defined below, columns are orders 1, 2, 4 and 8. Rows run forward,
    // forward scaled, inverse, inverse scaled, first for interleaved, then split, then real data.
    // Whoever reads an entry has to derive the signature from that position, since the pointer no
    // longer carries it.
    return reinterpret_cast<PrimFftKernelTable::Erased*>(fn);
}

} // namespace

// Defines the members of build suffix S over intermediate type T and the
// build's kernel table TABLE.
#define ZOLVANE_FFT_SMALL32_DEFINE(S, T, TABLE)                                                    \
    using Small##S = Small32<T>;                                                                   \
    void primFftInv4Split32f##S(const float* a, const float* b, float* c, float* d) {              \
        Small##S::cplx4<false>(splitIo32(a, b, c, d, false), 0.0f);                                \
    }                                                                                              \
    void primFftInv8Split32f##S(const float* a, const float* b, float* c, float* d) {              \
        Small##S::cplx8<false, true>(splitIo32(a, b, c, d, false), 0.0f);                          \
    }                                                                                              \
    void primFftFwd4Split32f##S(const float* a, const float* b, float* c, float* d) {              \
        Small##S::cplx4<false>(splitIo32(a, b, c, d, true), 0.0f);                                 \
    }                                                                                              \
    void primFftFwd8Split32f##S(const float* a, const float* b, float* c, float* d) {              \
        Small##S::cplx8<false, true>(splitIo32(a, b, c, d, true), 0.0f);                           \
    }                                                                                              \
    void primFft2ScaledSplit32f##S(const float* a, const float* b, float* c, float* d, float s) {  \
        Small##S::cplx2<true>(splitIo32(a, b, c, d, false), s);                                    \
    }                                                                                              \
    void primFftInv4ScaledSplit32f##S(const float* a, const float* b, float* c, float* d,          \
                                      float s) {                                                   \
        Small##S::cplx4<true>(splitIo32(a, b, c, d, false), s);                                    \
    }                                                                                              \
    void primFftInv8ScaledSplit32f##S(const float* a, const float* b, float* c, float* d,          \
                                      float s) {                                                   \
        Small##S::cplx8<true, true>(splitIo32(a, b, c, d, false), s);                              \
    }                                                                                              \
    void primFftFwd4ScaledSplit32f##S(const float* a, const float* b, float* c, float* d,          \
                                      float s) {                                                   \
        Small##S::cplx4<true>(splitIo32(a, b, c, d, true), s);                                     \
    }                                                                                              \
    void primFftFwd8ScaledSplit32f##S(const float* a, const float* b, float* c, float* d,          \
                                      float s) {                                                   \
        Small##S::cplx8<true, true>(splitIo32(a, b, c, d, true), s);                               \
    }                                                                                              \
    void primFftInv4Cplx32fc##S(const float* x, float* y) {                                        \
        Small##S::cplx4<false>(cplxIo32(x, y, false), 0.0f);                                       \
    }                                                                                              \
    void primFftInv8Cplx32fc##S(const float* x, float* y) {                                        \
        Small##S::cplx8<false, false>(cplxIo32(x, y, false), 0.0f);                                \
    }                                                                                              \
    void primFftFwd4Cplx32fc##S(const float* x, float* y) {                                        \
        Small##S::cplx4<false>(cplxIo32(x, y, true), 0.0f);                                        \
    }                                                                                              \
    void primFftFwd8Cplx32fc##S(const float* x, float* y) {                                        \
        Small##S::cplx8<false, false>(cplxIo32(x, y, true), 0.0f);                                 \
    }                                                                                              \
    void primFft2ScaledCplx32fc##S(const float* x, float* y, float s) {                            \
        Small##S::cplx2<true>(cplxIo32(x, y, false), s);                                           \
    }                                                                                              \
    void primFftInv4ScaledCplx32fc##S(const float* x, float* y, float s) {                         \
        Small##S::cplx4<true>(cplxIo32(x, y, false), s);                                           \
    }                                                                                              \
    void primFftInv8ScaledCplx32fc##S(const float* x, float* y, float s) {                         \
        Small##S::cplx8<true, false>(cplxIo32(x, y, false), s);                                    \
    }                                                                                              \
    void primFftFwd4ScaledCplx32fc##S(const float* x, float* y, float s) {                         \
        Small##S::cplx4<true>(cplxIo32(x, y, true), s);                                            \
    }                                                                                              \
    void primFftFwd8ScaledCplx32fc##S(const float* x, float* y, float s) {                         \
        Small##S::cplx8<true, false>(cplxIo32(x, y, true), s);                                     \
    }                                                                                              \
    void primFftFwd4Real32f##S(const float* x, float* y) {                                         \
        Small##S::fwdReal4<false>(x, y, 0.0f);                                                     \
    }                                                                                              \
    void primFftFwd8Real32f##S(const float* x, float* y) {                                         \
        Small##S::fwdReal8<false>(x, y, 0.0f);                                                     \
    }                                                                                              \
    void primFftInv4Real32f##S(const float* x, float* y) {                                         \
        Small##S::invReal4<false>(x, y, 0.0f);                                                     \
    }                                                                                              \
    void primFftInv8Real32f##S(const float* x, float* y) {                                         \
        Small##S::invReal8<false>(x, y, 0.0f);                                                     \
    }                                                                                              \
    void primFft2ScaledReal32f##S(const float* x, float* y, float s) {                             \
        Small##S::real2<true>(x, y, s);                                                            \
    }                                                                                              \
    void primFftFwd4ScaledReal32f##S(const float* x, float* y, float s) {                          \
        Small##S::fwdReal4<true>(x, y, s);                                                         \
    }                                                                                              \
    void primFftFwd8ScaledReal32f##S(const float* x, float* y, float s) {                          \
        Small##S::fwdReal8<true>(x, y, s);                                                         \
    }                                                                                              \
    void primFftInv4ScaledReal32f##S(const float* x, float* y, float s) {                          \
        Small##S::invReal4<true>(x, y, s);                                                         \
    }                                                                                              \
    void primFftInv8ScaledReal32f##S(const float* x, float* y, float s) {                          \
        Small##S::invReal8<true>(x, y, s);                                                         \
    }                                                                                              \
    const PrimFftKernelTable TABLE = {{                                                            \
        {erase32(primFft1Cplx32fc), erase32(primFft2Cplx32fc), erase32(primFftFwd4Cplx32fc##S),    \
         erase32(primFftFwd8Cplx32fc##S)},                                                         \
        {erase32(primFft1ScaledCplx32fc), erase32(primFft2ScaledCplx32fc##S),                      \
         erase32(primFftFwd4ScaledCplx32fc##S), erase32(primFftFwd8ScaledCplx32fc##S)},            \
        {erase32(primFft1Cplx32fc), erase32(primFft2Cplx32fc), erase32(primFftInv4Cplx32fc##S),    \
         erase32(primFftInv8Cplx32fc##S)},                                                         \
        {erase32(primFft1ScaledCplx32fc), erase32(primFft2ScaledCplx32fc##S),                      \
         erase32(primFftInv4ScaledCplx32fc##S), erase32(primFftInv8ScaledCplx32fc##S)},            \
        {erase32(primFft1Split32f), erase32(primFft2Split32f), erase32(primFftFwd4Split32f##S),    \
         erase32(primFftFwd8Split32f##S)},                                                         \
        {erase32(primFft1ScaledSplit32f), erase32(primFft2ScaledSplit32f##S),                      \
         erase32(primFftFwd4ScaledSplit32f##S), erase32(primFftFwd8ScaledSplit32f##S)},            \
        {erase32(primFft1Split32f), erase32(primFft2Split32f), erase32(primFftInv4Split32f##S),    \
         erase32(primFftInv8Split32f##S)},                                                         \
        {erase32(primFft1ScaledSplit32f), erase32(primFft2ScaledSplit32f##S),                      \
         erase32(primFftInv4ScaledSplit32f##S), erase32(primFftInv8ScaledSplit32f##S)},            \
        {erase32(primFft1Real32f), erase32(primFft2Real32f), erase32(primFftFwd4Real32f##S),       \
         erase32(primFftFwd8Real32f##S)},                                                          \
        {erase32(primFft1ScaledReal32f), erase32(primFft2ScaledReal32f##S),                        \
         erase32(primFftFwd4ScaledReal32f##S), erase32(primFftFwd8ScaledReal32f##S)},              \
        {erase32(primFft1Real32f), erase32(primFft2Real32f), erase32(primFftInv4Real32f##S),       \
         erase32(primFftInv8Real32f##S)},                                                          \
        {erase32(primFft1ScaledReal32f), erase32(primFft2ScaledReal32f##S),                        \
         erase32(primFftInv4ScaledReal32f##S), erase32(primFftInv8ScaledReal32f##S)},              \
    }}
