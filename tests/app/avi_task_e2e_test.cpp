// AVI tasks end to end: a real task manager converts one task per codec of AVIEncode's list
// through the built outside library and Lumvor, registered in a private registry; ffprobe and
// ffmpeg judge the files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/task_manager.h"
#include "app/core/task_view.h"
#include "outside/include/avi_encode.h"
#include "platform/com/com.h"
#include "platform/thread/thread.h"
#include "tests/app/task_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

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

// ffmpeg's decode of path as 4:2:0 planes, frame after frame; vf: a filter applied first.
std::vector<uint8_t> yuv420(const std::string& path, const std::string& vf = {}) {
    const std::string out =
        runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) +
                   (vf.empty() ? "" : " -vf " + vf) + " -map 0:v:0 -f rawvideo -pix_fmt yuv420p -");
    return {out.begin(), out.end()};
}

// PSNR of plane 0 (Y), 1 (U) or 2 (V) over all frames of two 4:2:0 decodes of one size.
double planePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int plane) {
    const size_t luma = size_t{kWidth} * kHeight, chroma = luma / 4, frame = luma + 2 * chroma;
    const size_t from = plane == 0 ? 0 : luma + (plane - 1) * chroma;
    const size_t bytes = plane == 0 ? luma : chroma;
    double sum = 0.0;
    size_t n = 0;
    for (size_t f = 0; (f + 1) * frame <= a.size() && (f + 1) * frame <= b.size(); ++f)
        for (size_t i = f * frame + from; i < f * frame + from + bytes; ++i, ++n) {
            double d = static_cast<double>(a[i]) - b[i];
            sum += d * d;
        }
    if (sum == 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

class AviTask : public ::testing::TestWithParam<CodecRow> {
  protected:
    static void SetUpTestSuite() {
        registry_ = new testsupport::PrivateRegistry;
        for (const char* module : {OUTSIDE_MODULE_PATH, LUMVOR_MODULE_PATH})
            runCommand("ASAN_OPTIONS=detect_leaks=0 " + shellQuote(REGSVR_PATH) + " " +
                       shellQuote(module) + " >/dev/null 2>&1");
    }
    static void TearDownTestSuite() {
        delete registry_;
        registry_ = nullptr;
    }
    void SetUp() override {
        CoInitialize(nullptr);
        SetTaskViews(&mpegView_, &aviView_);
        SetLogSink(&log_);
    }
    void TearDown() override {
        SetTaskViews(nullptr, nullptr);
        SetLogSink(nullptr);
        CoUninitialize();
    }

    // Runs one task of this row's codec on source at the task size; the output path.
    std::string convert(const std::string& source, int32_t width, int32_t height) {
        const std::string out = dir_.path() + "/out.avi";
        TTaskManager manager(true);
        EXPECT_TRUE(manager.StartWorker(tasktest::kPreviewWindow));
        TTask* task =
            manager.AddTask(otAvi, source, source, out, width, height, kFps, kSampleRate, false);
        EXPECT_TRUE(manager.RewriteTask(task, [&](TTask& t) { t.CodecId = GetParam().id; }));
        aviView_.addRow(task, "t");
        manager.QueueTask(task);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (task->Status.load() <= tsRunning && std::chrono::steady_clock::now() < deadline)
            tasktest::serveUntil([&] { return task->Status.load() > tsRunning; });
        EXPECT_EQ(task->Status.load(), tsFinished);
        aviView_.removeRow(task);
        manager.Shutdown();
        return out;
    }

    static testsupport::PrivateRegistry* registry_;
    testsupport::TempDir dir_;
    tasktest::FakeTaskView mpegView_{"mpeg"}, aviView_{"avi"};
    tasktest::FakeLogSink log_;
};
testsupport::PrivateRegistry* AviTask::registry_ = nullptr;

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
    EXPECT_EQ(runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=nb_read_frames -of csv=p=0 " +
                         shellQuote(out)),
              "25\n");
    EXPECT_EQ(
        runCommand("ffmpeg -nostdin -v error -xerror -i " + shellQuote(out) + " -f null - 2>&1"),
        "");

    if (GetParam().lossless) {
        std::vector<uint8_t> want = testsupport::ffmpegBgr24(source);
        std::vector<uint8_t> got = testsupport::ffmpegBgr24(out);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the decode differs from the source frames";
    } else {
        std::vector<uint8_t> want = yuv420(source), flipped = yuv420(source, "vflip");
        std::vector<uint8_t> got = yuv420(out);
        ASSERT_EQ(got.size(), want.size());
        for (int plane = 0; plane < 3; ++plane) {
            EXPECT_GT(planePsnr(got, want, plane), kMinPsnr) << "plane " << plane;
            EXPECT_LT(planePsnr(got, flipped, plane), kMinPsnr) << "plane " << plane;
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

INSTANTIATE_TEST_SUITE_P(Codec, AviTask, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<CodecRow>& info) {
                             std::string name = info.param.fourcc;
                             return name[0] == '[' ? std::string("Uncompressed") : name;
                         });

} // namespace
