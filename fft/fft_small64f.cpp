// Small-order FFT kernels (1, 2, 4 and 8 points) of the double family and the
// kernel tables of the four builds.
#include "fft/fft_split64f.h"

namespace {

// Complex input and output addressed with a stride, so one body serves the
// split and the interleaved layouts; the forward transforms are the inverse
// ones with the real and imaginary parts exchanged on both sides.
struct Io {
    // Inverse kernels read these as real and imaginary input. In a forward run splitIo or cplxIo
    // has exchanged them, so xr then addresses the imaginary parts and yr the imaginary output.
    const double* xr;
    const double* xi;
    double* yr;
    double* yi;
    // Counted in doubles: point k lies at index k * stride, with 1 for split arrays and 2 for
    // interleaved pairs.
    int stride;
};

// Exchanging the parts turns x into j * conj(x), whose inverse transform is j * conj(X), the
// forward result X with its parts exchanged; the exchanged outputs undo that. For 4 points with a
// real 1 at index 1, inv4 sees it as imaginary, so y[2] = br[0] - bi[1] = -1 goes to di[1]: X1 =
// -j, the forward value. Input and output have to be exchanged together, or the result is neither
// transform.
Io splitIo(const double* sr, const double* si, double* dr, double* di, bool forward) {
    return forward ? Io{si, sr, di, dr, 1} : Io{sr, si, dr, di, 1};
}
// Point k has its real part at 2k and its imaginary part at 2k + 1. Starting one double further on
// selects the other part, so the forward exchange moves no data.
Io cplxIo(const double* src, double* dst, bool forward) {
    return forward ? Io{src + 1, src, dst + 1, dst, 2} : Io{src, src + 1, dst, dst + 1, 2};
}

// First-stage value, times s when the kernel is scaled.
template <bool Scaled> double first(double v, double s) {
    // The later stages are linear, so scaling the first-stage values scales the whole result. With
    // Scaled false s is ignored, which is why the unscaled callers can pass 0.0; with Scaled true
    // a zero s would zero the output.
    return Scaled ? v * s : v;
}

// One point is its own transform, so this is a copy, scaled on request. Both parts are read before
// either is written, so source and destination may be the same arrays, even with the parts
// crossed.
template <bool Scaled> void inv1(const Io& io, double s) {
    const double r = first<Scaled>(io.xr[0], s);
    const double i = first<Scaled>(io.xi[0], s);
    io.yr[0] = r;
    io.yi[0] = i;
}

// Sum and difference of the two points. The only twiddle factors are 1 and -1, so forward and
// inverse agree and callers need no exchange. Real inputs 3 and 5 give 8 and -2.
template <bool Scaled> void inv2(const Io& io, double s) {
    const int d = io.stride;
    const double r0 = first<Scaled>(io.xr[0] + io.xr[d], s);
    const double r1 = first<Scaled>(io.xr[0] - io.xr[d], s);
    const double i0 = first<Scaled>(io.xi[0] + io.xi[d], s);
    const double i1 = first<Scaled>(io.xi[0] - io.xi[d], s);
    // The stores wait until all four results exist; writing yr[0] earlier would spoil the
    // difference when the transform runs in place.
    io.yr[0] = r0;
    io.yr[d] = r1;
    io.yi[0] = i0;
    io.yi[d] = i1;
}

// Radix-2 in two stages with the outputs in natural order. Real input 1, 2, 3, 4 gives ar = {4, 6}
// and br = {-2, -2}, hence 10, -2 - 2j, -2 and -2 + 2j, which is the sum of x[n] * j^(nk), without
// division by 4.
template <bool Scaled> void inv4(const Io& io, double s) {
    const int d = io.stride;
    double ar[2], br[2], ai[2], bi[2];
    for (int p = 0; p < 2; ++p) {
        // Each pass pairs points half a transform apart: 0 with 2, then 1 with 3. The sums a feed
        // the even outputs and the differences b the odd ones.
        ar[p] = first<Scaled>(io.xr[p * d] + io.xr[(p + 2) * d], s);
        br[p] = first<Scaled>(io.xr[p * d] - io.xr[(p + 2) * d], s);
        ai[p] = first<Scaled>(io.xi[p * d] + io.xi[(p + 2) * d], s);
        bi[p] = first<Scaled>(io.xi[p * d] - io.xi[(p + 2) * d], s);
    }
    // Real and imaginary parts alternate for k = 0 to 3. Outputs 1 and 3 are b0 + j b1 and b0 - j
    // b1; multiplying by j only swaps the parts and flips one sign, so no multiplication is
    // needed.
    const double y[8] = {ar[0] + ar[1], ai[0] + ai[1], br[0] - bi[1], bi[0] + br[1],
                         ar[0] - ar[1], ai[0] - ai[1], br[0] + bi[1], bi[0] - br[1]};
    // Nothing is stored before all inputs have been consumed, which keeps in-place calls correct.
    for (int k = 0; k < 4; ++k) {
        io.yr[k * d] = y[2 * k];
        io.yi[k * d] = y[2 * k + 1];
    }
}

// Decimation in time: a 4-point inverse transform E of the even-numbered inputs and one, O, of the
// odd-numbered inputs, joined as y[k] = E[k] + w^k O[k] and y[k + 4] = E[k] - w^k O[k]. As in inv4
// the result is not divided by the length.
template <bool Scaled> void inv8(const Io& io, double s) {
    const int d = io.stride;
    double ar[4], br[4], ai[4], bi[4];
    for (int p = 0; p < 4; ++p) {
        // Pairs p with p + 4. Even p belongs to E and odd p to O, so this one loop does the first
        // stage of both halves, and it is the only place where s enters.
        ar[p] = first<Scaled>(io.xr[p * d] + io.xr[(p + 4) * d], s);
        br[p] = first<Scaled>(io.xr[p * d] - io.xr[(p + 4) * d], s);
        ai[p] = first<Scaled>(io.xi[p * d] + io.xi[(p + 4) * d], s);
        bi[p] = first<Scaled>(io.xi[p * d] - io.xi[(p + 4) * d], s);
    }
    // E from inputs 0, 2, 4 and 6, by the same formulas as the second stage of inv4. The digit in
    // the name is the output index k, so e1 and e3 come from the differences b.
    const double e0r = ar[0] + ar[2], e0i = ai[0] + ai[2];
    const double e2r = ar[0] - ar[2], e2i = ai[0] - ai[2];
    const double e1r = br[0] - bi[2], e1i = bi[0] + br[2];
    const double e3r = br[0] + bi[2], e3i = bi[0] - br[2];
    // The same for O, from inputs 1, 3, 5 and 7.
    const double o0r = ar[1] + ar[3], o0i = ai[1] + ai[3];
    const double o2r = ar[1] - ar[3], o2i = ai[1] - ai[3];
    const double o1r = br[1] - bi[3], o1i = bi[1] + br[3];
    const double o3r = br[1] + bi[3], o3i = bi[1] - br[3];
    // w O1 and w^3 O3 with w = exp(+j pi / 4).
    const double t1 = (o1r - o1i) * kPrimFftC, u1 = (o1r + o1i) * kPrimFftC;
    // w^3 is cos(pi/4) * (-1 + j), so the real part is -(o3r + o3i) and the imaginary part o3r -
    // o3i, each times that cosine. The negative constant supplies the sign, which is why the
    // imaginary difference is written as o3i - o3r.
    const double t3 = (o3r + o3i) * kPrimFftNegC, u3 = (o3i - o3r) * kPrimFftNegC;
    // Pairs of real and imaginary part for k = 0 to 7. The second eight values repeat the first
    // with the O term negated. For k = 2 the factor w^2 is j, so o2 enters with its parts swapped
    // and unmultiplied.
    const double y[16] = {e0r + o0r, e0i + o0i, e1r + t1,  e1i + u1,  e2r - o2i, e2i + o2r,
                          e3r + t3,  e3i + u3,  e0r - o0r, e0i - o0i, e1r - t1,  e1i - u1,
                          e2r + o2i, e2i - o2r, e3r - t3,  e3i - u3};
    for (int k = 0; k < 8; ++k) {
        io.yr[k * d] = y[2 * k];
        io.yi[k * d] = y[2 * k + 1];
    }
}

// Forward real transforms to the packed spectrum.
template <bool Scaled> void fwdReal1(const double* x, double* y, double s) {
    // The spectrum of one real value is the value itself, so the inverse rows of the kernel tables
    // use this kernel too.
    y[0] = first<Scaled>(x[0], s);
}
// Both spectrum values of two real points are real and fill the packed form as X0, X1. Applied
// twice it gives twice the input: 3, 5 becomes 8, -2 and then 6, 10. That is why one kernel serves
// both directions.
template <bool Scaled> void real2(const double* x, double* y, double s) {
    const double a = first<Scaled>(x[0] + x[1], s);
    const double b = first<Scaled>(x[0] - x[1], s);
    y[0] = a;
    y[1] = b;
}
// The packed order is X0, X2, Re X1, Im X1: the two purely real bins come first, and X3 is left
// out as the conjugate of X1. Input 1, 2, 3, 4 gives 10, -2, -2, 2.
template <bool Scaled> void fwdReal4(const double* x, double* y, double s) {
    const double a0 = first<Scaled>(x[0] + x[2], s);
    const double b0 = first<Scaled>(x[0] - x[2], s);
    const double a1 = first<Scaled>(x[1] + x[3], s);
    // Taken as x[3] - x[1], not the other way round, because the forward exponent is negative: Im
    // X1 = x[3] - x[1].
    const double d = first<Scaled>(x[3] - x[1], s);
    y[0] = a0 + a1;
    y[1] = a0 - a1;
    y[2] = b0;
    y[3] = d;
}
// The packed order is X0, X4, then real and imaginary parts of X1, X2 and X3; bins 5 to 7 are
// conjugates of 3 to 1. invReal8 reads exactly this order, so the two must change together.
template <bool Scaled> void fwdReal8(const double* x, double* y, double s) {
    double a[4], b[4];
    for (int p = 0; p < 4; ++p) {
        a[p] = first<Scaled>(x[p] + x[p + 4], s);
        b[p] = first<Scaled>(x[p] - x[p + 4], s);
    }
    // Even bins come from the sums a, odd bins from the differences b. X1 and X3 share the
    // products of b[1] - b[3] and b[1] + b[3] and differ only in the signs with which the terms
    // are joined.
    const double v[8] = {(a[0] + a[2]) + (a[1] + a[3]),
                         (a[0] + a[2]) - (a[1] + a[3]),
                         b[0] + (b[1] - b[3]) * kPrimFftC,
                         (b[1] + b[3]) * kPrimFftNegC - b[2],
                         a[0] - a[2],
                         a[3] - a[1],
                         b[0] - (b[1] - b[3]) * kPrimFftC,
                         b[2] + (b[1] + b[3]) * kPrimFftNegC};
    // Copied out last, so y may be x.
    for (int k = 0; k < 8; ++k) {
        y[k] = v[k];
    }
}

// Inverse real transforms from the packed spectrum (N times the signal).
template <bool Scaled> void invReal4(const double* p, double* y, double s) {
    // For real signals a bin and its conjugate together add twice the real part of their product
    // with the twiddle factor, hence the doubled p[2] and p[3]; X0 and X2 stand alone and are not
    // doubled. The packed 10, -2, -2, 2 gives u = 8, v = 12, d2 = -4, d3 = 4 and so 4, 8, 12, 16,
    // four times the signal 1, 2, 3, 4.
    const double u = first<Scaled>(p[0] + p[1], s);
    const double v = first<Scaled>(p[0] - p[1], s);
    const double d2 = first<Scaled>(p[2] + p[2], s);
    const double d3 = first<Scaled>(p[3] + p[3], s);
    y[0] = u + d2;
    y[1] = v - d3;
    y[2] = u - d2;
    y[3] = v + d3;
}
// Reads the packed order written by fwdReal8. u and v join the real bins X0 and X4 for even and
// odd samples, d4 and d5 carry X2, and g, h, k and l combine X1 with X3.
template <bool Scaled> void invReal8(const double* p, double* y, double s) {
    const double u = first<Scaled>(p[0] + p[1], s);
    const double v = first<Scaled>(p[0] - p[1], s);
    const double d4 = first<Scaled>(p[4] + p[4], s);
    const double d5 = first<Scaled>(p[5] + p[5], s);
    const double g = first<Scaled>(p[2] + p[6], s);
    const double h = first<Scaled>(p[2] - p[6], s);
    const double k = first<Scaled>(p[3] + p[7], s);
    const double l = first<Scaled>(p[3] - p[7], s);
    // Samples n and n + 4 differ only in the sign of the X1 and X3 terms, so the last four entries
    // mirror the first four. g and l are doubled by addition; h and k are not, because kPrimFftR
    // and kPrimFftNegR also carry the doubling of the conjugate pair.
    const double out[8] = {(u + d4) + (g + g), (v - d5) + (h - k) * kPrimFftR,
                           (u - d4) - (l + l), (v + d5) + (h + k) * kPrimFftNegR,
                           (u + d4) - (g + g), (v - d5) - (h - k) * kPrimFftR,
                           (u - d4) + (l + l), (v + d5) - (h + k) * kPrimFftNegR};
    for (int i = 0; i < 8; ++i) {
        y[i] = out[i];
    }
}

} // namespace

