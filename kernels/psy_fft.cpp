// Audio model spectrum: the 64-bit Hartley transform and spectrum, the stage tables, the
// per-thread buffers of the single-precision build, and the two stubs.
#include "kernels/psy_fft.h"

#include <cmath>

const double kPsyStageCos[16] = {0.0,
                                 0.7071067811865476,
                                 0.9238795325112867,
                                 0.9807852804032304,
                                 0.9951847266721969,
                                 0.9987954562051724,
                                 0.9996988186962042,
                                 0.9999247018391445,
                                 0.9999811752826011,
                                 0.9999952938095762,
                                 0.9999988234517019,
                                 0.9999997058628822,
                                 0.9999999264657179,
                                 0.9999999816164293,
                                 0.9999999954041073,
                                 0.9999999988510269};
const double kPsyStageSin[16] = {1.0,
                                 0.7071067811865476,
                                 0.3826834323650898,
                                 0.19509032201612825,
                                 0.0980171403295606,
                                 0.049067674327418015,
                                 0.024541228522912288,
                                 0.012271538285719925,
                                 0.006135884649154475,
                                 0.003067956762965976,
                                 0.0015339801862847655,
                                 0.0007669903187427045,
                                 0.00038349518757139556,
                                 0.0001917475973107033,
                                 9.587379909597734e-05,
                                 4.793689960306688e-05};
const float kPsyStageCosF[16] = {0.0f,
                                 0.7071067690849304f,
                                 0.9238795042037964f,
                                 0.9807852506637573f,
                                 0.9951847195625305f,
                                 0.9987954497337341f,
                                 0.99969881772995f,
                                 0.9999247193336487f,
                                 0.999981164932251f,
                                 0.9999952912330627f,
                                 0.9999988079071045f,
                                 0.9999997019767761f,
                                 0.9999999403953552f,
                                 1.0f,
                                 1.0f,
                                 1.0f};
const float kPsyStageSinF[16] = {1.0f,
                                 0.7071067690849304f,
                                 0.3826834261417389f,
                                 0.19509032368659973f,
                                 0.0980171412229538f,
                                 0.049067676067352295f,
                                 0.024541229009628296f,
                                 0.012271538376808167f,
                                 0.006135884672403336f,
                                 0.0030679567717015743f,
                                 0.0015339801320806146f,
                                 0.0007669902988709509f,
                                 0.0003834951785393059f,
                                 0.0001917476038215682f,
                                 9.58738019107841e-05f,
                                 4.793690095539205e-05f};

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

void permute(double* x) {
    for (const auto& p : kPsyBitReverse.pairs) {
        const double t = x[p[0]];
        x[p[0]] = x[p[1]];
        x[p[1]] = t;
    }
}

// The butterflies both precisions share, in their operation order: T is double for the 64-bit
// build and float for the single-precision one.

// Four-point transforms of the bit-reversed groups.
template <typename T> void firstPass(T* x) {
    for (int i = 0; i < kPsyFftSize; i += 4) {
        const T s0 = x[i] + x[i + 1];
        const T d0 = x[i] - x[i + 1];
        const T s1 = x[i + 2] + x[i + 3];
        const T d1 = x[i + 2] - x[i + 3];
        x[i] = s0 + s1;
        x[i + 1] = d0 + d1;
        x[i + 2] = s0 - s1;
        x[i + 3] = d0 - d1;
    }
}

