// Pools of 8x8 blocks the quantiser benchmarks cycle through, and the loop that feeds them
// to an in-place kernel.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kernbench {

using Block = std::array<int16_t, 64>;

// count blocks shaped like transform output: large low frequencies, small high ones; the
// same seed gives the same blocks.
std::vector<Block> coefficientBlocks(uint32_t seed, int count);

// The blocks as levels, the way a quantiser hands them on (MPEG-2 inter quantiser at q).
std::vector<Block> levelBlocks(std::vector<Block> blocks, int q);

// Every iteration copies a fresh block in (128 bytes, the same cost for every build), since
// the kernels work in place.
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

} // namespace kernbench