// Split complex. 1 and 2 points are the same both ways.
void primFft1Split64f(const double* sr, const double* si, double* dr, double* di) {
    inv1<false>(splitIo(sr, si, dr, di, false), 0.0);
}
void primFft2Split64f(const double* sr, const double* si, double* dr, double* di) {
    inv2<false>(splitIo(sr, si, dr, di, false), 0.0);
}
// Unscaled, so running it on the output of primFftFwd4Split64f returns four times the original
// points.
void primFftInv4Split64f(const double* sr, const double* si, double* dr, double* di) {
    inv4<false>(splitIo(sr, si, dr, di, false), 0.0);
}
void primFftInv8Split64f(const double* sr, const double* si, double* dr, double* di) {
    inv8<false>(splitIo(sr, si, dr, di, false), 0.0);
}
// The true argument alone makes this the forward transform; the arithmetic is that of the inverse
// kernel.
void primFftFwd4Split64f(const double* sr, const double* si, double* dr, double* di) {
    inv4<false>(splitIo(sr, si, dr, di, true), 0.0);
}
void primFftFwd8Split64f(const double* sr, const double* si, double* dr, double* di) {
    inv8<false>(splitIo(sr, si, dr, di, true), 0.0);
}
// The scaled kernels multiply by whatever s they receive; choosing 1/N or 1/sqrt(N) is left to the
// caller.
void primFft1ScaledSplit64f(const double* sr, const double* si, double* dr, double* di, double s) {
    inv1<true>(splitIo(sr, si, dr, di, false), s);
}
void primFft2ScaledSplit64f(const double* sr, const double* si, double* dr, double* di, double s) {
    inv2<true>(splitIo(sr, si, dr, di, false), s);
}
void primFftInv4ScaledSplit64f(const double* sr, const double* si, double* dr, double* di,
                               double s) {
    inv4<true>(splitIo(sr, si, dr, di, false), s);
}
void primFftInv8ScaledSplit64f(const double* sr, const double* si, double* dr, double* di,
                               double s) {
    inv8<true>(splitIo(sr, si, dr, di, false), s);
}
void primFftFwd4ScaledSplit64f(const double* sr, const double* si, double* dr, double* di,
                               double s) {
    inv4<true>(splitIo(sr, si, dr, di, true), s);
}
void primFftFwd8ScaledSplit64f(const double* sr, const double* si, double* dr, double* di,
                               double s) {
    inv8<true>(splitIo(sr, si, dr, di, true), s);
}

