// Frame reads per second through the reader's movie access (H.264, 320x240 and 1280x720), one
// picture on a fresh handle near and far, and the cost of one 4410-frame sound read with 1 MiB
// and 64 MiB buffered.
#include "qtreader/reader_movie.h"
#include "qtreader/sound_export.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string movieFile(const char* name) {
    static const bool made = [] {
        const std::string cmd =
            std::string("sh '") + BENCH_FIXTURE_SCRIPT + "' '" + BENCH_FIXTURES + "' bench";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("cannot make the benchmark movies");
        setenv("QELBRIN_TOOLBOX", BENCH_TOOLBOX, 0);
        return true;
    }();
    (void)made;
    return std::string(BENCH_FIXTURES) + "/" + name;
}

void BM_FrameRead(benchmark::State& state, const char* name) {
    const std::string path = movieFile(name);
    InitializeQTML(0);
    EnterMovies();
    {
        ReaderMovie movie = ReaderMovie::OpenFile(path.c_str());
        if (!movie.Handle()) {
            state.SkipWithError("cannot open the movie");
        } else {
            std::vector<uint8_t> rows(size_t(movie.Width()) * movie.Height() * 3);
            const TimeValue frame = movie.TimeScaleOf() / 25;
            TimeValue t = 0;
            for (auto _ : state) {
                ReaderFrame(movie, t).CopyBgr(rows.data(), movie.Width() * 3, false);
                benchmark::DoNotOptimize(rows.data());
                t = t + frame < movie.Duration() ? t + frame : 0;
            }
            state.counters["frames/s"] =
                benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        }
    }
    ExitMovies();
    TerminateQTML();
}
BENCHMARK_CAPTURE(BM_FrameRead, 320x240, "bench320.mp4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameRead, 1280x720, "bench720.mp4")->Unit(benchmark::kMillisecond);

// One picture on a fresh handle, at the start and far into the movie: the far one starts at
// the key frame before it instead of decoding every picture on the way, so it costs about as
// much as the first.
void BM_FreshFrameRead(benchmark::State& state, const char* name, double seconds) {
    const std::string path = movieFile(name);
    InitializeQTML(0);
    EnterMovies();
    std::vector<uint8_t> rows;
    for (auto _ : state) {
        ReaderMovie movie = ReaderMovie::OpenFile(path.c_str());
        if (!movie.Handle()) {
            state.SkipWithError("cannot open the movie");
            break;
        }
        rows.resize(size_t(movie.Width()) * movie.Height() * 3);
        ReaderFrame(movie, TimeValue(seconds * movie.TimeScaleOf()))
            .CopyBgr(rows.data(), movie.Width() * 3, false);
        benchmark::DoNotOptimize(rows.data());
    }
    ExitMovies();
    TerminateQTML();
}
BENCHMARK_CAPTURE(BM_FreshFrameRead, 1280x720_at_0s, "bench720.mp4", 0.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreshFrameRead, 1280x720_at_18s, "bench720.mp4", 18.0)
    ->Unit(benchmark::kMillisecond);

// One read of 4410 frames, refilled by one write of the same size, so that the buffered amount
// stays at range(0) bytes: the cost must not grow with what is buffered.
void BM_SoundRead(benchmark::State& state) {
    constexpr uint32_t kFrames = 4410;
    constexpr uint32_t kBytes = kFrames * kSoundFrameBytes;
    const auto buffered = size_t(state.range(0));
    SoundBuffer buffer(0);
    std::vector<uint8_t> chunk(kBytes, 0x5A);
    uint32_t filePos = kWaveHeaderBytes;
    for (size_t n = 0; n < buffered; n += kBytes) {
        buffer.Write(filePos, chunk.data(), kBytes);
        filePos += kBytes;
    }
    std::vector<uint8_t> out(kBytes);
    uint64_t readPos = buffer.ReadPosition();
    for (auto _ : state) {
        uint64_t taken = 0;
        buffer.Take(readPos, out.data(), kBytes, &taken);
        readPos += taken;
        buffer.Write(filePos, chunk.data(), kBytes);
        filePos += kBytes;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SoundRead)->Arg(1 << 20)->Arg(64 << 20);

} // namespace
