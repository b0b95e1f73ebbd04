// A multiplexer wired to fake encoder pulls and a recorder of every sector it hands on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "encoder/components.h"
#include "encoder/mux/mux_diagnostics.h"
#include "encoder/mux/mux_pack_writer.h"
#include "encoder/mux/mux_state.h"
#include "tests/support/std_buffer_sim.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {

// The coded bytes of both encoders, in the order they were announced.
class FakePull final : public MuxPullTable {
  public:
    int32_t PullAudio(uint8_t* dst, int32_t count) override { return Take(audio, dst, count); }
    int32_t PullVideo(uint8_t* dst, int32_t count) override { return Take(video, dst, count); }

    std::deque<uint8_t> audio;
    std::deque<uint8_t> video;
    std::vector<uint8_t> audioAnnounced; // every byte ever queued, for the drain checks
    std::vector<uint8_t> videoAnnounced;

  private:
    static int32_t Take(std::deque<uint8_t>& from, uint8_t* dst, int32_t count);
};

struct RecordedSector {
    MuxSector sector; // payload pointer cleared
    std::vector<uint8_t> payload;
};

struct RecordedFile {
    MuxFileSetup setup;
    std::vector<RecordedSector> sectors;
    bool ended = false;
    MuxFileEnd end;
    std::vector<int32_t> records; // SVCD record file content at the end
};

// Stands in for the pack writer: keeps every sector and counts bytes as the writer would.
class SectorRecorder final : public MuxPackWriter {
  public:
    void BeginFile(const MuxFileSetup& setup) override;
    bool WriteSector(const MuxSector& sector) override;
    bool EndFile(const MuxFileEnd& end) override;
    uint64_t ByteTotal() const override { return bytes; }

    std::vector<RecordedFile> files;
    std::vector<std::string> calls; // "begin", "sector", "end" in call order
    int64_t failSector = -1;        // the sector call (counted over all files) that fails
    int64_t sectorCalls = 0;
    uint64_t bytes = 0;
};

// The engine's presets of one stream kind at 25 pictures/s and 224 kbit/s audio.
struct KindPreset {
    int32_t kind;
    double videoBitRate;
    double muxFactor;
};
const KindPreset& PresetOf(int32_t kind);
const char* KindName(int32_t kind);

constexpr double kFrameTicks = 1080000.0;                    // 1/25 s
constexpr double kAudioFrameTicks = 1152.0 / 44100.0 * 27e6; // one Layer II frame
constexpr int32_t kAudioFrameBytes = 731;                    // 224 kbit/s at 44.1 kHz

class MuxRig {
  public:
    explicit MuxRig(int32_t kind, const std::string& fileName = "out.mpg");
    // With the production pack writer in place of the recorder (recorder() is unusable).
    struct RealWriter {};
    MuxRig(int32_t kind, RealWriter, const std::string& fileName = "out.mpg");

    ProgramMux& mux() { return *mux_; }
    const MuxStreamState& state() const { return mux_->State(); }
    SectorRecorder& recorder() { return *recorder_; }
    FakePull& pull() { return pull_; }
    const std::string& path() const { return path_; }
    testsupport::TempDir& dir() { return dir_; }
    int32_t kind() const { return kind_; }

    // Announces a picture with fresh bytes, its times from coding and display index.
    void Video(uint32_t length, int32_t type, int32_t codingIndex, int32_t displayIndex);
    // Announces an audio frame with fresh bytes and its PTS before the start offset.
    void Audio(uint32_t length, double ptsTicks);
    // The same with the unit's own bytes.
    void VideoBytes(const std::vector<uint8_t>& bytes, int32_t type, int32_t codingIndex,
                    int32_t displayIndex);
    void AudioBytes(const std::vector<uint8_t>& bytes, double ptsTicks);
    // Announces trailing video bytes for the last picture.
    bool Trailing(int32_t bytes);

    // Units as announced, with times before the start offsets, for the buffer replay.
    struct Announced {
        uint32_t length;
        int32_t type;
        double dts;
        double pts;
    };
    std::vector<Announced> videoUnits;
    std::vector<Announced> audioUnits;

  private:
    void Setup(std::unique_ptr<MuxPackWriter> writer);
    void Fresh(std::deque<uint8_t>& to, std::vector<uint8_t>& all, uint32_t length);

    int32_t kind_;
    testsupport::TempDir dir_;
    std::string path_;
    FakePull pull_;
    SectorRecorder* recorder_ = nullptr;
    std::unique_ptr<ProgramMux> mux_;
    uint32_t byteSeed_ = 1;
};

// A stream the way the engine feeds it: per picture the audio frames due by then, the
// picture in I B B P order with the given sizes, then a step.
void FeedPictures(MuxRig& rig, int32_t pictures, uint32_t iBytes, uint32_t pBytes, uint32_t bBytes);

// The recorded packets of one stream of one file, and its units with the decoder's times
// (the start offset read from the first time-stamped packet), ready for the replay.
struct ReplayInput {
    std::vector<testsupport::StdUnit> units;
    std::vector<testsupport::StdPacket> packets;
};
ReplayInput ReplayOf(const MuxRig& rig, const RecordedFile& file, bool video);

double Ticks(const MuxClock& clock);

// Sets the multiplexer's report modes for its lifetime and keeps every text formatted
// meanwhile; the product's settings come back when it ends.
class MuxTexts {
  public:
    explicit MuxTexts(bool statistics = kMuxStatisticsMode,
                      bool scanOffsetDebug = kScanOffsetDebug);
    ~MuxTexts();
    MuxTexts(const MuxTexts&) = delete;
    MuxTexts& operator=(const MuxTexts&) = delete;

    const std::vector<std::string>& all() const { return texts_; }
    // The texts that begin with prefix, in order.
    std::vector<std::string> StartingWith(const std::string& prefix) const;
    void Clear() { texts_.clear(); }

  private:
    MuxDiagnostics saved_;
    std::vector<std::string> texts_;
};

} // namespace tarvik::test
