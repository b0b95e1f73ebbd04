// Nanoseconds per 8x8 block for the quantisers and inverse quantisers, plain
// model against processor build. Every iteration copies a fresh block in
// (128 bytes, the same cost for every build), since the kernels work in place.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/quant.h"

namespace {

using Block = std::array<int16_t, 64>;

constexpr int kPool = 64;

// Blocks shaped like transform output: large low frequencies, small high ones.
const std::vector<Block>& coefficientPool() {
    static const std::vector<Block> pool = [] {
        std::mt19937 rng(105);
        std::vector<Block> blocks(kPool);
        for (Block& b : blocks)
            for (int i = 0; i < 64; ++i) {
                const int span = 1 + 1000 / (1 + (i / 8) + (i % 8));
                b[i] = int16_t(int(rng() % (2 * span + 1)) - span);
            }
        return blocks;
    }();
    return pool;
}

// Levels as the quantisers hand them to the inverse quantisers.
const std::vector<Block>& levelPool() {
    static const std::vector<Block> pool = [] {
        std::vector<Block> blocks = coefficientPool();
        int32_t count = 0;
        for (Block& b : blocks)
            kernQuantInterMpeg2_Generic(b.data(), 8, nullptr, &count);
        return blocks;
    }();
    return pool;
}

template <typename Run>
void runBlocks(benchmark::State& state, const std::vector<Block>& pool, Run run) {
    alignas(16) Block work;
    std::size_t k = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), pool[k].data(), sizeof(work));
        run(work.data());
        benchmark::DoNotOptimize(work);
        k = (k + 1) % pool.size();
    }
}

void quantIntra(benchmark::State& state, KernQuantIntraFn* fn) {
    runBlocks(state, coefficientPool(), [fn](int16_t* b) {
        int32_t count;
        fn(b, 0, nullptr, 8, &count);
        benchmark::DoNotOptimize(count);
    });
}

void quantInter(benchmark::State& state, KernQuantInterFn* fn) {
    runBlocks(state, coefficientPool(), [fn](int16_t* b) {
        int32_t count;
        fn(b, 8, nullptr, &count);
        benchmark::DoNotOptimize(count);
    });
}

void quantFloat(benchmark::State& state, PrimQuantIntraFloatFn* fn, const float* recip) {
    runBlocks(state, coefficientPool(), [fn, recip](int16_t* b) {
        int32_t count;
        benchmark::DoNotOptimize(fn(b, 8, recip, &count));
    });
}

} // namespace

BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg1_Generic, kernQuantIntraMpeg1_Generic);
BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg1_Sse2, kernQuantIntraMpeg1_Sse2);
BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg2_Generic, kernQuantIntraMpeg2_Generic);
BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg2_Sse2, kernQuantIntraMpeg2_Sse2);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg1_Generic, kernQuantInterMpeg1_Generic);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg1_Sse2, kernQuantInterMpeg1_Sse2);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg2_Generic, kernQuantInterMpeg2_Generic);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg2_Sse2, kernQuantInterMpeg2_Sse2);

static void dequantIntraDc(benchmark::State& state) {
    runBlocks(state, levelPool(),
              [](int16_t* b) { kernDequantIntraDc_Generic(b, 0, kernIntraMatrix, 8); });
}
static void dequantInterMpeg1(benchmark::State& state) {
    runBlocks(state, levelPool(), [](int16_t* b) { kernDequantInterMpeg1_Generic(b, 8); });
}
static void dequantIntraMpeg2(benchmark::State& state) {
    runBlocks(state, levelPool(), [](int16_t* b) { kernDequantIntraMpeg2_Generic(b, 8); });
}
static void dequantInterMpeg2(benchmark::State& state) {
    runBlocks(state, levelPool(), [](int16_t* b) { kernDequantInterMpeg2_Generic(b, 8); });
}
BENCHMARK(dequantIntraDc);
BENCHMARK(dequantInterMpeg1);
BENCHMARK(dequantIntraMpeg2);
BENCHMARK(dequantInterMpeg2);

BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Generic, primQuantIntraFloat_Generic,
                  kernQuantFloatRecip.data());
BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Sse, primQuantIntraFloat_Sse,
                  kernQuantFloatRecip.data());
BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Sse2, primQuantIntraFloat_Sse2,
                  kernQuantFloatRecip.data());
BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Sse2_DefaultMatrix, primQuantIntraFloat_Sse2,
                  nullptr);
