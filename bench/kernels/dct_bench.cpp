// Nanoseconds per 8x8 block of the transforms: plain models against the MMX and SSE2 builds, and
// the further table words.
#include "kernels/dct.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace {

using Block = std::array<int16_t, 64>;

// A typical block of each direction: prediction differences forward, dequantised levels inverse.
Block randomBlock(int lo, int hi) {
    std::mt19937 rng(64);
    std::uniform_int_distribution<int> dist(lo, hi);
    Block b;
    for (auto& v : b) {
        v = static_cast<int16_t>(dist(rng));
    }
    return b;
}

void runBlocks(benchmark::State& state, PrimDctBlock16sFn* fn, const Block& in) {
    alignas(16) Block src = in;
    alignas(16) Block dst{};
    for (auto _ : state) {
        fn(src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FdctModel(benchmark::State& s) {
    runBlocks(s, primFdctBlock16s_Generic, randomBlock(-256, 255));
}
void BM_FdctSse2(benchmark::State& s) {
    runBlocks(s, primFdctBlock16s_Mmx, randomBlock(-256, 255));
}
void BM_FdctSlot3Model(benchmark::State& s) {
    runBlocks(s, kernFdct8x8Mmx_Generic, randomBlock(-256, 255));
}
// The slot-3 forward kernel transforms in place, so each call starts from a fresh copy (the
// copy costs the model's row the same).
void runInPlace(benchmark::State& state, KernFdct8x8Fn* fn, const Block& in) {
    alignas(16) Block work;
    for (auto _ : state) {
        work = in;
        fn(work.data());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

PrimStatus fdctSlot3ModelInPlace(int16_t* block) {
    kernFdct8x8Mmx_Generic(block, block);
    return PRIM_STS_OK;
}

void BM_FdctSlot3ModelInPlace(benchmark::State& s) {
    runInPlace(s, fdctSlot3ModelInPlace, randomBlock(-256, 255));
}
void BM_FdctMmx(benchmark::State& s) {
    runInPlace(s, kernFdct8x8_Mmx, randomBlock(-256, 255));
}
void BM_FdctWord5Aan(benchmark::State& s) {
    runInPlace(s, kernFdct8x8Aan_Generic, randomBlock(-256, 255));
}
void BM_FdctWord6Llm13(benchmark::State& s) {
    runInPlace(s, kernFdct8x8Llm13_Generic, randomBlock(-256, 255));
}
void BM_IdctWord5Double(benchmark::State& s) {
    runInPlace(s, kernIdct8x8Double_Generic, randomBlock(-2048, 2047));
}
void BM_IdctMmx(benchmark::State& s) {
    runBlocks(s, primIdctBlock16s_Mmx, randomBlock(-2048, 2047));
}
void BM_IdctModel(benchmark::State& s) {
    runBlocks(s, primIdctBlock16s_Generic, randomBlock(-2048, 2047));
}
void BM_IdctSse2(benchmark::State& s) {
    runBlocks(s, primIdctBlock16s_Sse2, randomBlock(-2048, 2047));
}

BENCHMARK(BM_FdctModel);
BENCHMARK(BM_FdctSse2);
BENCHMARK(BM_FdctSlot3Model);
BENCHMARK(BM_FdctSlot3ModelInPlace);
BENCHMARK(BM_FdctMmx);
BENCHMARK(BM_FdctWord5Aan);
BENCHMARK(BM_FdctWord6Llm13);
BENCHMARK(BM_IdctModel);
BENCHMARK(BM_IdctMmx);
BENCHMARK(BM_IdctSse2);
BENCHMARK(BM_IdctWord5Double);

} // namespace
