// MPEG tasks end to end: a real task manager converts one task per output type through the
// built encoder, Lumvor and outside library, registered in a private registry; ffprobe and
// ffmpeg judge the program streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/task_driver_support.h"
#include "app/core/task_manager.h"
#include "tests/app/task_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/outside_fakes.h"
#include "tests/support/run_command.h"

namespace {

using namespace zolvane;
using testsupport::ffprobeField;
using testsupport::runCommand;
using testsupport::shellQuote;

struct TypeRow {
    TOutputType type;
    const char* name;
    int32_t taskWidth, taskHeight; // as the task is made; 0 x 0 keeps the source's
    int32_t width, height;         // what the stream must carry
    double fps;
    const char* rFrameRate; // ffprobe's r_frame_rate
    int32_t sampleRate;
    const char* codec;
};
void PrintTo(const TypeRow& r, std::ostream* os) {
    *os << r.name;
}

// One source for every row: 50 frames at 25 fps with 48 kHz stereo, so every row resamples
// the sound and all but the first resize the pictures (VCD also changes the rate).
constexpr int kSourceWidth = 352, kSourceHeight = 288;
constexpr double kSourceFps = 25.0;
constexpr double kSourceSeconds = 2.0;
constexpr int32_t kSourceFrames = 50;

// The sample rates are the ones the windows give each type's tasks.
const TypeRow kTypes[] = {
    {otMpeg1, "Mpeg1", 0, 0, 352, 288, 25.0, "25/1", 44100, "mpeg1video"},
    {otVcd, "Vcd", 352, 240, 352, 240, 29.97, "30000/1001", 44100, "mpeg1video"},
    {otMpeg2, "Mpeg2", 320, 240, 320, 240, 25.0, "25/1", 48000, "mpeg2video"},
    {otSvcd, "Svcd", 480, 576, 480, 576, 25.0, "25/1", 44100, "mpeg2video"},
    {otDvd, "Dvd", 720, 576, 720, 576, 25.0, "25/1", 48000, "mpeg2video"},
};

// Below this per-plane PSNR the decode is not the source picture at the task's size; upside
// down or with U and V swapped it falls well below (checked with each row, so the bound keeps
// telling them apart). The reference is made as the driver makes its planes: 4:2:0 at the
// source's size, then each plane scaled linearly.
constexpr double kMinPsnr = 30.0;

class MpegTask : public tasktest::RealTaskTest, public ::testing::WithParamInterface<TypeRow> {
  protected:
    static void SetUpTestSuite() {
        RegisterModules(REGSVR_PATH, {OUTSIDE_MODULE_PATH, LUMVOR_MODULE_PATH, TARVIK_MODULE_PATH});
    }
};

// The message part of every log line so far.
std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    for (const std::string& e : testsupport::recorder().matching("log:")) {
        const size_t at = e.find("] : ");
        lines.push_back(at == e.npos ? e : e.substr(at + 4));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

TEST_P(MpegTask, WritesTheStreamSizeRateAndSoundTheTaskAsks) {
    const TypeRow& row = GetParam();
    const std::string source = testsupport::patternClip(MPEG_FIXTURES, kSourceWidth, kSourceHeight,
                                                        kSourceFps, kSourceSeconds, 48000);
    const std::string out = dir_.path() + "/out.mpg";
    const Outcome outcome =
        runTask(row.type, source, out, row.taskWidth, row.taskHeight, row.fps, row.sampleRate);
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(outcome.status, tsFinished) << joined(log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Mpeg encode Finished !") << joined(log);
    EXPECT_EQ(outcome.width, row.width);
    EXPECT_EQ(outcome.height, row.height);

    EXPECT_EQ(
        runCommand("ffmpeg -nostdin -v error -xerror -i " + shellQuote(out) + " -f null - 2>&1"),
        "");
    EXPECT_EQ(runCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 " +
                         shellQuote(out)),
              "mpeg\n");
    EXPECT_EQ(ffprobeField(out, "v", "codec_name"), row.codec);
    EXPECT_EQ(ffprobeField(out, "v", "width"), std::to_string(row.width));
    EXPECT_EQ(ffprobeField(out, "v", "height"), std::to_string(row.height));
    EXPECT_EQ(ffprobeField(out, "v", "r_frame_rate"), row.rFrameRate);
    EXPECT_EQ(ffprobeField(out, "a", "codec_name"), "mp2");
    EXPECT_EQ(ffprobeField(out, "a", "channels"), "2");
    EXPECT_EQ(ffprobeField(out, "a", "sample_rate"), std::to_string(row.sampleRate));
    // The run ends when the frame total at the task's rate has gone to PutFrame.
    const int32_t putFrames = FrameTotal(kSourceFrames, row.fps, kSourceFps);
    EXPECT_EQ(testsupport::ffprobeFrameCount(out), putFrames);

    if (row.fps != kSourceFps)
        return;
    using testsupport::ffmpegYuv420;
    using testsupport::yuv420PlanePsnr;
    const std::string scale = "format=yuv420p,scale=" + std::to_string(row.width) + ":" +
                              std::to_string(row.height) + ":flags=bilinear";
    const std::vector<uint8_t> got = ffmpegYuv420(out);
    const std::vector<uint8_t> want = ffmpegYuv420(source, scale);
    const std::vector<uint8_t> flipped = ffmpegYuv420(source, scale + ",vflip");
    const std::vector<uint8_t> swapped =
        ffmpegYuv420(source, scale + ",format=yuv420p,shuffleplanes=0:2:1");
    ASSERT_EQ(got.size(), want.size());
    for (int plane = 0; plane < 3; ++plane) {
        EXPECT_GT(yuv420PlanePsnr(got, want, row.width, row.height, plane), kMinPsnr)
            << "plane " << plane;
        EXPECT_LT(yuv420PlanePsnr(got, flipped, row.width, row.height, plane), kMinPsnr)
            << "plane " << plane << " upside down";
        if (plane > 0) {
            EXPECT_LT(yuv420PlanePsnr(got, swapped, row.width, row.height, plane), kMinPsnr)
                << "plane " << plane << " swapped";
        }
    }
}

// A clip without a sound track converts with a silent track that lasts as long as the
// pictures, and the disc tools take the file.
TEST_F(MpegTask, SilentClipGetsASilentLayerIIStreamWithEveryPicture) {
    const std::string source =
        testsupport::sourceClip(testsupport::SourceKind::noAudio, MPEG_FIXTURES);
    const testsupport::SourceSpec& facts =
        testsupport::sourceSpec(testsupport::SourceKind::noAudio);
    const std::string out = dir_.path() + "/silent.mpg";
    const Outcome outcome = runTask(otVcd, source, out, 352, 240, 29.97, 44100);
    ASSERT_EQ(outcome.status, tsFinished) << joined(logLines());
    EXPECT_EQ(
        runCommand("ffmpeg -nostdin -v error -xerror -i " + shellQuote(out) + " -f null - 2>&1"),
        "");
    const int32_t pictures =
        FrameTotal(static_cast<int32_t>(facts.fps * facts.seconds), 29.97, facts.fps);
    EXPECT_EQ(testsupport::ffprobeFrameCount(out), pictures);
    EXPECT_EQ(ffprobeField(out, "a", "codec_name"), "mp2");
    const std::vector<int16_t> sound = testsupport::ffmpegS16(out, 2, 44100);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](int16_t v) { return v == 0; }));
    // The sound covers every picture, to within the last Layer II frame of 1152 samples.
    const double pictureSeconds = pictures / 29.97;
    EXPECT_GE(sound.size() / 2.0, pictureSeconds * 44100 - 1152);
    EXPECT_LE(sound.size() / 2.0, pictureSeconds * 44100 + 1152);
    const std::string report = testsupport::vcdimagerReport(out, "vcd2", dir_.path());
    EXPECT_EQ(report.rfind("finished ok", 0), 0u) << report;
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
}

INSTANTIATE_TEST_SUITE_P(Type, MpegTask, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
