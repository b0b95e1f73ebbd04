// A program-stream reader for tests, written from ISO/IEC 11172-1 2.4.3 (MPEG-1 system
// streams) and ISO/IEC 13818-1 2.4.3.6 and 2.5.3 (PES packets and MPEG-2 program streams).
// It checks lengths, marker bits, start codes and stuffing limits, and keeps every field a
// multiplexer test looks at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct PsStdField {
    bool present = false;
    int scale = 0;
    int size = 0;
};

struct PsPacket {
    std::size_t offset = 0; // of its start code in the stream
    std::size_t bytes = 0;  // start code to the last byte of the packet
    std::uint8_t streamId = 0;
    int packetLength = 0; // the 16-bit length field
    int stuffing = 0;     // 0xFF stuffing bytes in the header
    PsStdField std;       // MPEG-1 STD field or MPEG-2 P-STD extension
    bool hasPts = false;
    bool hasDts = false;
    std::uint64_t pts = 0; // 33-bit 90 kHz values
    std::uint64_t dts = 0;
    int pesFlags = -1; // MPEG-2: the byte after the length (0x80 | flags); -1 in MPEG-1
    std::size_t payloadOffset = 0;
    std::size_t payloadBytes = 0;
};

struct PsSystemEntry {
    std::uint8_t streamId = 0;
    int scale = 0;
    int size = 0;
};

struct PsSystemHeader {
    bool present = false;
    int headerLength = 0;
    int rateBound = 0;
    int audioBound = 0;
    bool fixed = false;
    bool csps = false;
    bool audioLock = false;
    bool videoLock = false;
    int videoBound = 0;
    int reservedByte = 0;
    std::vector<PsSystemEntry> entries;
};

struct PsPack {
    std::size_t offset = 0;
    std::size_t bytes = 0; // up to the next pack or end code
    bool mpeg2 = false;
    std::uint64_t scrBase = 0;
    int scrExtension = 0;
    int muxRate = 0;
    PsSystemHeader systemHeader;
    std::vector<PsPacket> packets;
    int trailingZeros = 0; // zero bytes after the last packet of the pack
};

struct PsStream {
    std::vector<PsPack> packs;
    bool endCode = false;
    std::size_t endCodeOffset = 0;
    std::vector<std::string> errors; // empty when the stream is well formed
};

// Reads a whole stream. Both syntaxes may appear; each pack header says which it is.
// Reading stops at the first structural error (recorded in errors).
PsStream ParseProgramStream(const std::uint8_t* data, std::size_t size);
inline PsStream ParseProgramStream(const std::vector<std::uint8_t>& bytes) {
    return ParseProgramStream(bytes.data(), bytes.size());
}

// The payload bytes of every packet of one stream (0xE0 video, 0xC0 audio...) in file order.
std::vector<std::uint8_t> PsElementaryStream(const std::uint8_t* data, const PsStream& stream,
                                             std::uint8_t streamId);
inline std::vector<std::uint8_t> PsElementaryStream(const std::vector<std::uint8_t>& bytes,
                                                    const PsStream& stream, std::uint8_t streamId) {
    return PsElementaryStream(bytes.data(), stream, streamId);
}

} // namespace testsupport
