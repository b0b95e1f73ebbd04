// Spectrum of the audio model: energy and phase of every line of a 1024-point transform of a
// windowed audio block, computed as a radix-4 fast Hartley transform.
//
// With H[k] = sum_n x[n] (cos(2 pi n k / 1024) + sin(2 pi n k / 1024)) (unnormalised) and X[k]
// the DFT, (H[k]^2 + H[1024 - k]^2) / 2 = |X[k]|^2 and atan2(-H[k], H[1024 - k]) + pi/4 =
// arg X[k].
//
// Two builds, which differ slightly (both results are what their processor class gets):
// - generic (kernCpuLevel 3): 64-bit transform in the caller's block, which it overwrites with
//   H; lines 1..511 below 0.0005 become 0.0005 with phase 0; phase[512] = atan2(0, H[512]);
//   pi/4 taken as 0.7853981634.
// - SSE2 (kernCpuLevel 1): single-precision transform into the thread's buffer T, the block
//   unchanged; energies max(e, 0.0005f) in single precision, a phase only above 0.0005f;
//   phase[512] = 0; pi/4 taken as 0.7853981633974483.
// Energy and phase: lines 0..512 carry the result; line 1024 - k repeats energy[k] and holds
// -phase[k] for k = 1..511. Lines 0 and 512 have no factor 0.5 and no floor.
#pragma once

#include <cstdint>

#include "kernels/kern_dispatch.h"

inline constexpr int kPsyFftSize = 1024;
inline constexpr int kPsyFftHalf = 512;
// Energies below this become it (generic build); its single-precision value in the SSE2 build.
inline constexpr double kPsyEnergyFloor = 0.0005;
inline constexpr float kPsyEnergyFloorF = 0.0005f;
// pi/4 as each build adds it to atan2(-H[k], H[1024 - k]).
inline constexpr double kPsyQuarterPiGeneric = 0.7853981634;
inline constexpr double kPsyQuarterPiSse2 = 0.7853981633974483;

// (block, energy, phase): block is 1024 windowed samples (16-bit PCM times the window); energy
// and phase 1024 values each. The generic build leaves H in block.
using KernPsyFftFn = void(double* block, double* energy, double* phase);
KernPsyFftFn kernPsyFft, kernPsyFft_Generic, kernPsyFft_Sse2;
extern const KernDispatchTable<KernPsyFftFn> kernPsyFftTable;

// (energy, phase) from the thread's transform buffer T (kernPsyScratch). Slot 1 the SSE2
// spectrum; slot 3 the generic spectrum applied to T widened to 64 bits.
using KernPsySpectrumFn = void(double* energy, double* phase);
KernPsySpectrumFn kernPsySpectrum, kernPsySpectrum_Generic, kernPsySpectrum_Sse2;
extern const KernDispatchTable<KernPsySpectrumFn> kernPsySpectrumTable;

// The generic spectrum of a 64-bit Hartley transform h (1024 values).
void kernPsySpectrumOfHartley(const double* h, double* energy, double* phase);

// The SSE2 build's buffers: the transform T, then the single-precision energies E (lines
// 0..512). One set per thread, so transforms on two threads do not meet; 16-byte aligned.
struct KernPsyScratch {
    alignas(16) float t[kPsyFftSize];
    alignas(16) float e[516];
};
KernPsyScratch* kernPsyScratch();

// (T, E): E[k] = max(0.5 (T[k]^2 + T[1024 - k]^2), 0.0005f) for k = 1..511, E[0] = T[0]^2,
// E[512] = T[512]^2, in single precision, four lines per vector step. T and E 16-byte aligned.
using KernPsyEnergyFn = void(const float* t, float* e);
KernPsyEnergyFn kernPsyEnergy_Sse;

// ---- Single-precision transform ----

// Twiddles of one radix-4 pass from group size 16 on, for j = 0 .. k1/2 - 1 with
// t = j pi / (2 k1): cos t, cos 2t, sin t, sin 2t, cos 3t, sin 3t, made by repeated rotation
// with the stage table. `packed` holds the same values regrouped four sets at a time, each of
// the six values for sets 4q .. 4q + 3 together, for four-lane loads.
struct KernFft1024Pass {
    int32_t groupSize;   // k1
    int32_t groups;      // 1024 / (4 k1)
    int32_t twiddleSets; // k1 / 2
    float sets[128][6];
    alignas(16) float packed[32][6][4];
};
inline constexpr int kKernFft1024Passes = 3; // group sizes 16, 64, 256
struct KernFft1024Plan {
    int32_t stages;
    KernFft1024Pass pass[kKernFft1024Passes];
};

// The plan, built on the first call (thread-safe) in static 16-byte aligned storage and kept
// for the life of the process.
const KernFft1024Plan* kernFft1024Plan();

// (T, block): Hartley transform of the 1024 64-bit inputs into 1024 single-precision values.
// The SSE2 build runs the rotations of the passes from group size 16 on four lines at a time;
// _Generic, its plain model, one line at a time. Bit-identical.
void kernFft1024(float* t, const double* block);
void kernFft1024_Generic(float* t, const double* block);

// Steps both builds share, in place on T: the bit-reversed read of the block (in single
// precision); the first pass with the whole group size 4 pass; the butterflies of lines 0 and
// m/2 of every span of 4 m; the rotation butterfly of lines j and m - j of the four quarters of
// every span with the twiddle set w (cos t, cos 2t, sin t, sin 2t, cos 3t, sin 3t).
void kernFft1024Load(float* t, const double* block);
void kernFft1024FirstPasses(float* t);
void kernFft1024Edges(float* t, int m);
void kernFft1024Rotate(float* t, int m, int j, const float w[6]);

// ---- Tables ----

struct KernPsyBitReverse {
    uint16_t index[kPsyFftSize]; // 10-bit bit-reversed indices 0, 512, 256, 768, ...
    uint16_t pairs[496][2];      // (i, bitreverse(i)) with i > bitreverse(i): (32, 16), (64, 8) ...
};
inline constexpr KernPsyBitReverse kPsyBitReverse = [] {
    KernPsyBitReverse r{};
    int n = 0;
    for (int i = 0; i < kPsyFftSize; ++i) {
        int rev = 0;
        for (int b = 0; b < 10; ++b) {
            rev |= ((i >> b) & 1) << (9 - b);
        }
        r.index[i] = uint16_t(rev);
        if (i > rev) {
            r.pairs[n][0] = uint16_t(i);
            r.pairs[n][1] = uint16_t(rev);
            ++n;
        }
    }
    return r;
}();
// cos(pi / 2^(s+1)) and sin(pi / 2^(s+1)), s = 0..15.
extern const double kPsyStageCos[16];
extern const double kPsyStageSin[16];
extern const float kPsyStageCosF[16];
extern const float kPsyStageSinF[16];
