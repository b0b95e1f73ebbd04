// Time per single-precision inverse transform of every build at orders 10, 16, 20.
#include <benchmark/benchmark.h>

#include <vector>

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

// Arguments: build index (0 generic .. 3 SSE3), order. The caller's buffer
// is passed, as a caller running many transforms would.
void BM_FftInv32fc(benchmark::State& state) {
    const Build& b = kBuilds[state.range(0)];
    const int order = int(state.range(1));
    PrimFftSpec* spec = nullptr;
    if (b.init(&spec, order, PRIM_FFT_SCALE_INV, 0) != PRIM_STS_OK) {
        state.SkipWithError("init failed");
        return;
    }
    const std::size_t n = std::size_t(1) << order;
    std::vector<float> src(2 * n, 0.5f), dst(2 * n);
    std::vector<uint8_t> work(std::size_t(spec->workSize) + 16);
    for (auto _ : state) {
        b.inv(src.data(), dst.data(), spec, work.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    primFftFree32fc_Generic(spec);
}
BENCHMARK(BM_FftInv32fc)->ArgsProduct({{0, 1, 2, 3}, {10, 16, 20}});

} // namespace
