// Fake pulls, the sector recorder and the stream feeder of the multiplexer tests.
#include "tests/encoder/mux/mux_rig.h"

#include "encoder/mux/mux_packets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tarvik::test {

// Hands over what is queued, up to count: 500 queued bytes and a count of 2294 give 500. An empty
// queue or a negative count gives 0. Bytes taken leave the queue but stay in the announced
// vectors.
int32_t FakePull::Take(std::deque<uint8_t>& from, uint8_t* dst, int32_t count) {
    const auto n = static_cast<int32_t>(std::min<size_t>(from.size(), size_t(std::max(count, 0))));
    std::copy_n(from.begin(), n, dst);
    from.erase(from.begin(), from.begin() + n);
    return n;
}

// Opens the entry that WriteSector and EndFile reach through files.back(), so it has to run before
// either of them.
void SectorRecorder::BeginFile(const MuxFileSetup& setup) {
    calls.push_back("begin");
    files.push_back(RecordedFile{});
    files.back().setup = setup;
}

bool SectorRecorder::WriteSector(const MuxSector& sector) {
    calls.push_back("sector");
    bytes += kMuxSectorSize;
    // The counter is compared before it grows, so failSector = 2 fails the third call and -1
    // matches none. A failed sector still counts in calls and bytes but is not recorded.
    if (sectorCalls++ == failSector) {
        return false;
    }
    RecordedSector copy;
    copy.sector = sector;
    // The bytes go into the copy's own vector; clearing the pointer keeps a later check from
    // reading the caller's buffer.
    copy.sector.payload = nullptr;
    copy.payload.assign(sector.payload, sector.payload + sector.payloadBytes);
    files.back().sectors.push_back(std::move(copy));
    return true;
}

bool SectorRecorder::EndFile(const MuxFileEnd& end) {
    calls.push_back("end");
    RecordedFile& file = files.back();
    const int32_t kind = file.setup.kind;
    // The close adds to the byte total as well: a whole sector for VCD and SVCD, 4 bytes for the
    // other kinds.
    bytes += (kind == MUX_TYPE_VCD || kind == MUX_TYPE_SVCD) ? kMuxSectorSize : 4;
    file.ended = true;
    file.end = end;
    // Reads the records while the file is being closed, as little-endian 32-bit values: bytes 10
    // 27 00 00 (hex) give 10000. A file that does not open leaves records empty, and an incomplete
    // last record is dropped.
    if (!end.scanRecordPath.empty()) {
        if (std::FILE* f = std::fopen(end.scanRecordPath.c_str(), "rb")) {
            uint8_t b[4];
            while (std::fread(b, 1, 4, f) == 4) {
                file.records.push_back(int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 |
                                               uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24));
            }
            std::fclose(f);
        }
    }
    return true;
}

const KindPreset& PresetOf(int32_t kind) {
    // Indexed directly by kind, so the rows must stay in the numeric order of the MUX_TYPE values,
    // as must the names in KindName.
    static const KindPreset presets[] = {
        {MUX_TYPE_MPEG1, 1150000, 1.014},
        {MUX_TYPE_VCD, 1150000, 1.014},
        {MUX_TYPE_MPEG2, 2376000, 1.014},
        {MUX_TYPE_SVCD, 2376000, 1.056},
    };
    return presets[kind];
}

const char* KindName(int32_t kind) {
    static const char* names[] = {"MPEG1", "VCD", "MPEG2", "SVCD"};
    return names[kind];
}

MuxRig::MuxRig(int32_t kind, const std::string& fileName) : kind_(kind) {
    path_ = dir_.file(fileName);
    auto recorder = std::make_unique<SectorRecorder>();
    // Taken before the move: the multiplexer receives ownership, and recorder_ only observes.
    recorder_ = recorder.get();
    Setup(std::move(recorder));
}

MuxRig::MuxRig(int32_t kind, RealWriter, const std::string& fileName) : kind_(kind) {
    path_ = dir_.file(fileName);
    Setup(std::make_unique<MuxPacketWriter>());
}

