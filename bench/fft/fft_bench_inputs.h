// Random inputs and the orders the FFT benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace fft_bench {

inline constexpr int kFirstOrder = 6;
inline constexpr int kLastOrder = 20;
inline constexpr int kSide2d = 9; // 2-D: 512 x 512

// Values uniform in [-1, 1), the same for every build and library.
template <typename T> std::vector<T> randomValues(std::size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(count);
    for (T& x : v) {
        x = T(dist(gen));
    }
    return v;
}

// Orders 6..20 for every build index 0..builds-1.
inline void orderArgs(benchmark::internal::Benchmark* b, int builds) {
    for (int build = 0; build < builds; ++build) {
        for (int order = kFirstOrder; order <= kLastOrder; ++order) {
            b->Args({build, order});
        }
    }
}

} // namespace fft_bench
