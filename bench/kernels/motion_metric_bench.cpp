// Nanoseconds per block for the motion metrics and the 8x8 prediction error,
// each build and mode, on random samples in a plane of 64-byte rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/families/motion_metric.h"
#include "kernels/families/pred_error.h"

namespace {

// Times each kernel on one shared plane of pseudo-random samples. A fixture takes a kernel pointer
// or a set of kernels, reads the run's arguments as a mode or a table index, then calls the kernel
// in the loop with the same source and reference blocks. Results go to DoNotOptimize, so the
// compiler must keep the stores. The registrations at the end pair fixtures with builds and
// argument lists; since the samples do not change, runs with equal arguments differ only in the
// kernel.
constexpr int32_t kStep = 64;

// Source block at row 0, reference at row 20 (one column in, so the half-pel
// reads stay inside).
const std::vector<uint8_t>& plane() {
    // Built on the first call and never resized, so the pointers from source() and reference()
    // stay valid. The fixed seed gives every build the same samples.
    static const std::vector<uint8_t> p = [] {
        std::mt19937 rng(109);
        // 40 rows leave room below the reference: a 16x16 block with one extra half-pel row covers
        // rows 20 to 36.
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
    // Offset 20 * 64 + 1 = 1281, so the reference block is not on a 16-byte boundary relative to
    // the source.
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
        // The second reference lies one sample to the right of the first and uses the same mode.
        // Its half-pel reads reach column 2 + 16 = 18, well inside the 64-byte row.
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
    // A second argument of 0 passes a null prediction pointer, so the run times the difference
    // output alone.
    const bool withPred = state.range(1) != 0;
    // Each row is eight 16-bit values, 8 * 2 = 16 bytes, which is the step passed for both arrays;
    // the rows therefore fill the 64 entries without gaps.
    alignas(16) int16_t diff[64], pred[64];
    for (auto _ : state) {
        fn(source(), kStep, reference(), kStep, diff, 16, withPred ? pred : nullptr, 16, mode, 0);
        benchmark::DoNotOptimize(diff);
        benchmark::DoNotOptimize(pred);
    }
}

// The kernels no entry uses: plain models against the SSE2 set.
void sseBidirPair(benchmark::State& state, const PrimMotionMetricExtras* set) {
    // The argument is a direct table index from pairs(), 0 to 9. Looking it up before the loop
    // keeps the table read out of the timing.
    PrimSseBidirPairKernelFn* fn = set->sseBidirPair[state.range(0)];
    int32_t result = 0;
    for (auto _ : state) {
        fn(source(), kStep, reference(), reference() + 1, kStep, &result);
        benchmark::DoNotOptimize(result);
    }
}

void var16x16Kernel(benchmark::State& state, const PrimMotionMetricExtras* set) {
    int32_t result = 0;
    for (auto _ : state) {
        set->var16x16(source(), kStep, &result);
        benchmark::DoNotOptimize(result);
    }
}

void meanSad8x8(benchmark::State& state, const PrimMotionMetricExtras* set) {
    int32_t sad = 0, offset = 0;
    // A constant input, not the sum of the block itself; over 64 samples 8000 would be a mean of
    // 125.
    const int32_t sumA = 8000;
    for (auto _ : state) {
        set->meanSad8x8(source(), kStep, reference(), kStep, &sumA, &sad, &offset);
        benchmark::DoNotOptimize(sad);
        benchmark::DoNotOptimize(offset);
    }
}

void residual(benchmark::State& state, const PrimMotionMetricExtras* set) {
    // The modes are multiples of 4, so the shift turns 0, 4, 8 and 12 into the indexes 0 to 3.
    PrimResidualStatsKernelFn* fn = set->residual[state.range(0) >> 2];
    // Constant inputs again, one for each of the four variances and means that the kernel writes.
    const int32_t sums[4] = {8000, 8100, 8200, 8300};
    int32_t variances[4], means[4];
    for (auto _ : state) {
        fn(source(), kStep, reference(), kStep, sums, variances, means);
        benchmark::DoNotOptimize(variances);
        benchmark::DoNotOptimize(means);
    }
}

void var8x8Kernel(benchmark::State& state, const PrimMotionMetricExtras* set) {
    int32_t variance = 0, sum = 0;
    for (auto _ : state) {
        set->var8x8(source(), kStep, &variance, &sum);
        benchmark::DoNotOptimize(variance);
        benchmark::DoNotOptimize(sum);
    }
}

void var8x8s16Kernel(benchmark::State& state, const PrimMotionMetricExtras* set) {
    alignas(16) int16_t block[64];
    // The first 64 bytes are the whole of plane row 0, repacked as one 8x8 block. Subtracting 128
    // moves 0..255 to -128..127, so the kernel sees signed input.
    for (int i = 0; i < 64; ++i)
        block[i] = int16_t(source()[i] - 128);
    int32_t variance = 0, sum = 0;
    for (auto _ : state) {
        set->var8x8s16(block, 16, &variance, &sum);
        benchmark::DoNotOptimize(variance);
        benchmark::DoNotOptimize(sum);
    }
}

// The full-pel squared error of each level's set (kind 16), with the SSE3 level's kernel, which
// the plain entry runs, as the baseline.
void sseFull(benchmark::State& state, const PrimMotionMetricSet* set) {
    int32_t result = 0;
    for (auto _ : state) {
        set->sseFull(source(), kStep, reference(), kStep, 0, &result);
        benchmark::DoNotOptimize(result);
    }
}

void pairs(benchmark::internal::Benchmark* b) {
    // The limit must not exceed the length of the sseBidirPair table, because the fixture does not
    // check its index.
    for (int i = 0; i < 10; ++i)
        b->Arg(i);
}

void modes(benchmark::internal::Benchmark* b) {
    // Keep these values multiples of 4 and no larger than 12: residual() derives its table index
    // from them.
    for (int mode : {0, 4, 8, 12})
        b->Arg(mode);
}
// Registers eight runs, each of the four modes without and then with the prediction output.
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
// The model is a set of extras itself, so its address is passed, while the SSE2 set holds a
// pointer to its extras. The macro wraps these arguments in a lambda, so that pointer is read when
// the benchmark runs, not at registration.
BENCHMARK_CAPTURE(sseBidirPair, model, &primMotionMetricExtrasModel)->Apply(pairs);
BENCHMARK_CAPTURE(sseBidirPair, sse2, primMotionMetricSetSse2.extras)->Apply(pairs);
BENCHMARK_CAPTURE(var16x16Kernel, model, &primMotionMetricExtrasModel);
BENCHMARK_CAPTURE(var16x16Kernel, sse2, primMotionMetricSetSse2.extras);
BENCHMARK_CAPTURE(meanSad8x8, model, &primMotionMetricExtrasModel);
BENCHMARK_CAPTURE(meanSad8x8, sse2, primMotionMetricSetSse2.extras);
BENCHMARK_CAPTURE(residual, model, &primMotionMetricExtrasModel)->Apply(modes);
BENCHMARK_CAPTURE(residual, sse2, primMotionMetricSetSse2.extras)->Apply(modes);
BENCHMARK_CAPTURE(var8x8Kernel, model, &primMotionMetricExtrasModel);
BENCHMARK_CAPTURE(var8x8Kernel, sse2, primMotionMetricSetSse2.extras);
BENCHMARK_CAPTURE(var8x8s16Kernel, model, &primMotionMetricExtrasModel);
BENCHMARK_CAPTURE(var8x8s16Kernel, sse2, primMotionMetricSetSse2.extras);
BENCHMARK_CAPTURE(sseFull, sse, &primMotionMetricSetSse);
BENCHMARK_CAPTURE(sseFull, sse2, &primMotionMetricSetSse2);
BENCHMARK_CAPTURE(predError, generic, primPredError8x8_Generic)->Apply(modesAndOutputs);
BENCHMARK_CAPTURE(predError, sse, primPredError8x8_Sse)->Apply(modesAndOutputs);
BENCHMARK_CAPTURE(predError, sse2, primPredError8x8_Sse2)->Apply(modesAndOutputs);

} // namespace