// Interleaved complex.
void primFft1Cplx64fc(const double* src, double* dst) {
    inv1<false>(cplxIo(src, dst, false), 0.0);
}
void primFft2Cplx64fc(const double* src, double* dst) {
    inv2<false>(cplxIo(src, dst, false), 0.0);
}
void primFftInv4Cplx64fc(const double* src, double* dst) {
    inv4<false>(cplxIo(src, dst, false), 0.0);
}
void primFftInv8Cplx64fc(const double* src, double* dst) {
    inv8<false>(cplxIo(src, dst, false), 0.0);
}
void primFftFwd4Cplx64fc(const double* src, double* dst) {
    inv4<false>(cplxIo(src, dst, true), 0.0);
}
void primFftFwd8Cplx64fc(const double* src, double* dst) {
    inv8<false>(cplxIo(src, dst, true), 0.0);
}
void primFft1ScaledCplx64fc(const double* src, double* dst, double s) {
    inv1<true>(cplxIo(src, dst, false), s);
}
void primFft2ScaledCplx64fc(const double* src, double* dst, double s) {
    inv2<true>(cplxIo(src, dst, false), s);
}
void primFftInv4ScaledCplx64fc(const double* src, double* dst, double s) {
    inv4<true>(cplxIo(src, dst, false), s);
}
void primFftInv8ScaledCplx64fc(const double* src, double* dst, double s) {
    inv8<true>(cplxIo(src, dst, false), s);
}
void primFftFwd4ScaledCplx64fc(const double* src, double* dst, double s) {
    inv4<true>(cplxIo(src, dst, true), s);
}
void primFftFwd8ScaledCplx64fc(const double* src, double* dst, double s) {
    inv8<true>(cplxIo(src, dst, true), s);
}

