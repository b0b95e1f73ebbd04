// Each engine's audio state is its own: engines in one process, fed the same PCM, code the
// same bytes, whatever another engine coded before or alongside.
#include <gtest/gtest.h>

#include "encoder/engine.h"
#include "tests/encoder/audio/audio_rig.h"
#include "tests/encoder/entry/engine_fakes.h"
#include "tests/support/mpeg_audio_parser.h"

namespace tarvik::test {
namespace {

// One engine on the real audio encoder, a recording multiplexer and a stand-in video
// encoder; the audio bytes are pulled after every call, as a multiplexer would.
class EngineRun {
  public:
    EngineRun() {
        EncoderComponentFactory factory = rig_.Factory();
        factory.makeMux = [this]() -> ProgramMux* {
            mux_ = MakeComponent<RecordingMux>();
            return mux_;
        };
        factory.makeAudio = []() -> AudioLayer2Encoder* {
            return MakeComponent<AudioLayer2Encoder>();
        };
        engine_ = CreateEncoderEngine(factory);
    }
    ~EngineRun() { DestroyComponent(engine_); }

    bool Init() {
        if (engine_ == nullptr) {
            return false;
        }
        EncoderParams p;
        p.path = "unused.mpg";
        p.format = ENC_FORMAT_MPEG1;
        p.frameRate = 25.0;
        p.chromaFormat = 1;
        p.sampleRate = 44100;
        p.width = 352;
        p.height = 288;
        return engine_->Init(p);
    }
    bool Feed(const std::vector<int16_t>& pcm, size_t picture) {
        constexpr size_t kPerPicture = 2 * 44100 / 25;
        const size_t at = picture * kPerPicture;
        const size_t n = std::min(kPerPicture, pcm.size() - at);
        VideoFrameDesc frame;
        frame.width = 352;
        frame.height = 288;
        frame.chromaFormat = 1;
        const bool ok = engine_->EncodeFrame(frame, {pcm.data() + at, static_cast<int32_t>(n)});
        Pull();
        return ok;
    }
    void Finish() {
        engine_->Finish();
        Pull();
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t Units() const { return mux_ != nullptr ? mux_->units.size() : 0; }

  private:
    void Pull() {
        uint8_t chunk[4096];
        int32_t n;
        while (mux_->pull != nullptr && (n = mux_->pull->PullAudio(chunk, sizeof chunk)) > 0) {
            bytes_.insert(bytes_.end(), chunk, chunk + n);
        }
    }

    FakeRig rig_;
    RecordingMux* mux_ = nullptr;
    EncoderEngine* engine_ = nullptr;
    std::vector<uint8_t> bytes_;
};

constexpr size_t kPictures = 50; // two seconds

TEST(AudioLayer2State, EnginesInOneProcessCodeTheSameBytes) {
    const std::vector<int16_t> same =
        StereoSines(44100, 523.25, 2500.0, 14000.0, kPictures * 44100 / 25);
    const std::vector<int16_t> other = StereoNoise(99, kPictures * 44100 / 25, 25000);

    // Two engines side by side, one coding other audio, calls interleaved.
    EngineRun first;
    EngineRun beside;
    ASSERT_TRUE(first.Init());
    ASSERT_TRUE(beside.Init());
    for (size_t i = 0; i < kPictures; ++i) {
        ASSERT_TRUE(first.Feed(same, i));
        ASSERT_TRUE(beside.Feed(other, i));
    }
    first.Finish();
    beside.Finish();
    ASSERT_FALSE(first.Bytes().empty());
    EXPECT_NE(first.Bytes(), beside.Bytes());

    // Two more after that, side by side, both on the same PCM.
    EngineRun later;
    EngineRun twin;
    ASSERT_TRUE(later.Init());
    ASSERT_TRUE(twin.Init());
    for (size_t i = 0; i < kPictures; ++i) {
        ASSERT_TRUE(later.Feed(same, i));
        ASSERT_TRUE(twin.Feed(same, i));
    }
    later.Finish();
    twin.Finish();
    EXPECT_EQ(later.Bytes(), first.Bytes());
    EXPECT_EQ(twin.Bytes(), first.Bytes());

    // Every announced byte came out, and the stream ends with the remainder's frame.
    const auto stream = testsupport::ParseMpegAudioStream(first.Bytes());
    EXPECT_EQ(stream.error, "");
    const size_t values = same.size();
    EXPECT_EQ(stream.frames.size(), (values + 2303) / 2304);
    EXPECT_EQ(first.Units(), stream.frames.size());
}

} // namespace
} // namespace tarvik::test
