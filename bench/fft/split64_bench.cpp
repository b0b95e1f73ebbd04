// Time per split-double inverse transform of every build, orders 6 to 20.
#include <benchmark/benchmark.h>

#include "bench/fft/fft_bench_inputs.h"
#include "fft/fft_split64f.h"

namespace {

// Times the inverse transform on separate real and imaginary double arrays. Each table row pairs a
// build's init with its own inverse, so a spec is run by the build that made it. The benchmark
// makes the spec, fills the inputs and sizes the scratch from the spec before the timed loop.
struct Build {
    PrimFftInitSplit64fFn* init;
    PrimFftInvSplit64fFn* inv;
};
const Build kBuilds[] = {{primFftInitSplit64f_Generic, primFftInvSplit64f_Generic},
                         {primFftInitSplit64f_Sse, primFftInvSplit64f_Sse},
                         {primFftInitSplit64f_Sse2, primFftInvSplit64f_Sse2},
                         {primFftInitSplit64f_Sse3, primFftInvSplit64f_Sse3}};

// Arguments: build index (0 generic .. 3 SSE3), order; unscaled, out of place.
void BM_FftInvSplit64f(benchmark::State& state) {
    const Build& b = kBuilds[state.range(0)];
    const int order = int(state.range(1));
    PrimFftSpecSplit64f* spec = nullptr;
    if (b.init(&spec, order, PRIM_FFT_SCALE_NONE, 0) != PRIM_STS_OK) {
        state.SkipWithError("init failed");
        return;
    }
    const std::size_t n = std::size_t(1) << order;
    const std::vector<double> re = fft_bench::randomValues<double>(n, 1);
    // A second seed, so that the imaginary part is not a copy of the real one.
    const std::vector<double> im = fft_bench::randomValues<double>(n, 2);
    std::vector<double> dr(n), di(n);
    std::vector<uint8_t> work(std::size_t(spec->workSize) + 16);
    for (auto _ : state) {
        b.inv(re.data(), im.data(), dr.data(), di.data(), spec, work.data());
        benchmark::DoNotOptimize(dr.data());
        benchmark::ClobberMemory();
    }
    // Items are complex points: 64 per iteration at order 6, 1048576 at order 20.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    primFftFreeSplit64f_Generic(spec);
}
BENCHMARK(BM_FftInvSplit64f)->Apply([](benchmark::internal::Benchmark* b) {
    // Four builds by fifteen orders, 60 rows; the 4 must match the length of kBuilds.
    fft_bench::orderArgs(b, 4);
});

} // namespace
