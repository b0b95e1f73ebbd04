// Encoding speed in pictures per second for each output form (0 VCD, 1 SVCD, 2 DVD,
// 5 MPEG-1, 6 MPEG-2), on one fixed 100-picture clip at the form's 25 Hz size, on one thread
// and on the encoder's default pool (TARVIK_THREADS unset: the online processors, at most 16):
//   Com/<form>/<threads>:           the Tarvikoder class of the registered module, created by
//                                   class id;
//   Engine/<form>/<level>/<threads>: the linked engine at kernel level 1 (SSE2 builds) or 3
//                                   (the builds for processors without SSE2, forced by a
//                                   made-up processor).
// The clip is made before timing; each iteration encodes all of it into a temporary file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "encoder/engine.h"
#include "encoder/itarvikoder.h"
#include "encoder/workers/worker_pool.h"
#include "kernels/kern_dispatch.h"
#include "kernels/prim_cpu.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "tests/support/e2e_clip.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int kPictures = 100;
constexpr double kMpeg2Kbps = 2376, kMpeg1Kbps = 1150;

struct Clip {
    testsupport::ClipSpec spec;
    std::vector<testsupport::ClipPicture> pictures;
    std::vector<std::vector<int16_t>> sound;
};

// The clip at the form's 25 Hz size and usual sample rate, made once per form. The encoder
// only reads the planes it is given.
Clip& ClipFor(long format) {
    static std::unique_ptr<Clip> clips[7];
    std::unique_ptr<Clip>& clip = clips[format];
    if (!clip) {
        clip = std::make_unique<Clip>();
        testsupport::ClipSpec& s = clip->spec;
        s.frames = kPictures;
        s.width = format == 1 ? 480 : (format == 2 || format == 6) ? 720 : 352;
        s.height = format == 1 || format == 2 || format == 6 ? 576 : 288;
        s.sampleRate = format == 2 || format == 6 ? 48000 : 44100;
        for (int k = 0; k < kPictures; ++k) {
            clip->pictures.push_back(testsupport::MakeClipPicture(s, k));
            std::vector<int16_t> pcm = testsupport::ClipAudioForPicture(s, k);
            pcm.reserve(2);
            clip->sound.push_back(std::move(pcm));
        }
    }
    return *clip;
}

// TARVIK_THREADS for the engines made while it lives: the benchmark's count, unset for the
// default.
class Threads {
  public:
    explicit Threads(int64_t count) {
        if (count == int64_t{tarvik::EncoderThreadCount()}) {
            unsetenv("TARVIK_THREADS");
        } else {
            setenv("TARVIK_THREADS", std::to_string(count).c_str(), 1);
        }
    }
    ~Threads() { unsetenv("TARVIK_THREADS"); }
};

void SetRate(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * kPictures, benchmark::Counter::kIsRate);
}

void Com(benchmark::State& state) {
    const long format = long(state.range(0));
    const Threads threads(state.range(1));
    Clip& clip = ClipFor(format);
    testsupport::TempDir dir;
    const platform::Bstr path(dir.file("out.mpg"));
    CoInitialize(nullptr);
    void* raw = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Tarvikoder, nullptr, CLSCTX_ALL, IID_ITarvikoder, &raw))) {
        state.SkipWithError("the Tarvikoder class cannot be created");
        CoUninitialize();
        return;
    }
    auto* coder = static_cast<ITarvikoder*>(raw);
    for (auto _ : state) {
        coder->put_OutputFile(path.get());
        coder->put_Format(format);
        coder->put_Width(clip.spec.width);
        coder->put_Height(clip.spec.height);
        coder->put_FrameRate(clip.spec.fps());
        coder->put_SampleRate(clip.spec.sampleRate);
        if (FAILED(coder->Initialize())) {
            state.SkipWithError("Initialize failed");
            break;
        }
        for (int k = 0; k < kPictures; ++k) {
            testsupport::ClipPicture& pic = clip.pictures[size_t(k)];
            std::vector<int16_t>& pcm = clip.sound[size_t(k)];
            if (FAILED(coder->PutFrame(pic.y.data(), pic.u.data(), pic.v.data(), clip.spec.width,
                                       clip.spec.height, pcm.data(), LONG(pcm.size())))) {
                state.SkipWithError("PutFrame failed");
                break;
            }
        }
        coder->Close();
    }
    coder->Release();
    CoUninitialize();
    SetRate(state);
}

