// Time per split-double inverse transform of every build at orders 10, 16, 20.
#include <benchmark/benchmark.h>

#include <vector>

#include "fft/fft_split64f.h"

namespace {

struct Build {
    PrimFftInitSplit64fFn* init;
    PrimFftInvSplit64fFn* inv;
};
const Build kBuilds[] = {{primFftInitSplit64f_Generic, primFftInvSplit64f_Generic},
                         {primFftInitSplit64f_Sse, primFftInvSplit64f_Sse},
                         {primFftInitSplit64f_Sse2, primFftInvSplit64f_Sse2},
                         {primFftInitSplit64f_Sse3, primFftInvSplit64f_Sse3}};

// Arguments: build index (0 generic .. 3 SSE3), order.
void BM_FftInvSplit64f(benchmark::State& state) {
    const Build& b = kBuilds[state.range(0)];
    const int order = int(state.range(1));
    PrimFftSpecSplit64f* spec = nullptr;
    if (b.init(&spec, order, PRIM_FFT_SCALE_INV, 0) != PRIM_STS_OK) {
        state.SkipWithError("init failed");
        return;
    }
    const std::size_t n = std::size_t(1) << order;
    std::vector<double> re(n, 0.5), im(n, -0.25), dr(n), di(n);
    std::vector<uint8_t> work(std::size_t(spec->workSize) + 16);
    for (auto _ : state) {
        b.inv(re.data(), im.data(), dr.data(), di.data(), spec, work.data());
        benchmark::DoNotOptimize(dr.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    primFftFreeSplit64f_Generic(spec);
}
BENCHMARK(BM_FftInvSplit64f)->ArgsProduct({{0, 1, 2, 3}, {10, 16, 20}});

} // namespace
