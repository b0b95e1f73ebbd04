// A video encoder on a recording multiplexer that pulls every announced picture at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoder/components.h"
#include "encoder/mux_units.h"
#include "encoder/video/video_state.h"
#include "kernels/kern_dispatch.h"
#include "kernels/prim_cpu.h"

namespace tarvik::test {

struct AnnouncedUnit {
    int32_t codingIndex;
    int32_t displayIndex;
    int32_t type;
    uint32_t length;
    double frameRate;
};

// Takes each unit's bytes out of the encoder as soon as it is announced. A pull that
// comes back short (bytes still in the writer's partial word) leaves the rest owed,
// and the next pull takes it first, as a multiplexer draining in order does.
class RecordingMux final : public ProgramMux {
  public:
    bool AddAudioUnit(const MuxAudioUnit&) override { return true; }
    bool AddVideoUnit(const MuxVideoUnit&) override { return true; }
    bool Step() override { return true; }
    void Finish() override {}
    double GetOutputSizeMiB() override { return 0.0; }
    void SecondsToClock(double, MuxClock&) override {}
    void SetupMpeg1(int32_t, int32_t) override {}
    void SetupMpeg2(int32_t, bool) override {}
    bool UnitTimes(int32_t codingIndex, int32_t displayIndex, double frameRate, double, double,
                   MuxVideoUnit& unit) override;
    void Init(MuxPullTable*, double, int32_t, double, const std::string&, int32_t,
              int32_t) override {}
    void SetOutputPath(const std::string&) override {}
    bool ExtendLastVideoUnit(uint32_t extraBytes) override;

    void Pull(int64_t bytes);

    VideoEncoder* video = nullptr;
    bool acceptUnits = true;
    std::vector<AnnouncedUnit> units;
    std::vector<uint32_t> extensions;
    std::vector<uint8_t> bytes; // everything pulled, in order
    int64_t owed = 0;
};

struct RigOptions {
    int32_t width = 352;
    int32_t height = 288;
    int32_t streamKind = MUX_TYPE_MPEG1;
    int32_t progressiveSequence = 1;
    int32_t constantBitRate = 1;
    int32_t frameLimit = 0x7FFFFFFE;
    int32_t gopLength = 15;
};

// The kernels are forced to the level without SSE2 through a made-up processor, which
// the encoder's Create obeys.
class VideoRig {
  public:
    explicit VideoRig(const RigOptions& options = {});
    ~VideoRig();

    bool Start();
    // Picture number n of the current stream through TakeFrame; false when refused.
    bool Put(int32_t number, bool& running);
    bool PutAll(int32_t count); // numbers 0..count-1, each taken and coded
    void Finish() { encoder->Finish(); }

    VideoState& state() { return encoder->StateForTest(); }

    // The sample every luminance sample of row r of picture n holds.
    static uint8_t Sample(int32_t number, int32_t row) {
        return static_cast<uint8_t>(number * 7 + 1 + row * 3);
    }

    RigOptions options;
    PrimFakeCpu noSse2;
    PrimFakeCpuGuard fakeCpu;
    KernLevelGuard level;
    RecordingMux mux;
    SequencingLog log;
    VideoEncoder* encoder = nullptr;

  private:
    std::vector<uint8_t> y_, u_, v_;
};

} // namespace tarvik::test
