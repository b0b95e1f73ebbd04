// Time per 720x576 frame of PICTUREUTL's bitmap to YUV 4:2:0 conversion and of its plane-set
// resize to 352x288, as the MPEG task driver calls them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "picutil/pictureutl.h"

namespace {

constexpr int kW = 720, kH = 576, kDw = 352, kDh = 288;

IPICTUREUTL* MakePictureUtl() {
    static platform::ComModule module;
    IPICTUREUTL* picture = nullptr;
    platform::ComObject<lumvor::PICTUREUTL>::create(module, nullptr, IID_IPICTUREUTL,
                                                    reinterpret_cast<void**>(&picture));
    return picture;
}

std::vector<uint8_t> RandomBytes(size_t count) {
    std::mt19937 random(576);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

void BM_DibToYuv420_720x576(benchmark::State& state) {
    IPICTUREUTL* picture = MakePictureUtl();
    std::vector<uint8_t> pixels = RandomBytes(size_t(kW) * 3 * kH);
    std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
    for (auto _ : state) {
        if (picture->DibToYuv420(pixels.data(), kW, kH, y.data(), u.data(), v.data()) != S_OK)
            state.SkipWithError("DibToYuv420 failed");
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    picture->Release();
}
BENCHMARK(BM_DibToYuv420_720x576)->Unit(benchmark::kMillisecond);

void BM_ResizeYuv420_720x576_To_352x288(benchmark::State& state) {
    IPICTUREUTL* picture = MakePictureUtl();
    std::vector<uint8_t> sy = RandomBytes(kW * kH), su = RandomBytes(kW * kH / 4),
                         sv = RandomBytes(kW * kH / 4);
    std::vector<uint8_t> dy(kDw * kDh), du(kDw * kDh / 4), dv(kDw * kDh / 4);
    for (auto _ : state) {
        if (picture->ResizeYuv420(kW, kH, sy.data(), su.data(), sv.data(), kDw, kDh, dy.data(),
                                  du.data(), dv.data()) != S_OK)
            state.SkipWithError("ResizeYuv420 failed");
        benchmark::DoNotOptimize(dy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    picture->Release();
}
BENCHMARK(BM_ResizeYuv420_720x576_To_352x288)->Unit(benchmark::kMillisecond);

} // namespace
