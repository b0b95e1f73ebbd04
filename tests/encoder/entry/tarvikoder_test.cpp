// The Tarvikoder class linked statically, over an engine on recording fakes: the record
// Initialize builds, results, the Close rule and what happens to a running engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/tarvikoder.h"
#include "platform/com/bstr.h"
#include "tests/encoder/entry/engine_fakes.h"

namespace tarvik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the record Init receives, before the engine completes it.
class RecordingEngine final : public EncoderEngine {
  public:
    // The base engine takes its components from the rig's factory, so their calls land in the
    // rig's log.
    RecordingEngine(FakeRig& rig, std::vector<EncoderParams>& records)
        : EncoderEngine(rig.Factory()), records_(records) {}
    // The record is copied before the base call because params is a mutable reference. A record
    // that the engine then refuses is kept too.
    bool Init(EncoderParams& params) override {
        records_.push_back(params);
        return EncoderEngine::Init(params);
    }

  private:
    // A reference to the fixture's vector, so records stay readable after Close has destroyed the
    // engine.
    std::vector<EncoderParams>& records_;
};

class TarvikoderFixture : public ::testing::Test {
  protected:
    // Installs the engine maker before any Initialize, then sets properties that Initialize
    // accepts. Tests change single properties from this baseline, for example a frame rate of 31.0
    // to get a refusal.
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(platform::ComObject<Tarvikoder>::create(module, nullptr, ITarvikoder::iid, &out),
                  S_OK);
        coder = static_cast<ITarvikoder*>(out);
        // The downcast is valid because the object was created as a Tarvikoder just above.
        // SetEngineMaker belongs to the class, not to the interface.
        static_cast<Tarvikoder*>(coder)->SetEngineMaker(
            [this]() -> EncoderEngine* { return MakeComponent<RecordingEngine>(rig, records); });
        platform::Bstr path("/out/movie.mpg");
        coder->put_OutputFile(path.get());
        coder->put_Format(ENC_FORMAT_VCD);
        coder->put_Width(352);
        coder->put_Height(288);
        coder->put_FrameRate(25.0);
        coder->put_SampleRate(44100);
    }
    // A test that releases the object itself must null coder. The lock count of 0 then shows that
    // nothing still holds the module.
    void TearDown() override {
        if (coder != nullptr) {
            coder->Release();
        }
        EXPECT_EQ(module.lockCount(), 0);
    }
    // Announces 352x288 over planes of 16 bytes, which works only while the fakes do not read the
    // pixels.
    HRESULT Put() { return coder->PutFrame(y, u, v, 352, 288, pcm, 4); }
    // Matches whole log entries, so "mux.Finish" does not count "audio.Finish".
    int Count(const std::string& call) {
        return static_cast<int>(std::count(rig.log.begin(), rig.log.end(), call));
    }

    // Declared first and so destroyed last, after the rig and records that the engine maker refers
    // to.
    platform::ComModule module;
    FakeRig rig;
    std::vector<EncoderParams> records;
    ITarvikoder* coder = nullptr;
    alignas(16) BYTE y[16] = {}, u[16] = {}, v[16] = {};
    int16_t pcm[4] = {};
};

using EncoderEntry = TarvikoderFixture;

TEST_F(EncoderEntry, InitializeHandsTheEngineTheWholeRecord) {
    struct Row {
        const char* name;
        LONG format;
        bool reserved; // set the reserved properties to odd values first
        // Differs from the format put only in the DVD row, where 2 is stored as 6.
        int32_t storedFormat;
        int32_t kbps;
    };
    const Row rows[] = {
        {"VCD", 0, false, 0, 1150},           {"SVCD", 1, false, 1, 1150},
        {"MPEG-1", 5, false, 5, 1150},        {"MPEG-2", 6, false, 6, 2376},
        {"DVD as MPEG-2", 2, false, 6, 2376}, {"reserved changes nothing", 6, true, 6, 2376},
    };
    // Properties persist on the coder between rows, so the row that sets the reserved ones comes
    // last.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        records.clear();
        coder->put_Format(row.format);
        if (row.reserved) {
            coder->put_ReservedLong1(-7);
            coder->put_ReservedLong2(1 << 30);
            coder->put_ReservedLong3(99);
            coder->put_ReservedDouble(-1.5);
        }
        ASSERT_EQ(coder->Initialize(), S_OK);
        EncoderParams expected;
        expected.path = "/out/movie.mpg";
        expected.format = row.storedFormat;
        // One below the largest int32_t. Neither this nor the chroma format is set through a
        // property here, so Initialize must supply both.
        expected.frameLimit = 0x7FFFFFFE;
        expected.frameRate = 25.0;
        expected.chromaFormat = 1;
        expected.sampleRate = 44100;
        expected.width = 352;
        expected.height = 288;
        expected.videoBitRate = row.kbps;
        // The list was cleared for this row, so one entry means Initialize called Init exactly
        // once.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], expected);
        coder->Close();
    }
}