// Needs kind_ and path_ set. The multiplexer gets the address of pull_; as mux_ is the later
// member, it is destroyed before pull_ and the temporary directory.
void MuxRig::Setup(std::unique_ptr<MuxPackWriter> writer) {
    mux_ = std::make_unique<ProgramMux>(std::move(writer));
    if (!mux_->Create()) {
        throw std::runtime_error("ProgramMux::Create failed");
    }
    const KindPreset& preset = PresetOf(kind_);
    mux_->Init(&pull_, preset.muxFactor, 11, preset.videoBitRate, path_, 3, 15);
    if (kind_ == MUX_TYPE_MPEG1 || kind_ == MUX_TYPE_VCD) {
        mux_->SetupMpeg1(kind_, 20);
    } else {
        mux_->SetupMpeg2(kind_, true);
    }
}

// The seed runs on across calls and is shared by both streams, so the same sequence of
// announcements gives the same bytes. Bits 16 to 23 are used because the low bits of such a
// generator repeat quickly; the first byte from seed 1 is 198.
void MuxRig::Fresh(std::deque<uint8_t>& to, std::vector<uint8_t>& all, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        byteSeed_ = byteSeed_ * 1103515245u + 12345u;
        const auto b = static_cast<uint8_t>(byteSeed_ >> 16);
        to.push_back(b);
        all.push_back(b);
    }
}

void MuxRig::Video(uint32_t length, int32_t type, int32_t codingIndex, int32_t displayIndex) {
    Fresh(pull_.video, pull_.videoAnnounced, length);
    MuxVideoUnit unit;
    unit.length = length;
    unit.pictureType = type;
    mux_->UnitTimes(codingIndex, displayIndex, 25.0, 0.0, 0.0, unit);
    // Presentation lies one frame after the display index, so a B picture coded at 2 and displayed
    // at 1 gets DTS and PTS 2160000, and none fed with display = coding - 1 is presented before it
    // is decoded.
    videoUnits.push_back(
        {length, type, codingIndex * kFrameTicks, (displayIndex + 1) * kFrameTicks});
}

void MuxRig::Audio(uint32_t length, double ptsTicks) {
    Fresh(pull_.audio, pull_.audioAnnounced, length);
    MuxAudioUnit unit;
    unit.length = length;
    mux_->SecondsToClock(ptsTicks, unit.pts);
    mux_->AddAudioUnit(unit);
    // Audio is not reordered, so decoding and presentation times are equal.
    audioUnits.push_back({length, 0, ptsTicks, ptsTicks});
}

// Leaves byteSeed_ alone, so bytes given here do not change those Fresh makes later.
void MuxRig::VideoBytes(const std::vector<uint8_t>& bytes, int32_t type, int32_t codingIndex,
                        int32_t displayIndex) {
    pull_.video.insert(pull_.video.end(), bytes.begin(), bytes.end());
    pull_.videoAnnounced.insert(pull_.videoAnnounced.end(), bytes.begin(), bytes.end());
    MuxVideoUnit unit;
    unit.length = uint32_t(bytes.size());
    unit.pictureType = type;
    mux_->UnitTimes(codingIndex, displayIndex, 25.0, 0.0, 0.0, unit);
    videoUnits.push_back(
        {unit.length, type, codingIndex * kFrameTicks, (displayIndex + 1) * kFrameTicks});
}

void MuxRig::AudioBytes(const std::vector<uint8_t>& bytes, double ptsTicks) {
    pull_.audio.insert(pull_.audio.end(), bytes.begin(), bytes.end());
    pull_.audioAnnounced.insert(pull_.audioAnnounced.end(), bytes.begin(), bytes.end());
    MuxAudioUnit unit;
    unit.length = uint32_t(bytes.size());
    mux_->SecondsToClock(ptsTicks, unit.pts);
    mux_->AddAudioUnit(unit);
    audioUnits.push_back({unit.length, 0, ptsTicks, ptsTicks});
}

bool MuxRig::Trailing(int32_t bytes) {
    // The sign is tested before the cast, which would turn -1 into 4294967295. Asking the
    // multiplexer first leaves the queue and the unit list untouched when it refuses.
    if (bytes < 0 || !mux_->ExtendLastVideoUnit(uint32_t(bytes))) {
        return false;
    }
    Fresh(pull_.video, pull_.videoAnnounced, uint32_t(bytes));
    videoUnits.back().length += uint32_t(bytes);
    return true;
}

