// Recording stand-ins for the engine's three stream components.
#include "tests/encoder/entry/engine_fakes.h"

#include <cstdio>
#include <utility>

namespace tarvik::test {

// Three fakes write the calls they record as text lines into the one log of a FakeRig, so a test
// can compare the order of calls across components as well as their arguments. Results come from
// the rig's fields, read when the call is made. FakeRig::Factory() gives out makers that hold the
// rig's address, and each fake keeps a reference to it, so the rig has to outlive the engine built
// from it. Take() hands over the log and empties it, which lets a test check one phase at a time.
std::string Num(double value) {
    char text[64];
    // Ten significant digits keep a bit rate such as 1150000 in plain digits; the six of a bare %g
    // would give 1.15e+06 and no longer match the expected lines.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

namespace {

std::string B(bool value) {
    return value ? "1" : "0";
}

class FakeMux final : public ProgramMux {
  public:
    explicit FakeMux(FakeRig& rig) : rig_(rig) {}
    // Destructors log too, so the order of release can be checked like any other call.
    ~FakeMux() override { rig_.log.push_back("~mux"); }
    bool AddAudioUnit(const MuxAudioUnit&) override { return true; }
    bool AddVideoUnit(const MuxVideoUnit&) override { return true; }
    // The size grows before the result is returned, so a step told to fail still adds its
    // mibPerStep. With 4.0 per step, GetOutputSizeMiB gives 12 after three steps.
    bool Step() override {
        rig_.log.push_back("mux.Step");
        rig_.sizeMiB += rig_.mibPerStep;
        return rig_.stepResult;
    }
    void Finish() override { rig_.log.push_back("mux.Finish"); }
    // Asking for the size leaves no line in the log, so expected logs don't depend on how often it
    // is asked.
    double GetOutputSizeMiB() override { return rig_.sizeMiB; }
    void SecondsToClock(double, MuxClock&) override {}
    void SetupMpeg1(int32_t kind, int32_t vbv) override {
        rig_.log.push_back("mux.SetupMpeg1(" + std::to_string(kind) + "," + std::to_string(vbv) +
                           ")");
    }
    void SetupMpeg2(int32_t kind, bool cbr) override {
        rig_.log.push_back("mux.SetupMpeg2(" + std::to_string(kind) + "," + B(cbr) + ")");
    }
    bool UnitTimes(int32_t, int32_t, double, double, double, MuxVideoUnit&) override {
        return true;
    }
    void Init(MuxPullTable* pull, double factor, int32_t audioIndex, double videoRate,
              const std::string& path, int32_t frc, int32_t gop) override {
        // Kept so that a test can call the pull functions itself, in the multiplexer's place.
        rig_.pull = pull;
        rig_.log.push_back("mux.Init(" + Num(factor) + "," + std::to_string(audioIndex) + "," +
                           Num(videoRate) + "," + path + "," + std::to_string(frc) + "," +
                           std::to_string(gop) + ")");
    }
    void SetOutputPath(const std::string& path) override {
        rig_.log.push_back("mux.SetOutputPath(" + path + ")");
    }
    bool ExtendLastVideoUnit(uint32_t extraBytes) override {
        rig_.log.push_back("mux.ExtendLastVideoUnit(" + std::to_string(extraBytes) + ")");
        return true;
    }

  private:
    FakeRig& rig_;
};

class FakeAudio final : public AudioLayer2Encoder {
  public:
    explicit FakeAudio(FakeRig& rig) : rig_(rig) {}
    ~FakeAudio() override { rig_.log.push_back("~audio"); }
    void SetMux(ProgramMux* mux) override {
        // Only null or not null is logged, since an address would differ from run to run.
        rig_.log.push_back(std::string("audio.SetMux(") + (mux ? "mux" : "null") + ")");
    }
    bool EncodeFrame() override { return true; }
    bool Start() override {
        rig_.log.push_back("audio.Start");
        return rig_.audioStart;
    }
    void Finish() override { rig_.log.push_back("audio.Finish"); }
    void SetSampleRate(int32_t rate) override {
        rig_.log.push_back("audio.SetSampleRate(" + std::to_string(rate) + ")");
    }
    // The buffer is left untouched, and readResult comes back even when it is larger than count.
    int32_t ReadCodedBytes(uint8_t*, int32_t count) override {
        rig_.log.push_back("audio.ReadCodedBytes(" + std::to_string(count) + ")");
        return rig_.readResult;
    }
    void FreeWriter() override { rig_.log.push_back("audio.FreeWriter"); }
    void SetBitRate(int32_t index, double fps) override {
        rig_.log.push_back("audio.SetBitRate(" + std::to_string(index) + "," + Num(fps) + ")");
    }
    // Logs the running flag as it was on entry. A refusal returns before the flag is written, so
    // the caller's value stays; an accepted block can still report a stopped stream through
    // runningAfterPush. The two outcomes are separate knobs because the engine treats them
    // differently.
    bool PushSamples(const AudioBlockDesc& block, bool& running) override {
        rig_.lastBlock = block;
        rig_.log.push_back("audio.PushSamples(" + std::to_string(block.count) + "," + B(running) +
                           ")");
        if (!rig_.pushAccepts) {
            return false;
        }
        running = rig_.runningAfterPush;
        return true;
    }

  private:
    FakeRig& rig_;
};

class FakeVideo final : public VideoEncoder {
  public:
    explicit FakeVideo(FakeRig& rig) : rig_(rig) {}
    ~FakeVideo() override { rig_.log.push_back("~video"); }
    bool EncodeFrame() override { return true; }
    void Finish() override { rig_.log.push_back("video.Finish"); }
    bool Start() override {
        rig_.log.push_back("video.Start");
        return rig_.videoStart;
    }
    void Init(int32_t chroma, double rate, int32_t frc, int32_t w, int32_t h, int32_t gop,
              int32_t limit) override {
        rig_.log.push_back("video.Init(" + std::to_string(chroma) + "," + Num(rate) + "," +
                           std::to_string(frc) + "," + std::to_string(w) + "," + std::to_string(h) +
                           "," + std::to_string(gop) + "," + std::to_string(limit) + ")");
    }
    void SetCodingParams(const VideoCodingValues& v) override {
        // The order here is the order in the log line that tests compare and index. The frame rate
        // is a double and can't sit in this array, so the loop puts it in after index 2; an entry
        // at index 10, the aspect code, therefore becomes the twelfth of fifteen values.
        const int32_t ints[] = {v.streamKind,          v.initialVbvDelay,
                                v.progressiveSequence, v.progressiveFrame,
                                v.intraDcPrecision,    v.constantBitRate,
                                v.vbvDelayAllOnes,     v.vbvBufferSize,
                                v.fixedQuantiserScale, v.constrainedParameters,
                                v.aspectRatioCode,     v.transferCharacteristics,
                                v.colourPrimaries,     v.videoFormat};
        std::string text = "video.SetCodingParams(";
        for (size_t i = 0; i < std::size(ints); ++i) {
            text += std::to_string(ints[i]) + ",";
            if (i == 2) {
                text += Num(v.frameRate) + ","; // the fourth value, in argument order
            }
        }
        // Turns the comma after the last value into the closing bracket.
        text.back() = ')';
        rig_.log.push_back(text);
    }
    bool PushFrame(const VideoFrameDesc&, int32_t) override { return true; }
    int32_t PostInit() override {
        rig_.log.push_back("video.PostInit");
        return 0;
    }
    // Follows the same rule as PushSamples: a refusal leaves running alone. Only the descriptor is
    // copied, never the pixels.
    bool TakeFrame(const VideoFrameDesc& frame, bool& running, int32_t number) override {
        rig_.lastFrame = frame;
        rig_.log.push_back("video.TakeFrame(" + std::to_string(frame.width) + "x" +
                           std::to_string(frame.height) + "," + std::to_string(number) + "," +
                           B(running) + ")");
        if (!rig_.takeAccepts) {
            return false;
        }
        running = rig_.runningAfterTake;
        return true;
    }
    int32_t ReadCodedBytes(uint8_t*, int32_t count) override {
        rig_.log.push_back("video.ReadCodedBytes(" + std::to_string(count) + ")");
        return rig_.readResult;
    }
    void FreeWriter() override { rig_.log.push_back("video.FreeWriter"); }
    void SetMux(ProgramMux* mux) override {
        rig_.log.push_back(std::string("video.SetMux(") + (mux ? "mux" : "null") + ")");
    }

  private:
    FakeRig& rig_;
};

} // namespace

EncoderComponentFactory FakeRig::Factory() {
    EncoderComponentFactory factory;
    factory.makeMux = [this]() -> ProgramMux* {
        log.push_back("make mux");
        // The attempt is logged before the missing check, so a maker that gives null still shows
        // up in the log.
        return missing == "mux" ? nullptr : MakeComponent<FakeMux>(*this);
    };
    factory.makeAudio = [this]() -> AudioLayer2Encoder* {
        log.push_back("make audio");
        return missing == "audio" ? nullptr : MakeComponent<FakeAudio>(*this);
    };
    factory.makeVideo = [this]() -> VideoEncoder* {
        log.push_back("make video");
        return missing == "video" ? nullptr : MakeComponent<FakeVideo>(*this);
    };
    return factory;
}

std::vector<std::string> FakeRig::Take() {
    return std::exchange(log, {});
}

} // namespace tarvik::test