// Real and packed.
void primFft1Real64f(const double* src, double* dst) {
    fwdReal1<false>(src, dst, 0.0);
}
void primFft2Real64f(const double* src, double* dst) {
    real2<false>(src, dst, 0.0);
}
void primFftFwd4Real64f(const double* src, double* dst) {
    fwdReal4<false>(src, dst, 0.0);
}
void primFftFwd8Real64f(const double* src, double* dst) {
    fwdReal8<false>(src, dst, 0.0);
}
// Expects the packed order X0, X2, Re X1, Im X1, not four plain samples.
void primFftInv4Real64f(const double* src, double* dst) {
    invReal4<false>(src, dst, 0.0);
}
void primFftInv8Real64f(const double* src, double* dst) {
    invReal8<false>(src, dst, 0.0);
}
void primFft1ScaledReal64f(const double* src, double* dst, double s) {
    fwdReal1<true>(src, dst, s);
}
void primFft2ScaledReal64f(const double* src, double* dst, double s) {
    real2<true>(src, dst, s);
}
void primFftFwd4ScaledReal64f(const double* src, double* dst, double s) {
    fwdReal4<true>(src, dst, s);
}
void primFftFwd8ScaledReal64f(const double* src, double* dst, double s) {
    fwdReal8<true>(src, dst, s);
}
void primFftInv4ScaledReal64f(const double* src, double* dst, double s) {
    invReal4<true>(src, dst, s);
}
void primFftInv8ScaledReal64f(const double* src, double* dst, double s) {
    invReal8<true>(src, dst, s);
}

