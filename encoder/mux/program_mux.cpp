// The program-stream multiplexer's scheduling: unit queues, clock, buffer models, and the
// choice of what each sector carries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "encoder/components.h"
#include "encoder/mux/mux_diagnostics.h"
#include "encoder/mux/mux_file_calls.h"
#include "encoder/mux/mux_pack_writer.h"
#include "encoder/mux/mux_record_file.h"
#include "encoder/mux/mux_state.h"
#include "encoder/stream_time.h"

namespace tarvik {

namespace {

// Layer II bit rates in kbit/s by bitrate_index (ISO/IEC 11172-3); 15 is forbidden.
constexpr int32_t kLayer2Kbps[15] = {0,   32,  48,  56,  64,  80,  96, 112,
                                     128, 160, 192, 224, 256, 320, 384};
constexpr int32_t kAudioStreamBytesPerKbps = 125;
// Header overhead per packet and per pack in each syntax.
constexpr int32_t kMpeg1PacketOverhead = 18;
constexpr int32_t kMpeg1PackHeader = 12;
constexpr int32_t kMpeg2PacketOverhead = 22;
constexpr int32_t kMpeg2PackHeader = 14;
// VCD audio packets are 20 bytes shorter than video ones (they are followed by 20 zero
// bytes); elsewhere the audio packet header is 5 bytes shorter than the video one.
constexpr int32_t kVcdAudioShortfall = 15;
constexpr int32_t kAudioHeaderSaving = 5;
// The padding packet behind a system header leaves room for it.
constexpr int32_t kSystemHeaderRoom = 18;
constexpr int32_t kVcdHeldVideoSector = 3;

} // namespace

ProgramMux::ProgramMux() : ProgramMux(nullptr) {}

ProgramMux::ProgramMux(std::unique_ptr<MuxPackWriter> writer)
    : writer_(std::move(writer)), state_(std::make_unique<MuxStreamState>()) {}

ProgramMux::~ProgramMux() {
    Close();
}

bool ProgramMux::Create() {
    MuxStreamState& s = *state_;
    s.kind = MUX_TYPE_VCD;
    s.leadInSectors = 30;
    s.videoDelayMs = 344;
    s.audioDelayMs = 394;
    s.audioBufferKiB = 4;
    s.videoBufferKiB = 46;
    s.iPictureStartsPacket = false;
    s.audioQueue.clear();
    s.videoQueue.clear();
    s.queuedAudioBytes = 0;
    s.queuedVideoBytes = 0;
    return true;
}

void ProgramMux::Init(MuxPullTable* pull, double muxFactor, int32_t audioBitRateIndex,
                      double videoBitRate, const std::string& path, int32_t frameRateCode,
                      int32_t gopLength) {
    MuxStreamState& s = *state_;
    s.pull = pull;
    s.muxFactor = muxFactor;
    s.audioBitRateIndex = audioBitRateIndex;
    s.videoBitRate = videoBitRate;
    s.path = path;
    s.frameRateCode = frameRateCode;
    s.gopLength = gopLength;
    // A new encoding: an earlier one's output failure does not carry over.
    if (s.file == nullptr) {
        s.failed = false;
    }
}

void ProgramMux::SetupMpeg1(int32_t streamKind, int32_t /*vbvBufferSize*/) {
    MuxStreamState& s = *state_;
    s.kind = streamKind;
    s.leadInSectors = 30;
    s.videoDelayMs = 364;
    s.audioDelayMs = 364;
    s.audioBufferKiB = 4;
    s.videoBufferKiB = 46;
    s.iPictureStartsPacket = false;
}

void ProgramMux::SetupMpeg2(int32_t streamKind, bool /*constantBitRate*/) {
    MuxStreamState& s = *state_;
    s.kind = streamKind;
    s.leadInSectors = 0;
    s.videoDelayMs = 180;
    s.audioDelayMs = 180;
    s.audioBufferKiB = 4;
    s.videoBufferKiB = 230;
    s.iPictureStartsPacket = true;
}

void ProgramMux::SetOutputPath(const std::string& path) {
    state_->path = path;
}

void ProgramMux::SecondsToClock(double ticks27MHz, MuxClock& out) {
    out = TicksToClock(ticks27MHz, state_->Mpeg2());
}

bool ProgramMux::AddAudioUnit(const MuxAudioUnit& unit) {
    MuxStreamState& s = *state_;
    try {
        s.audioQueue.push_back(unit);
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.queuedAudioBytes += unit.length;
    return true;
}

bool ProgramMux::AddVideoUnit(const MuxVideoUnit& unit) {
    MuxStreamState& s = *state_;
    try {
        s.videoQueue.push_back(unit);
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.queuedVideoBytes += unit.length;
    return true;
}

bool ProgramMux::UnitTimes(int32_t codingIndex, int32_t displayIndex, double frameRate,
                           double /*unused1*/, double /*unused2*/, MuxVideoUnit& unit) {
    const bool ext = state_->Mpeg2();
    // The exact rate of the picture rate's code, so times neither drift (29.97 is
    // 30000/1001) nor step unevenly where a product falls just short of a whole stamp.
    const RateFraction rate = ExactFrameRate(frameRate);
    unit.dts = TicksToClock(double(PictureTimeTicks(codingIndex, rate)), ext);
    unit.pts = TicksToClock(double(PictureTimeTicks(int64_t{displayIndex} + 1, rate)), ext);
    return AddVideoUnit(unit);
}

bool ProgramMux::ExtendLastVideoUnit(uint32_t extraBytes) {
    MuxStreamState& s = *state_;
    if (!s.videoQueue.empty()) {
        s.videoQueue.back().length += extraBytes;
        s.queuedVideoBytes += extraBytes;
        return true;
    }
    if (s.started && s.video.length > 0) {
        s.video.length += extraBytes;
        return true;
    }
    return false;
}

double ProgramMux::GetOutputSizeMiB() {
    return writer_ ? std::ldexp(static_cast<double>(writer_->ByteTotal()), -20) : 0.0;
}

bool ProgramMux::Step() {
    MuxStreamState& s = *state_;
    if (s.failed) {
        return false;
    }
    if (s.audioQueue.empty()) {
        return true;
    }
    if (!s.started) {
        // The video encoder holds pictures back before it announces the first one, while
        // audio frames are announced at once: the stream waits for both.
        if (s.videoQueue.empty()) {
            return true;
        }
        if (!Start()) {
            return false;
        }
    }
    while (s.queuedVideoBytes > s.videoPayload && s.queuedAudioBytes > s.audioPayload) {
        if (!WritePack()) {
            return false;
        }
    }
    return true;
}

void ProgramMux::Finish() {
    MuxStreamState& s = *state_;
    auto discardQueues = [&s] {
        s.audioQueue.clear();
        s.videoQueue.clear();
        s.queuedAudioBytes = 0;
        s.queuedVideoBytes = 0;
    };
    if (s.failed) {
        discardQueues();
        return;
    }
    if (!s.started) {
        if (s.audioQueue.empty() || s.videoQueue.empty()) {
            discardQueues();
            return;
        }
        if (!Start()) {
            // No later step can retry: the queued units are lost with the file.
            s.failed = true;
            discardQueues();
            return;
        }
    }
    // Drain until every announced byte of both streams is out.
    bool packFailed = false;
    while (s.audio.length > 0 || s.video.length > 0 || !s.audioQueue.empty() ||
           !s.videoQueue.empty()) {
        if (!WritePack()) {
            packFailed = true;
            break;
        }
    }
    discardQueues();
    if (!packFailed && !Close()) {
        s.failed = true;
    }
    s.started = false;
}

bool ProgramMux::OutputFailed() const {
    return state_->failed;
}

bool ProgramMux::Start() {
    MuxStreamState& s = *state_;
    const bool ext = s.Mpeg2();

    // 1. A fresh stream state.
    s.sector = 0;
    s.systemHeaderOwed = true;
    s.vcdToggle = false;
    s.videoStdField = true;
    s.audioStdField = true;
    s.videoUnitsTaken = 0;
    s.audioUnitsTaken = 0;
    s.videoUnderflows = 0;
    s.videoLatePictures = 0;
    s.audioUnderflows = 0;
    s.iPictureRecords = 0;
    s.audioPackets = 0;
    s.videoPackets = 0;
    s.paddingPacks = 0;
    s.videoModel.Clear();
    s.audioModel.Clear();
    s.video = MuxVideoUnit{};
    s.audio = MuxAudioUnit{};

    // Both streams must have a first unit before anything is created, so a start that
    // cannot succeed leaves no file behind.
    if (s.audioQueue.empty()) {
        DiscardText("Tarvik: Unable to get first audio info.");
        return false;
    }
    if (s.videoQueue.empty()) {
        DiscardText("Tarvik: Unable to get first video units.");
        return false;
    }
    if (writer_ == nullptr || s.audioBitRateIndex < 0 ||
        s.audioBitRateIndex >= int32_t(std::size(kLayer2Kbps))) {
        return false;
    }

    // 2. SVCD: the record file, under a fresh name of its own, so neither a leftover of a
    // killed run nor a planted link stands in its way or is written through.
    if (s.kind == MUX_TYPE_SVCD) {
        s.recordFile = CreateRecordFile(s.path, s.recordPath);
        if (s.recordFile == nullptr) {
            DiscardText("Tarvik: Unable to open SVCD temporary file %s.",
                        (s.path + "svcd").c_str());
            return false;
        }
    }

    // 5-8. Buffer sizes, rates, payloads, pack time.
    s.videoModel.SetCapacity(s.videoBufferKiB * 1024);
    s.audioModel.SetCapacity(s.audioBufferKiB * 1024);
    const auto videoBytesPerSecond = static_cast<int64_t>(s.videoBitRate * 0.125);
    const int64_t audioBytesPerSecond =
        int64_t{kAudioStreamBytesPerKbps} * kLayer2Kbps[s.audioBitRateIndex];
    const int32_t packOverhead = ext ? kMpeg2PacketOverhead * kMuxPacketsPerPack + kMpeg2PackHeader
                                     : kMpeg1PacketOverhead * kMuxPacketsPerPack + kMpeg1PackHeader;
    const int32_t packPayload = kMuxSectorSize - packOverhead;
    s.videoPayload = packPayload / kMuxPacketsPerPack;
    s.audioPayload = s.kind == MUX_TYPE_VCD ? s.videoPayload - kVcdAudioShortfall
                                            : s.videoPayload + kAudioHeaderSaving;
    const double sectorBytesPerSecond =
        std::ceil(double(kMuxSectorSize) / packPayload *
                  static_cast<double>(videoBytesPerSecond + audioBytesPerSecond));
    const double rate = std::ceil(sectorBytesPerSecond * s.muxFactor * 0.02);
    const double packs = std::floor(50.0 * rate / kMuxSectorSize);
    if (!(packs >= 1.0) || rate > double(INT32_MAX)) {
        Close();
        return false; // no pack time can be derived from these rates
    }
    s.muxRate = static_cast<int32_t>(rate);
    s.packsPerSecond = static_cast<int32_t>(packs);
    s.packTime = kMuxClockHz / s.packsPerSecond;

    // 9-10. Lead time, start offsets, first clock reference.
    s.leadTime = s.leadInSectors * s.packTime;
    s.videoOffset = TicksToClock(s.leadTime + s.videoDelayMs * kMuxTicksPerMs, ext);
    s.audioOffset = TicksToClock(s.leadTime + s.audioDelayMs * kMuxTicksPerMs, ext);
    s.scr = s.leadTime;

    // 3. The output file; an existing one is truncated.
    s.file = MuxFileHook().createFile(s.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.file == INVALID_HANDLE_VALUE) {
        s.file = nullptr;
        DiscardText("Tarvik: Unable to open program file %s.", s.path.c_str());
        Close();
        return false;
    }
    MuxFileSetup setup;
    setup.file = s.file;
    setup.path = s.path;
    setup.kind = s.kind;
    setup.muxRate = s.muxRate;
    setup.videoPayload = s.videoPayload;
    setup.audioPayload = s.audioPayload;
    setup.videoBufferKiB = s.videoBufferKiB;
    setup.audioBufferUnits = s.audioBufferKiB * 1024 / 128;
    setup.frameRateCode = s.frameRateCode;
    setup.gopLength = s.gopLength;
    writer_->BeginFile(setup);

    // 4 and 10. The first units become current with their offsets.
    s.audio = s.audioQueue.front();
    s.audioQueue.pop_front();
    s.queuedAudioBytes -= s.audio.length;
    s.audio.pts = AddClock(s.audio.pts, s.audioOffset, ext);
    s.audioStartPending = true;
    s.audioUnitsTaken = 1;
    s.video = s.videoQueue.front();
    s.videoQueue.pop_front();
    s.queuedVideoBytes -= s.video.length;
    s.video.dts = AddClock(s.video.dts, s.videoOffset, ext);
    s.video.pts = AddClock(s.video.pts, s.videoOffset, ext);
    s.videoStartPending = true;
    s.videoUnitsTaken = 1;

    // 11-12. The statistics count the lead-in as written.
    s.writtenBytes = int64_t{s.leadInSectors} * kMuxSectorSize;
    DiscardText("    Video data rate : %d bytes/sec", static_cast<int>(videoBytesPerSecond));
    DiscardText("    Audio data rate : %d bytes/sec", static_cast<int>(audioBytesPerSecond));
    DiscardText("    Total data rate : %d bytes/sec", 50 * s.muxRate);

    s.started = true;
    return true;
}

namespace {

template <class Unit> Unit TakeHead(std::deque<Unit>& queue, int64_t& queuedBytes) {
    Unit unit = queue.front();
    queue.pop_front();
    queuedBytes -= unit.length;
    return unit;
}

} // namespace

bool ProgramMux::WritePack() {
    MuxStreamState& s = *state_;
    const bool ext = s.Mpeg2();
    const bool holdVideo = s.kind == MUX_TYPE_VCD && s.sector == kVcdHeldVideoSector;
    if (s.sector != 0) {
        s.scr += s.packTime;
    }
    s.scrClock = TicksToClock(s.scr, ext);
    const MuxClock deadline = TicksToClock(s.scr + 2.0 * s.packTime, ext);
    s.audioModel.Drain(s.scrClock);
    s.videoModel.Drain(s.scrClock);

    const bool audioDue = !ClockNotBefore(deadline, s.audio.pts);
    const bool videoDue = !ClockNotBefore(deadline, s.video.dts);
    const bool audioData = s.audio.length > 0;
    const bool videoData = s.video.length > 0;
    const bool videoRoom = s.videoModel.FreeSpace() >= s.videoPayload;
    const bool audioRoom = s.audioModel.FreeSpace() >= s.audioPayload;

    bool ok;
    if (s.systemHeaderOwed) {
        const bool vcdSecond = s.kind == MUX_TYPE_VCD && s.sector == 1;
        ok = WritePaddingPack((vcdSecond ? s.audioPayload : s.videoPayload) - kSystemHeaderRoom);
    } else if (videoRoom && videoData && (!audioDue || !audioData) && !holdVideo) {
        ok = WriteVideoPacket();
    } else if (audioRoom && audioData && (!videoDue || !videoData)) {
        ok = WriteAudioPacket();
    } else if (audioRoom && audioData && audioDue) {
        ok = WriteAudioPacket();
    } else if (videoRoom && videoData && videoDue) {
        ok = WriteVideoPacket();
    } else {
        ok = WritePaddingPack(s.videoPayload);
        if (ok && !audioData && !videoData) {
            // Both streams are exhausted: the stream ends here.
            DiscardText("Reached end of data at sector %d", s.sector);
            ++s.sector;
            if (!Close()) {
                s.failed = true;
            }
            return false;
        }
    }
    if (!ok) {
        Fail();
        return false;
    }
    ++s.sector;
    return true;
}

void ProgramMux::Fail() {
    Close();
    state_->failed = true;
}

bool ProgramMux::EmitSector(MuxSector& sector) {
    MuxStreamState& s = *state_;
    sector.number = s.sector;
    sector.scr = s.scrClock;
    const uint64_t before = writer_->ByteTotal();
    if (!writer_->WriteSector(sector)) {
        return false;
    }
    s.writtenBytes += static_cast<int64_t>(writer_->ByteTotal() - before);
    switch (sector.kind) {
    case MuxSectorKind::Audio:
        ++s.audioPackets;
        break;
    case MuxSectorKind::Video:
        ++s.videoPackets;
        break;
    case MuxSectorKind::Padding:
        ++s.paddingPacks;
        break;
    }
    StatisticsRow();
    return true;
}

void ProgramMux::StatisticsRow() const {
    const MuxStreamState& s = *state_;
    if (!MuxDiagnosticsHook().statistics) {
        return;
    }
    // The row's field is 32 bits; a count past it shows as its largest value.
    const auto written = static_cast<int>(std::min<int64_t>(s.writtenBytes, INT32_MAX));
    DiscardText("  | %7d | %7d | %7d | %11d | %6d | %6d |", s.audioPackets, s.videoPackets,
                s.paddingPacks, written, static_cast<int>(s.audioModel.FreeSpace()),
                static_cast<int>(s.videoModel.FreeSpace()));
}

bool ProgramMux::WritePaddingPack(int32_t capacity) {
    MuxStreamState& s = *state_;
    MuxSector sector;
    sector.kind = MuxSectorKind::Padding;
    sector.capacity = capacity;
    if (s.systemHeaderOwed) {
        if (s.kind != MUX_TYPE_VCD) {
            sector.systemHeader = MuxSystemHeader::BothStreams;
            s.systemHeaderOwed = false;
        } else if (!s.vcdToggle) {
            sector.systemHeader = MuxSystemHeader::VideoOnly;
            s.vcdToggle = true;
        } else {
            sector.systemHeader = MuxSystemHeader::AudioOnly;
            s.vcdToggle = false;
            s.systemHeaderOwed = false;
        }
    }
    return EmitSector(sector);
}

namespace {

// When the current picture leaves the decoder's buffer: at its DTS, or at its PTS for a B
// picture, which is decoded as it is shown.
const MuxClock& DecodingTime(const MuxStreamState& s) {
    return s.video.pictureType == kMuxPictureB ? s.video.pts : s.video.dts;
}

// The current picture's last byte goes into the packet being built: the picture is late
// when that packet's pack comes after its decoding time. Counted only, like underflows.
void CountIfLate(MuxStreamState& s) {
    if (!ClockNotBefore(s.scrClock, DecodingTime(s))) {
        ++s.videoLatePictures;
    }
}

} // namespace

double ProgramMux::VideoStartDelay() const {
    return state_->videoDelayMs / 1000.0;
}

bool ProgramMux::CheckVideoStart() {
    MuxStreamState& s = *state_;
    if (!ClockNotBefore(s.scrClock, DecodingTime(s))) {
        ++s.videoUnderflows; // counted only: the picture goes out anyway
        const auto pack = static_cast<unsigned>(s.sector);
        const int32_t diff = ClockDiff(s.scrClock, DecodingTime(s));
        if (s.video.pictureType == kMuxPictureB) {
            DiscardText("video PTS underflow at pack %u diff=%d fr=%d", pack, diff,
                        s.videoUnitsTaken);
        } else {
            DiscardText("video DTS underflow at pack %u diff=%d fr=%d", pack, diff,
                        s.videoUnitsTaken);
        }
    }
    return RecordIPicture();
}

bool ProgramMux::RecordIPicture() {
    MuxStreamState& s = *state_;
    if (s.kind == MUX_TYPE_SVCD && s.video.pictureType == kMuxPictureI) {
        // The record is the sector that holds the picture's first byte.
        const int32_t sector = s.sector;
        const uint8_t record[4] = {uint8_t(sector), uint8_t(sector >> 8), uint8_t(sector >> 16),
                                   uint8_t(sector >> 24)};
        if (s.recordFile == nullptr || std::fwrite(record, 1, 4, s.recordFile) != 4) {
            DiscardText("Unable to write to SVCD temporary file %s.", s.recordPath.c_str());
            return false;
        }
        ++s.iPictureRecords;
    }
    return true;
}

namespace {

// Pulls up to want bytes of one stream into the staging buffer; the bytes delivered.
int32_t PullInto(std::vector<uint8_t>& staging, MuxPullTable* pull, bool video, int64_t want) {
    if (want <= 0 || pull == nullptr) {
        return 0;
    }
    staging.resize(static_cast<size_t>(want));
    const auto count = static_cast<int32_t>(want);
    const int32_t got =
        video ? pull->PullVideo(staging.data(), count) : pull->PullAudio(staging.data(), count);
    return std::clamp(got, 0, count);
}

// The stamps of a packet that begins a picture: its PTS, and its DTS when it is decoded
// before it is shown (an I or P picture that B pictures follow in display order).
void StampVideo(const MuxVideoUnit& picture, MuxSector& sector) {
    sector.hasPts = true;
    sector.pts = picture.pts;
    const bool anchor = picture.pictureType != kMuxPictureB;
    sector.hasDts = anchor && ClockToTicks(picture.dts) != ClockToTicks(picture.pts);
    sector.dts = picture.dts;
}

} // namespace

bool ProgramMux::WriteVideoPacket() {
    MuxStreamState& s = *state_;
    const bool ext = s.Mpeg2();
    const int32_t capacity = s.videoPayload;
    MuxSector sector;
    sector.kind = MuxSectorKind::Video;
    sector.capacity = capacity;
    sector.stdField = s.videoStdField;
    // Never ask the encoder for more than it announced: the drain at the end of a stream
    // pulls exactly the announced bytes.
    const int64_t unsent = int64_t{s.video.length} + s.queuedVideoBytes;
    const int64_t full = std::min<int64_t>(capacity, unsent);

    int64_t want = 0;
    int64_t tail = 0; // bytes of the current picture that end in this packet before another
    bool consumeAll = true;
    if (s.videoStartPending) {
        if (!CheckVideoStart()) {
            return false;
        }
        StampVideo(s.video, sector);
        want = full;
    } else if (s.video.length >= uint32_t(capacity)) {
        want = capacity;
    } else {
        tail = s.video.length;
        if (!s.videoModel.Add(static_cast<int32_t>(tail), s.video.dts)) {
            return false;
        }
        CountIfLate(s);
        consumeAll = false;
        want = tail;
        if (s.videoQueue.empty()) {
            s.video.length = 0; // the stream's last packet
        } else {
            s.video = TakeHead(s.videoQueue, s.queuedVideoBytes);
            s.video.dts = AddClock(s.video.dts, s.videoOffset, ext);
            s.video.pts = AddClock(s.video.pts, s.videoOffset, ext);
            s.videoStartPending = true;
            ++s.videoUnitsTaken;
            if (!(s.iPictureStartsPacket && s.video.pictureType == kMuxPictureI)) {
                if (!CheckVideoStart()) {
                    return false;
                }
                StampVideo(s.video, sector);
                want = full;
                consumeAll = true;
            }
        }
    }
    const int32_t got = PullInto(s.staging, s.pull, true, want);
    if (want > 0 && got == 0) {
        return false; // the encoder holds fewer bytes than it announced
    }
    if (consumeAll && !ConsumeVideo(std::max<int64_t>(0, got - tail))) {
        return false;
    }
    sector.payload = s.staging.data();
    sector.payloadBytes = got;
    if (!EmitSector(sector)) {
        return false;
    }
    s.videoStdField = s.kind == MUX_TYPE_VCD; // VCD repeats the buffer size in every packet
    return true;
}

bool ProgramMux::WriteAudioPacket() {
    MuxStreamState& s = *state_;
    const bool ext = s.Mpeg2();
    const int32_t capacity = s.audioPayload;
    MuxSector sector;
    sector.kind = MuxSectorKind::Audio;
    sector.capacity = capacity;
    sector.stdField = s.audioStdField;
    const int64_t unsent = int64_t{s.audio.length} + s.queuedAudioBytes;
    const int64_t full = std::min<int64_t>(capacity, unsent);

    auto checkStart = [&s] {
        if (!ClockNotBefore(s.scrClock, s.audio.pts)) {
            ++s.audioUnderflows;
            if (MuxDiagnosticsHook().statistics) {
                DiscardText("audio PTS underflow at pack %u", static_cast<unsigned>(s.sector));
            }
        }
    };
    int64_t want = 0;
    int64_t tail = 0;
    bool consumeAll = true;
    if (s.audioStartPending) {
        checkStart();
        sector.hasPts = true;
        sector.pts = s.audio.pts;
        want = full;
    } else if (s.audio.length >= uint32_t(capacity)) {
        want = capacity;
    } else {
        tail = s.audio.length;
        if (!s.audioModel.Add(static_cast<int32_t>(tail), s.audio.pts)) {
            return false;
        }
        if (s.audioQueue.empty()) {
            s.audio.length = 0;
            want = tail;
            consumeAll = false;
        } else {
            s.audio = TakeHead(s.audioQueue, s.queuedAudioBytes);
            s.audio.pts = AddClock(s.audio.pts, s.audioOffset, ext);
            s.audioStartPending = true;
            ++s.audioUnitsTaken;
            checkStart();
            sector.hasPts = true;
            sector.pts = s.audio.pts;
            want = full;
        }
    }
    const int32_t got = PullInto(s.staging, s.pull, false, want);
    if (want > 0 && got == 0) {
        return false;
    }
    if (consumeAll && !ConsumeAudio(std::max<int64_t>(0, got - tail))) {
        return false;
    }
    sector.payload = s.staging.data();
    sector.payloadBytes = got;
    if (!EmitSector(sector)) {
        return false;
    }
    s.audioStdField = s.kind == MUX_TYPE_VCD;
    return true;
}

bool ProgramMux::ConsumeVideo(int64_t n) {
    MuxStreamState& s = *state_;
    const bool ext = s.Mpeg2();
    if (n <= 0) {
        return true;
    }
    auto next = [&]() {
        s.video = TakeHead(s.videoQueue, s.queuedVideoBytes);
        s.video.dts = AddClock(s.video.dts, s.videoOffset, ext);
        s.video.pts = AddClock(s.video.pts, s.videoOffset, ext);
        s.videoStartPending = true;
        ++s.videoUnitsTaken;
    };
    while (s.video.length < n) {
        if (!s.videoModel.Add(static_cast<int32_t>(s.video.length), s.video.dts)) {
            return false;
        }
        CountIfLate(s);
        n -= s.video.length;
        if (s.videoQueue.empty()) {
            s.video.length = 0;
            return true;
        }
        next();
        // This picture begins inside the packet: an I picture still gets its SVCD record,
        // without an underflow test or time stamp of its own.
        s.videoStartPending = false;
        if (!RecordIPicture()) {
            return false;
        }
    }
    if (!s.videoModel.Add(static_cast<int32_t>(n), s.video.dts)) {
        return false;
    }
    if (s.video.length > n) {
        s.video.length -= static_cast<uint32_t>(n);
        s.videoStartPending = false;
        return true;
    }
    CountIfLate(s);
    if (s.videoQueue.empty()) {
        s.video.length = 0;
    } else {
        next(); // begins the next packet
    }
    return true;
}

bool ProgramMux::ConsumeAudio(int64_t n) {
    MuxStreamState& s = *state_;
    const bool ext = s.Mpeg2();
    if (n <= 0) {
        return true;
    }
    auto next = [&]() {
        s.audio = TakeHead(s.audioQueue, s.queuedAudioBytes);
        s.audio.pts = AddClock(s.audio.pts, s.audioOffset, ext);
        s.audioStartPending = true;
        ++s.audioUnitsTaken;
    };
    while (s.audio.length < n) {
        if (!s.audioModel.Add(static_cast<int32_t>(s.audio.length), s.audio.pts)) {
            return false;
        }
        n -= s.audio.length;
        if (s.audioQueue.empty()) {
            s.audio.length = 0;
            return true;
        }
        next();
        s.audioStartPending = false;
    }
    if (!s.audioModel.Add(static_cast<int32_t>(n), s.audio.pts)) {
        return false;
    }
    if (s.audio.length > n) {
        s.audio.length -= static_cast<uint32_t>(n);
        s.audioStartPending = false;
    } else if (s.audioQueue.empty()) {
        s.audio.length = 0;
    } else {
        next();
    }
    return true;
}

bool ProgramMux::Close() {
    MuxStreamState& s = *state_;
    bool ok = true;
    std::string recordPath = s.recordPath;
    int32_t records = s.iPictureRecords;
    if (s.recordFile != nullptr) {
        if (std::fclose(s.recordFile) != 0) {
            recordPath.clear(); // incomplete records must not be paired with pictures
        }
        s.recordFile = nullptr;
    }
    if (s.file != nullptr) {
        MuxFileEnd end;
        end.endScr = TicksToClock(s.scr + s.packTime, s.Mpeg2());
        end.scanRecordPath = recordPath;
        end.scanRecords = recordPath.empty() ? 0 : records;
        const uint64_t before = writer_->ByteTotal();
        ok = writer_->EndFile(end);
        if (!MuxFileHook().closeHandle(s.file)) {
            ok = false;
        }
        s.file = nullptr;
        if (ok) {
            s.writtenBytes += static_cast<int64_t>(writer_->ByteTotal() - before);
            StatisticsRow();
            if (s.videoUnderflows != 0) {
                DiscardText(" %u video underflows", s.videoUnderflows);
            }
            if (s.audioUnderflows != 0) {
                DiscardText(" %u audio underflows", s.audioUnderflows);
            }
            DiscardText("  %d packets written.", s.sector);
        }
        s.videoModel.Clear();
        s.audioModel.Clear();
    }
    if (!s.recordPath.empty()) {
        std::remove(s.recordPath.c_str());
        s.recordPath.clear();
    }
    return ok;
}

} // namespace tarvik
