// Nanoseconds per 8x8 block for the quantisers and inverse quantisers, plain
// model against processor build. Every iteration copies a fresh block in
// (128 bytes, the same cost for every build), since the kernels work in place.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/kernels/block_pools.h"
#include "kernels/quant.h"

namespace {

using kernbench::Block;
using kernbench::runBlocks;

// Runs quantisers on a pool of coefficient blocks and inverse quantisers on a pool of level blocks
// made from those coefficients. Each fixture wraps its kernel in a lambda that takes only the
// block, which lets runBlocks() drive kernels of different signatures with the same loop. Both
// pools are built on first use and then shared, so all builds of a kernel work on the same data.
constexpr int kPool = 64;

const std::vector<Block>& coefficientPool() {
    // A function-local static is initialised once, on the first call, and the kernels never write
    // to it because they get copies.
    static const std::vector<Block> pool = kernbench::coefficientBlocks(105, kPool);
    return pool;
}

const std::vector<Block>& levelPool() {
    // Calling coefficientPool() inside the initialiser guarantees that the coefficients exist
    // first, whichever benchmark runs first.
    static const std::vector<Block> pool = kernbench::levelBlocks(coefficientPool(), 8);
    return pool;
}

void quantIntra(benchmark::State& state, KernQuantIntraFn* fn) {
    runBlocks(state, coefficientPool(), [fn](int16_t* b) {
        // Left unset because it is an output: the kernel stores its count here, and DoNotOptimize
        // keeps that value in use.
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
        // This kernel type also returns a value, and that is what is kept; the count goes through
        // the pointer only.
        benchmark::DoNotOptimize(fn(b, 8, recip, &count));
    });
}

} // namespace

// The second macro argument is the label in the report and the third is the function, so the same
// name appears twice.
BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg1_Generic, kernQuantIntraMpeg1_Generic);
BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg1_Sse2, kernQuantIntraMpeg1_Sse2);
BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg2_Generic, kernQuantIntraMpeg2_Generic);
BENCHMARK_CAPTURE(quantIntra, kernQuantIntraMpeg2_Sse2, kernQuantIntraMpeg2_Sse2);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg1_Generic, kernQuantInterMpeg1_Generic);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg1_Sse2, kernQuantInterMpeg1_Sse2);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg2_Generic, kernQuantInterMpeg2_Generic);
BENCHMARK_CAPTURE(quantInter, kernQuantInterMpeg2_Sse2, kernQuantInterMpeg2_Sse2);

// From here on the fixtures stand outside the unnamed namespace, so static gives them internal
// linkage.
static void dequantIntraDc(benchmark::State& state, KernDequantIntraDcFn* fn) {
    runBlocks(state, levelPool(), [fn](int16_t* b) { fn(b, 0, kernIntraMatrix, 8); });
}
static void dequant(benchmark::State& state, KernDequantFn* fn) {
    runBlocks(state, levelPool(), [fn](int16_t* b) { fn(b, 8); });
}
// Separate from dequant() because this kernel type returns a value, which is handed to
// DoNotOptimize.
static void dequantMpeg2(benchmark::State& state, KernDequantMpeg2Fn* fn) {
    runBlocks(state, levelPool(), [fn](int16_t* b) { benchmark::DoNotOptimize(fn(b, 8)); });
}

BENCHMARK_CAPTURE(dequantIntraDc, kernDequantIntraDc_Generic, kernDequantIntraDc_Generic);
BENCHMARK_CAPTURE(dequantIntraDc, kernDequantIntraDc_Mmx, kernDequantIntraDc_Mmx);
BENCHMARK_CAPTURE(dequant, kernDequantInterMpeg1_Generic, kernDequantInterMpeg1_Generic);
BENCHMARK_CAPTURE(dequant, kernDequantInterMpeg1_Mmx, kernDequantInterMpeg1_Mmx);
BENCHMARK_CAPTURE(dequantMpeg2, kernDequantIntraMpeg2_Generic, kernDequantIntraMpeg2_Generic);
BENCHMARK_CAPTURE(dequantMpeg2, kernDequantIntraMpeg2_Mmx, kernDequantIntraMpeg2_Mmx);
BENCHMARK_CAPTURE(dequantMpeg2, kernDequantIntraMpeg2_Sse2, kernDequantIntraMpeg2_Sse2);
BENCHMARK_CAPTURE(dequantMpeg2, kernDequantInterMpeg2_Generic, kernDequantInterMpeg2_Generic);
BENCHMARK_CAPTURE(dequantMpeg2, kernDequantInterMpeg2_Mmx, kernDequantInterMpeg2_Mmx);
BENCHMARK_CAPTURE(dequantMpeg2, kernDequantInterMpeg2_Sse2, kernDequantInterMpeg2_Sse2);

BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Generic, primQuantIntraFloat_Generic,
                  kernQuantFloatRecip.data());
BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Sse, primQuantIntraFloat_Sse,
                  kernQuantFloatRecip.data());
BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Sse2, primQuantIntraFloat_Sse2,
                  kernQuantFloatRecip.data());
// Runs the same build as the entry above with a null reciprocal table, so the two results differ
// only by that argument.
BENCHMARK_CAPTURE(quantFloat, primQuantIntraFloat_Sse2_DefaultMatrix, primQuantIntraFloat_Sse2,
                  nullptr);
