// Single-precision audio model spectrum: the 1024-point Hartley transform with its plan, and
// the spectrum from the thread's transform buffer. The transform runs in the operation order of
// the 64-bit build, one rounding per operation; its passes from group size 16 on take four lines
// per vector operation, with the twiddles of the plan's packed sets.
#include <xmmintrin.h>

#include <cmath>
#include <new>

#include "kernels/psy_fft.h"

namespace {

constexpr float kPiF = 3.14159265358979f;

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

constexpr int kLanes = 4;

__m128 reversed(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// The rotation butterflies of lines j = 4q .. 4q + 3 and m - j of the four quarters of every span,
// one line per lane, with the operations and order of kernFft1024Rotate. The lines m - j run
// downwards, so their four values are loaded from m - 4q - 3 up and reversed.
void rotateFour(float* x, const KernFft1024Pass& p, int q) {
    const int m = p.groupSize;
    const __m128 c1 = _mm_load_ps(p.packed[q][0]), c2 = _mm_load_ps(p.packed[q][1]);
    const __m128 s1 = _mm_load_ps(p.packed[q][2]), s2 = _mm_load_ps(p.packed[q][3]);
    const __m128 c3 = _mm_load_ps(p.packed[q][4]), s3 = _mm_load_ps(p.packed[q][5]);
    const int up = kLanes * q;        // line j of lane 0 in each quarter
    const int down = -kLanes * q - 3; // line -j of lane 3, from the start of the next quarter
    for (int b = 0; b < kPsyFftSize; b += 4 * m) {
        float* d = x + b;
        const auto loadUp = [&](int quarter) { return _mm_loadu_ps(d + quarter * m + up); };
        const auto loadDown = [&](int quarter) {
            return reversed(_mm_loadu_ps(d + quarter * m + down));
        };
        const __m128 q0 = loadUp(0), q1 = loadDown(1), q2 = loadUp(1), q3 = loadDown(2);
        const __m128 q4 = loadUp(2), q5 = loadDown(3), q6 = loadUp(3), q7 = loadDown(4);
        const __m128 u = _mm_add_ps(_mm_mul_ps(c2, q2), _mm_mul_ps(s2, q3));
        const __m128 v = _mm_sub_ps(_mm_mul_ps(s2, q2), _mm_mul_ps(c2, q3));
        const __m128 a = _mm_add_ps(_mm_mul_ps(c1, q4), _mm_mul_ps(s1, q5));
        const __m128 bb = _mm_sub_ps(_mm_mul_ps(s1, q4), _mm_mul_ps(c1, q5));
        const __m128 g = _mm_add_ps(_mm_mul_ps(c3, q6), _mm_mul_ps(s3, q7));
        const __m128 h = _mm_sub_ps(_mm_mul_ps(s3, q6), _mm_mul_ps(c3, q7));
        const __m128 e0u = _mm_add_ps(q0, u), e0d = _mm_sub_ps(q0, u);
        const __m128 e1v = _mm_add_ps(q1, v), e1d = _mm_sub_ps(q1, v);
        const __m128 ag = _mm_add_ps(a, g), amg = _mm_sub_ps(a, g);
        const __m128 bh = _mm_add_ps(bb, h), bmh = _mm_sub_ps(bb, h);
        const auto storeUp = [&](int quarter, __m128 w) { _mm_storeu_ps(d + quarter * m + up, w); };
        const auto storeDown = [&](int quarter, __m128 w) {
            _mm_storeu_ps(d + quarter * m + down, reversed(w));
        };
        storeUp(0, _mm_add_ps(e0u, ag));
        storeUp(2, _mm_sub_ps(e0u, ag));
        storeUp(1, _mm_sub_ps(e0d, bmh));
        storeUp(3, _mm_add_ps(e0d, bmh));
        storeDown(1, _mm_add_ps(e1v, amg));
        storeDown(3, _mm_sub_ps(e1v, amg));
        storeDown(2, _mm_add_ps(e1d, bh));
        storeDown(4, _mm_sub_ps(e1d, bh));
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
    kernFft1024Load(t, block);
    kernFft1024FirstPasses(t);
    for (const KernFft1024Pass& p : plan->pass) {
        kernFft1024Edges(t, p.groupSize);
        // Lines 1..3 share their group of four twiddle sets with the edge line 0.
        for (int j = 1; j < kLanes; ++j) {
            kernFft1024Rotate(t, p.groupSize, j, p.sets[j]);
        }
        for (int q = 1; q < p.twiddleSets / kLanes; ++q) {
            rotateFour(t, p, q);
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
