// The encoder engine over recording fakes: creation, presets and checks, the per-picture
// drive, stream end and file splitting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "encoder/engine.h"
#include "tests/encoder/entry/engine_fakes.h"

namespace tarvik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Judges the engine by the calls it makes: a test builds an engine from the fixture's FakeRig,
// sets the rig's fields, calls the engine and compares the log line by line, order included.
// Make() and Started() throw away the lines of their own set-up, so the next Take() returns just
// what the calls under test caused. User messages are collected apart from the log, in the sink.
// Engines are released through DestroyComponent and must go before the rig, because the fakes
// still write to it from their destructors.
struct DestroyEngine {
    void operator()(EncoderEngine* engine) const { DestroyComponent(engine); }
};
using EnginePtr = std::unique_ptr<EncoderEngine, DestroyEngine>;

class RecordingSink final : public EncoderMessageSink {
  public:
    // Copies the text, so a message stays readable after the call that delivered it has returned.
    void OnMessage(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// A record as the COM class fills it before the engine completes it.
EncoderParams Record(int32_t format, int32_t width = 352, int32_t height = 288, double fps = 25.0,
                     int32_t rate = 44100) {
    // The audio bit rate index, mux factor and VBV size keep their defaults here; Init is expected
    // to fill them in.
    EncoderParams p;
    p.path = "/out/movie.mpg";
    p.format = format;
    // Appears as 2147483646 at the end of the expected video.Init lines.
    p.frameLimit = 0x7FFFFFFE;
    p.frameRate = fps;
    p.chromaFormat = 1;
    p.sampleRate = rate;
    p.width = width;
    p.height = height;
    // In kbit/s. SVCD gets 1150 here as well, which does no harm because Init replaces it with
    // that format's preset of 2376.
    p.videoBitRate = format == ENC_FORMAT_MPEG2 ? 2376 : 1150;
    return p;
}

class EncoderEntry : public ::testing::Test {
  protected:
    // Gives null if creation fails, so the sink is attached only to a real engine. It is attached
    // before Init so that messages from the parameter checks are caught.
    EnginePtr Make() {
        EnginePtr engine(CreateEncoderEngine(rig.Factory()));
        if (engine) {
            engine->SetMessageSink(&sink);
        }
        // Drops the "make" and SetMux lines of the creation.
        rig.Take();
        return engine;
    }
    EnginePtr Started(int32_t format) {
        EnginePtr engine = Make();
        EncoderParams p = Record(format);
        // EXPECT rather than ASSERT, because an ASSERT needs a function that returns void. A
        // failed Init is reported, and the test goes on with the engine it got.
        EXPECT_TRUE(engine->Init(p));
        rig.Take();
        return engine;
    }

    // Fixture members outlive the locals of a test body, so an EnginePtr declared in a test is
    // gone before the rig and the sink.
    FakeRig rig;
    RecordingSink sink;
    // Sixteen bytes per plane are enough for a frame described as 352x288, since FakeVideo stores
    // the descriptor and reads no pixels.
    uint8_t planes[3][16] = {};
    VideoFrameDesc frame{352, 288, 1, planes[0], planes[1], planes[2]};
    int16_t pcm[4] = {};
    // The count is in 16-bit values over both channels, so 4 means two stereo pairs. It is the 4
    // in "audio.PushSamples(4,1)".
    AudioBlockDesc block{pcm, 4};
};

TEST_F(EncoderEntry, CreateLinksComponentsAndDestroyReleasesThemInOrder) {
    EncoderEngine* engine = CreateEncoderEngine(rig.Factory());
    ASSERT_NE(engine, nullptr);
    EXPECT_THAT(rig.Take(), ElementsAre("make mux", "make audio", "audio.SetMux(mux)", "make video",
                                        "video.SetMux(mux)"));
    DestroyComponent(engine);
    // Both encoders were given the multiplexer's pointer, so it goes last. The writers are freed
    // before either encoder is destroyed.
    EXPECT_THAT(rig.Take(),
                ElementsAre("video.FreeWriter", "audio.FreeWriter", "~audio", "~video", "~mux"));
}

TEST_F(EncoderEntry, CreateFailsCleanlyWhenAComponentIsMissing) {
    struct Row {
        const char* missing;
        std::vector<std::string> log;
    };
    // Each row lists what must be undone when one maker gives null. A missing audio encoder leaves
    // only the multiplexer to destroy and no SetMux call; a missing video encoder also needs the
    // audio writer freed and the audio encoder destroyed, before the multiplexer.
    const Row rows[] = {
        {"mux", {"make mux"}},
        {"audio", {"make mux", "make audio", "~mux"}},
        {"video",
         {"make mux", "make audio", "audio.SetMux(mux)", "make video", "audio.FreeWriter", "~audio",
          "~mux"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.missing);
        rig.missing = row.missing;
        EXPECT_EQ(CreateEncoderEngine(rig.Factory()), nullptr);
        EXPECT_THAT(rig.Take(), ElementsAreArray(row.log));
    }
    // The module's own components make a complete engine.
    EncoderEngine* engine = CreateEncoderEngine();
    // This engine doesn't use the rig, so the "video" left in rig.missing by the last row has no
    // effect on it.
    EXPECT_NE(engine, nullptr);
    DestroyComponent(engine);
}

TEST_F(EncoderEntry, InitStepsAndArgumentsPerFormat) {
    struct Row {
        int32_t format;
        int32_t videoKbps;  // in the record
        int32_t audioIndex; // in the record
        // The record as Init must leave it, with presets and defaults written back into the
        // caller's copy.
        EncoderParams completed;
        std::vector<std::string> log;
    };
    // Starts from the same Record the test passes in and changes four fields, so the comparison
    // also proves that Init leaves the others alone.
    auto completed = [](int32_t format, int32_t kbps, int32_t index, double factor, int32_t vbv) {
        EncoderParams p = Record(format);
        p.videoBitRate = kbps;
        p.audioBitRateIndex = index;
        p.muxFactor = factor;
        p.vbvBufferSize = vbv;
        return p;
    };
    // Fifteen values in the order FakeVideo::SetCodingParams logs them. The %d is the stream kind,
    // the fourth value the frame rate, and the ninth the VBV size, 20 here and 112 for MPEG-2.
    const char* mpeg1Coding = "video.SetCodingParams(%d,0,1,25,1,0,1,1,20,4,1,8,5,5,1)";
    const char* mpeg2Coding = "video.SetCodingParams(%d,0,0,25,0,1,1,0,112,4,0,2,5,5,1)";
    auto coding = [](const char* pattern, int kind) {
        char text[128];
        std::snprintf(text, sizeof text, pattern, kind);
        return std::string(text);
    };
    // The nine calls of a successful Init, in order. Despite its name, kbps holds the rate in
    // bit/s as text: 1150 in the record becomes "1150000". The 3 is the frame rate code for 25 fps
    // and the 15 the GOP length.
    auto steps = [&](const std::string& kbps, int index, double factor, const std::string& setup,
                     const std::string& codingLine) {
        return std::vector<std::string>{"audio.SetSampleRate(44100)",
                                        "video.Init(1," + kbps + ",3,352,288,15,2147483646)",
                                        "video.PostInit",
                                        "audio.SetBitRate(" + std::to_string(index) + ",25)",
                                        "mux.Init(" + Num(factor) + "," + std::to_string(index) +
                                            "," + kbps + ",/out/movie.mpg,3,15)",
                                        setup,
                                        codingLine,
                                        "video.Start",
                                        "audio.Start"};
    };
    // Formats 5 and 6 keep a rate from the record, as with 3000, and take 1150 or 2376 when it is
    // 0. An audio index of 0 becomes 11, while 5 and 3 are kept. The mux factor is 1.056 for
    // format 1 and 1.014 for the others.
    const Row rows[] = {
        // VCD and SVCD take their preset video rate whatever the record says.
        {0, 3000, 0, completed(0, 1150, 11, 1.014, 20),
         steps("1150000", 11, 1.014, "mux.SetupMpeg1(1,20)", coding(mpeg1Coding, 1))},
        {1, 1000, 5, completed(1, 2376, 5, 1.056, 112),
         steps("2376000", 5, 1.056, "mux.SetupMpeg2(3,1)", coding(mpeg2Coding, 3))},
        {5, 3000, 0, completed(5, 3000, 11, 1.014, 20),
         steps("3000000", 11, 1.014, "mux.SetupMpeg1(0,20)", coding(mpeg1Coding, 0))},
        {5, 0, 0, completed(5, 1150, 11, 1.014, 20),
         steps("1150000", 11, 1.014, "mux.SetupMpeg1(0,20)", coding(mpeg1Coding, 0))},
        {6, 0, 3, completed(6, 2376, 3, 1.014, 112),
         steps("2376000", 3, 1.014, "mux.SetupMpeg2(2,1)", coding(mpeg2Coding, 2))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.format) + " kbps " +
                     std::to_string(row.videoKbps));
        EnginePtr engine = Make();
        EncoderParams p = Record(row.format);
        p.videoBitRate = row.videoKbps;
        p.audioBitRateIndex = row.audioIndex;
        EXPECT_TRUE(engine->Init(p));
        // Checks the record that was passed in, which Init changes in place.
        EXPECT_EQ(p, row.completed);
        EXPECT_THAT(rig.Take(), ElementsAreArray(row.log));
        EXPECT_EQ(rig.pull != nullptr, true);
        EXPECT_THAT(sink.texts, IsEmpty());
        // Destroying the engine logs its release, so it is done here and those lines are dropped
        // before the next row.
        engine.reset();
        rig.Take();
    }
}

TEST_F(EncoderEntry, InitChecksReportAndStartNothing) {
    const std::string chroma = "Tarvik: Invalid chroma format (Only 444 or 420 allowed)";
    const std::string dimension = "Tarvik: Invalid dimension (must be multiple of 16)";
    const std::string range = "Tarvik: Invalid dimension (too small or too large)";
    const std::string fps = "Tarvik: Invalid frame rate.";
    const std::string rate = "Tarvik: Invalid sample rate (32000, 44100 or 48000)";
    const std::string format = "Tarvik: Invalid format.";
    // Ordered comparisons with NaN are false, so a check written only as "too far from a known
    // rate" would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        int32_t format, chroma, width, height;
        double fps;
        int32_t rate;
        std::string text;      // empty: accepted
        int32_t frameRateCode; // accepted rows
    };
    // Rows with two bad values fix the order of the checks: chroma 2 with height 580 reports the
    // chroma. 0 and -16 are multiples of 16, so they get the range message. 4080 and 16368 are the
    // last multiples of 16 below 4096 and 16384. MPEG-1 ends at 2800 = 175 * 16 lines; MPEG-2
    // takes 2784 = 87 * 32 and 2816 = 88 * 32 but not 2800, which lies between them.
    const Row rows[] = {
        {"chroma 2 before size", 6, 2, 720, 580, 25, 44100, chroma, 0},
        {"chroma 3 (4:4:4 has no coder)", 6, 3, 720, 576, 25, 44100, chroma, 0},
        {"720x576", 6, 1, 720, 576, 25, 44100, "", 3},
        {"720x580", 6, 1, 720, 580, 25, 44100, dimension, 0},
        {"0x0", 6, 1, 0, 0, 25, 44100, range, 0},
        {"-16x16", 6, 1, -16, 16, 25, 44100, range, 0},
        {"MPEG-1 4096x16", 5, 1, 4096, 16, 25, 44100, range, 0},
        {"MPEG-1 16x2816", 0, 1, 16, 2816, 25, 44100, range, 0},
        {"MPEG-1 4080x2800", 5, 1, 4080, 2800, 25, 44100, "", 3},
        {"MPEG-2 16368x16368", 6, 1, 16368, 16368, 25, 44100, "", 3},
        {"MPEG-2 16384x16", 1, 1, 16384, 16, 25, 44100, range, 0},
        // MPEG-2 codes 32-line pairs of rows: 2800 lines need a 176th slice row, which
        // only a vertical_size above 2800 can address.
        {"MPEG-2 16x2784", 6, 1, 16, 2784, 25, 44100, "", 3},
        {"MPEG-2 16x2800", 6, 1, 16, 2800, 25, 44100, range, 0},
        {"SVCD 16x2800", 1, 1, 16, 2800, 25, 44100, range, 0},
        {"MPEG-2 16x2816", 6, 1, 16, 2816, 25, 44100, "", 3},
        {"23.976", 6, 1, 352, 288, 23.976, 44100, "", 1},
        {"24", 6, 1, 352, 288, 24, 44100, "", 2},
        {"29.97", 6, 1, 352, 288, 29.97, 44100, "", 4},
        {"30", 6, 1, 352, 288, 30.0, 44100, "", 5},
        {"24.02", 6, 1, 352, 288, 24.02, 44100, fps, 0},
        {"31", 6, 1, 352, 288, 31, 44100, fps, 0},
        {"NaN", 6, 1, 352, 288, nan, 44100, fps, 0},
        {"32000 Hz", 6, 1, 352, 288, 25, 32000, "", 3},
        {"48000 Hz", 1, 1, 480, 576, 25, 48000, "", 3},
        {"22050 Hz", 6, 1, 352, 288, 25, 22050, rate, 0},
        {"format 2", 2, 1, 352, 288, 25, 44100, format, 0},
        {"format 3", 3, 1, 352, 288, 25, 44100, format, 0},
        {"format 4", 4, 1, 352, 288, 25, 44100, format, 0},
        {"format 7", 7, 1, 352, 288, 25, 44100, format, 0},
        {"format -1", -1, 1, 352, 288, 25, 44100, format, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnginePtr engine = Make();
        // The sink belongs to the fixture and would still hold the message of the row before.
        sink.texts.clear();
        EncoderParams p = Record(row.format, row.width, row.height, row.fps, row.rate);
        p.chromaFormat = row.chroma;
        const bool ok = engine->Init(p);
        const std::vector<std::string> log = rig.Take();
        // A video.Start line is taken as the sign that Init got past its checks and began the
        // streams.
        auto started = std::find(log.begin(), log.end(), "video.Start") != log.end();
        if (row.text.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_THAT(sink.texts, IsEmpty());
            EXPECT_TRUE(started);
            const std::string init = "video.Init(" + std::to_string(row.chroma);
            auto videoInit = std::find_if(log.begin(), log.end(), [&](const std::string& s) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test.
                return s.rfind(init, 0) == 0;
            });
            ASSERT_NE(videoInit, log.end());
            // The code is followed directly by the width in video.Init, so for 720x576 at 25 fps
            // the text sought is ",3,720,". The commas stop a match inside a longer number.
            EXPECT_NE(videoInit->find("," + std::to_string(row.frameRateCode) + "," +
                                      std::to_string(row.width) + ","),
                      std::string::npos)
                << *videoInit;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_THAT(sink.texts, ElementsAre(row.text));
            EXPECT_FALSE(started);
            // Nothing beyond the sample-rate setting reaches a component.
            for (const std::string& call : log) {
                // The sample rate may be passed on before the checks are done, so this one call is
                // allowed. An empty log passes as well.
                EXPECT_EQ(call, "audio.SetSampleRate(" + std::to_string(row.rate) + ")");
            }
            // A refused engine encodes and finishes nothing.
            EXPECT_FALSE(engine->EncodeFrame(frame, block));
            EXPECT_FALSE(engine->Finish());
            EXPECT_FALSE(engine->NextFile());
            EXPECT_THAT(rig.Take(), IsEmpty());
        }
        engine.reset();
        rig.Take();
    }
}

// MPEG-1 has no display aspect: the 525-line pel shape gives the NTSC VCD sizes their 4:3.
TEST_F(EncoderEntry, AspectCodeFollowsTheFormAndTheSize) {
    // Code 12 is expected only for MPEG-1 forms at 352x240 and 352x480. 320x240 and 704x480 run at
    // the same 29.97 fps but keep 8, so the rate alone doesn't decide it. The MPEG-2 forms give 2
    // at either size.
    const struct {
        int32_t format, width, height;
        double fps;
        int aspect;
    } rows[] = {
        {ENC_FORMAT_VCD, 352, 240, 29.97, 12},  {ENC_FORMAT_MPEG1, 352, 480, 29.97, 12},
        {ENC_FORMAT_VCD, 352, 288, 25.0, 8},    {ENC_FORMAT_MPEG1, 320, 240, 29.97, 8},
        {ENC_FORMAT_MPEG1, 704, 480, 29.97, 8}, {ENC_FORMAT_MPEG2, 352, 240, 29.97, 2},
        {ENC_FORMAT_SVCD, 480, 480, 29.97, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.width << "x" << row.height);
        EnginePtr engine = Make();
        EncoderParams p = Record(row.format, row.width, row.height, row.fps);
        ASSERT_TRUE(engine->Init(p));
        const std::vector<std::string> log = rig.Take();
        const auto coding = std::find_if(log.begin(), log.end(), [](const std::string& call) {
            return call.rfind("video.SetCodingParams(", 0) == 0;
        });
        ASSERT_NE(coding, log.end());
        // The aspect is the twelfth value.
        std::vector<std::string> values;
        std::string value;
        // Splits the logged arguments. The closing bracket ends a value just as a comma does,
        // otherwise the last of the fifteen would be lost.
        for (char c : coding->substr(coding->find('(') + 1)) {
            if (c == ',' || c == ')') {
                values.push_back(value);
                value.clear();
            } else {
                value += c;
            }
        }
        // Must be an ASSERT, since the next line indexes into the vector.
        ASSERT_EQ(values.size(), 15u);
        EXPECT_EQ(values[11], std::to_string(row.aspect));
        engine.reset();
        rig.Take();
    }
}

TEST_F(EncoderEntry, EncodeFramePushesAudioThenVideoThenSteps) {
    EnginePtr engine = Started(ENC_FORMAT_MPEG2);
    EXPECT_TRUE(engine->EncodeFrame(frame, block));
    EXPECT_TRUE(engine->EncodeFrame(frame, block));
    // The second argument of TakeFrame is the picture number, which counts up from 0. The last one
    // is the running flag, still 1 on entry.
    EXPECT_THAT(rig.Take(),
                ElementsAre("audio.PushSamples(4,1)", "video.TakeFrame(352x288,0,1)", "mux.Step",
                            "audio.PushSamples(4,1)", "video.TakeFrame(352x288,1,1)", "mux.Step"));
    // The engine hands on the caller's own pointers instead of copies of the planes and samples.
    EXPECT_EQ(rig.lastFrame.y, planes[0]);
    EXPECT_EQ(rig.lastFrame.v, planes[2]);
    EXPECT_EQ(rig.lastBlock.samples, pcm);

    // The multiplexer's result is the call's result.
    rig.stepResult = false;
    // The picture was taken before the step failed, so number 2 is used up and the next call
    // offers 3.
    EXPECT_FALSE(engine->EncodeFrame(frame, block));
    // A picture the video encoder did not take keeps the picture number.
    rig.stepResult = true;
    rig.takeAccepts = false;
    // A refused picture ends the recording: the three streams are finished and no mux.Step
    // follows.
    EXPECT_FALSE(engine->EncodeFrame(frame, block));
    EXPECT_THAT(rig.Take(),
                ElementsAre("audio.PushSamples(4,1)", "video.TakeFrame(352x288,2,1)", "mux.Step",
                            "audio.PushSamples(4,1)", "video.TakeFrame(352x288,3,1)",
                            "audio.Finish", "video.Finish", "mux.Finish"));
}

TEST_F(EncoderEntry, FailedPushFinishesTheStreamsOnce) {
    struct Row {
        const char* name;
        bool pushAccepts, runningAfterPush, takeAccepts, runningAfterTake;
        std::vector<std::string> log;
        std::vector<std::string> texts;
    };
    // A stream that was refused still counts as running, so it is finished along with the others.
    // A stream that cleared its own running flag is left out: "audio stopped" has no audio.Finish,
    // and "video stopped" has no video.Finish. A failure on the audio side means the picture is
    // never offered. Only refused audio produces a message.
    const Row rows[] = {
        {"audio refused",
         false,
         true,
         true,
         true,
         {"audio.PushSamples(4,1)", "audio.Finish", "video.Finish", "mux.Finish"},
         {"Tarvik: Too much audio samples."}},
        {"audio stopped",
         true,
         false,
         true,
         true,
         {"audio.PushSamples(4,1)", "video.Finish", "mux.Finish"},
         {}},
        {"picture refused",
         true,
         true,
         false,
         true,
         {"audio.PushSamples(4,1)", "video.TakeFrame(352x288,0,1)", "audio.Finish", "video.Finish",
          "mux.Finish"},
         {}},
        {"video stopped",
         true,
         true,
         true,
         false,
         {"audio.PushSamples(4,1)", "video.TakeFrame(352x288,0,1)", "audio.Finish", "mux.Finish"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts every knob back to its default. No engine exists at this point, and the assignment
        // keeps the rig at the same address for the next one.
        rig = FakeRig{};
        sink.texts.clear();
        EnginePtr engine = Started(ENC_FORMAT_VCD);
        // The knobs are turned after Started(), so that Init runs with all of them at their
        // defaults.
        rig.pushAccepts = row.pushAccepts;
        rig.runningAfterPush = row.runningAfterPush;
        rig.takeAccepts = row.takeAccepts;
        rig.runningAfterTake = row.runningAfterTake;
        EXPECT_FALSE(engine->EncodeFrame(frame, block));
        EXPECT_THAT(rig.Take(), ElementsAreArray(row.log));
        EXPECT_THAT(sink.texts, ElementsAreArray(row.texts));
        // Finished streams are not touched again.
        EXPECT_FALSE(engine->EncodeFrame(frame, block));
        EXPECT_FALSE(engine->EncodeFrame(frame, block));
        // The failed EncodeFrame has already finished the streams, so Finish has nothing left to
        // do and says so with false.
        EXPECT_FALSE(engine->Finish());
        EXPECT_THAT(rig.Take(), IsEmpty());
        engine.reset();
    }
}

TEST_F(EncoderEntry, FinishCallsAudioVideoThenMuxOnce) {
    EnginePtr engine = Started(ENC_FORMAT_SVCD);
    EXPECT_TRUE(engine->EncodeFrame(frame, block));
    rig.Take();
    EXPECT_TRUE(engine->Finish());
    // The second call fails and, as the log below shows, doesn't reach the components again.
    EXPECT_FALSE(engine->Finish());
    EXPECT_THAT(rig.Take(), ElementsAre("audio.Finish", "video.Finish", "mux.Finish"));
}

// The multiplexer writes nothing before the first audio unit, so pictures that never got a
// sample leave no file: finishing them fails and says why.
TEST_F(EncoderEntry, FinishFailsWhenPicturesNeverGotAnAudioSample) {
    const std::string text =
        "Tarvik: No audio samples arrived: the program stream was not written.";
    const struct {
        const char* name;
        int pictures;
        bool samplesInLast; // else every block is empty
        bool finishes;
    } rows[] = {
        {"three silent pictures", 3, false, false},
        {"samples in the last picture only", 3, true, true},
        {"no picture", 0, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sink.texts.clear();
        EnginePtr engine = Started(ENC_FORMAT_VCD);
        for (int k = 0; k < row.pictures; ++k) {
            // True for the last picture only, and only in rows that ask for it. One block with
            // samples is enough for the finish to succeed.
            const bool samples = row.samplesInLast && k + 1 == row.pictures;
            // An empty block is no error at this stage; the lack of audio is reported only by
            // Finish.
            EXPECT_TRUE(engine->EncodeFrame(frame, {pcm, samples ? 4 : 0}));
        }
        rig.Take();
        EXPECT_EQ(engine->Finish(), row.finishes);
        // The streams are finished in every row, even where Finish returns false, so the failure
        // doesn't cut the clean-up short.
        EXPECT_THAT(rig.Take(), ElementsAre("audio.Finish", "video.Finish", "mux.Finish"));
        if (row.finishes) {
            EXPECT_THAT(sink.texts, IsEmpty());
        } else {
            EXPECT_THAT(sink.texts, ElementsAre(text));
        }
        EXPECT_FALSE(engine->Finish());
    }
}

TEST_F(EncoderEntry, PullTableForwardsToTheEncoders) {
    EnginePtr engine = Started(ENC_FORMAT_MPEG1);
    // The pointer is used below, so the test has to stop here if Init never received a table.
    ASSERT_NE(rig.pull, nullptr);
    uint8_t buffer[8];
    rig.readResult = 5;
    EXPECT_EQ(rig.pull->PullAudio(buffer, 8), 5);
    rig.readResult = 7;
    // 7 is more than the 6 bytes asked for, which shows that the table passes the encoder's result
    // on unchanged.
    EXPECT_EQ(rig.pull->PullVideo(buffer, 6), 7);
    EXPECT_THAT(rig.Take(), ElementsAre("audio.ReadCodedBytes(8)", "video.ReadCodedBytes(6)"));
}

// With a 10 MiB threshold and 4 MiB per step, each file takes three steps: the check
// before the fourth step sees 12 MiB since the file began.
TEST_F(EncoderEntry, VcdAndSvcdSplitIntoContinuationFiles) {
    for (int32_t format : {ENC_FORMAT_VCD, ENC_FORMAT_SVCD}) {
        SCOPED_TRACE(format);
        rig = FakeRig{};
        EnginePtr engine = Started(format);
        // Set after Init has started the first file and before any picture. A small threshold
        // brings on a split within a few pictures.
        engine->SetSplitThresholdMiB(10.0);
        rig.mibPerStep = 4.0;
        std::vector<std::string> names;
        // The first file takes three pictures before a split is due, and each split picture begins
        // the next group of three, so 3 * 99 + 1 = 298 pictures give 99 splits.
        for (int frameNo = 1; frameNo <= 3 * 99 + 1; ++frameNo) {
            ASSERT_TRUE(engine->EncodeFrame(frame, block));
            const std::vector<std::string> log = rig.Take();
            // Splits fall on pictures 4, 7, 10 and so on. Three steps put 12 MiB in the file,
            // which the next call finds over 10. That call's own step already goes to the new
            // file, so two more pictures fill it again.
            const bool split = frameNo > 1 && (frameNo - 1) % 3 == 0;
            if (!split) {
                // Without a split there are just three lines: the push, the picture and the step.
                ASSERT_EQ(log.size(), 3u) << frameNo;
                continue;
            }
            // The first file also holds the picture of the first step.
            const int32_t lastPicture = names.empty() ? 3 : 2;
            // The original file counts as number 1, so the first continuation is 2.
            const int32_t number = static_cast<int32_t>(names.size()) + 2;
            names.push_back(ContinuationName("/out/movie.mpg", number));
            // The old file is closed before the new path is set, and both encoders start again
            // before the multiplexer steps. The step comes last, so its output belongs to the new
            // file.
            ASSERT_THAT(
                log, ElementsAre("audio.PushSamples(4,1)",
                                 "video.TakeFrame(352x288," + std::to_string(lastPicture) + ",1)",
                                 "audio.Finish", "video.Finish", "mux.Finish",
                                 "mux.SetOutputPath(" + names.back() + ")", "video.Start",
                                 "audio.Start", "mux.Step"))
                << frameNo;
            EXPECT_EQ(engine->CurrentOutputName(), names.back());
        }
        ASSERT_EQ(names.size(), 99u);
        // Fixed names, because the loop built its expected ones with ContinuationName itself. The
        // last shows the number growing past two digits.
        EXPECT_EQ(names[0], "/out/movie_02.mpg");
        EXPECT_EQ(names[1], "/out/movie_03.mpg");
        EXPECT_EQ(names[98], "/out/movie_100.mpg");
        // The size keeps counting over every file.
        EXPECT_DOUBLE_EQ(engine->GetOutputSizeMiB(), 4.0 * (3 * 99 + 1));
        // Pictures restart from 0 in each file.
        EXPECT_TRUE(engine->EncodeFrame(frame, block));
        // Picture 298 was itself a split, so this one is the first of a new file.
        EXPECT_THAT(rig.Take(), ElementsAre("audio.PushSamples(4,1)",
                                            "video.TakeFrame(352x288,0,1)", "mux.Step"));
    }
}

TEST_F(EncoderEntry, Mpeg1AndMpeg2NeverSplit) {
    for (int32_t format : {ENC_FORMAT_MPEG1, ENC_FORMAT_MPEG2}) {
        SCOPED_TRACE(format);
        rig = FakeRig{};
        EnginePtr engine = Started(format);
        engine->SetSplitThresholdMiB(10.0);
        rig.mibPerStep = 4.0;
        // 30 steps of 4 MiB reach 120 MiB, twelve times the threshold.
        for (int frameNo = 0; frameNo < 30; ++frameNo) {
            ASSERT_TRUE(engine->EncodeFrame(frame, block));
        }
        // Only the three calls of a normal picture may appear. A finish, a new path or a restart
        // anywhere in the 30 pictures would fail here.
        for (const std::string& call : rig.Take()) {
            EXPECT_TRUE(call == "mux.Step" || call.rfind("audio.PushSamples", 0) == 0 ||
                        call.rfind("video.TakeFrame", 0) == 0)
                << call;
        }
    }
}

TEST_F(EncoderEntry, FailedRestartAtASplitFailsTheFrame) {
    EnginePtr engine = Started(ENC_FORMAT_VCD);
    engine->SetSplitThresholdMiB(10.0);
    // Exactly the threshold, which shows that reaching it is enough to split. It is set after
    // Started(), so the file began at 0.
    rig.sizeMiB = 10.0;
    // Cleared only now, because Init needs the first video.Start to succeed.
    rig.videoStart = false;
    EXPECT_FALSE(engine->EncodeFrame(frame, block));
    // The audio start is still tried after the video start has failed, and mux.Step is left out.
    EXPECT_THAT(rig.Take(),
                ElementsAre("audio.PushSamples(4,1)", "video.TakeFrame(352x288,0,1)",
                            "audio.Finish", "video.Finish", "mux.Finish",
                            "mux.SetOutputPath(/out/movie_02.mpg)", "video.Start", "audio.Start"));
    // The audio stream that did start is finished by the next call, and only once.
    EXPECT_TRUE(engine->Finish());
    EXPECT_FALSE(engine->Finish());
    EXPECT_THAT(rig.Take(), ElementsAre("audio.Finish", "mux.Finish"));
}

TEST_F(EncoderEntry, StartFailureLeavesNothingToEncode) {
    // Set before Init, so the very first start of the audio stream fails, although video.Start
    // reports success.
    rig.audioStart = false;
    EnginePtr engine = Make();
    EncoderParams p = Record(ENC_FORMAT_MPEG1);
    EXPECT_FALSE(engine->Init(p));
    // Drops the lines Init logged, so the check at the end covers only the two calls that follow.
    rig.Take();
    EXPECT_FALSE(engine->EncodeFrame(frame, block));
    EXPECT_FALSE(engine->Finish());
    EXPECT_THAT(rig.Take(), IsEmpty());
}

TEST_F(EncoderEntry, ContinuationNames) {
    struct Row {
        const char* base;
        int32_t number;
        const char* name;
    };
    // The number goes before the last extension, so "movie.x.mpg" keeps its ".x". A dot in a
    // folder name is no extension: "/out/my.dir/movie" gets "_02" at its end. A name without an
    // extension is given ".mpg". Numbers are padded to two digits, and 100 is written in full.
    const Row rows[] = {
        {"/out/movie.mpg", 2, "/out/movie_02.mpg"},
        {"/out/movie.mpg", 3, "/out/movie_03.mpg"},
        {"/out/movie.mpg", 100, "/out/movie_100.mpg"},
        {"/out/movie", 2, "/out/movie_02.mpg"},
        {"/out/my.dir/movie", 2, "/out/my.dir/movie_02.mpg"},
        {"/out/movie.x.mpg", 2, "/out/movie.x_02.mpg"},
        {"movie.mpg", 9, "movie_09.mpg"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ContinuationName(row.base, row.number), row.name) << row.base;
    }
}

} // namespace
} // namespace tarvik::test
