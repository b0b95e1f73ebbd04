// Time per single-precision inverse transform of every build, orders 6 to 20.
#include <benchmark/benchmark.h>

#include "bench/fft/fft_bench_inputs.h"
#include "fft/fft_c32f.h"

namespace {

struct Build {
    PrimFftInit32fcFn* init;
    PrimFftInv32fcFn* inv;
};
const Build kBuilds[] = {{primFftInit32fc_Generic, primFftInv32fc_Generic},
                         {primFftInit32fc_Sse, primFftInv32fc_Sse},
                         {primFftInit32fc_Sse2, primFftInv32fc_Sse2},
                         {primFftInit32fc_Sse3, primFftInv32fc_Sse3}};

// Arguments: build index (0 generic .. 3 SSE3), order. Unscaled and out of
// place, with the caller's buffer passed, as a caller running many
// transforms would.
void BM_FftInv32fc(benchmark::State& state) {
    const Build& b = kBuilds[state.range(0)];
    const int order = int(state.range(1));
    PrimFftSpec* spec = nullptr;
    if (b.init(&spec, order, PRIM_FFT_SCALE_NONE, 0) != PRIM_STS_OK) {
        state.SkipWithError("init failed");
        return;
    }
    const std::size_t n = std::size_t(1) << order;
    const std::vector<float> src = fft_bench::randomValues<float>(2 * n, 1);
    std::vector<float> dst(2 * n);
    std::vector<uint8_t> work(std::size_t(spec->workSize) + 16);
    for (auto _ : state) {
        b.inv(src.data(), dst.data(), spec, work.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    primFftFree32fc_Generic(spec);
}
BENCHMARK(BM_FftInv32fc)->Apply([](benchmark::internal::Benchmark* b) {
    fft_bench::orderArgs(b, 4);
});

} // namespace
