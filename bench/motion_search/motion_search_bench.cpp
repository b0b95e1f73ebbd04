// Time of the motion estimation of one P and one B picture at 720x576 on a panning noise
// clip (the texture moves 3 pels right and 1 down per picture), at the processor's level, on
// one thread and on a pool of the default size; and the search's own costs, plain model
// against SSE2 build: a ring side of the coarse search, and the full-pel ring search of one
// macroblock on the clean pan and on a grainy one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "encoder/components.h"
#include "encoder/video/motion_search.h"
#include "encoder/video/search_sad.h"
#include "encoder/video/video_state.h"
#include "encoder/workers/worker_pool.h"
#include "tests/encoder/video/video_rig.h"

namespace {

using namespace tarvik;

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;

uint8_t Noise(int32_t x, int32_t y) {
    uint32_t h = uint32_t(x + 4096) * 73856093u ^ uint32_t(y + 4096) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<uint8_t>(h);
}

// Picture n of the pan: a noise texture smoothed over 2 x 2 so that the search landscape
// has some slope, moved by n x (3, 1).
std::vector<uint8_t> Picture(int32_t n) {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t sx = x - 3 * n, sy = y - n;
            p[static_cast<size_t>(y) * kWidth + x] =
                static_cast<uint8_t>((Noise(sx, sy) + Noise(sx + 1, sy) + Noise(sx, sy + 1) +
                                      Noise(sx + 1, sy + 1) + 2) >>
                                     2);
        }
    }
    return p;
}

test::RigOptions Options() {
    test::RigOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.streamKind = MUX_TYPE_MPEG2;
    o.constantBitRate = 0;
    return o;
}

void Threads(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(EncoderThreadCount())->UseRealTime();
}

void BM_EstimateMotionP(benchmark::State& state) {
    test::VideoRig rig(Options());
    WorkerPool pool(static_cast<int32_t>(state.range(0)));
    rig.state().workers = &pool;
    // The rig codes without SSE2; measure at the processor's own level.
    kernCpuLevel.store(KERN_LEVEL_SSE2);
    if (!rig.Start()) {
        state.SkipWithError("Start failed");
        return;
    }
    VideoState& s = rig.state();
    const std::vector<uint8_t> reference = Picture(0), current = Picture(3);
    for (auto _ : state) {
        state.PauseTiming();
        s.picture.type = PICTURE_I;
        rig.encoder->DecimateForSearch(reference.data());
        s.picture.type = PICTURE_P;
        state.ResumeTiming();
        rig.encoder->EstimateMotionP(reference.data(), reference.data(), current.data(), 18, 18);
        benchmark::DoNotOptimize(s.records);
    }
}
BENCHMARK(BM_EstimateMotionP)->Unit(benchmark::kMillisecond)->Apply(Threads);

void BM_EstimateMotionB(benchmark::State& state) {
    test::VideoRig rig(Options());
    WorkerPool pool(static_cast<int32_t>(state.range(0)));
    rig.state().workers = &pool;
    kernCpuLevel.store(KERN_LEVEL_SSE2);
    if (!rig.Start()) {
        state.SkipWithError("Start failed");
        return;
    }
    VideoState& s = rig.state();
    const std::vector<uint8_t> forward = Picture(0), backward = Picture(3), current = Picture(1);
    s.picture.type = PICTURE_I;
    rig.encoder->DecimateForSearch(forward.data());
    rig.encoder->DecimateForSearch(backward.data());
    s.picture.type = PICTURE_B;
    for (auto _ : state) {
        rig.encoder->EstimateMotionB(forward.data(), backward.data(), forward.data(),
                                     backward.data(), current.data(), 6, 6, 12, 12);
        benchmark::DoNotOptimize(s.records);
    }
}
BENCHMARK(BM_EstimateMotionB)->Unit(benchmark::kMillisecond)->Apply(Threads);

// The 28 candidates of a side of the coarse search's last ring, on a decimated 180 x 144
// picture; a row of them and a column.
void BM_CoarseSide(benchmark::State& state, SearchSad4x4RunFn* fn) {
    constexpr int32_t dw = kWidth / 4, dh = kHeight / 4;
    std::vector<uint8_t> current(static_cast<size_t>(dw) * dh), reference(current.size());
    for (int32_t y = 0; y < dh; ++y) {
        for (int32_t x = 0; x < dw; ++x) {
            current[static_cast<size_t>(y) * dw + x] = Noise(x, y);
            reference[static_cast<size_t>(y) * dw + x] = Noise(x + 1, y);
        }
    }
    const uint8_t* block = current.data() + 64 * dw + 80;
    const uint8_t* ref = reference.data() + 50 * dw + 66;
    int32_t costs[28];
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(block, ref, dw, 28, costs));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_CoarseSide, Row_Generic, SearchSad4x4Row_Generic);
BENCHMARK_CAPTURE(BM_CoarseSide, Row_Sse2, SearchSad4x4Row);
BENCHMARK_CAPTURE(BM_CoarseSide, Column_Generic, SearchSad4x4Column_Generic);
BENCHMARK_CAPTURE(BM_CoarseSide, Column_Sse2, SearchSad4x4Column);

// Picture n of the pan with film grain of its own: every sample moved by up to 15 levels
// (triangular, standard deviation about 6), so that no candidate matches exactly and the
// sums near the true vector stay close to one another.
std::vector<uint8_t> GrainyPicture(int32_t n) {
    std::vector<uint8_t> p = Picture(n);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t grain =
                (Noise(x + 7919 * (n + 1), y) & 15) + (Noise(x, y + 7919 * (n + 1)) & 15) - 15;
            uint8_t& v = p[static_cast<size_t>(y) * kWidth + x];
            v = static_cast<uint8_t>(std::clamp(v + grain, 0, 255));
        }
    }
    return p;
}

// The four rings around the macroblock at (320, 256), from its true vector and from 2 pels off
// it, on the panning pictures: clean (the true vector costs 0, which ends the search) and
// grainy (every candidate of the four rings is costed).
void BM_SpiralSearch(benchmark::State& state, KernSpiralSearchFn* fn, bool grain) {
    const std::vector<uint8_t> reference = grain ? GrainyPicture(0) : Picture(0);
    const std::vector<uint8_t> current = grain ? GrainyPicture(1) : Picture(1);
    const uint8_t* mb = current.data() + 256 * kWidth + 320;
    int32_t x = 0, y = 0;
    for (auto _ : state) {
        fn(kFineSearchRings, 320 - 3, 256 - 1, reference.data(), kWidth, mb, &x, &y);
        fn(kFineSearchRings, 320 - 1, 256 + 1, reference.data(), kWidth, mb, &x, &y);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK_CAPTURE(BM_SpiralSearch, Generic, kernSpiralSearch_Generic, false);
BENCHMARK_CAPTURE(BM_SpiralSearch, Sse2, kernSpiralSearch_Sse2, false);
BENCHMARK_CAPTURE(BM_SpiralSearch, Grain_Generic, kernSpiralSearch_Generic, true);
BENCHMARK_CAPTURE(BM_SpiralSearch, Grain_Sse2, kernSpiralSearch_Sse2, true);

} // namespace
