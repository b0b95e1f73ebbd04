// The same inverse transforms by FFTW, with its SIMD codelets (argument 1) and
// without (0), planned with FFTW_MEASURE on one thread: a yard stick for the
// builds above, built only where FFTW is installed. Split double runs FFTW's
// split-array interface, the inverse obtained by exchanging the real and
// imaginary arrays.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include "bench/fft/fft_bench_inputs.h"

namespace {

unsigned flagsOf(const benchmark::State& state) {
    return FFTW_MEASURE | (state.range(0) ? 0u : FFTW_NO_SIMD);
}

void BM_Fftw32fc(benchmark::State& state) {
    const int n = 1 << state.range(1);
    auto* in = fftwf_alloc_complex(n);
    auto* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, flagsOf(state));
    const std::vector<float> x = fft_bench::randomValues<float>(2 * std::size_t(n), 1);
    std::copy(x.begin(), x.end(), &in[0][0]);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw32fc)->Apply([](benchmark::internal::Benchmark* b) {
    fft_bench::orderArgs(b, 2);
});

void BM_FftwSplit64f(benchmark::State& state) {
    const int n = 1 << state.range(1);
    double* re = fftw_alloc_real(n);
    double* im = fftw_alloc_real(n);
    double* dr = fftw_alloc_real(n);
    double* di = fftw_alloc_real(n);
    fftw_iodim dim{n, 1, 1};
    // Inverse = forward with the parts exchanged on both sides.
    fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, im, re, di, dr, flagsOf(state));
    const std::vector<double> xr = fft_bench::randomValues<double>(std::size_t(n), 1);
    const std::vector<double> xi = fft_bench::randomValues<double>(std::size_t(n), 2);
    std::copy(xr.begin(), xr.end(), re);
    std::copy(xi.begin(), xi.end(), im);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(dr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    fftw_destroy_plan(plan);
    for (double* p : {re, im, dr, di}) {
        fftw_free(p);
    }
}
BENCHMARK(BM_FftwSplit64f)->Apply([](benchmark::internal::Benchmark* b) {
    fft_bench::orderArgs(b, 2);
});

void BM_Fftw2d32fc(benchmark::State& state) {
    const int side = 1 << fft_bench::kSide2d;
    auto* in = fftwf_alloc_complex(side * side);
    auto* out = fftwf_alloc_complex(side * side);
    fftwf_plan plan = fftwf_plan_dft_2d(side, side, in, out, FFTW_BACKWARD, flagsOf(state));
    const std::vector<float> x = fft_bench::randomValues<float>(2 * std::size_t(side) * side, 3);
    std::copy(x.begin(), x.end(), &in[0][0]);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw2d32fc)->Args({0, 0})->Args({1, 0});

} // namespace