// The error code tells the states apart: E_UNEXPECTED means there is no engine, E_FAIL that one
// exists but refused.
TEST_F(EncoderEntry, ResultsOfTheEncodingCalls) {
    // Without an engine.
    double size = -1.0;
    EXPECT_EQ(coder->GetOutputSize(&size), S_OK);
    EXPECT_EQ(size, 0.0);
    EXPECT_EQ(Put(), E_UNEXPECTED);
    EXPECT_EQ(coder->Close(), S_OK);

    // A refused record keeps its engine, which then fails every picture.
    coder->put_FrameRate(31.0);
    EXPECT_EQ(coder->Initialize(), E_FAIL);
    EXPECT_EQ(Put(), E_FAIL);
    EXPECT_EQ(coder->GetOutputSize(&size), S_OK);
    EXPECT_EQ(size, 0.0);
    // Drops the refused engine, so the last part starts with none and its Put gives E_UNEXPECTED.
    coder->Close();

    // No engine at all.
    static_cast<Tarvikoder*>(coder)->SetEngineMaker([]() -> EncoderEngine* { return nullptr; });
    EXPECT_EQ(coder->Initialize(), E_FAIL);
    EXPECT_EQ(Put(), E_UNEXPECTED);
}

TEST_F(EncoderEntry, BadPutFrameArgumentsNeverReachTheEngine) {
    ASSERT_EQ(coder->Initialize(), S_OK);
    // Initialize logs the making of the components, which would hide whether a bad call got
    // through.
    rig.log.clear();
    // Each call has one bad argument. The null sample buffer is an error because the count is 4;
    // with a count of 0 it is accepted below.
    EXPECT_EQ(coder->PutFrame(nullptr, u, v, 352, 288, pcm, 4), E_POINTER);
    EXPECT_EQ(coder->PutFrame(y, nullptr, v, 352, 288, pcm, 4), E_POINTER);
    EXPECT_EQ(coder->PutFrame(y, u, nullptr, 352, 288, pcm, 4), E_POINTER);
    EXPECT_EQ(coder->PutFrame(y, u, v, 352, 288, nullptr, 4), E_POINTER);
    EXPECT_EQ(coder->PutFrame(y, u, v, 352, 288, pcm, -1), E_INVALIDARG);
    EXPECT_THAT(rig.log, IsEmpty());
    // No samples at all is a valid block.
    EXPECT_EQ(coder->PutFrame(y, u, v, 352, 288, nullptr, 0), S_OK);
    // Audio goes in before the picture, and the mux steps once both are there.
    EXPECT_THAT(rig.log,
                ElementsAre("audio.PushSamples(0,1)", "video.TakeFrame(352x288,0,1)", "mux.Step"));
    // The same pointer arrives, so the plane is handed on without a copy.
    EXPECT_EQ(rig.lastFrame.y, y);
    EXPECT_EQ(rig.lastFrame.chromaFormat, 1);
}

