// What the audio encoder tests share: a multiplexer that records the announced frames,
// an encoder made and started on it, PCM makers and the coded bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoder/audio/audio_layer2_state.h"
#include "encoder/components.h"
#include "encoder/mux_units.h"

namespace tarvik::test {

// Records every audio unit and the ticks each time stamp was made from.
class RecordingMux final : public ProgramMux {
  public:
    struct Unit {
        uint32_t length;
        int32_t type;
        double ticks; // what SecondsToClock was given for this unit
    };
    std::vector<Unit> units;
    MuxPullTable* pull = nullptr;

    bool AddAudioUnit(const MuxAudioUnit& unit) override;
    bool AddVideoUnit(const MuxVideoUnit&) override { return true; }
    bool Step() override { return true; }
    void Finish() override {}
    double GetOutputSizeMiB() override { return 0.0; }
    void SecondsToClock(double ticks, MuxClock& out) override;
    void SetupMpeg1(int32_t, int32_t) override {}
    void SetupMpeg2(int32_t, bool) override {}
    bool UnitTimes(int32_t, int32_t, double, double, double, MuxVideoUnit&) override {
        return true;
    }
    void Init(MuxPullTable* table, double, int32_t, double, const std::string&, int32_t,
              int32_t) override {
        pull = table;
    }
    void SetOutputPath(const std::string&) override {}

  private:
    double lastTicks_ = 0.0;
};

struct EncoderDeleter {
    void operator()(AudioLayer2Encoder* e) const { DestroyComponent(e); }
};
using EncoderPtr = std::unique_ptr<AudioLayer2Encoder, EncoderDeleter>;

// An encoder linked to mux and started; null when any step failed.
EncoderPtr MakeStartedEncoder(RecordingMux& mux, int32_t sampleRate, int32_t bitRateIndex = 11,
                              double frameRate = 25.0);

// Interleaved stereo: a sine on each channel (Hz, peak amplitude), frames per channel.
std::vector<int16_t> StereoSines(int32_t sampleRate, double leftHz, double rightHz,
                                 double amplitude, std::size_t frames);
// Interleaved stereo noise from a fixed seed.
std::vector<int16_t> StereoNoise(uint32_t seed, std::size_t frames, int32_t amplitude);

// Pushes values in blocks of blockValues; false when a push was refused or coding stopped.
bool PushAll(AudioLayer2Encoder& encoder, const std::vector<int16_t>& values,
             std::size_t blockValues);

// Everything the encoder has coded and not handed out yet.
std::vector<uint8_t> TakeCodedBytes(AudioLayer2Encoder& encoder);

} // namespace tarvik::test
