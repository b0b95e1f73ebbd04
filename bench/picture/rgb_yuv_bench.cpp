// RGB to YUV 4:2:0 per frame: a PAL 720x576 picture through the checked entry, with the
// intrinsic pair kernel and with its plain model.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "picture/rgb_yuv.h"

namespace {

// Both sizes must stay even, because the chroma steps and plane sizes below are plain halves and
// quarters of them.
constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;

void convertFrame(benchmark::State& state, PrimRgbToYuv420Fn* entry) {
    std::vector<uint8_t> rgb(3 * std::size_t(kWidth) * kHeight);
    uint32_t seed = 1;
    for (auto& x : rgb) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    // The declarators are initialized from left to right, so y already has its 414720 bytes when u
    // and v take a quarter each, 103680 or 360 x 288.
    std::vector<uint8_t> y(std::size_t(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4);
    // These are bare pointers into the vectors, which must not be resized while the loop runs.
    const PrimYuvPlanes planes{y.data(), u.data(), v.data()};
    const PrimYuvSteps steps{kWidth, kWidth / 2, kWidth / 2};
    for (auto _ : state) {
        PrimStatus s = entry(rgb.data(), 3 * kWidth, &planes, &steps, kWidth, kHeight);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    state.SetLabel("per 720x576 frame");
    // One item is one frame, so the item rate reads as frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_RgbToYuv420_Intrinsics(benchmark::State& state) {
    convertFrame(state, primRgbToYuv420);
}
void BM_RgbToYuv420_Model(benchmark::State& state) {
    convertFrame(state, primRgbToYuv420_Model);
}

} // namespace

BENCHMARK(BM_RgbToYuv420_Intrinsics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RgbToYuv420_Model)->Unit(benchmark::kMicrosecond);
