// Single-precision small-order kernels: the ones every build shares, and the
// generic build's members and table (intermediates in double).
#include "fft/fft_small32f_body.h"

// Copies, and one operation per output: the same bits in every build.
void primFft1Split32f(const float* sr, const float* si, float* dr, float* di) {
    // Both parts are read before either is written, so the outputs may even be the input arrays
    // exchanged (dr == si and di == sr).
    const float r = sr[0], i = si[0];
    dr[0] = r;
    di[0] = i;
}
void primFft2Split32f(const float* sr, const float* si, float* dr, float* di) {
    // At order 2 the only factors are 1 and -1, so the same code is both the forward and the
    // inverse transform. All sums exist before the first store, which permits dr == sr and di ==
    // si.
    const float r0 = sr[0] + sr[1], r1 = sr[0] - sr[1];
    const float i0 = si[0] + si[1], i1 = si[0] - si[1];
    dr[0] = r0, dr[1] = r1, di[0] = i0, di[1] = i1;
}
void primFft1ScaledSplit32f(const float* sr, const float* si, float* dr, float* di, float s) {
    const float r = sr[0] * s, i = si[0] * s;
    dr[0] = r;
    di[0] = i;
}
void primFft1Cplx32fc(const float* src, float* dst) {
    const float r = src[0], i = src[1];
    dst[0] = r, dst[1] = i;
}
void primFft2Cplx32fc(const float* src, float* dst) {
    // Slots 0 and 1 hold the first complex value, 2 and 3 the second: 1+2j and 3+4j give 4+6j and
    // -2-2j.
    const float r0 = src[0] + src[2], i0 = src[1] + src[3];
    const float r1 = src[0] - src[2], i1 = src[1] - src[3];
    dst[0] = r0, dst[1] = i0, dst[2] = r1, dst[3] = i1;
}
void primFft1ScaledCplx32fc(const float* src, float* dst, float s) {
    const float r = src[0] * s, i = src[1] * s;
    dst[0] = r, dst[1] = i;
}
void primFft1Real32f(const float* src, float* dst) {
    dst[0] = src[0];
}
void primFft2Real32f(const float* src, float* dst) {
    const float a = src[0] + src[1], b = src[0] - src[1];
    dst[0] = a, dst[1] = b;
}
void primFft1ScaledReal32f(const float* src, float* dst, float s) {
    dst[0] = src[0] * s;
}

// The macro text ends without a semicolon, so the one here closes the table definition.
ZOLVANE_FFT_SMALL32_DEFINE(_Generic, double, primFftKernelTable32f_Generic);
