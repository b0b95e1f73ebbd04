// Plane resize per frame: PAL 720x576 down to 352x288 and back up, one channel, linear, through
// the SSE2 main with the intrinsic row kernels and with their plain models.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "picture/resize.h"

namespace {

std::vector<uint8_t> noise(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 1;
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return v;
}

void resizePlane(benchmark::State& state, const PrimResizeVariant& variant, int32_t w, int32_t h,
                 int32_t dw, int32_t dh) {
    std::vector<uint8_t> src = noise(std::size_t(w) * h), dst(std::size_t(dw) * dh);
    const double fx = double(dw) / w, fy = double(dh) / h;
    for (auto _ : state) {
        PrimStatus s = primResizeImageWith(variant, src.data(), w, h, w, {0, 0, w, h}, dst.data(),
                                           dw, dw, dh, fx, fy, 0.0, 0.0, 1, 1, PRIM_DATA_8U, 0,
                                           PRIM_INTER_LINEAR, PRIM_MAP_SCALE);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    state.SetLabel("per frame");
    state.SetItemsProcessed(state.iterations());
}

// The converter's own entry, called by address.
void BM_Resize8uC1_Sse2_Down(benchmark::State& state) {
    resizePlane(state, primResizeVariant_Sse2, 720, 576, 352, 288);
}
void BM_Resize8uC1_Sse2_Up(benchmark::State& state) {
    resizePlane(state, primResizeVariant_Sse2, 352, 288, 720, 576);
}
void BM_Resize8uC1_Model_Down(benchmark::State& state) {
    resizePlane(state, primResizeVariant_Model, 720, 576, 352, 288);
}
void BM_Resize8uC1_Model_Up(benchmark::State& state) {
    resizePlane(state, primResizeVariant_Model, 352, 288, 720, 576);
}

// The wrapper itself, to show it adds nothing over the main.
void BM_Resize8uC1_Sse2_Entry_Down(benchmark::State& state) {
    std::vector<uint8_t> src = noise(720 * 576), dst(352 * 288);
    for (auto _ : state) {
        PrimStatus s =
            primResize8uC1_Sse2(src.data(), 720, 576, 720, 0, 0, 720, 576, dst.data(), 352, 352,
                                288, 352.0 / 720, 288.0 / 576, PRIM_INTER_LINEAR);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_Resize8uC1_Sse2_Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resize8uC1_Model_Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resize8uC1_Sse2_Up)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resize8uC1_Model_Up)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resize8uC1_Sse2_Entry_Down)->Unit(benchmark::kMicrosecond);

// The other builds' mains on the same 8-bit one-channel frame.
namespace {
void BM_Resize8uC1_Generic_Down(benchmark::State& state) {
    resizePlane(state, primResizeVariant_Generic, 720, 576, 352, 288);
}
void BM_Resize8uC1_Sse3_Down(benchmark::State& state) {
    resizePlane(state, primResizeVariant_Sse3, 720, 576, 352, 288);
}
void BM_Resize8uC1_Sse_Down(benchmark::State& state) {
    resizePlane(state, primResizeVariant_Sse, 720, 576, 352, 288);
}
} // namespace
BENCHMARK(BM_Resize8uC1_Generic_Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resize8uC1_Sse3_Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resize8uC1_Sse_Down)->Unit(benchmark::kMicrosecond);
