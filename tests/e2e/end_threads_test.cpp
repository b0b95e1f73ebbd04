// The encoder's output does not depend on its threads: the clip through every output form and
// through VCD and SVCD file splits gives the same bytes at TARVIK_THREADS 1, 2, 7 and the
// default; a failing worker fails the same picture as the calling thread; two engines in one
// process keep their own pools and streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/video/video_state.h"
#include "encoder/workers/worker_pool.h"
#include "tests/e2e/end_rig.h"
#include "tests/support/temp_files.h"

namespace tarvik::e2e {
namespace {

// The settings of TARVIK_THREADS the table runs, the single thread first; null leaves it unset
// (the default).
const char* const kThreadSettings[] = {"1", "2", "7", nullptr};

// Sets TARVIK_THREADS for the engines made while it lives.
class ThreadSetting {
  public:
    explicit ThreadSetting(const char* value) {
        if (value != nullptr) {
            setenv("TARVIK_THREADS", value, 1);
        } else {
            unsetenv("TARVIK_THREADS");
        }
    }
    ~ThreadSetting() { unsetenv("TARVIK_THREADS"); }
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;
};

int32_t ExpectedThreads(const char* setting) {
    return setting != nullptr ? std::atoi(setting) : EncoderThreadCount();
}

struct ThreadsRow {
    EncodeRow encode;
    int pictures;
    double splitMiB; // 0: the form's own threshold, never reached here
    int files;
};

void PrintTo(const ThreadsRow& row, std::ostream* os) {
    *os << row.encode.name;
}

// 16 pictures make two GOPs, so every kind of picture, the search ahead of the second B picture
// of each pair and the repeated sequence headers are in the stream; the larger forms take 10
// (one GOP with three B pairs), to keep the ThreadSanitizer run short. DVD is the MPEG-2 form at
// its own size and rate, as the COM class hands it to the engine.
const ThreadsRow kRows[] = {
    {{"Vcd", ENC_FORMAT_VCD, 352, 288, 25, 1, 44100}, 16, 0, 1},
    {{"Svcd", ENC_FORMAT_SVCD, 480, 576, 25, 1, 44100}, 10, 0, 1},
    {{"Dvd", ENC_FORMAT_MPEG2, 720, 576, 25, 1, 48000}, 10, 0, 1},
    {{"Mpeg1", ENC_FORMAT_MPEG1, 352, 240, 30000, 1001, 44100}, 16, 0, 1},
    {{"Mpeg2", ENC_FORMAT_MPEG2, 352, 240, 30000, 1001, 48000}, 16, 0, 1},
    {{"VcdSplit", ENC_FORMAT_VCD, 352, 240, 30000, 1001, 44100}, 20, 0.04, 3},
    {{"SvcdSplit", ENC_FORMAT_SVCD, 480, 480, 30000, 1001, 44100}, 15, 0.07, 2},
};

// The bytes of the output file and of each continuation file after it.
std::vector<std::vector<uint8_t>> OutputFiles(const std::string& path) {
    std::vector<std::vector<uint8_t>> files;
    for (int32_t n = 1;; ++n) {
        const std::string name = n == 1 ? path : ContinuationName(path, n);
        if (!std::filesystem::exists(name)) {
            return files;
        }
        files.push_back(ReadBytes(name));
    }
}

std::vector<std::vector<uint8_t>> Encode(const ThreadsRow& row, const char* setting,
                                         const std::string& path) {
    const ThreadSetting threads(setting);
    EnginePtr engine(CreateEncoderEngine());
    if (engine == nullptr) {
        ADD_FAILURE() << "no engine";
        return {};
    }
    EXPECT_EQ(engine->Threads(), ExpectedThreads(setting));
    if (row.splitMiB > 0) {
        engine->SetSplitThresholdMiB(row.splitMiB);
    }
    EncoderParams params = ParamsFor(row.encode, path);
    EXPECT_TRUE(engine->Init(params));
    int64_t samples = 0;
    EXPECT_TRUE(EncodeClip(*engine, SpecFor(row.encode, row.pictures), row.pictures, samples));
    EXPECT_TRUE(engine->Finish());
    engine.reset();
    return OutputFiles(path);
}

class ThreadCounts : public testing::TestWithParam<ThreadsRow> {};

TEST_P(ThreadCounts, GiveTheBytesOfOneThread) {
    const ThreadsRow& row = GetParam();
    testsupport::TempDir dir;
    const auto single = Encode(row, kThreadSettings[0], dir.file("t1.mpg"));
    ASSERT_EQ(single.size(), static_cast<size_t>(row.files));
    for (const char* setting :
         std::vector<const char*>(kThreadSettings + 1, std::end(kThreadSettings))) {
        const std::string name = std::string("t") + (setting ? setting : "default") + ".mpg";
        const auto files = Encode(row, setting, dir.file(name));
        ASSERT_EQ(files.size(), single.size()) << name;
        for (size_t f = 0; f < files.size(); ++f) {
            EXPECT_TRUE(files[f] == single[f])
                << name << " file " << f + 1 << ": " << files[f].size() << " bytes against "
                << single[f].size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ThreadCounts, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<ThreadsRow>& info) {
                             return std::string(info.param.encode.name);
                         });

// The search of macroblock 5 throws: the first P picture (the fourth picture put) cannot be
// coded, on whichever thread the macroblock is searched.
void ThrowingSearch(MotionSearch& search, const uint8_t* source, const uint8_t* reconstruction,
                    const uint8_t* current, int32_t x, int32_t y, int32_t rangeH, int32_t rangeV,
                    int32_t width, int32_t height, int32_t* halfPelX, int32_t* halfPelY) {
    if (search.macroblock == 5) {
        throw std::runtime_error("search failed");
    }
    kernSearchMacroblock(search, source, reconstruction, current, x, y, rangeH, rangeV, width,
                         height, halfPelX, halfPelY);
}

TEST(Threads, AFailedWorkerFailsThePictureAsTheCallingThreadDoes) {
    const EncodeRow row{"Mpeg2", ENC_FORMAT_MPEG2, 352, 240, 30000, 1001, 48000};
    const testsupport::ClipSpec spec = SpecFor(row, 8);
    testsupport::TempDir dir;
    std::vector<std::vector<uint8_t>> outputs;
    for (const char* setting : {"1", "7"}) {
        const ThreadSetting threads(setting);
        const std::string path = dir.file(std::string("fail") + setting + ".mpg");
        EnginePtr engine(CreateEncoderEngine());
        ASSERT_NE(engine, nullptr);
        EncoderParams params = ParamsFor(row, path);
        ASSERT_TRUE(engine->Init(params));
        engine->VideoForTest()->StateForTest().search = ThrowingSearch;
        int accepted = 0;
        for (int k = 0; k < spec.frames; ++k) {
            testsupport::ClipPicture picture = testsupport::MakeClipPicture(spec, k);
            const std::vector<int16_t> pcm = testsupport::ClipAudioForPicture(spec, k);
            const VideoFrameDesc video{spec.width,       spec.height,      1,
                                       picture.y.data(), picture.u.data(), picture.v.data()};
            if (!engine->EncodeFrame(video, {pcm.data(), static_cast<int32_t>(pcm.size())})) {
                break;
            }
            ++accepted;
        }
        EXPECT_EQ(accepted, 3) << setting << " threads";
        EXPECT_FALSE(engine->Finish()) << "the failed picture finished the streams";
        engine.reset();
        outputs.push_back(ReadBytes(path));
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

TEST(Threads, TwoEnginesKeepTheirOwnPoolsAndStreams) {
    const EncodeRow rows[2] = {{"Vcd", ENC_FORMAT_VCD, 352, 288, 25, 1, 44100},
                               {"Mpeg2", ENC_FORMAT_MPEG2, 352, 240, 30000, 1001, 48000}};
    constexpr int kPictures = 10;
    testsupport::TempDir dir;
    const ThreadSetting threads("7");
    // Each alone, then both at once, a picture of each in turn.
    std::vector<uint8_t> alone[2];
    for (int e = 0; e < 2; ++e) {
        const ThreadsRow row{rows[e], kPictures, 0, 1};
        alone[e] = Encode(row, "7", dir.file("alone" + std::to_string(e) + ".mpg")).at(0);
    }
    EnginePtr engines[2] = {EnginePtr(CreateEncoderEngine()), EnginePtr(CreateEncoderEngine())};
    std::string paths[2];
    for (int e = 0; e < 2; ++e) {
        ASSERT_NE(engines[e], nullptr);
        paths[e] = dir.file("both" + std::to_string(e) + ".mpg");
        EncoderParams params = ParamsFor(rows[e], paths[e]);
        ASSERT_TRUE(engines[e]->Init(params));
    }
    for (int k = 0; k < kPictures; ++k) {
        for (int e = 0; e < 2; ++e) {
            const testsupport::ClipSpec spec = SpecFor(rows[e], kPictures);
            testsupport::ClipPicture picture = testsupport::MakeClipPicture(spec, k);
            const std::vector<int16_t> pcm = testsupport::ClipAudioForPicture(spec, k);
            const VideoFrameDesc video{spec.width,       spec.height,      1,
                                       picture.y.data(), picture.u.data(), picture.v.data()};
            ASSERT_TRUE(
                engines[e]->EncodeFrame(video, {pcm.data(), static_cast<int32_t>(pcm.size())}));
        }
    }
    for (int e = 0; e < 2; ++e) {
        ASSERT_TRUE(engines[e]->Finish());
        engines[e].reset();
        EXPECT_TRUE(ReadBytes(paths[e]) == alone[e]) << rows[e].name;
    }
}

} // namespace
} // namespace tarvik::e2e
