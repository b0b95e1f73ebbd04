// MediaData with FFmpeg's decoder and scaler threads and with its read-ahead thread gives the
// frames and audio blocks of a plain single-thread read, step for step, to the end of the
// stream and when closed in the middle.
#include <cstdlib>
#include <optional>

#include "tests/outside/outside_test_support.h"

namespace {

using namespace outsidetest;

// How a reader is made: ZOLVANE_MEDIA_THREADS and ZOLVANE_MEDIA_READAHEAD.
struct Mode {
    const char* name;
    const char* threads;
    const char* readAhead;
};
constexpr Mode kPlain = {"plain", "1", "1"};
constexpr Mode kThreaded[] = {
    {"decoder threads", "3", "0"},
    {"read-ahead", "3", "1"},
};

// What one driver step (audio block, then frame) gives.
struct Step {
    HRESULT audio = E_FAIL, video = E_FAIL;
    std::vector<int16_t> samples;
    std::vector<uint8_t> frame;
    bool operator==(const Step&) const = default;
};

struct Source {
    const char* name;
    std::string (*path)();
    double fps; // the task's rate; 0 keeps the source's
};
void PrintTo(const Source& s, std::ostream* os) {
    *os << s.name;
}

std::string made(const char* file, const std::string& args) {
    return testsupport::ffmpegClip(OUTSIDE_FIXTURES, file, args);
}

// Tiny clips, so the suite stays quick under ThreadSanitizer; each carries sound unless said.
const std::string kPicture = "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1.2 ";
const std::string kSound = "-f lavfi -i sine=f=440:r=44100:d=1.2 -ac 2 ";

const Source kSources[] = {
    {"H264BFrames",
     [] {
         return made("h264_bframes.mp4", kPicture + kSound +
                                             "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p "
                                             "-c:a aac -shortest");
     },
     29.97},
    {"Mpeg4",
     [] {
         return made("mpeg4_bframes.avi",
                     kPicture + kSound + "-c:v mpeg4 -bf 2 -q:v 4 -c:a pcm_s16le -shortest");
     },
     25.0},
    {"Mjpeg",
     [] {
         return made("mjpeg.avi", kPicture + kSound + "-c:v mjpeg -q:v 4 -c:a pcm_s16le -shortest");
     },
     23.976},
    {"VariableRate",
     [] {
         // Frames on show 20 ms and 60 ms in turn, then a gap of half a second.
         return made("vfr_h264.mkv",
                     kPicture + kSound +
                         "-vf \"settb=1/1000,"
                         "setpts='(N*0.04+if(mod(N,2),-0.02,0)+if(gte(N,20),0.5,0))/TB'\" "
                         "-fps_mode vfr -enc_time_base:v 1/1000 -c:v libx264 -bf 2 "
                         "-pix_fmt yuv420p -c:a pcm_s16le");
     },
     30.0},
    {"SizeChangeSilent", [] { return clip(testsupport::SourceKind::sizeChange); }, 25.0},
    {"ShorterThanTheQueue",
     [] {
         return made("two_frames.mp4",
                     "-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.08 " + kSound +
                         "-c:v libx264 -bf 3 -pix_fmt yuv420p -c:a aac -shortest");
     },
     0.0},
};

void setMode(const Mode& m) {
    setenv("ZOLVANE_MEDIA_THREADS", m.threads, 1);
    setenv("ZOLVANE_MEDIA_READAHEAD", m.readAhead, 1);
}

// A reader made as the task drivers make one (audio from the same file) in mode m.
Reader open(const Mode& m, const std::string& path, double fps, bool audio = true) {
    setMode(m);
    return openClip(path, fps, 44100, audio);
}

Step step(Reader& r, bool audio = true) {
    Step s;
    if (audio) {
        int16_t* samples = nullptr;
        LONG count = 0;
        s.audio = r.data->ReadAudioFrame(&samples, &count);
        if (SUCCEEDED(s.audio))
            s.samples.assign(samples, samples + count);
    }
    std::vector<uint8_t> frame(static_cast<size_t>(r.bytes));
    s.video = r.data->ReadVideoFrame(frame.data());
    if (SUCCEEDED(s.video))
        s.frame = std::move(frame);
    return s;
}

// Steps until both sides have failed, and two more, which must fail again; or at most limit.
std::vector<Step> steps(Reader& r, size_t limit = SIZE_MAX, bool audio = true) {
    std::vector<Step> all;
    int pastEnd = 0;
    while (all.size() < limit && pastEnd < 3) {
        all.push_back(step(r, audio));
        if (FAILED(all.back().video) && (!audio || FAILED(all.back().audio)))
            ++pastEnd;
    }
    return all;
}

void expectSame(const std::vector<Step>& got, const std::vector<Step>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].audio, want[k].audio) << "step " << k;
        EXPECT_EQ(got[k].video, want[k].video) << "step " << k;
        EXPECT_TRUE(got[k].samples == want[k].samples) << "samples of step " << k;
        EXPECT_TRUE(got[k].frame == want[k].frame) << "frame of step " << k;
    }
}

class Threaded : public ::testing::TestWithParam<Source> {
  protected:
    void TearDown() override {
        unsetenv("ZOLVANE_MEDIA_THREADS");
        unsetenv("ZOLVANE_MEDIA_READAHEAD");
    }
};

TEST_P(Threaded, GivesThePlainReadsStepsToTheEnd) {
    const Source& s = GetParam();
    const std::string path = s.path();
    Reader plain = open(kPlain, path, s.fps);
    const std::vector<Step> want = steps(plain);
    ASSERT_GT(want.size(), 3u);
    EXPECT_TRUE(SUCCEEDED(want.front().video));
    for (const Mode& m : kThreaded) {
        SCOPED_TRACE(m.name);
        Reader r = open(m, path, s.fps);
        expectSame(steps(r), want);
    }
}

TEST_P(Threaded, ClosedAfterAFewFramesOrReadWithoutSound) {
    const Source& s = GetParam();
    const std::string path = s.path();
    Reader plain = open(kPlain, path, s.fps, false);
    const std::vector<Step> want = steps(plain, SIZE_MAX, false);
    for (const Mode& m : kThreaded) {
        SCOPED_TRACE(m.name);
        {
            // Released while the read-ahead thread is busy: it is joined, nothing leaks.
            Reader r = open(m, path, s.fps);
            const std::vector<Step> few = steps(r, 2);
            EXPECT_TRUE(few[0].frame == want[0].frame);
            EXPECT_TRUE(few[1].frame == want[1].frame);
        }
        Reader r = open(m, path, s.fps, false);
        expectSame(steps(r, SIZE_MAX, false), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Threaded, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             return std::string(info.param.name);
                         });

// Sound read far ahead of the pictures: the reader goes on without its read-ahead thread and
// still answers every call.
TEST(ReadAhead, SoundFarAheadOfThePicturesNeitherHangsNorLosesTheEnd) {
    const std::string path = kSources[0].path();
    Reader r = open(kThreaded[1], path, 25.0);
    int16_t* samples = nullptr;
    LONG count = 0;
    int blocks = 0;
    while (SUCCEEDED(r.data->ReadAudioFrame(&samples, &count)))
        ++blocks;
    EXPECT_GE(blocks, 30);
    std::vector<uint8_t> frame(static_cast<size_t>(r.bytes));
    int frames = 0;
    while (SUCCEEDED(r.data->ReadVideoFrame(frame.data())))
        ++frames;
    EXPECT_EQ(frames, 30);
    unsetenv("ZOLVANE_MEDIA_THREADS");
    unsetenv("ZOLVANE_MEDIA_READAHEAD");
}

} // namespace
