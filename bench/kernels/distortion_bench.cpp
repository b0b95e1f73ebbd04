// Nanoseconds per 16x16 call of the distortion kernels: plain model against SSE2 build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/distortion.h"

namespace {

// A 720-sample-wide plane, so that consecutive rows are a realistic stride apart; blocks start
// one sample past a 16-byte boundary, as half-pel candidates mostly do.
constexpr int kStep = 720;
// A block from row 8 covers rows 8 to 23, and one more row for vertical interpolation still lies
// well inside.
constexpr int kRows = 64;
// 5760 + 17 = 5777, which is 1 past a multiple of 16.
constexpr int kOffset = kStep * 8 + 17;

// Three planes filled in turn from one generator with a fixed seed: they differ from each other,
// but every build gets the same samples.
struct Planes {
    std::vector<uint8_t> ref1, ref2, cur;
    Planes()
        : ref1(std::size_t(kStep) * kRows), ref2(std::size_t(kStep) * kRows),
          cur(std::size_t(kStep) * kRows) {
        std::mt19937 rng(1);
        for (std::vector<uint8_t>* v : {&ref1, &ref2, &cur}) {
            for (uint8_t& p : *v) {
                p = uint8_t(rng());
            }
        }
    }
    const uint8_t* r1() const { return ref1.data() + kOffset; }
    const uint8_t* r2() const { return ref2.data() + kOffset; }
    // Stepping back one sample gives offset 5776, a multiple of 16: the current block sits on the
    // 16-sample grid while the references sit one past it.
    const uint8_t* c() const { return cur.data() + kOffset - 1; }
};

// Serves every kernel without a height or mode argument, which is why the HV half-pel kernel is
// registered through it too.
void sad16x16(benchmark::State& state, KernSad16x16Fn* fn) {
    Planes p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(p.r1(), p.c(), kStep));
    }
}

// The height is fixed at 16, so these rows compare directly with the 16x16 ones.
void sad16xN(benchmark::State& state, KernSad16xNFn* fn) {
    Planes p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(p.r1(), p.c(), kStep, 16));
    }
}

void sadHalfPel(benchmark::State& state, KernSadHalfPel16xNFn* fn) {
    Planes p;
    // The benchmark argument is cast unchecked, so modes() must list only values the kernels
    // accept.
    const auto mode = PrimHalfPelMode(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(p.r1(), p.c(), kStep, 16, mode));
    }
}

void sse(benchmark::State& state, KernSse16x16Fn* fn) {
    Planes p;
    const auto mode = PrimHalfPelMode(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(p.r1(), p.c(), kStep, mode));
    }
}

// Both references use the same offset in separate planes, so they are equally misaligned but hold
// different samples.
void sseBidir(benchmark::State& state, KernSseBidir16x16Fn* fn) {
    Planes p;
    const auto mode1 = PrimHalfPelMode(state.range(0));
    const auto mode2 = PrimHalfPelMode(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(p.r1(), p.r2(), p.c(), kStep, mode1, mode2));
    }
}

void modes(benchmark::internal::Benchmark* b) {
    for (int m : {0, 4, 8, 12}) {
        b->Arg(m);
    }
}

// The first reference runs through all four modes, the second only through the two end ones: eight
// rows per build instead of sixteen.
void modePairs(benchmark::internal::Benchmark* b) {
    for (int m1 : {0, 4, 8, 12}) {
        for (int m2 : {0, 12}) {
            b->Args({m1, m2});
        }
    }
}

BENCHMARK_CAPTURE(sad16x16, kernSad16x16_Generic, kernSad16x16_Generic);
BENCHMARK_CAPTURE(sad16x16, kernSad16x16_Mmx, kernSad16x16_Mmx);
BENCHMARK_CAPTURE(sad16xN, kernSadHalfH16xN_Generic, kernSadHalfH16xN_Generic);
BENCHMARK_CAPTURE(sad16xN, kernSadHalfH16xN_Mmx, kernSadHalfH16xN_Mmx);
BENCHMARK_CAPTURE(sad16xN, kernSadHalfV16xN_Generic, kernSadHalfV16xN_Generic);
BENCHMARK_CAPTURE(sad16xN, kernSadHalfV16xN_Mmx, kernSadHalfV16xN_Mmx);
BENCHMARK_CAPTURE(sad16x16, kernSadHalfHV16x16_Generic, kernSadHalfHV16x16_Generic);
BENCHMARK_CAPTURE(sad16x16, kernSadHalfHV16x16_Mmx, kernSadHalfHV16x16_Mmx);
BENCHMARK_CAPTURE(sadHalfPel, kernSadHalfPel16xN_Generic, kernSadHalfPel16xN_Generic)->Apply(modes);
BENCHMARK_CAPTURE(sadHalfPel, kernSadHalfPel16xN_Mmx, kernSadHalfPel16xN_Mmx)->Apply(modes);
BENCHMARK_CAPTURE(sse, kernSse16x16Mmx_Generic, kernSse16x16Mmx_Generic)->Apply(modes);
BENCHMARK_CAPTURE(sse, kernSse16x16_Mmx, kernSse16x16_Mmx)->Apply(modes);
BENCHMARK_CAPTURE(sseBidir, kernSseBidir16x16Mmx_Generic, kernSseBidir16x16Mmx_Generic)
    ->Apply(modePairs);
BENCHMARK_CAPTURE(sseBidir, kernSseBidir16x16_Mmx, kernSseBidir16x16_Mmx)->Apply(modePairs);
// A second pair with the same signature, run over the same mode pairs so that its rows line up
// with the two above.
BENCHMARK_CAPTURE(sseBidir, kernSseBidir16x16_Generic, kernSseBidir16x16_Generic)->Apply(modePairs);
BENCHMARK_CAPTURE(sseBidir, kernSseBidir16x16Exact_Sse2, kernSseBidir16x16Exact_Sse2)
    ->Apply(modePairs);

} // namespace
