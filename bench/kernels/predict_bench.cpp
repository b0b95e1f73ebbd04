// Nanoseconds per call of the prediction and variance kernels: plain models against the MMX and
// SSE2 builds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/predict.h"

namespace {

// A 720-sample-wide plane, so that consecutive rows are a realistic stride apart; blocks start
// one sample past a 16-byte boundary, as half-pel candidates mostly do.
constexpr int kStep = 720;
constexpr int kRows = 64;
constexpr int kOffset = kStep * 8 + 17;

struct Planes {
    std::vector<uint8_t> ref, dst;
    Planes() : ref(std::size_t(kStep) * kRows), dst(std::size_t(kStep) * kRows) {
        std::mt19937 rng(1);
        for (uint8_t& p : ref) {
            p = uint8_t(rng());
        }
        for (uint8_t& p : dst) {
            p = uint8_t(rng());
        }
    }
};

void predict(benchmark::State& state, KernPredictFn* fn) {
    Planes p;
    const auto mode = PrimHalfPelMode(state.range(0));
    for (auto _ : state) {
        fn(p.ref.data() + kOffset, p.dst.data() + kOffset, kStep, mode);
        benchmark::ClobberMemory();
    }
}

void variance(benchmark::State& state, KernVarFn* fn) {
    Planes p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(p.ref.data() + kOffset, kStep));
    }
}

void modes(benchmark::internal::Benchmark* b) {
    b->ArgName("mode");
    for (int m : {PRIM_HP_FULL, PRIM_HP_VERT, PRIM_HP_HORZ, PRIM_HP_BOTH}) {
        b->Arg(m);
    }
}

BENCHMARK_CAPTURE(predict, Predict8x8_Generic, kernPredict8x8_Generic)->Apply(modes);
BENCHMARK_CAPTURE(predict, Predict8x8_Sse2, kernPredict8x8_Mmx)->Apply(modes);
BENCHMARK_CAPTURE(predict, Predict16x16_Generic, kernPredict16x16_Generic)->Apply(modes);
BENCHMARK_CAPTURE(predict, Predict16x16_Sse2, kernPredict16x16_Mmx)->Apply(modes);
BENCHMARK_CAPTURE(predict, PredictAvg8x8_Generic, kernPredictAvg8x8_Generic)->Apply(modes);
BENCHMARK_CAPTURE(predict, PredictAvg8x8_Sse2, kernPredictAvg8x8_Mmx)->Apply(modes);
BENCHMARK_CAPTURE(predict, PredictAvg16x16_Generic, kernPredictAvg16x16_Generic)->Apply(modes);
BENCHMARK_CAPTURE(predict, PredictAvg16x16_Sse2, kernPredictAvg16x16_Mmx)->Apply(modes);
BENCHMARK_CAPTURE(variance, Var16x16_Generic, kernVar16x16_Generic);
BENCHMARK_CAPTURE(variance, Var16x16Mmx_Generic, kernVar16x16Mmx_Generic);
BENCHMARK_CAPTURE(variance, Var16x16_Mmx, kernVar16x16_Mmx);
BENCHMARK_CAPTURE(variance, Var16x16_Sse2, kernVar16x16_Sse2);

} // namespace
