// Single-precision audio model spectrum: the 1024-point Hartley transform with its plan, and
// the spectrum from the thread's transform buffer. The transform runs in the operation order of
// the 64-bit build, one rounding per operation.
#include <cmath>
#include <new>

#include "kernels/psy_fft.h"

namespace {

constexpr float kSqrt2F = 1.4142135f;
constexpr float kPiF = 3.14159265358979f;
// cos and sin of pi/8, pi/4 and 3 pi/8, the only rotation of the group size 4 pass.
constexpr float kC1 = 0.9238795f, kS1 = 0.38268343f;
constexpr float kC2 = 0.7071067f, kS2 = 0.70710677f;
constexpr float kC3 = 0.3826834f, kS3 = 0.92387944f;

// The rotation runs in 64-bit arithmetic on the single-precision stage values; each set is
// rounded to single precision once.
void buildPass(KernFft1024Pass& p, int groupSize, int stage) {
    p.groupSize = groupSize;
    p.groups = kPsyFftSize / (4 * groupSize);
    p.twiddleSets = groupSize / 2;
    const double cr = kPsyStageCosF[stage];
    const double sr = kPsyStageSinF[stage];
    double c1 = 1.0;
    double s1 = 0.0;
    for (int j = 0; j < p.twiddleSets; ++j) {
        if (j > 0) {
            const double t = c1;
            c1 = t * cr - s1 * sr;
            s1 = t * sr + s1 * cr;
        }
        const double c2 = c1 * c1 - s1 * s1;
        const double s2 = 2.0 * s1 * c1;
        const double c3 = c1 * c2 - s1 * s2;
        const double s3 = s1 * c2 + c1 * s2;
        const double set[6] = {c1, c2, s1, s2, c3, s3};
        for (int v = 0; v < 6; ++v) {
            p.sets[j][v] = static_cast<float>(set[v]);
            p.packed[j / 4][v][j % 4] = p.sets[j][v];
        }
    }
}

KernFft1024Plan* makePlan() {
    // Static storage: nothing to allocate, so nothing can fail, and the plan lives as long as
    // the process.
    alignas(16) static KernFft1024Plan plan;
    plan = KernFft1024Plan{};
    plan.stages = 5;
    for (int i = 0, m = 16, stage = 4; i < kKernFft1024Passes; ++i, m *= 4, stage += 2) {
        buildPass(plan.pass[i], m, stage);
    }
    return &plan;
}

void firstPass(float* x) {
    for (int i = 0; i < kPsyFftSize; i += 4) {
        const float s0 = x[i] + x[i + 1];
        const float d0 = x[i] - x[i + 1];
        const float s1 = x[i + 2] + x[i + 3];
        const float d1 = x[i + 2] - x[i + 3];
        x[i] = s0 + s1;
        x[i + 1] = d0 + d1;
        x[i + 2] = s0 - s1;
        x[i + 3] = d0 - d1;
    }
}

// The butterflies of lines 0 and m/2 of every span of 4 m.
void edgeButterflies(float* x, int m) {
    const int half = m / 2;
    for (int b = 0; b < kPsyFftSize; b += 4 * m) {
        float* q = x + b;
        const float f0 = q[0], f1 = q[m], f2 = q[2 * m], f3 = q[3 * m];
        q[0] = (f0 + f1) + (f2 + f3);
        q[m] = (f0 - f1) + (f2 - f3);
        q[2 * m] = (f0 + f1) - (f2 + f3);
        q[3 * m] = (f0 - f1) - (f2 - f3);
        const float g0 = q[half], g1 = q[m + half];
        const float g2 = q[2 * m + half] * kSqrt2F, g3 = q[3 * m + half] * kSqrt2F;
        q[half] = (g0 + g1) + g2;
        q[m + half] = (g0 - g1) + g3;
        q[2 * m + half] = (g0 + g1) - g2;
        q[3 * m + half] = (g0 - g1) - g3;
    }
}

// The rotation butterfly of lines j and m - j of the four quarters of every span.
void rotate(float* x, int m, int j, float c1, float c2, float s1, float s2, float c3, float s3) {
    for (int b = 0; b < kPsyFftSize; b += 4 * m) {
        float* q = x + b;
        const int i0 = j, i1 = m - j, i2 = m + j, i3 = 2 * m - j;
        const int i4 = 2 * m + j, i5 = 3 * m - j, i6 = 3 * m + j, i7 = 4 * m - j;
        const float u = c2 * q[i2] + s2 * q[i3];
        const float v = s2 * q[i2] - c2 * q[i3];
        const float a = c1 * q[i4] + s1 * q[i5];
        const float bb = s1 * q[i4] - c1 * q[i5];
        const float g = c3 * q[i6] + s3 * q[i7];
        const float h = s3 * q[i6] - c3 * q[i7];
        const float e0 = q[i0], e1 = q[i1];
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

// atan2 as the single-precision arctangent of y / x formed with the reciprocal of x, moved by
// pi (with the sign of y) into the left half-plane.
float atan2Single(float y, float x) {
    const float r = 1.0f / x;
    float a = std::atan(y * r);
    if (r < 0.0f) {
        a += std::copysign(kPiF, y);
    }
    return a;
}

} // namespace

const KernFft1024Plan* kernFft1024Plan() {
    static const KernFft1024Plan* const plan = makePlan();
    return plan;
}

void kernFft1024(float* t, const double* block) {
    const KernFft1024Plan* plan = kernFft1024Plan();
    for (int i = 0; i < kPsyFftSize; ++i) {
        t[i] = static_cast<float>(block[kPsyBitReverse.index[i]]);
    }
    firstPass(t);
    edgeButterflies(t, 4);
    rotate(t, 4, 1, kC1, kC2, kS1, kS2, kC3, kS3);
    for (const KernFft1024Pass& p : plan->pass) {
        edgeButterflies(t, p.groupSize);
        for (int j = 1; j < p.twiddleSets; ++j) {
            const float* w = p.sets[j];
            rotate(t, p.groupSize, j, w[0], w[1], w[2], w[3], w[4], w[5]);
        }
    }
}

void kernPsySpectrum_Sse2(double* energy, double* phase) {
    KernPsyScratch* s = kernPsyScratch();
    kernPsyEnergy_Sse(s->t, s->e);
    energy[0] = s->e[0];
    phase[0] = 0.0;
    energy[kPsyFftHalf] = s->e[kPsyFftHalf];
    phase[kPsyFftHalf] = 0.0;
    for (int k = 1; k < kPsyFftHalf; ++k) {
        const float e = s->e[k];
        energy[k] = e;
        energy[kPsyFftSize - k] = e;
        double ph = 0.0;
        if (e > kPsyEnergyFloorF) {
            ph = static_cast<double>(atan2Single(-s->t[k], s->t[kPsyFftSize - k])) +
                 kPsyQuarterPiSse2;
        }
        phase[k] = ph;
        phase[kPsyFftSize - k] = -ph;
    }
}

void kernPsyFft_Sse2(double* block, double* energy, double* phase) {
    kernFft1024(kernPsyScratch()->t, block);
    kernPsySpectrum(energy, phase);
}
