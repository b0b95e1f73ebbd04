// Nanoseconds per 8x8 block of the transforms: plain models against the SSE2 builds.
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
void BM_IdctModel(benchmark::State& s) {
    runBlocks(s, primIdctBlock16s_Generic, randomBlock(-2048, 2047));
}
void BM_IdctSse2(benchmark::State& s) {
    runBlocks(s, primIdctBlock16s_Sse2, randomBlock(-2048, 2047));
}

BENCHMARK(BM_FdctModel);
BENCHMARK(BM_FdctSse2);
BENCHMARK(BM_FdctSlot3Model);
BENCHMARK(BM_IdctModel);
BENCHMARK(BM_IdctSse2);

} // namespace
