// The bytes of the multiplexer's sectors: pack headers, system headers, packets with their
// stuffing or padding, the end sector; and the pack writer that buffers them into the file.
//
// MPEG-1 kinds follow the system stream syntax of ISO/IEC 11172-1, MPEG-2 kinds the program
// stream syntax of ISO/IEC 13818-1. Every sector is 2324 bytes; every field is big-endian.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "encoder/mux/mux_file_writer.h"
#include "encoder/mux/mux_pack_writer.h"
#include "encoder/mux/mux_types.h"

namespace tarvik {

constexpr uint8_t kMuxVideoStreamId = 0xE0;
constexpr uint8_t kMuxAudioStreamId = 0xC0;
constexpr uint8_t kMuxPaddingStreamId = 0xBE;

// The one sector buffer. Room for a sector with every header at its largest.
struct MuxPacketBuffer {
    static constexpr int32_t kCapacity = 4096;
    uint8_t data[kCapacity] = {};
    int32_t bytes = 0;        // bytes of the sector assembled
    int32_t payloadBytes = 0; // elementary-stream bytes its packet carries
};

// Time-stamp forms: the 5-byte PTS/DTS form (also the MPEG-1 clock reference) and the
// 6-byte MPEG-2 clock reference with its extension.
enum class MuxStampForm { FiveByte, Mpeg2Scr };
// Prefixes of the 5-byte form.
constexpr uint32_t kMuxPrefixPtsAlone = 2; // also the MPEG-1 clock reference
constexpr uint32_t kMuxPrefixPtsWithDts = 3;
constexpr uint32_t kMuxPrefixDts = 1;

// Writes the stamp at pos and returns the position after it.
uint8_t* PutTimestamp(const MuxClock& clock, uint32_t prefix, uint8_t* pos, MuxStampForm form);

// 12 bytes (MPEG-1) or 14 bytes (MPEG-2); returns the count.
int32_t BuildPackHeader(uint8_t* dst, bool mpeg2, const MuxClock& scr, int32_t muxRate);

struct MuxSystemHeaderFields {
    bool mpeg2 = false;
    int32_t rateBound = 0;
    int32_t audioBound = 0;
    bool fixed = false;
    bool csps = false;
    bool audioLock = false;
    bool videoLock = false;
    int32_t videoBound = 0;
    uint8_t audioStreamId = kMuxAudioStreamId;
    int32_t audioBufferScale = 0;
    int32_t audioBufferSize = 0;
    uint8_t videoStreamId = kMuxVideoStreamId;
    int32_t videoBufferScale = 0;
    int32_t videoBufferSize = 0;
    int32_t entries = 3; // 1 video only, 2 audio only, 3 both
};
// 18 bytes with both entries, 15 with one; returns the count.
int32_t BuildSystemHeader(uint8_t* dst, const MuxSystemHeaderFields& f);

// Timestamp codes as the packet builder takes them: the MPEG-1 kinds use 0 none, 1 PTS,
// 2 PTS and DTS; the MPEG-2 kinds the PTS_DTS_flags values 0, 2, 3.
struct MuxPacketRequest {
    bool mpeg2 = false;
    bool svcd = false; // sets the copy-status flag of the MPEG-2 packet header
    const uint8_t* packHeader = nullptr;
    int32_t packHeaderBytes = 0;
    const uint8_t* systemHeader = nullptr;
    int32_t systemHeaderBytes = 0;
    int32_t systemHeaderEntries = 3;
    int32_t capacity = 0;
    uint8_t streamId = kMuxPaddingStreamId;
    const uint8_t* payload = nullptr; // data packets: the bytes delivered
    int32_t payloadBytes = 0;
    int32_t stdScale = 0;
    int32_t stdSize = 0;
    bool stdField = false;
    MuxClock pts;
    MuxClock dts;
    int32_t timestampCode = 0;
    int32_t trailingZeros = 0;
};
// Assembles one sector into out. A data packet short of its capacity is completed by
// stuffing (shortfall below 7) or a padding packet behind the payload, so the sector has
// the same size whatever the payload. False when the request cannot form a sector (more
// payload than capacity, or a sector larger than the buffer).
bool BuildPacket(MuxPacketBuffer& out, const MuxPacketRequest& r);

// VCD and SVCD end on a whole sector (pack header, padding packet, end code); MPEG-1 and
// MPEG-2 with the 4-byte end code alone. Returns the byte count.
int32_t BuildEndSector(uint8_t* dst, int32_t kind, const MuxClock& scr, int32_t muxRate,
                       int32_t videoPayload);

// The production pack writer: builds each sector and buffers it into the output file.
class MuxPacketWriter final : public MuxPackWriter {
  public:
    void BeginFile(const MuxFileSetup& setup) override;
    bool WriteSector(const MuxSector& sector) override;
    // The end sector, the final flush and, for SVCD, the file's flush to the device, its
    // end set at the current position and the scan-offset pass. False when any of those
    // failed: the file then holds less than was announced. The handle stays open.
    bool EndFile(const MuxFileEnd& end) override;
    uint64_t ByteTotal() const override { return file_.ByteTotal(); }

    // SVCD: reads the finished file through a second handle, finds the user-data block of
    // each recorded I picture in order and writes its four sector addresses through the
    // output handle, past the write buffer and the byte total. A record is paired with the
    // first block found in its own span of sectors (from its sector up to the next
    // record's); a record without a block, and a block whose addresses would cross into
    // the next sector, keep their placeholders. True when every record was patched.
    bool ComputeScanOffsets(const MuxFileEnd& end);

  private:
    bool WritePaddingPack(const MuxSector& sector);
    bool WriteDataPacket(const MuxSector& sector);
    bool WriteBuffer();
    bool CloseOutput(const MuxFileEnd& end);
    // Record k of the open record file: its sector index, or its address.
    bool ReadScanRecord(int32_t k, int32_t& sector);
    bool ReadScanOffset(uint8_t* destination, int32_t k);
    int32_t PackHeader(const MuxClock& scr);
    bool Mpeg2() const { return setup_.kind == MUX_TYPE_MPEG2 || setup_.kind == MUX_TYPE_SVCD; }

    MuxFileSetup setup_;
    MuxFileWriter file_;
    MuxPacketBuffer sector_;
    uint8_t packHeader_[16] = {};
    uint8_t systemHeader_[32] = {};
    std::FILE* records_ = nullptr; // during the scan-offset pass
    std::string recordPath_;
};

} // namespace tarvik