// Lines 0 and m/2 of every span of 4 m. At t = pi/4 the rotations reduce to factors sqrt 2 on
// the third and fourth terms.
template <typename T> void edgeButterflies(T* x, int m, T sqrt2) {
    const int half = m / 2;
    for (int b = 0; b < kPsyFftSize; b += 4 * m) {
        T* q = x + b;
        const T f0 = q[0], f1 = q[m], f2 = q[2 * m], f3 = q[3 * m];
        q[0] = (f0 + f1) + (f2 + f3);
        q[m] = (f0 - f1) + (f2 - f3);
        q[2 * m] = (f0 + f1) - (f2 + f3);
        q[3 * m] = (f0 - f1) - (f2 - f3);
        const T g0 = q[half], g1 = q[m + half];
        const T g2 = q[2 * m + half] * sqrt2, g3 = q[3 * m + half] * sqrt2;
        q[half] = (g0 + g1) + g2;
        q[m + half] = (g0 - g1) + g3;
        q[2 * m + half] = (g0 + g1) - g2;
        q[3 * m + half] = (g0 - g1) - g3;
    }
}

// The rotation butterfly of lines j and m - j of the four quarters of every span, with the
// cosines and sines of t, 2t and 3t.
template <typename T>
void rotateButterflies(T* x, int m, int j, T c1, T c2, T s1, T s2, T c3, T s3) {
    for (int b = 0; b < kPsyFftSize; b += 4 * m) {
        T* q = x + b;
        const int i0 = j, i1 = m - j, i2 = m + j, i3 = 2 * m - j;
        const int i4 = 2 * m + j, i5 = 3 * m - j, i6 = 3 * m + j, i7 = 4 * m - j;
        const T u = c2 * q[i2] + s2 * q[i3];
        const T v = s2 * q[i2] - c2 * q[i3];
        const T a = c1 * q[i4] + s1 * q[i5];
        const T bb = s1 * q[i4] - c1 * q[i5];
        const T g = c3 * q[i6] + s3 * q[i7];
        const T h = s3 * q[i6] - c3 * q[i7];
        const T e0 = q[i0], e1 = q[i1];
        q[i0] = (e0 + u) + (a + g);
        q[i4] = (e0 + u) - (a + g);
        q[i2] = (e0 - u) - (bb - h);
        q[i6] = (e0 - u) + (bb - h);
        q[i1] = (e1 + v) + (a - g);
        q[i5] = (e1 + v) - (a - g);
        q[i3] = (e1 - v) + (bb + h);
        q[i7] = (e1 - v) - (bb + h);
    }
}

// Joins four transforms of length m (quarters of each span of 4 m) into one of length 4 m.
// Quarter q is rotated by q' t (q' = 0, 2, 1, 3 for q = 0..3: the quarters hold the samples
// 4n, 4n + 2, 4n + 1, 4n + 3) and lines j and m - j of the quarters meet in one butterfly.
void radix4Pass(double* x, int m, int stage) {
    edgeButterflies(x, m, kSqrt2);
    const double cr = kPsyStageCos[stage];
    const double sr = kPsyStageSin[stage];
    double c1 = 1.0;
    double s1 = 0.0;
    for (int j = 1; j < m / 2; ++j) {
        const double t = c1;
        c1 = t * cr - s1 * sr;
        s1 = t * sr + s1 * cr;
        const double c2 = c1 * c1 - s1 * s1;
        const double s2 = 2.0 * s1 * c1;
        const double c3 = c1 * c2 - s1 * s2;
        const double s3 = s1 * c2 + c1 * s2;
        rotateButterflies(x, m, j, c1, c2, s1, s2, c3, s3);
    }
}

void hartley(double* x) {
    permute(x);
    firstPass(x);
    // Group sizes 4, 16, 64, 256 advance by pi / 2^(s+1), s = 2, 4, 6, 8.
    for (int m = 4, stage = 2; m < kPsyFftSize; m *= 4, stage += 2) {
        radix4Pass(x, m, stage);
    }
}

thread_local KernPsyScratch scratch;

} // namespace

