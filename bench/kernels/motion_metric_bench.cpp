// Nanoseconds per block for the motion metrics and the 8x8 prediction error,
// each build and mode, on random samples in a plane of 64-byte rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/families/motion_metric.h"
#include "kernels/families/pred_error.h"

namespace {

constexpr int32_t kStep = 64;

// Source block at row 0, reference at row 20 (one column in, so the half-pel
// reads stay inside).
const std::vector<uint8_t>& plane() {
    static const std::vector<uint8_t> p = [] {
        std::mt19937 rng(109);
        std::vector<uint8_t> v(kStep * 40);
        for (uint8_t& s : v)
            s = uint8_t(rng());
        return v;
    }();
    return p;
}
const uint8_t* source() {
    return plane().data();
}
const uint8_t* reference() {
    return plane().data() + 20 * kStep + 1;
}

void sad(benchmark::State& state, PrimSadHalfPel16x16Fn* fn) {
    const int32_t mode = int32_t(state.range(0));
    int32_t result = 0;
    for (auto _ : state) {
        fn(source(), kStep, reference(), kStep, &result, mode);
        benchmark::DoNotOptimize(result);
    }
}

void sseBidir(benchmark::State& state, PrimSseBidir16x16Fn* fn) {
    const int32_t mode = int32_t(state.range(0));
    int32_t result = 0;
    for (auto _ : state) {
        fn(source(), kStep, reference(), kStep, mode, reference() + 1, kStep, mode, &result);
        benchmark::DoNotOptimize(result);
    }
}

void sse(benchmark::State& state) {
    const int32_t mode = int32_t(state.range(0));
    int32_t result = 0;
    for (auto _ : state) {
        primSse16x16(source(), kStep, reference(), kStep, mode, &result);
        benchmark::DoNotOptimize(result);
    }
}

void variance(benchmark::State& state) {
    int32_t result = 0;
    for (auto _ : state) {
        primVar16x16(source(), kStep, &result);
        benchmark::DoNotOptimize(result);
    }
}

void predError(benchmark::State& state, PrimPredError8x8Fn* fn) {
    const int32_t mode = int32_t(state.range(0));
    const bool withPred = state.range(1) != 0;
    alignas(16) int16_t diff[64], pred[64];
    for (auto _ : state) {
        fn(source(), kStep, reference(), kStep, diff, 16, withPred ? pred : nullptr, 16, mode, 0);
        benchmark::DoNotOptimize(diff);
        benchmark::DoNotOptimize(pred);
    }
}

void modes(benchmark::internal::Benchmark* b) {
    for (int mode : {0, 4, 8, 12})
        b->Arg(mode);
}
void modesAndOutputs(benchmark::internal::Benchmark* b) {
    for (int mode : {0, 4, 8, 12})
        for (int withPred : {0, 1})
            b->Args({mode, withPred});
}

BENCHMARK_CAPTURE(sad, generic, primSadHalfPel16x16_Generic)->Apply(modes);
BENCHMARK_CAPTURE(sad, sse, primSadHalfPel16x16_Sse)->Apply(modes);
BENCHMARK_CAPTURE(sad, sse2, primSadHalfPel16x16_Sse2)->Apply(modes);
BENCHMARK_CAPTURE(sseBidir, generic, primSseBidir16x16_Generic)->Apply(modes);
BENCHMARK_CAPTURE(sseBidir, sse, primSseBidir16x16_Sse)->Apply(modes);
BENCHMARK_CAPTURE(sseBidir, sse2, primSseBidir16x16_Sse2)->Apply(modes);
BENCHMARK(sse)->Apply(modes);
BENCHMARK(variance);
BENCHMARK_CAPTURE(predError, generic, primPredError8x8_Generic)->Apply(modesAndOutputs);
BENCHMARK_CAPTURE(predError, sse, primPredError8x8_Sse)->Apply(modesAndOutputs);
BENCHMARK_CAPTURE(predError, sse2, primPredError8x8_Sse2)->Apply(modesAndOutputs);

} // namespace
