// The sample queue, when frames are coded, their presentation times, refused blocks, the
// stream end and a restart.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/encoder/audio/audio_rig.h"
#include "tests/support/mpeg_audio_parser.h"

namespace tarvik::test {
namespace {

TEST(AudioLayer2Queue, CodesOnlyWhenMoreThanOneFrameIsQueued) {
    RecordingMux mux;
    EncoderPtr encoder = MakeStartedEncoder(mux, 44100);
    ASSERT_TRUE(encoder);
    const std::vector<int16_t> pcm = StereoNoise(3, 2000, 9000);
    bool running = true;
    ASSERT_TRUE(encoder->PushSamples({pcm.data(), 2304}, running));
    EXPECT_TRUE(mux.units.empty());
    EXPECT_EQ(encoder->State().queue.count, 2304u);
    ASSERT_TRUE(encoder->PushSamples({pcm.data() + 2304, 1}, running));
    EXPECT_TRUE(running);
    EXPECT_EQ(mux.units.size(), 1u);
    EXPECT_EQ(encoder->State().queue.count, 1u);
    // One large block codes every whole frame in it.
    const std::vector<int16_t> more = StereoNoise(4, 10 * 1152, 9000);
    ASSERT_TRUE(encoder->PushSamples({more.data(), static_cast<int32_t>(more.size())}, running));
    EXPECT_EQ(mux.units.size(), 11u);
    EXPECT_EQ(encoder->State().queue.count, 1u);
}

TEST(AudioLayer2Queue, RefusesAPushOnlyPastTheLimit) {
    RecordingMux mux;
    EncoderPtr encoder = MakeStartedEncoder(mux, 44100);
    ASSERT_TRUE(encoder);
    const std::vector<int16_t> pcm(100000, 5);
    bool running = false; // a stopped stream codes nothing, so the queue fills up
    ASSERT_TRUE(encoder->PushSamples({pcm.data(), 100000}, running));
    ASSERT_TRUE(encoder->PushSamples({pcm.data(), 1}, running)); // 100000 queued: accepted
    EXPECT_EQ(encoder->State().queue.count, 100001u);
    EXPECT_FALSE(encoder->PushSamples({pcm.data(), 1}, running)); // 100001 queued: refused
    EXPECT_EQ(encoder->State().queue.count, 100001u);
    EXPECT_TRUE(mux.units.empty());
    // A single large block is still taken whole and coded frame by frame.
    RecordingMux mux2;
    EncoderPtr fresh = MakeStartedEncoder(mux2, 44100);
    ASSERT_TRUE(fresh);
    const std::vector<int16_t> big(300000, 7);
    running = true;
    ASSERT_TRUE(fresh->PushSamples({big.data(), 300000}, running));
    EXPECT_EQ(mux2.units.size(), 300000u / 2304);
}

TEST(AudioLayer2Queue, RefusesMalformedBlocksQueueingNothing) {
    RecordingMux mux;
    EncoderPtr encoder = MakeStartedEncoder(mux, 44100);
    ASSERT_TRUE(encoder);
    const int16_t some[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        AudioBlockDesc block;
        bool accepted;
        size_t queued;
    };
    const Case cases[] = {
        {"negative count", {some, -1}, false, 0},
        {"most negative count", {some, INT32_MIN}, false, 0},
        {"null with values", {nullptr, 4}, false, 0},
        {"null and empty", {nullptr, 0}, true, 0},
        {"four values", {some, 4}, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool running = true;
        EXPECT_EQ(encoder->PushSamples(c.block, running), c.accepted);
        EXPECT_TRUE(running);
        EXPECT_EQ(encoder->State().queue.count, c.queued);
    }
}

// Frame i is shown i x 1152 samples after one picture period of the exact picture rate,
// rounded to the nearest 90 kHz stamp.
TEST(AudioLayer2Queue, PresentationTimesStartOnePicturePeriodIn) {
    struct Row {
        int32_t rate;
        double fps;
        int64_t fpsNum, fpsDen;
    };
    const Row rows[] = {
        {44100, 25.0, 25, 1},
        {48000, 29.97, 30000, 1001},
        {32000, 23.976, 24000, 1001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        RecordingMux mux;
        EncoderPtr encoder = MakeStartedEncoder(mux, row.rate, 11, row.fps);
        ASSERT_TRUE(encoder);
        ASSERT_TRUE(PushAll(*encoder, StereoNoise(1, 12 * 1152 + 1, 500), 4096));
        ASSERT_EQ(mux.units.size(), 12u);
        for (size_t i = 0; i < mux.units.size(); ++i) {
            const long double seconds = (long double)(i * 1152) / row.rate +
                                        (long double)row.fpsDen / (long double)row.fpsNum;
            const double expected = 300.0 * double(std::llround(seconds * 90000.0L));
            EXPECT_EQ(mux.units[i].ticks, expected) << "frame " << i;
        }
    }
    // At 44.1 kHz and 25 pictures per second: 1080000, then 2351.02... stamps apart, so
    // 2351 stamps (705300 ticks) after the first, and the 25th frame a stamp further on.
    RecordingMux mux;
    EncoderPtr encoder = MakeStartedEncoder(mux, 44100);
    ASSERT_TRUE(PushAll(*encoder, StereoNoise(1, 26 * 1152 + 1, 500), 4096));
    ASSERT_EQ(mux.units.size(), 26u);
    EXPECT_EQ(mux.units[0].ticks, 1080000.0);
    EXPECT_EQ(mux.units[1].ticks - mux.units[0].ticks, 705300.0);
    EXPECT_EQ(mux.units[25].ticks - mux.units[0].ticks, 300.0 * 58776); // 58775.51
}

TEST(AudioLayer2Queue, FinishCodesTheRemainderAsOneSilencePaddedFrame) {
    for (const size_t remainder : {size_t{0}, size_t{1}, size_t{1000}, size_t{2304}}) {
        SCOPED_TRACE(remainder);
        RecordingMux mux;
        EncoderPtr encoder = MakeStartedEncoder(mux, 48000);
        ASSERT_TRUE(encoder);
        // Three whole frames, then the remainder (2304 + 1 would code a frame itself).
        std::vector<int16_t> pcm = StereoNoise(9, 3 * 1152, 9000);
        bool running = true;
        ASSERT_TRUE(encoder->PushSamples({pcm.data(), 2304}, running));
        ASSERT_TRUE(encoder->PushSamples({pcm.data() + 2304, 2304}, running));
        ASSERT_TRUE(encoder->PushSamples({pcm.data() + 4608, 2304}, running));
        ASSERT_EQ(mux.units.size(), 2u);
        // Exactly 2304 wait now; drain one frame's worth so only the remainder is left.
        ASSERT_TRUE(encoder->PushSamples({pcm.data(), 1}, running));
        ASSERT_EQ(mux.units.size(), 3u);
        ASSERT_EQ(encoder->State().queue.count, 1u);
        std::vector<int16_t> rest(remainder > 0 ? remainder - 1 : 0, 1234);
        ASSERT_TRUE(
            encoder->PushSamples({rest.data(), static_cast<int32_t>(rest.size())}, running));
        if (remainder == 0) {
            int16_t one = 0;
            AudioQueueTake(encoder->State().queue, &one, 1); // leave nothing queued
        }
        encoder->Finish();
        EXPECT_EQ(encoder->State().queue.count, 0u);
        const size_t frames = remainder == 0 ? 3 : 4;
        ASSERT_EQ(mux.units.size(), frames);
        // The announced bytes are all there, the last partial word included.
        const std::vector<uint8_t> bytes = TakeCodedBytes(*encoder);
        EXPECT_EQ(bytes.size(), frames * 672);
        const auto stream = testsupport::ParseMpegAudioStream(bytes);
        EXPECT_EQ(stream.error, "");
        EXPECT_EQ(stream.frames.size(), frames);
        // The next presentation time follows on.
        EXPECT_NEAR(mux.units.back().ticks, 27e6 / 25 + (frames - 1) * 648000.0, 1e-6);
    }
}

TEST(AudioLayer2Queue, StartRefusesUnsupportedRatesAndBitRateIndexes) {
    struct Case {
        int32_t rate;
        int32_t index;
        bool starts;
    };
    const Case cases[] = {{22050, 11, false}, {44100, 0, false}, {44100, 15, false},
                          {44100, -1, false}, {32000, 1, true},  {48000, 14, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.index));
        RecordingMux mux;
        EncoderPtr encoder(MakeComponent<AudioLayer2Encoder>());
        ASSERT_TRUE(encoder);
        encoder->SetMux(&mux);
        encoder->SetSampleRate(c.rate);
        encoder->SetBitRate(c.index, 25.0);
        EXPECT_EQ(encoder->Start(), c.starts);
    }
}

// A restart (a continuation file) starts clean: the frames after it are those of a new
// encoder, times and padding included.
TEST(AudioLayer2Queue, RestartCodesLikeANewEncoder) {
    const std::vector<int16_t> first = StereoNoise(21, 5 * 1152 + 300, 20000);
    const std::vector<int16_t> second = StereoSines(44100, 440.0, 3000.0, 12000.0, 9 * 1152 + 1);

    RecordingMux muxA;
    EncoderPtr a = MakeStartedEncoder(muxA, 44100);
    ASSERT_TRUE(a);
    ASSERT_TRUE(PushAll(*a, first, 3528));
    a->Finish();
    const size_t before = muxA.units.size();
    TakeCodedBytes(*a);
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(PushAll(*a, second, 3528));
    const std::vector<uint8_t> restarted = TakeCodedBytes(*a);

    RecordingMux muxB;
    EncoderPtr b = MakeStartedEncoder(muxB, 44100);
    ASSERT_TRUE(b);
    ASSERT_TRUE(PushAll(*b, second, 3528));
    EXPECT_EQ(restarted, TakeCodedBytes(*b));
    ASSERT_EQ(muxA.units.size() - before, muxB.units.size());
    for (size_t i = 0; i < muxB.units.size(); ++i) {
        EXPECT_EQ(muxA.units[before + i].ticks, muxB.units[i].ticks);
        EXPECT_EQ(muxA.units[before + i].length, muxB.units[i].length);
    }
}

} // namespace
} // namespace tarvik::test
