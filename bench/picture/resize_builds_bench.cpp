// Every build of the resize main beside the generic one, per frame, on the converter's sizes:
// PAL 720x576 to CIF 352x288 and back, one-channel planes and three-channel bitmaps, nearest,
// linear and cubic. Names: Resize/<build>/<interpolation>/<layout>/<direction>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/resize.h"

namespace {

// The seed is fixed, so each call with the same count returns the same bytes and every build
// resizes an identical picture. The multiply and add wrap modulo 2^32, and the top byte is taken
// because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> noise(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 3;
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return v;
}

// The variant comes as a pointer because registration stores its arguments until the benchmark
// runs; it points at a global, so it is still valid then. Rows are packed: three channels down
// means a source step of 2160 bytes and a destination step of 1056.
void resizeFrame(benchmark::State& state, const PrimResizeVariant* variant,
                 PrimInterpolation inter, int32_t channels, bool down) {
    const int32_t w = down ? 720 : 352, h = down ? 576 : 288;
    const int32_t dw = down ? 352 : 720, dh = down ? 288 : 576;
    std::vector<uint8_t> src = noise(std::size_t(w) * h * channels);
    std::vector<uint8_t> dst(std::size_t(dw) * dh * channels);
    // The cast comes before the division, since 352 / 720 in integers would be 0. Down gives about
    // 0.489 across and 0.5 down.
    const double fx = double(dw) / w, fy = double(dh) / h;
    for (auto _ : state) {
        PrimStatus s = primResizeImageWith(*variant, src.data(), w, h, w * channels, {0, 0, w, h},
                                           dst.data(), dw * channels, dw, dh, fx, fy, 0.0, 0.0,
                                           channels, channels, PRIM_DATA_8U, 0, inter,
                                           PRIM_MAP_SCALE);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    state.SetLabel("per frame");
}

// The initializer registers 3 x 2 x 2 x 4 = 48 benchmarks during static initialization; the int
// itself carries nothing. Builds are the innermost loop, so the four results for one case stand
// together.
const int kRegistered = [] {
    const std::pair<const char*, const PrimResizeVariant*> builds[] = {
        {"Generic", &primResizeVariant_Generic},
        {"Sse", &primResizeVariant_Sse},
        {"Sse2", &primResizeVariant_Sse2},
        {"Sse3", &primResizeVariant_Sse3}};
    const std::pair<const char*, PrimInterpolation> inters[] = {
        {"Nearest", PRIM_INTER_NEAREST}, {"Linear", PRIM_INTER_LINEAR}, {"Cubic", PRIM_INTER_CUBIC}};
    for (const auto& [inter, code] : inters) {
        for (int32_t channels : {1, 3}) {
            for (bool down : {true, false}) {
                for (const auto& [build, variant] : builds) {
                    const std::string name = std::string("Resize/") + build + "/" + inter + "/" +
                                             (channels == 1 ? "Plane" : "Bitmap") + "/" +
                                             (down ? "Down" : "Up");
                    // The library keeps its own copy of the name, so the local string may end with
                    // this pass.
                    benchmark::RegisterBenchmark(name.c_str(), resizeFrame, variant, code,
                                                 channels, down)
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
    return 0;
}();

} // namespace
