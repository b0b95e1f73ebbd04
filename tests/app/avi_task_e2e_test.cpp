// AVI tasks end to end: a real task manager converts one task per codec of AVIEncode's list
// through the built outside library and Lumvor, registered in a private registry; ffprobe and
// ffmpeg judge the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/task_manager.h"
#include "outside/include/avi_encode.h"
#include "tests/app/task_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_command.h"

namespace {

using namespace zolvane;
using testsupport::runCommand;
using testsupport::shellQuote;

struct CodecRow {
    int32_t id;
    const char* fourcc; // ffprobe's codec_tag_string
    bool lossless;
};
void PrintTo(const CodecRow& r, std::ostream* os) {
    *os << r.fourcc;
}

// Every codec of the list, keyed by its identifier.
const CodecRow kCodecs[] = {
    {0, "[0][0][0][0]", true},   {0x44495658, "XVID", false}, {0x30355844, "DX50", false},
    {0x3334504D, "MP43", false}, {0x47504A4D, "MJPG", false}, {0x55594648, "HFYU", true},
    {0x31564646, "FFV1", true},
};

// Below this per-plane PSNR the lossy decode is not the source picture; upside down it falls
// well below (checked with each row, so the bound keeps telling the two apart).
constexpr double kMinPsnr = 30.0;
constexpr int kSampleRate = 44100;
constexpr double kFps = 25.0;
constexpr int kWidth = 640, kHeight = 480;

class AviTask : public tasktest::RealTaskTest, public ::testing::WithParamInterface<CodecRow> {
  protected:
    static void SetUpTestSuite() {
        RegisterModules(REGSVR_PATH, {OUTSIDE_MODULE_PATH, LUMVOR_MODULE_PATH});
    }

    // Runs one task of this row's codec on source at the task size; the output path.
    std::string convert(const std::string& source, int32_t width, int32_t height) {
        const std::string out = dir_.path() + "/out.avi";
        const Outcome outcome = runTask(otAvi, source, out, width, height, kFps, kSampleRate,
                                        [&](TTask& t) { t.CodecId = GetParam().id; });
        EXPECT_EQ(outcome.status, tsFinished);
        return out;
    }
};

TEST_P(AviTask, WritesTheCodecSizeRateAndSoundTheTaskAsks) {
    // One second at 48 kHz: 25 frames, resampled to the task's rate.
    const std::string source =
        testsupport::patternClip(AVI_FIXTURES, kWidth, kHeight, kFps, 1.0, 48000);
    const std::string out = convert(source, 0, 0);
    using testsupport::ffprobeField;
    EXPECT_EQ(ffprobeField(out, "v", "codec_tag_string"), GetParam().fourcc);
    EXPECT_EQ(ffprobeField(out, "v", "width"), "640");
    EXPECT_EQ(ffprobeField(out, "v", "height"), "480");
    EXPECT_EQ(ffprobeField(out, "v", "r_frame_rate"), "25/1");
    EXPECT_EQ(ffprobeField(out, "a", "codec_name"), "pcm_s16le");
    EXPECT_EQ(ffprobeField(out, "a", "channels"), "2");
    EXPECT_EQ(ffprobeField(out, "a", "sample_rate"), std::to_string(kSampleRate));
    // The run ends when its total of 25 frames has gone to PutFrame.
    EXPECT_EQ(testsupport::ffprobeFrameCount(out), 25);
    EXPECT_EQ(
        runCommand("ffmpeg -nostdin -v error -xerror -i " + shellQuote(out) + " -f null - 2>&1"),
        "");

    if (GetParam().lossless) {
        std::vector<uint8_t> want = testsupport::ffmpegBgr24(source);
        std::vector<uint8_t> got = testsupport::ffmpegBgr24(out);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the decode differs from the source frames";
    } else {
        using testsupport::ffmpegYuv420;
        using testsupport::yuv420PlanePsnr;
        std::vector<uint8_t> want = ffmpegYuv420(source), flipped = ffmpegYuv420(source, "vflip");
        std::vector<uint8_t> got = ffmpegYuv420(out);
        ASSERT_EQ(got.size(), want.size());
        for (int plane = 0; plane < 3; ++plane) {
            EXPECT_GT(yuv420PlanePsnr(got, want, kWidth, kHeight, plane), kMinPsnr)
                << "plane " << plane;
            EXPECT_LT(yuv420PlanePsnr(got, flipped, kWidth, kHeight, plane), kMinPsnr)
                << "plane " << plane;
        }
    }
}

TEST_P(AviTask, CutsTheSizeDownToMultiplesOf16) {
    const std::string source = testsupport::patternClip(AVI_FIXTURES, 642, 480, kFps, 0.4, 48000);
    const std::string out = convert(source, 0, 0);
    EXPECT_EQ(testsupport::ffprobeField(out, "v", "width"), "640");
    EXPECT_EQ(testsupport::ffprobeField(out, "v", "height"), "480");
    EXPECT_EQ(
        runCommand("ffmpeg -nostdin -v error -xerror -i " + shellQuote(out) + " -f null - 2>&1"),
        "");
}

// A clip without a sound track converts with a silent PCM track as long as the pictures.
TEST_F(AviTask, SilentClipGetsASilentTrackWithEveryPicture) {
    const std::string source =
        testsupport::sourceClip(testsupport::SourceKind::noAudio, AVI_FIXTURES);
    const std::string out = dir_.path() + "/silent.avi";
    const Outcome outcome = runTask(otAvi, source, out, 0, 0, kFps, kSampleRate);
    ASSERT_EQ(outcome.status, tsFinished);
    EXPECT_EQ(
        runCommand("ffmpeg -nostdin -v error -xerror -i " + shellQuote(out) + " -f null - 2>&1"),
        "");
    EXPECT_EQ(testsupport::ffprobeFrameCount(out), 25);
    const std::vector<int16_t> sound = testsupport::ffmpegS16(out, 2, kSampleRate);
    EXPECT_EQ(sound.size(), 2u * kSampleRate) << "one second of sound for 25 pictures at 25 fps";
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](int16_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Codec, AviTask, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<CodecRow>& info) {
                             std::string name = info.param.fourcc;
                             return name[0] == '[' ? std::string("Uncompressed") : name;
                         });

} // namespace