void FeedPictures(MuxRig& rig, int32_t pictures, uint32_t iBytes, uint32_t pBytes,
                  uint32_t bBytes) {
    // Coding order I P B B P B B ...: a P picture is coded before the two B pictures it
    // follows in display order.
    int32_t audioFrames = 0;
    for (int32_t coding = 0; coding < pictures; ++coding) {
        // Audio is announced up to the end of the picture's frame time. A frame lasts about 705306
        // ticks, so pictures 0 and 1 bring two frames each and picture 2 brings one.
        while (audioFrames * kAudioFrameTicks <= (coding + 1) * kFrameTicks) {
            rig.Audio(kAudioFrameBytes, kFrameTicks + audioFrames * kAudioFrameTicks);
            ++audioFrames;
        }
        int32_t display = coding;
        int32_t type = 2;
        uint32_t bytes = pBytes;
        // Tested first because multiples of 15 are also multiples of 3 and would otherwise reach
        // the B branch. Coding indices 0 to 3 get display indices 0, 3, 1, 2.
        if (coding % 15 == 0) {
            type = 1;
            bytes = iBytes;
        } else if (coding % 3 == 1) {
            display = coding + 2; // the P picture after two B pictures
        } else {
            display = coding - 1;
            type = 3;
            bytes = bBytes;
        }
        rig.Video(bytes, type, coding, display);
        rig.mux().Step();
    }
}

double Ticks(const MuxClock& clock) {
    return ClockToTicks(clock);
}

// saved_ copies the settings before the body changes them. The observer captures this, so the
// object must stay in place, and nested instances must end in reverse order.
MuxTexts::MuxTexts(bool statistics, bool scanOffsetDebug) : saved_(MuxDiagnosticsHook()) {
    MuxDiagnostics& d = MuxDiagnosticsHook();
    d.statistics = statistics;
    d.scanOffsetDebug = scanOffsetDebug;
    d.observer = [this](const char* text) { texts_.emplace_back(text); };
}

MuxTexts::~MuxTexts() {
    // Also removes the observer that points at this object.
    MuxDiagnosticsHook() = saved_;
}

std::vector<std::string> MuxTexts::StartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& t : texts_) {
        // Searching from position 0 backwards tests only the start of the text; an empty prefix
        // matches every text.
        if (t.rfind(prefix, 0) == 0) {
            out.push_back(t);
        }
    }
    return out;
}

ReplayInput ReplayOf(const MuxRig& rig, const RecordedFile& file, bool video) {
    ReplayInput in;
    const auto want = video ? MuxSectorKind::Video : MuxSectorKind::Audio;
    for (const RecordedSector& s : file.sectors) {
        if (s.sector.kind != want) {
            continue;
        }
        in.packets.push_back(
            {Ticks(s.sector.scr), int64_t(s.payload.size()), s.sector.hasPts, Ticks(s.sector.pts)});
    }
    const auto& units = video ? rig.videoUnits : rig.audioUnits;
    // The stream fields hold 90 kHz units (plus the 27 MHz extension in MPEG-2).
    const bool mpeg2 = file.setup.kind == MUX_TYPE_MPEG2 || file.setup.kind == MUX_TYPE_SVCD;
    // Rounds as the stream fields do: 705306.12 ticks become 705300 in the MPEG-1 kinds and 705306
    // in the MPEG-2 kinds.
    auto field = [mpeg2](double t) { return mpeg2 ? std::floor(t) : std::floor(t / 300) * 300; };
    double offset = 0.0;
    if (!in.packets.empty() && !units.empty()) {
        // Relies on the first packet carrying the first unit's PTS; without packets or units the
        // offset stays 0.
        offset = in.packets.front().ptsTicks - field(units.front().pts);
    }
    for (const auto& u : units) {
        // B pictures are judged by their PTS, other units by their DTS.
        const double decode = u.type == 3 ? u.pts : u.dts;
        in.units.push_back({int64_t(u.length), field(decode) + offset, field(u.pts) + offset});
    }
    return in;
}

} // namespace tarvik::test
