// Nearest and cubic resize per frame (PAL 720x576 to 352x288 and back, one channel and three
// channels), and the flat cubic vertical kernel per row: intrinsics against the plain model.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "picture/resize.h"

namespace {

// A fixed seed makes the picture repeat from run to run. The byte comes from the top of the 32-bit
// state, whose low bits have short periods.
std::vector<uint8_t> noiseBytes(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 7;
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return v;
}

// Sizes are in pixels and steps in bytes, so each step is the width times the channel count, with
// no padding between rows. The buffers are filled and allocated before the loop and stay out of
// the timing.
void resizeFrame(benchmark::State& state, PrimInterpolation inter, int32_t channels, int32_t w,
                 int32_t h, int32_t dw, int32_t dh) {
    std::vector<uint8_t> src = noiseBytes(std::size_t(w) * h * channels);
    std::vector<uint8_t> dst(std::size_t(dw) * dh * channels);
    const double fx = double(dw) / w, fy = double(dh) / h;
    for (auto _ : state) {
        PrimStatus s = primResizeImage_Sse2(
            src.data(), w, h, w * channels, {0, 0, w, h}, dst.data(), dw * channels, dw, dh, fx, fy,
            0.0, 0.0, channels, channels, PRIM_DATA_8U, 0, inter, PRIM_MAP_SCALE);
        benchmark::DoNotOptimize(s);
        // Makes the compiler treat the written picture as observed, so the store work of each pass
        // has to happen.
        benchmark::ClobberMemory();
    }
    state.SetLabel("per frame");
}

void BM_ResizeCubic8uC1_Down(benchmark::State& s) {
    resizeFrame(s, PRIM_INTER_CUBIC, 1, 720, 576, 352, 288);
}
void BM_ResizeCubic8uC1_Up(benchmark::State& s) {
    resizeFrame(s, PRIM_INTER_CUBIC, 1, 352, 288, 720, 576);
}
void BM_ResizeCubic8uC3_Down(benchmark::State& s) {
    resizeFrame(s, PRIM_INTER_CUBIC, 3, 720, 576, 352, 288);
}
void BM_ResizeNearest8uC1_Up(benchmark::State& s) {
    resizeFrame(s, PRIM_INTER_NEAREST, 1, 352, 288, 720, 576);
}
void BM_ResizeNearest8uC3_Down(benchmark::State& s) {
    resizeFrame(s, PRIM_INTER_NEAREST, 3, 720, 576, 352, 288);
}

// Both kernels get the same four rows and the same fraction, so a difference in time comes from
// the kernel alone.
void cubicRowV8u(benchmark::State& state, PrimResizeCubicRowV8uFn* fn) {
    constexpr int32_t kCount = 720;
    std::vector<float> rows[4];
    for (int k = 0; k < 4; ++k) {
        rows[k].resize(kCount);
        for (int32_t i = 0; i < kCount; ++i) {
            // Whole values from 0 to 255. As 37 is odd, 256 neighbouring columns take every value
            // once; the row term shifts the pattern, so column 0 holds 0, 101, 202 and 47 in the
            // four rows.
            rows[k][i] = float((i * 37 + k * 101) % 256);
        }
    }
    std::vector<uint8_t> out(kCount);
    for (auto _ : state) {
        fn(out.data(), kCount, 0.37f, rows[0].data(), rows[1].data(), rows[2].data(),
           rows[3].data());
        benchmark::ClobberMemory();
    }
    // Items are output samples here, 720 for each call, whereas the frame benchmarks above report
    // only time per frame.
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_CubicRowV8u_Sse2(benchmark::State& s) {
    cubicRowV8u(s, primResizeCubicRowV8u_Sse2);
}
void BM_CubicRowV8u_Model(benchmark::State& s) {
    cubicRowV8u(s, primResizeCubicRowV8u_Model);
}

} // namespace

BENCHMARK(BM_ResizeCubic8uC1_Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeCubic8uC1_Up)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeCubic8uC3_Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeNearest8uC1_Up)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeNearest8uC3_Down)->Unit(benchmark::kMicrosecond);
// The row kernels keep the library's default unit of nanoseconds, as one row is far less work than
// a frame.
BENCHMARK(BM_CubicRowV8u_Sse2);
BENCHMARK(BM_CubicRowV8u_Model);
