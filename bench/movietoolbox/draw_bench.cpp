// Draws per second of the movie toolbox's FFmpeg backend (H.264, 320x240 and 1280x720), for
// times that increase frame by frame and for random times that seek.
#include "platform/movietoolbox/glue/qt_glue.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Opens a movie through the toolbox calls, draws it into an offscreen world and reports draws per
// second. Each benchmark gets its path from movieFile(), holds an OpenMovie for the run and calls
// draw() with a new time per iteration. The first movieFile() call runs the fixture script and
// throws if it fails; later calls only build the path. It also sets QELBRIN_TOOLBOX, but keeps a
// value already in the environment.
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

class OpenMovie {
  public:
    explicit OpenMovie(const std::string& path) {
        InitializeQTML(0);
        EnterMovies();
        unsigned char name[256];
        // A Pascal string: one length byte, then the characters without a terminator. The path
        // must therefore be at most 255 bytes long.
        name[0] = uint8_t(path.size());
        std::memcpy(name + 1, path.data(), path.size());
        FSSpec spec{};
        FSMakeFSSpec(0, 0, name, &spec);
        int16_t ref = 0;
        if (OpenMovieFile(&spec, &ref, 1) == noErr) {
            NewMovieFromFile(&movie, ref, nullptr, nullptr, 0, nullptr);
            CloseMovieFile(ref);
        }
        // The pointer starts as null, so this one test covers a file that did not open and a movie
        // that was not created.
        if (!movie)
            throw std::runtime_error("cannot open " + path);
        Rect box{};
        GetMovieBox(movie, &box);
        NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
        LockPixels(GetGWorldPixMap(world));
        SetMovieGWorld(movie, world, GetGWorldDevice(world));
    }
    // Undoes the constructor in reverse order, ending with the toolbox itself.
    ~OpenMovie() {
        DisposeGWorld(world);
        DisposeMovie(movie);
        ExitMovies();
        TerminateQTML();
    }
    void draw(TimeValue t) {
        // Setting the time comes first, since MoviesTask() then does the drawing for the current
        // time.
        SetMovieTimeValue(movie, t);
        MoviesTask(movie, 0);
    }
    Movie movie = nullptr;
    GWorldPtr world = nullptr;
};

void drawIncreasing(benchmark::State& state, const char* file) {
    OpenMovie m(movieFile(file));
    const TimeScale scale = GetMovieTimeScale(m.movie);
    const TimeValue duration = GetMovieDuration(m.movie);
    int64_t frame = 0;
    for (auto _ : state) {
        // Frame number to movie time at 25 frames per second: with a scale of 600, frame 3 is 3 *
        // 600 / 25 = 72.
        auto t = TimeValue(frame * scale / 25);
        // Past the end the clip restarts at 0, which costs one backward seek per pass.
        if (t >= duration) {
            frame = 0;
            t = 0;
        }
        m.draw(t);
        ++frame;
    }
    state.counters["draws/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void drawRandom(benchmark::State& state, const char* file) {
    OpenMovie m(movieFile(file));
    const TimeValue duration = GetMovieDuration(m.movie);
    std::mt19937 rng(1);
    // Both ends are included, so the duration itself can be drawn. The fixed seed repeats the same
    // order of times in each run.
    std::uniform_int_distribution<TimeValue> time(0, duration);
    for (auto _ : state)
        m.draw(time(rng));
    state.counters["draws/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(drawIncreasing, 320x240, "bench320.mp4")->UseRealTime();
BENCHMARK_CAPTURE(drawIncreasing, 1280x720, "bench720.mp4")->UseRealTime();
BENCHMARK_CAPTURE(drawRandom, 320x240, "bench320.mp4")->UseRealTime();
BENCHMARK_CAPTURE(drawRandom, 1280x720, "bench720.mp4")->UseRealTime();

} // namespace
