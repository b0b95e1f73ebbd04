// Area-average downscale per frame: a PAL 720x576 picture to half size (whole boxes, the integer
// column sums) and to 0.4 (fractional boxes), one channel and three, in every build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "downscale/super.h"

namespace {

// Every build gets the same bytes for the same size, since the seed is fixed. The state wraps
// modulo 2^32 and its top byte is used, the low bits being the least random.
std::vector<uint8_t> noise(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 7;
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return v;
}

// The entry is a parameter, so all builds share the same buffers, sizes and factor handling. One
// factor serves both axes.
void downscaleFrame(benchmark::State& state, PrimResizeSuperFn* entry, int32_t channels,
                    double factor) {
    const int32_t w = 720, h = 576, step = w * channels;
    std::vector<uint8_t> src = noise(std::size_t(step) * h);
    // The small addend keeps a product that lands just under a whole number from being cut to one
    // pixel less. A factor of 0.5 gives 360 x 288; 0.4 gives 288 x 230, as 576 x 0.4 = 230.4 loses
    // its fraction.
    const int32_t dw = int32_t(w * factor + 1e-7), dh = int32_t(h * factor + 1e-7);
    std::vector<uint8_t> dst(std::size_t(dw) * channels * dh);
    for (auto _ : state) {
        // The factor is passed as given, not worked out again from the cut size: for 0.4 the
        // height ratio 230 / 576 would be about 0.3993.
        PrimStatus s = entry(src.data(), w, h, step, {0, 0, w, h}, dst.data(), dw * channels, dw,
                             dh, factor, factor, channels, channels, PRIM_DATA_8U, 0);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    state.SetLabel("per frame");
    state.SetItemsProcessed(state.iterations());
}

// At 0.5 each output pixel covers exactly 2 x 2 source pixels.
void BM_Super8uC1_Half_Generic(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Generic, 1, 0.5);
}
void BM_Super8uC1_Half_Sse2(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse2, 1, 0.5);
}
// At 0.4 a box is 1 / 0.4 = 2.5 source pixels on a side, so pixels on box edges count only in
// part.
void BM_Super8uC1_Frac_Generic(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Generic, 1, 0.4);
}
void BM_Super8uC1_Frac_Sse2(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse2, 1, 0.4);
}
void BM_Super8uC3_Half_Generic(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Generic, 3, 0.5);
}
void BM_Super8uC3_Half_Sse2(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse2, 3, 0.5);
}
void BM_Super8uC3_Frac_Generic(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Generic, 3, 0.4);
}
void BM_Super8uC3_Frac_Sse2(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse2, 3, 0.4);
}
void BM_Super8uC3_Frac_Sse3(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse3, 3, 0.4);
}
void BM_Super8uC3_Frac_Sse(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse, 3, 0.4);
}
void BM_Super8uC1_Half_Sse3(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse3, 1, 0.5);
}
void BM_Super8uC1_Frac_Sse3(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse3, 1, 0.4);
}
void BM_Super8uC3_Half_Sse3(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse3, 3, 0.5);
}
void BM_Super8uC1_Half_Sse(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse, 1, 0.5);
}
void BM_Super8uC1_Frac_Sse(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse, 1, 0.4);
}
void BM_Super8uC3_Half_Sse(benchmark::State& s) {
    downscaleFrame(s, primResizeSuper_Sse, 3, 0.5);
}

// The row loops alone: the column sums of 8 rows of a 720-sample row, as a whole box of 8 rows.
void rowLoop(benchmark::State& state, PrimSuperRows8uFn* loop) {
    // The width must match the 720 entries of the sums array below, which is sized by a literal:
    // one sum for each column.
    const int32_t w = 720, rows = 8;
    std::vector<uint8_t> src = noise(std::size_t(w) * rows);
    alignas(32) static uint64_t sums[720];
    for (auto _ : state) {
        // Each pass starts from zero, so totals do not build up over the iterations; eight rows of
        // bytes reach at most 8 x 255 = 2040 a column. The fill lies inside the timed loop, so its
        // cost is part of every row loop result.
        std::fill(std::begin(sums), std::end(sums), 0);
        // The step and the width are both 720 because the rows are packed and have one channel.
        loop(src.data(), w, w, rows, sums);
        benchmark::ClobberMemory();
    }
    // Items are source samples, 720 x 8 = 5760 for each pass.
    state.SetItemsProcessed(state.iterations() * w * rows);
}

