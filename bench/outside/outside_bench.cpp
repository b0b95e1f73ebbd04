// Outside media classes' speed: MediaData frames (with their audio) per second on H.264 at two
// sizes, one thread against FFmpeg's threads and read-ahead, and AVIEncode PutFrame calls per
// second for each codec at 720 x 576, with the scaler on 1, 4 and its default threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/media_classes.h"
#include "tests/support/media_fixtures.h"

namespace {

constexpr LONG kW = 720, kH = 576;

template <class I> I* make(const CLSID& clsid) {
    IClassFactory* factory = nullptr;
    outside::outsideModule().getClassObject(outside::outsideClasses(), clsid, IID_IClassFactory,
                                            reinterpret_cast<void**>(&factory));
    I* p = nullptr;
    factory->CreateInstance(nullptr, I::iid, reinterpret_cast<void**>(&p));
    factory->Release();
    return p;
}

// 10 s H.264 sources as users bring them (B pictures, AAC stereo at 48 kHz), made by the ffmpeg
// tool on first run.
constexpr const char* kSizes[] = {"720x576", "1280x720"};

std::string source(const char* size) {
    return testsupport::ffmpegClip(BENCH_FIXTURES, std::string("h264_") + size + ".mp4",
                                   "-f lavfi -i testsrc2=size=" + std::string(size) +
                                       ":rate=25:duration=10 -f lavfi -i "
                                       "'sine=f=440:r=48000:d=10' -ac 2 -c:v libx264 "
                                       "-preset medium -bf 3 -pix_fmt yuv420p -c:a aac");
}

// How MediaData runs: everything on the calling thread (ZOLVANE_MEDIA_THREADS=1), FFmpeg's
// decoder and scaler threads alone, and those with the read-ahead thread.
struct Mode {
    const char* name;
    const char* threads; // null: the default
    const char* readAhead;
};
constexpr Mode kModes[] = {
    {"one thread", "1", "0"},
    {"decoder threads", nullptr, "0"},
    {"decoder threads + read-ahead", nullptr, "1"},
};

void setMode(const Mode& m) {
    if (m.threads)
        setenv("ZOLVANE_MEDIA_THREADS", m.threads, 1);
    else
        unsetenv("ZOLVANE_MEDIA_THREADS");
    setenv("ZOLVANE_MEDIA_READAHEAD", m.readAhead, 1);
}

// Frames (with their audio blocks) per second as a task driver reads them: args are the size,
// the mode and the caller's own work per frame in milliseconds (a busy wait standing for the
// conversion and encoding that read-ahead overlaps).
void MediaDataRead(benchmark::State& state) {
    const char* size = kSizes[state.range(0)];
    const Mode& mode = kModes[state.range(1)];
    const auto work = std::chrono::microseconds(state.range(2) * 1000);
    state.SetLabel(std::string(size) + ", " + mode.name + ", " + std::to_string(state.range(2)) +
                   " ms work");
    const std::string path = source(size);
    IMediaData* data = nullptr;
    std::vector<BYTE> frame;
    auto reopen = [&] {
        if (data)
            data->Release();
        setMode(mode);
        data = make<IMediaData>(CLSID_MediaData);
        platform::Bstr p(path);
        data->SetSampleRate(48000);
        data->SetFrameRate(25.0);
        data->OpenVideo(p.get());
        data->OpenAudio(p.get());
        LONG bytes = 0;
        data->GetFrameBufferSize(&bytes);
        frame.resize(static_cast<size_t>(bytes));
    };
    reopen();
    for (auto _ : state) {
        int16_t* samples = nullptr;
        LONG count = 0;
        if (FAILED(data->ReadAudioFrame(&samples, &count)) ||
            FAILED(data->ReadVideoFrame(frame.data()))) {
            state.PauseTiming();
            reopen();
            state.ResumeTiming();
            continue;
        }
        benchmark::DoNotOptimize(frame.data());
        const auto until = std::chrono::steady_clock::now() + work;
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    data->Release();
    unsetenv("ZOLVANE_MEDIA_THREADS");
    unsetenv("ZOLVANE_MEDIA_READAHEAD");
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MediaDataRead)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0, 10}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void AviPutFrame(benchmark::State& state) {
    const outside::AviCodec& codec = outside::aviCodecs()[static_cast<size_t>(state.range(0))];
    const std::string threads = std::to_string(state.range(1));
    state.SetLabel(std::string(codec.name) + ", " + (state.range(1) == 0 ? "default" : threads) +
                   " threads");
    if (state.range(1) == 0)
        unsetenv("ZOLVANE_MEDIA_THREADS");
    else
        setenv("ZOLVANE_MEDIA_THREADS", threads.c_str(), 1);
    const std::string path = std::string(BENCH_FIXTURES) + "/put.avi";
    std::filesystem::create_directories(BENCH_FIXTURES);
    IAVIEncode* avi = make<IAVIEncode>(CLSID_AVIEncode);
    platform::Bstr out(path);
    avi->SetOutputFile(out.get());
    avi->SetCodec(codec.id);
    avi->SetHeight(kH);
    avi->SetWidth(kW);
    avi->SetFrameRate(25.0);
    avi->SetSampleRate(48000);
    avi->SetOption2(1);
    avi->SetOption1(1);
    if (FAILED(avi->Initialize())) {
        state.SkipWithError("Initialize failed");
        avi->Release();
        return;
    }
    // A moving gradient: some detail for the coders, different in every frame.
    std::vector<BYTE> pixels(size_t((kW * 3 + 3) & ~3) * kH);
    std::vector<int16_t> pcm(2 * 1920, 0);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<BYTE>((i / 3 + (i % 3) * 40 + k * 5) ^ (i / 2160));
        ++k;
        state.ResumeTiming();
        avi->PutFrame(pixels.data(), pcm.data(), static_cast<LONG>(pcm.size()));
    }
    avi->Close();
    avi->Release();
    unsetenv("ZOLVANE_MEDIA_THREADS");
    std::filesystem::remove(path);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AviPutFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