void Engine(benchmark::State& state) {
    const long format = long(state.range(0));
    const auto level = KernCpuLevel(state.range(1));
    const Threads threads(state.range(2));
    Clip& clip = ClipFor(format);
    testsupport::TempDir dir;
    // Without SSE2 in CPUID the video encoder picks the level-3 builds.
    constexpr uint32_t kEdxMmxSse = (1u << 23) | (1u << 25);
    const PrimFakeCpu noSse2{true, {1, 0, 0, 0}, {0x6F0, 0, 0, kEdxMmxSse}, {}};
    PrimFakeCpuGuard fake(level == KERN_LEVEL_MMX ? &noSse2 : nullptr);
    KernLevelGuard restore(kernCpuLevel.load());
    for (auto _ : state) {
        tarvik::EncoderEngine* engine = tarvik::CreateEncoderEngine();
        if (engine == nullptr || kernCpuLevel.load() != level) {
            state.SkipWithError("no engine at the asked kernel level");
            tarvik::DestroyComponent(engine);
            break;
        }
        tarvik::EncoderParams p{};
        p.path = dir.file("out.mpg");
        // The class keeps DVD as MPEG-2; the engine knows only the latter.
        p.format = int32_t(format == 2 ? 6 : format);
        p.frameLimit = 0x7FFFFFFE;
        p.frameRate = clip.spec.fps();
        p.chromaFormat = 1;
        p.sampleRate = clip.spec.sampleRate;
        p.width = clip.spec.width;
        p.height = clip.spec.height;
        p.videoBitRate = int32_t(format == 2 || format == 6 ? kMpeg2Kbps : kMpeg1Kbps);
        bool ok = engine->Init(p);
        for (int k = 0; ok && k < kPictures; ++k) {
            testsupport::ClipPicture& pic = clip.pictures[size_t(k)];
            const std::vector<int16_t>& pcm = clip.sound[size_t(k)];
            const tarvik::VideoFrameDesc frame{clip.spec.width, clip.spec.height, 1,
                                               pic.y.data(),    pic.u.data(),     pic.v.data()};
            ok =
                engine->EncodeFrame(frame, tarvik::AudioBlockDesc{pcm.data(), int32_t(pcm.size())});
        }
        ok = engine->Finish() && ok;
        tarvik::DestroyComponent(engine);
        if (!ok) {
            state.SkipWithError("the engine failed");
            break;
        }
    }
    SetRate(state);
}

// One thread, and the default pool.
std::vector<int64_t> ThreadCounts() {
    return {1, tarvik::EncoderThreadCount()};
}

void Forms(benchmark::internal::Benchmark* b) {
    b->ArgNames({"form", "threads"});
    for (long f : {5, 0, 6, 1, 2}) {
        for (int64_t t : ThreadCounts()) {
            b->Args({f, t});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void FormsAndLevels(benchmark::internal::Benchmark* b) {
    b->ArgNames({"form", "level", "threads"});
    for (long f : {5, 0, 6, 1, 2}) {
        for (long level : {KERN_LEVEL_SSE2, KERN_LEVEL_MMX}) {
            for (int64_t t : ThreadCounts()) {
                b->Args({f, level, t});
            }
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Com)->Apply(Forms);
BENCHMARK(Engine)->Apply(FormsAndLevels);

} // namespace

int main(int argc, char** argv) {
    // The module is registered into a registry of this run only.
    testsupport::PrivateRegistry registry;
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + REGSVR_PATH + "' '" +
                                TARVIK_MODULE_PATH + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "encode_bench: cannot register %s\n", TARVIK_MODULE_PATH);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
