// The seam between the multiplexer's scheduler and the layer that turns its decisions into
// sector bytes and writes them to the output file.
//
// The scheduler decides, sector by sector, what goes out (padding, a video packet or an
// audio packet), with which clock reference and time stamp, and pulls the payload bytes
// from the encoders itself. The pack writer owns the byte syntax, the write buffer and the
// end of each file. The scheduler owns the output file handle: it creates it before
// BeginFile and closes it after EndFile.
#pragma once

#include <cstdint>
#include <string>

#include "encoder/encoder_types.h"
#include "encoder/mux/mux_types.h"
#include "platform/win/win_types.h"

namespace tarvik {

// Everything constant over one output file.
struct MuxFileSetup {
    HANDLE file = nullptr;         // open for writing, positioned at 0
    std::string path;              // the output file's name (for the close pass)
    int32_t kind = MUX_TYPE_MPEG1; // MuxType
    int32_t muxRate = 0;           // R, units of 50 bytes/s; also the rate bound
    int32_t videoPayload = 0;      // V
    int32_t audioPayload = 0;      // A
    int32_t videoBufferKiB = 0;    // announced with scale 1 (1024-byte units)
    int32_t audioBufferUnits = 0;  // announced with scale 0 (128-byte units)
    int32_t frameRateCode = 0;     // 1..5
    int32_t gopLength = 0;
};

enum class MuxSectorKind : int32_t { Padding, Video, Audio };

// Which system header a padding pack carries. VCD splits it over its first two sectors.
enum class MuxSystemHeader : int32_t { None, BothStreams, VideoOnly, AudioOnly };

// One sector: a pack header, one packet, and what the syntax adds around it.
struct MuxSector {
    MuxSectorKind kind = MuxSectorKind::Padding;
    int32_t number = 0;                                   // index of the sector in the file
    MuxClock scr;                                         // the pack header's clock reference
    MuxSystemHeader systemHeader = MuxSystemHeader::None; // padding packs only
    // Payload capacity of the packet: V or A for data packets; for padding packs the
    // scheduler's capacity (V - 18 or A - 18 behind a system header, else V).
    int32_t capacity = 0;
    // Data packets: the payload pulled from the encoder. Fewer bytes than capacity are
    // made up by stuffing or a padding packet. Valid only during WriteSector.
    const uint8_t* payload = nullptr;
    int32_t payloadBytes = 0;
    bool hasPts = false;
    MuxClock pts;
    // With hasPts: the DTS of an I or P picture decoded before it is shown. The packet
    // header then carries both stamps in the room a PTS alone leaves to stuffing.
    bool hasDts = false;
    MuxClock dts;
    bool stdField = false; // the packet carries the decoder buffer size
};

// How a file ends.
struct MuxFileEnd {
    // VCD and SVCD end on a whole sector whose pack carries this clock reference.
    MuxClock endScr;
    // SVCD: the closed record file of I-picture sectors (4-byte little-endian sector
    // indexes, in stream order) for the scan-offset pass, and its record count.
    // Empty when there is none. The scheduler removes the file after EndFile.
    std::string scanRecordPath;
    int32_t scanRecords = 0;
};

class MuxPackWriter {
  public:
    virtual ~MuxPackWriter() = default;
    // A new output file; empties the write buffer.
    virtual void BeginFile(const MuxFileSetup& setup) = 0;
    // Builds and buffers one 2324-byte sector; false when its bytes could not be written.
    virtual bool WriteSector(const MuxSector& sector) = 0;
    // Writes the end data and flushes; for SVCD runs the scan-offset pass on the still open
    // file. False when the end could not be written. The handle stays open.
    virtual bool EndFile(const MuxFileEnd& end) = 0;
    // Bytes handed to the writer over every file so far.
    virtual uint64_t ByteTotal() const = 0;
};

} // namespace tarvik
