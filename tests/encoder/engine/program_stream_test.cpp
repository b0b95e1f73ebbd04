// Whole program streams from the production engine, judged by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "encoder/engine.h"
#include "tests/support/engine_clip.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace tarvik {
namespace {

using testsupport::runCommand;
using testsupport::shellQuote;

// A moving gradient with a sine tone in each channel, 10 s at 25 fps.
TEST(EngineProgramStream, TenSecondsOfMpeg1DecodeStrictlyWithAllTheirSamples) {
    testsupport::TempDir dir;
    const std::string out = dir.file("ten.mpg");
    testsupport::EnginePtr engine(CreateEncoderEngine());
    ASSERT_NE(engine, nullptr);

    constexpr int kW = 352, kH = 288, kFrames = 250, kRate = 44100;
    EncoderParams params{};
    params.path = out;
    params.format = ENC_FORMAT_MPEG1;
    params.frameLimit = 0x7FFFFFFE;
    params.frameRate = 25.0;
    params.chromaFormat = 1;
    params.sampleRate = kRate;
    params.width = kW;
    params.height = kH;
    params.videoBitRate = 1150;
    ASSERT_TRUE(engine->Init(params));

    std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
    std::vector<int16_t> pcm;
    long long samplesPut = 0;
    for (int k = 0; k < kFrames; ++k) {
        for (int r = 0; r < kH; ++r)
            for (int c = 0; c < kW; ++c)
                y[r * kW + c] = static_cast<uint8_t>((c + r + 3 * k) & 0xFF);
        std::fill(u.begin(), u.end(), static_cast<uint8_t>(128 + (k % 32)));
        std::fill(v.begin(), v.end(), static_cast<uint8_t>(96));
        // The samples that belong to frame k: floor((k+1)·rate/fps) − floor(k·rate/fps).
        long long n =
            (static_cast<long long>(k + 1) * kRate) / 25 - (static_cast<long long>(k) * kRate) / 25;
        pcm.resize(2 * n);
        for (long long i = 0; i < n; ++i) {
            double t = static_cast<double>(samplesPut + i) / kRate;
            pcm[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
            pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
        }
        samplesPut += n;
        VideoFrameDesc video{kW, kH, 1, y.data(), u.data(), v.data()};
        AudioBlockDesc audio{pcm.data(), static_cast<int32_t>(pcm.size())};
        ASSERT_TRUE(engine->EncodeFrame(video, audio)) << "frame " << k;
    }
    ASSERT_TRUE(engine->Finish());

    const std::string strict =
        "ffmpeg -nostdin -v error -xerror -err_detect +explode -i " + shellQuote(out);
    EXPECT_EQ(runCommand(strict + " -map 0 -f null - 2>&1"), "");
    const std::string frames =
        runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                   "stream=nb_read_frames -of csv=p=0 " +
                   shellQuote(out));
    EXPECT_EQ(std::stoi(frames), kFrames);
    const std::string pcmOut =
        runCommand(strict + " -map 0:a -f s16le -acodec pcm_s16le -ac 2 - 2>/dev/null");
    // Every sample put is in the stream (the last Layer II frame is padded with silence).
    EXPECT_GE(static_cast<long long>(pcmOut.size()) / 4, samplesPut);
    EXPECT_LT(static_cast<long long>(pcmOut.size()) / 4, samplesPut + 2 * 1152);
}

struct TextLog final : EncoderMessageSink {
    void OnMessage(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// Output that fails only while the streams finish: every picture was taken, so finishing is
// the one call left to say that the file is missing or cut short.
TEST(EngineProgramStream, OutputThatFailsAtTheFinishFailsTheFinish) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string path;
        int sampleRate, fps, pictures;
    } rows[] = {
        // Less than one audio frame per picture: the stream starts only at the finish.
        {"missing folder, one picture", dir.path() + "/missing/one.mpg", 32000, 30, 1},
        // Well under the writer's buffer: the first write is the finish's.
        {"full device", "/dev/full", 44100, 25, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.path == "/dev/full" && !std::filesystem::exists(row.path)) {
            continue;
        }
        testsupport::EnginePtr engine(CreateEncoderEngine());
        ASSERT_NE(engine, nullptr);
        TextLog log;
        engine->SetMessageSink(&log);
        testsupport::ClipSpec spec;
        spec.fpsNum = row.fps;
        spec.sampleRate = row.sampleRate;
        EncoderParams params = testsupport::ClipRecord(spec, ENC_FORMAT_MPEG1, row.path);
        ASSERT_TRUE(engine->Init(params));
        int64_t samples = 0;
        ASSERT_TRUE(testsupport::EncodeClip(*engine, spec, row.pictures, samples));
        EXPECT_FALSE(engine->Finish());
        EXPECT_EQ(log.texts,
                  std::vector<std::string>{"Tarvik: Unable to write the program stream."});
        EXPECT_FALSE(engine->Finish());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file was left behind";
}

} // namespace
} // namespace tarvik
