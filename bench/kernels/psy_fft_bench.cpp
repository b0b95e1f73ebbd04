// Audio model spectrum: time per 1024-sample block of both transform builds, and of the
// single-precision transform against its plain model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kernels/psy_fft.h"

namespace {

// Times the two transform builds and the single-precision transform on the same windowed noise.
// The noise comes from a 32-bit generator that wraps on overflow; its top 16 bits, less 32768,
// give -32768..32767, which a raised-cosine window then scales from near 0 at the block's ends to
// near 1 in its middle. runBuild() and runTransform() each make this input once, before the timed
// loop, and the small BM_ functions only choose the kernel.
std::vector<double> windowedNoise() {
    std::vector<double> x(kPsyFftSize);
    uint32_t seed = 1;
    for (int i = 0; i < kPsyFftSize; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double w = 0.5 * (1.0 - std::cos(0.006135923151542565 * (i - 0.5)));
        x[i] = (int32_t(seed >> 16) - 32768) * w;
    }
    return x;
}

void runBuild(benchmark::State& state, KernPsyFftFn* build) {
    const std::vector<double> input = windowedNoise();
    std::vector<double> block(kPsyFftSize), energy(kPsyFftSize), phase(kPsyFftSize);
    for (auto _ : state) {
        // Both vectors have the same size, so this copies without allocating. It is timed for both
        // builds alike.
        block = input; // the generic build overwrites its block
        build(block.data(), energy.data(), phase.data());
        benchmark::DoNotOptimize(energy.data());
        benchmark::DoNotOptimize(phase.data());
        benchmark::ClobberMemory();
    }
    // One item is one block, so the reported items per second are blocks per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_kernPsyFft_Generic(benchmark::State& state) {
    runBuild(state, kernPsyFft_Generic);
}

void BM_kernPsyFft_Sse2(benchmark::State& state) {
    runBuild(state, kernPsyFft_Sse2);
}

// The single-precision transform alone: its one-line model against the four-line passes.
void runTransform(benchmark::State& state, void (*transform)(float*, const double*)) {
    const std::vector<double> input = windowedNoise();
    alignas(16) static float t[kPsyFftSize];
    for (auto _ : state) {
        // The input is const here and needs no fresh copy per iteration.
        transform(t, input.data());
        benchmark::DoNotOptimize(t);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_kernFft1024_Generic(benchmark::State& state) {
    runTransform(state, kernFft1024_Generic);
}

void BM_kernFft1024_Sse2(benchmark::State& state) {
    runTransform(state, kernFft1024);
}

BENCHMARK(BM_kernPsyFft_Generic);
BENCHMARK(BM_kernPsyFft_Sse2);
BENCHMARK(BM_kernFft1024_Generic);
BENCHMARK(BM_kernFft1024_Sse2);

} // namespace
