// Nanoseconds per call of the 8x8 variance and of the least variance of a macroblock's four
// blocks (the rate control's activity): plain model against the MMX and SSE2 builds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/predict.h"

namespace {

// A 720-sample-wide plane; the macroblock starts on a 16-sample boundary, as every one does.
constexpr int kStep = 720;
constexpr int kOffset = kStep * 16 + 32;

const std::vector<uint8_t>& Plane() {
    static const std::vector<uint8_t> plane = [] {
        std::vector<uint8_t> p(std::size_t(kStep) * 48);
        std::mt19937 rng(2);
        for (uint8_t& v : p) {
            v = uint8_t(rng());
        }
        return p;
    }();
    return plane;
}

void var8x8(benchmark::State& state, KernVarFn* fn) {
    const uint8_t* mb = Plane().data() + kOffset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(mb, kStep));
    }
}

// Frame blocks, then field blocks, as the rate control asks for them.
void minVar(benchmark::State& state, KernMinVar8x8Of16x16Fn* fn) {
    const uint8_t* mb = Plane().data() + kOffset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(mb, kStep, 8 * kStep));
        benchmark::DoNotOptimize(fn(mb, 2 * kStep, kStep));
    }
}

} // namespace

BENCHMARK_CAPTURE(var8x8, kernVar8x8, kernVar8x8);
BENCHMARK_CAPTURE(var8x8, kernVar8x8_Mmx, kernVar8x8_Mmx);
BENCHMARK_CAPTURE(var8x8, kernVar8x8_Sse2, kernVar8x8_Sse2);
BENCHMARK_CAPTURE(minVar, kernMinVar8x8Of16x16_Generic, kernMinVar8x8Of16x16_Generic);
BENCHMARK_CAPTURE(minVar, kernMinVar8x8Of16x16_Mmx, kernMinVar8x8Of16x16_Mmx);
BENCHMARK_CAPTURE(minVar, kernMinVar8x8Of16x16_Sse2, kernMinVar8x8Of16x16_Sse2);
