// Audio encoder: time per Layer II frame (both channels, 44.1 kHz, 224 kbit/s), with
// psychoacoustic model 2, at both kernel levels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "encoder/audio/audio_coder.h"
#include "encoder/bitwriter/bit_writer.h"
#include "kernels/kern_dispatch.h"

namespace {

// Times AudioCodeFrame on a tone and noise, at the CPU level given as benchmark argument. One
// coder and writer serve the whole run: each iteration makes new samples, encodes them and drains
// the output. The size is 1152 * 224000 / 8 / 44100 = 731.4, rounded down.
constexpr int32_t kFrameBytes = 731; // 224 kbit/s at 44.1 kHz without padding

void BM_AudioFrameWithModel2(benchmark::State& state) {
    KernLevelGuard level(static_cast<KernCpuLevel>(state.range(0)));
    auto coder = std::make_unique<tarvik::AudioCoder>();
    auto writer = tarvik::BitWriter::Make(&coder->cursor.word, &coder->cursor.freeBits);
    // Layer II index 11 means 224 kbit/s and must agree with kFrameBytes.
    coder->header.bitRateIndex = 11;
    coder->header.sampleRate = 44100;
    coder->table = &tarvik::kAudioAllocTableB;
    coder->sblimit = 30;
    coder->subbands = std::make_unique<tarvik::AudioSubbandSamples>();
    coder->model.Reset();
    uint32_t seed = 3;
    int64_t n = 0;
    std::vector<uint8_t> sink(4096);
    for (auto _ : state) {
        for (int32_t i = 0; i < tarvik::kAudioFrameSamples; ++i, ++n) {
            seed = seed * 1664525u + 1013904223u;
            // n runs on across frames, so the tone of about 1000 Hz keeps its phase at frame
            // borders.
            coder->pcm[0][i] = int16_t(10000 * std::sin(0.1425 * double(n)));
            // The remainder 0 to 8000 becomes noise from -4000 to 4000.
            coder->pcm[1][i] = int16_t(int32_t(seed >> 16) % 8001 - 4000);
        }
        writer->EnsureRoom(kFrameBytes + 1);
        tarvik::AudioCodeFrame(*coder, kFrameBytes * 8);
        writer->ReadBytesToEnd(sink.data(), int32_t(sink.size()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_AudioFrameWithModel2)->Arg(KERN_LEVEL_SSE2)->Arg(KERN_LEVEL_MMX);

} // namespace
