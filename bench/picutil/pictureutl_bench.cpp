// Time per 720x576 frame of PICTUREUTL's bitmap to YUV 4:2:0 conversion and of its plane-set
// resize to 352x288, as the MPEG task driver calls them, on one thread and on the object's band
// threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "picutil/pictureutl.h"

namespace {

constexpr int kW = 720, kH = 576, kDw = 352, kDh = 288;

// A new object on one thread (arg 1) or on its default band threads (arg 0).
IPICTUREUTL* MakePictureUtl(const benchmark::State& state) {
    static platform::ComModule module;
    if (state.range(0) == 1)
        setenv("LUMVOR_THREADS", "1", 1);
    else
        unsetenv("LUMVOR_THREADS");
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
    IPICTUREUTL* picture = MakePictureUtl(state);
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
BENCHMARK(BM_DibToYuv420_720x576)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeYuv420_720x576_To_352x288(benchmark::State& state) {
    IPICTUREUTL* picture = MakePictureUtl(state);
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
BENCHMARK(BM_ResizeYuv420_720x576_To_352x288)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
