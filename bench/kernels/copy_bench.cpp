// Block copy and clear: the SSE2 copy against memcpy, the word-wise clear
// against memset, on plane-sized buffers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "kernels/kern_copy.h"

namespace {

// Times a plane-sized copy and clear against the C library's memcpy. Each benchmark makes its own
// Buffers before its loop, so allocation and the source fill stay untimed, and reports bytes per
// second. The size, 414720, is a multiple of 16, as aligned_alloc asks of a size for that
// alignment.
constexpr int32_t kPlaneBytes = 720 * 576;

struct Buffers {
    Buffers()
        : src(static_cast<unsigned char*>(std::aligned_alloc(16, kPlaneBytes))),
          dst(static_cast<unsigned char*>(std::aligned_alloc(16, kPlaneBytes))) {
        // Writing the source first keeps the copies from reading untouched pages.
        std::memset(src, 0x5a, kPlaneBytes);
    }
    ~Buffers() {
        std::free(src);
        std::free(dst);
    }
    unsigned char* src;
    unsigned char* dst;
};

void BM_kernCopyAligned_Sse2(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernCopyAligned_Sse2(b.dst, b.src, kPlaneBytes));
        benchmark::ClobberMemory();
    }
    // A plane counts once per iteration, although a copy both reads and writes it.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPlaneBytes);
}

void BM_memcpy(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        std::memcpy(b.dst, b.src, kPlaneBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPlaneBytes);
}

void BM_kernZero_Generic(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernZero_Generic(b.dst, kPlaneBytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPlaneBytes);
}

BENCHMARK(BM_kernCopyAligned_Sse2);
BENCHMARK(BM_memcpy);
BENCHMARK(BM_kernZero_Generic);

} // namespace