namespace {

// The kernels have different signatures: two or four pointers, with or without a trailing double.
// Only the round trip of such a cast is defined, so a table entry has to be cast back to its exact
// type before the call.
template <typename Fn> PrimFftKernelTable::Erased* erase(Fn* fn) {
    return reinterpret_cast<PrimFftKernelTable::Erased*>(fn);
}

// Columns are the orders 0 to 3. The rows run through interleaved, split and real kernels, each as
// forward, forward scaled, inverse, inverse scaled. The erased type hides a misplaced entry from
// the compiler, so this order must match the indexing of the readers. The 1- and 2-point kernels
// appear in both directions' rows.
#define ZOLVANE_FFT_KERNEL_ROWS                                                                    \
    {                                                                                              \
        {                                                                                          \
            {erase(primFft1Cplx64fc), erase(primFft2Cplx64fc), erase(primFftFwd4Cplx64fc),         \
             erase(primFftFwd8Cplx64fc)},                                                          \
                {erase(primFft1ScaledCplx64fc), erase(primFft2ScaledCplx64fc),                     \
                 erase(primFftFwd4ScaledCplx64fc), erase(primFftFwd8ScaledCplx64fc)},              \
                {erase(primFft1Cplx64fc), erase(primFft2Cplx64fc), erase(primFftInv4Cplx64fc),     \
                 erase(primFftInv8Cplx64fc)},                                                      \
                {erase(primFft1ScaledCplx64fc), erase(primFft2ScaledCplx64fc),                     \
                 erase(primFftInv4ScaledCplx64fc), erase(primFftInv8ScaledCplx64fc)},              \
                {erase(primFft1Split64f), erase(primFft2Split64f), erase(primFftFwd4Split64f),     \
                 erase(primFftFwd8Split64f)},                                                      \
                {erase(primFft1ScaledSplit64f), erase(primFft2ScaledSplit64f),                     \
                 erase(primFftFwd4ScaledSplit64f), erase(primFftFwd8ScaledSplit64f)},              \
                {erase(primFft1Split64f), erase(primFft2Split64f), erase(primFftInv4Split64f),     \
                 erase(primFftInv8Split64f)},                                                      \
                {erase(primFft1ScaledSplit64f), erase(primFft2ScaledSplit64f),                     \
                 erase(primFftInv4ScaledSplit64f), erase(primFftInv8ScaledSplit64f)},              \
                {erase(primFft1Real64f), erase(primFft2Real64f), erase(primFftFwd4Real64f),        \
                 erase(primFftFwd8Real64f)},                                                       \
                {erase(primFft1ScaledReal64f), erase(primFft2ScaledReal64f),                       \
                 erase(primFftFwd4ScaledReal64f), erase(primFftFwd8ScaledReal64f)},                \
                {erase(primFft1Real64f), erase(primFft2Real64f), erase(primFftInv4Real64f),        \
                 erase(primFftInv8Real64f)},                                                       \
            {                                                                                      \
                erase(primFft1ScaledReal64f), erase(primFft2ScaledReal64f),                        \
                    erase(primFftInv4ScaledReal64f), erase(primFftInv8ScaledReal64f)               \
            }                                                                                      \
        }                                                                                          \
    }

} // namespace

// The four tables have the same contents, since the kernels are plain C++ with no variant per
// instruction set.
const PrimFftKernelTable primFftKernelTable64f_Generic = ZOLVANE_FFT_KERNEL_ROWS;
const PrimFftKernelTable primFftKernelTable64f_Sse = ZOLVANE_FFT_KERNEL_ROWS;
const PrimFftKernelTable primFftKernelTable64f_Sse2 = ZOLVANE_FFT_KERNEL_ROWS;
const PrimFftKernelTable primFftKernelTable64f_Sse3 = ZOLVANE_FFT_KERNEL_ROWS;