void BM_SuperRows8uC1_Accumulate(benchmark::State& s) {
    rowLoop(s, primResizeSuperAddRows8uC1);
}
void BM_SuperRows8uC1_ColSum_Sse2(benchmark::State& s) {
    rowLoop(s, primResizeSuperColSum8uC1_Sse2);
}
void BM_SuperRows8uC1_ColSum_Sse3(benchmark::State& s) {
    rowLoop(s, primResizeSuperColSum8uC1_Sse3);
}

// The three-channel loops on 720 pixels of stride 3.
void rowLoopC3(benchmark::State& state, PrimSuperRows8uC3Fn* loop) {
    const int32_t w = 720, rows = 8;
    std::vector<uint8_t> src = noise(std::size_t(w) * 3 * rows);
    // Each channel of each pixel has its own sum, 2160 in all, so clearing them takes three times
    // the work of the one-channel loop.
    alignas(32) static uint64_t sums[720 * 3];
    for (auto _ : state) {
        std::fill(std::begin(sums), std::end(sums), 0);
        // The step is in bytes, 2160, while the width stays in pixels, 720; the last argument is
        // the distance between pixels.
        loop(src.data(), w * 3, w, rows, sums, 3);
        benchmark::ClobberMemory();
    }
    // Items are pixels here, 5760 for each pass, though 17280 samples are read. Allow for that
    // when setting the rates beside those of the one-channel loops.
    state.SetItemsProcessed(state.iterations() * w * rows);
}

void BM_SuperRows8uC3_Accumulate_Generic(benchmark::State& s) {
    rowLoopC3(s, primResizeSuperAddRows8uC3_Generic);
}
void BM_SuperRows8uC3_Accumulate_Sse(benchmark::State& s) {
    rowLoopC3(s, primResizeSuperAddRows8uC3_Sse);
}
void BM_SuperRows8uC3_ColSum_Sse2(benchmark::State& s) {
    rowLoopC3(s, primResizeSuperColSum8uC3_Sse2);
}
void BM_SuperRows8uC3_ColSum_Sse3(benchmark::State& s) {
    rowLoopC3(s, primResizeSuperColSum8uC3_Sse3);
}

} // namespace

// No unit is set in this list, so whole frames and row loops alike are reported in the default
// nanoseconds. Benchmarks run in the order they are registered, which puts some builds of a case
// well apart in the output.
BENCHMARK(BM_Super8uC1_Half_Generic);
BENCHMARK(BM_Super8uC1_Half_Sse2);
BENCHMARK(BM_Super8uC1_Frac_Generic);
BENCHMARK(BM_Super8uC1_Frac_Sse2);
BENCHMARK(BM_Super8uC3_Half_Generic);
BENCHMARK(BM_Super8uC3_Half_Sse2);
BENCHMARK(BM_Super8uC3_Frac_Generic);
BENCHMARK(BM_Super8uC3_Frac_Sse2);
BENCHMARK(BM_Super8uC3_Frac_Sse3);
BENCHMARK(BM_Super8uC3_Frac_Sse);
BENCHMARK(BM_SuperRows8uC1_Accumulate);
BENCHMARK(BM_SuperRows8uC1_ColSum_Sse2);
BENCHMARK(BM_Super8uC1_Half_Sse3);
BENCHMARK(BM_Super8uC1_Frac_Sse3);
BENCHMARK(BM_Super8uC3_Half_Sse3);
BENCHMARK(BM_Super8uC1_Half_Sse);
BENCHMARK(BM_Super8uC1_Frac_Sse);
BENCHMARK(BM_Super8uC3_Half_Sse);
BENCHMARK(BM_SuperRows8uC1_ColSum_Sse3);
BENCHMARK(BM_SuperRows8uC3_Accumulate_Generic);
BENCHMARK(BM_SuperRows8uC3_Accumulate_Sse);
BENCHMARK(BM_SuperRows8uC3_ColSum_Sse2);
BENCHMARK(BM_SuperRows8uC3_ColSum_Sse3);
