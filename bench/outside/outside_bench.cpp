// Outside media classes' speed at 720 x 576: MediaData frames (with their audio) per second,
// and AVIEncode PutFrame calls per second for each codec.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/media_classes.h"
#include "tests/support/run_command.h"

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

// A 10 s PAL source as users bring them: MPEG-4 part 2 video and 48 kHz stereo PCM, made by
// the ffmpeg tool on first run.
std::string source() {
    const std::string path = std::string(BENCH_FIXTURES) + "/pal_mpeg4.avi";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(BENCH_FIXTURES);
        const std::string part = path + ".part.avi";
        testsupport::runCommand(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=10 "
            "-f lavfi -i 'sine=f=440:r=48000:d=10' -ac 2 -c:v mpeg4 -q:v 3 -c:a pcm_s16le " +
            testsupport::shellQuote(part));
        std::filesystem::rename(part, path);
    }
    return path;
}

void MediaDataRead(benchmark::State& state) {
    const std::string path = source();
    IMediaData* data = nullptr;
    std::vector<BYTE> frame;
    auto reopen = [&] {
        if (data)
            data->Release();
        data = make<IMediaData>(CLSID_MediaData);
        platform::Bstr p(path);
        data->SetSampleRate(44100);
        data->SetFrameRate(29.97);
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
    }
    data->Release();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MediaDataRead)->Unit(benchmark::kMillisecond);

void AviPutFrame(benchmark::State& state) {
    const outside::AviCodec& codec = outside::aviCodecs()[static_cast<size_t>(state.range(0))];
    state.SetLabel(codec.name);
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
    std::filesystem::remove(path);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AviPutFrame)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

} // namespace
