// Time per two-dimensional single-precision inverse transform of every build
// at 512 x 512.
#include <benchmark/benchmark.h>

#include "bench/fft/fft_bench_inputs.h"
#include "fft/fft2d.h"

namespace {

// Times the unscaled 2-D inverse of four builds on the same random input. The build index picks an
// init here and its inverse in kInvs, so both tables must list the builds in the same order. The
// spec that init makes carries the scratch size and is passed to each inverse call; only those
// calls are timed.
PrimFft2dInit32fcFn* const kInits[] = {primFft2dInit32fc_Generic, primFft2dInit32fc_Sse,
                                       primFft2dInit32fc_Sse2, primFft2dInit32fc_Sse3};
PrimFft2dInv32fcFn* const kInvs[] = {primFft2dInv32fc_Generic, primFft2dInv32fc_Sse,
                                     primFft2dInv32fc_Sse2, primFft2dInv32fc_Sse3};

// Argument: build index (0 generic .. 3 SSE3); unscaled, out of place.
void BM_Fft2dInv32fc(benchmark::State& state) {
    const int build = int(state.range(0));
    constexpr int kOrder = fft_bench::kSide2d;
    PrimFft2dSpec* spec = nullptr;
    if (kInits[build](&spec, kOrder, kOrder, PRIM_FFT_SCALE_NONE, 0) != PRIM_STS_OK) {
        state.SkipWithError("init failed");
        return;
    }
    const std::size_t side = std::size_t(1) << kOrder;
    const std::vector<float> src = fft_bench::randomValues<float>(2 * side * side, 3);
    std::vector<float> dst(2 * side * side);
    // The size comes from the spec, so this must follow a successful init.
    std::vector<uint8_t> work(std::size_t(spec->workSize) + 16);
    // Bytes per row: 512 complex points of 8 bytes each give 4096.
    const int32_t step = int32_t(8 * side);
    for (auto _ : state) {
        kInvs[build](src.data(), step, dst.data(), step, spec, work.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(side * side));
    primFft2dFree32fc_Generic(spec);
}
BENCHMARK(BM_Fft2dInv32fc)->DenseRange(0, 3);

} // namespace
