// Pools of 8x8 blocks for the quantiser benchmarks.
#include "bench/kernels/block_pools.h"

#include <random>

#include "kernels/quant.h"

namespace kernbench {

// Makes repeatable random coefficient blocks and, from a copy of such a pool, quantised ones.
std::vector<Block> coefficientBlocks(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Block> blocks(static_cast<std::size_t>(count));
    for (Block& b : blocks)
        for (int i = 0; i < 64; ++i) {
            // The range shrinks with row plus column: ±1001 at index 0, ±501 beside it, ±67 at
            // index 63.
            const int span = 1 + 1000 / (1 + (i / 8) + (i % 8));
            b[i] = int16_t(int(rng() % (2 * span + 1)) - span);
        }
    return blocks;
}

std::vector<Block> levelBlocks(std::vector<Block> blocks, int q) {
    int32_t count = 0;
    for (Block& b : blocks)
        kernQuantInterMpeg2_Generic(b.data(), q, nullptr, &count);
    return blocks;
}

} // namespace kernbench