// Close finishes unless at most three pictures were put and the last one failed.
TEST_F(EncoderEntry, CloseSkipsFinishingOnlyAfterAFewFailedPictures) {
    for (int frames = 0; frames <= 4; ++frames) {
        for (bool lastOk : {true, false}) {
            SCOPED_TRACE(std::to_string(frames) + (lastOk ? " ok" : " failed"));
            // Assigning in place keeps the rig's address, which the engine maker uses, while
            // clearing the log and restoring the default results.
            rig = FakeRig{};
            ASSERT_EQ(coder->Initialize(), S_OK);
            for (int i = 0; i < frames; ++i) {
                // Only the last picture can fail. With frames = 3 and lastOk false, i = 0 and 1
                // succeed and i = 2 gives 3 < 3, so it fails.
                rig.stepResult = lastOk || i + 1 < frames;
                EXPECT_EQ(Put(), rig.stepResult ? S_OK : E_FAIL);
            }
            EXPECT_EQ(coder->Close(), S_OK);
            // Three pictures with a failed last one skip finishing, four finish. With no pictures
            // nothing finishes, whatever lastOk says.
            const bool finishes = frames > 0 && (lastOk || frames > 3);
            EXPECT_EQ(Count("mux.Finish"), finishes ? 1 : 0);
            // The engine is destroyed whether or not it was finished.
            EXPECT_EQ(Count("~mux"), 1);
        }
    }
}

TEST_F(EncoderEntry, CloseFailsWhenPicturesCameWithoutAnyAudio) {
    ASSERT_EQ(coder->Initialize(), S_OK);
    EXPECT_EQ(coder->PutFrame(y, u, v, 352, 288, nullptr, 0), S_OK);
    // A real buffer with a count of 0 is no audio either, so this picture does not rescue the
    // stream.
    EXPECT_EQ(coder->PutFrame(y, u, v, 352, 288, pcm, 0), S_OK);
    // Close reports the failure but still finishes the mux and destroys the engine.
    EXPECT_EQ(coder->Close(), E_FAIL);
    EXPECT_EQ(Count("mux.Finish"), 1);
    EXPECT_EQ(Count("~mux"), 1);
    // One block with samples is enough.
    ASSERT_EQ(coder->Initialize(), S_OK);
    EXPECT_EQ(coder->PutFrame(y, u, v, 352, 288, nullptr, 0), S_OK);
    EXPECT_EQ(Put(), S_OK);
    EXPECT_EQ(coder->Close(), S_OK);
}

TEST_F(EncoderEntry, RefusedAudioThenMoreFramesThenCloseFinishesOnce) {
    ASSERT_EQ(coder->Initialize(), S_OK);
    EXPECT_EQ(Put(), S_OK);
    rig.pushAccepts = false;
    EXPECT_EQ(Put(), E_FAIL);
    rig.pushAccepts = true;
    // The fake accepts samples again, yet the engine stays failed after one refusal.
    EXPECT_EQ(Put(), E_FAIL);
    EXPECT_EQ(Put(), E_FAIL);
    EXPECT_EQ(Put(), E_FAIL);
    // Five pictures were put, which is over three, so Close finishes although the last failed.
    // Only one succeeded, so failed pictures must count as well. That first one brought the
    // samples Close asks for.
    EXPECT_EQ(coder->Close(), S_OK);
    EXPECT_EQ(Count("mux.Finish"), 1);
    EXPECT_EQ(Count("audio.Finish"), 1);
    EXPECT_EQ(Count("~mux"), 1);
}

TEST_F(EncoderEntry, SecondInitializeAndReleaseCloseTheRunningEngine) {
    ASSERT_EQ(coder->Initialize(), S_OK);
    EXPECT_EQ(Put(), S_OK);
    rig.log.clear();
    ASSERT_EQ(coder->Initialize(), S_OK);
    // Eight entries close the old engine and the ninth starts the new one, so the old output is
    // complete before anything new is made. The rest of the construction log is left unchecked.
    const std::vector<std::string> head(rig.log.begin(), rig.log.begin() + 9);
    EXPECT_THAT(head, ElementsAre("audio.Finish", "video.Finish", "mux.Finish", "video.FreeWriter",
                                  "audio.FreeWriter", "~audio", "~video", "~mux", "make mux"));
    EXPECT_EQ(Put(), S_OK);
    rig.log.clear();
    // Dropping the last reference closes a running engine in the same order as Initialize does,
    // with the mux destroyed last.
    coder->Release();
    coder = nullptr;
    EXPECT_THAT(rig.log,
                ElementsAre("audio.Finish", "video.Finish", "mux.Finish", "video.FreeWriter",
                            "audio.FreeWriter", "~audio", "~video", "~mux"));
}

} // namespace
} // namespace tarvik::test