void kernPsySpectrumOfHartley(const double* h, double* energy, double* phase) {
    energy[0] = h[0] * h[0];
    phase[0] = 0.0;
    for (int k = 1; k < kPsyFftHalf; ++k) {
        const double e = (h[k] * h[k] + h[kPsyFftSize - k] * h[kPsyFftSize - k]) * 0.5;
        if (e < kPsyEnergyFloor) {
            energy[k] = kPsyEnergyFloor;
            phase[k] = 0.0;
        } else {
            energy[k] = e;
            phase[k] = std::atan2(-h[k], h[kPsyFftSize - k]) + kPsyQuarterPiGeneric;
        }
    }
    energy[kPsyFftHalf] = h[kPsyFftHalf] * h[kPsyFftHalf];
    phase[kPsyFftHalf] = std::atan2(0.0, h[kPsyFftHalf]);
    for (int k = 1; k < kPsyFftHalf; ++k) {
        energy[kPsyFftSize - k] = energy[k];
        phase[kPsyFftSize - k] = -phase[k];
    }
}

// ---- Single-precision transform: the steps the SSE2 build shares with its model ----

namespace {

constexpr float kSqrt2F = 1.4142135f;
// cos pi/8, cos 2 pi/8, sin pi/8, sin 2 pi/8, cos 3 pi/8, sin 3 pi/8: the one rotation of the
// group size 4 pass, in the order of a plan's twiddle set.
constexpr float kGroup4Twiddles[6] = {0.9238795f,  0.7071067f, 0.38268343f,
                                      0.70710677f, 0.3826834f, 0.92387944f};

} // namespace

void kernFft1024Edges(float* x, int m) {
    edgeButterflies(x, m, kSqrt2F);
}

void kernFft1024Rotate(float* x, int m, int j, const float w[6]) {
    rotateButterflies(x, m, j, w[0], w[1], w[2], w[3], w[4], w[5]);
}

void kernFft1024Load(float* t, const double* block) {
    for (int i = 0; i < kPsyFftSize; ++i) {
        t[i] = static_cast<float>(block[kPsyBitReverse.index[i]]);
    }
}

void kernFft1024FirstPasses(float* t) {
    firstPass(t);
    kernFft1024Edges(t, 4);
    kernFft1024Rotate(t, 4, 1, kGroup4Twiddles);
}

void kernFft1024_Generic(float* t, const double* block) {
    kernFft1024Load(t, block);
    kernFft1024FirstPasses(t);
    for (const KernFft1024Pass& p : kernFft1024Plan()->pass) {
        kernFft1024Edges(t, p.groupSize);
        for (int j = 1; j < p.twiddleSets; ++j) {
            kernFft1024Rotate(t, p.groupSize, j, p.sets[j]);
        }
    }
}

void kernPsyFft_Generic(double* block, double* energy, double* phase) {
    hartley(block);
    kernPsySpectrumOfHartley(block, energy, phase);
}

void kernPsySpectrum_Generic(double* energy, double* phase) {
    double h[kPsyFftSize];
    for (int i = 0; i < kPsyFftSize; ++i) {
        h[i] = scratch.t[i];
    }
    kernPsySpectrumOfHartley(h, energy, phase);
}

KernPsyScratch* kernPsyScratch() {
    return &scratch;
}

// Slot 0 and the levels the selection never produces run the generic build.
const KernDispatchTable<KernPsyFftFn> kernPsyFftTable = {
    {kernPsyFft_Generic, kernPsyFft_Sse2, kernPsyFft_Generic, kernPsyFft_Generic,
     kernPsyFft_Generic, nullptr, nullptr, nullptr}};

// Only the SSE2 transform calls this stub; the slots no level reaches repeat its build.
const KernDispatchTable<KernPsySpectrumFn> kernPsySpectrumTable = {
    {kernPsySpectrum_Sse2, kernPsySpectrum_Sse2, kernPsySpectrum_Sse2, kernPsySpectrum_Generic,
     kernPsySpectrum_Sse2, nullptr, nullptr, nullptr}};

void kernPsyFft(double* block, double* energy, double* phase) {
    kernPick(kernPsyFftTable)(block, energy, phase);
}

void kernPsySpectrum(double* energy, double* phase) {
    kernPick(kernPsySpectrumTable)(energy, phase);
}
