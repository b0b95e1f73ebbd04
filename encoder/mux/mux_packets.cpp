// Sector bytes of the program-stream multiplexer and the pack writer that buffers them.
#include "encoder/mux/mux_packets.h"

#include <cstring>

#include "encoder/mux/mux_bit_reader.h"
#include "encoder/mux/mux_diagnostics.h"
#include "encoder/mux/mux_file_calls.h"
#include "encoder/mux/mux_scan_offsets.h"
#include "encoder/mux/mux_state.h"

namespace tarvik {

namespace {

// Turns the scheduler's sectors into program-stream bytes, keeps their sizes constant whatever the
// headers carry, and patches picture addresses into a finished SVCD file. The Build functions only
// fill memory; MuxPacketWriter fills a request from the file setup and the sector, has BuildPacket
// assemble it in sector_, and passes the result to the buffered file_. BeginFile must come first,
// since the later calls read setup_. EndFile appends the end data and flushes, and only then may
// the scan-offset pass read the file back through a second handle.
constexpr uint8_t kPackStartCode = 0xBA;
constexpr uint8_t kSystemHeaderCode = 0xBB;
constexpr uint8_t kEndCode = 0xB9;
constexpr int32_t kMpeg1PackHeaderBytes = 12;
constexpr int32_t kMpeg2PackHeaderBytes = 14;
// ISO/IEC 11172-1 allows at most 16 stuffing bytes in a packet header.
constexpr int32_t kMpeg1MaxStuffing = 16;
// A shortfall this large or larger is filled by a padding packet (its 6-byte header
// plus at least the MPEG-1 "no time stamp" byte) instead of header stuffing.
constexpr int32_t kPaddingPacketThreshold = 7;
// Bytes a packet header needs beyond the packet length field at its largest (MPEG-2, both
// time stamps, the P-STD extension and the largest stuffing), as a bound on the sector.
constexpr int32_t kLargestPacketOverhead = 40;
// The MPEG-1 "no time stamp" byte, 0000 1111.
constexpr uint8_t kMpeg1NoTimestamp = 0x0F;
// PES extension flags with only P-STD_buffer_flag set (reserved bits 111).
constexpr uint8_t kPesExtensionPstdOnly = 0x1E;
// VCD audio sectors end with this many zero bytes.
constexpr int32_t kVcdAudioTrailer = 20;
// A one-entry system header is 3 bytes shorter than the two-entry one.
constexpr int32_t kSystemHeaderEntryBytes = 3;

// Returns the position behind the code, as the other Put helpers do, so that calls can be chained
// and a length taken as p - dst.
uint8_t* PutStartCode(uint8_t* p, uint8_t code) {
    *p++ = 0x00;
    *p++ = 0x00;
    *p++ = 0x01;
    *p++ = code;
    return p;
}

uint8_t* Put16(uint8_t* p, uint32_t v) {
    *p++ = uint8_t(v >> 8);
    *p++ = uint8_t(v);
    return p;
}

// A count of zero or less writes nothing, so callers can pass a computed stuffing length without
// testing it. An MPEG-2 packet with both stamps, the buffer size and no shortfall arrives here
// with 0.
uint8_t* Fill(uint8_t* p, uint8_t value, int32_t count) {
    if (count > 0) {
        std::memset(p, value, size_t(count));
        p += count;
    }
    return p;
}

// The 22-bit rate with its marker bits, as the MPEG-1 pack header and both system headers
// carry it: 1 rate[21..15], rate[14..7], rate[6..0] 1.
uint8_t* PutMarkedRate(uint8_t* p, uint32_t rate) {
    *p++ = uint8_t(0x80 | (rate >> 15));
    *p++ = uint8_t(rate >> 7);
    *p++ = uint8_t((rate << 1) | 1);
    return p;
}

} // namespace

// Writes 6 bytes for Mpeg2Scr, where the prefix is ignored, and 5 bytes otherwise. Marker bits are
// forced to 1 over whatever base bit lands on them: in the five-byte form b >> 14 puts base bit 14
// on the marker, and the following b >> 7 carries that bit again. The extension reaches only the
// six-byte form.
uint8_t* PutTimestamp(const MuxClock& clock, uint32_t prefix, uint8_t* pos, MuxStampForm form) {
    const uint32_t h = clock.highBit & 1u;
    const uint32_t b = clock.base;
    const uint32_t e = clock.extension;
    if (form == MuxStampForm::Mpeg2Scr) {
        // 01 base[32..30] 1 base[29..15] 1 base[14..0] 1 extension[8..0] 1
        *pos++ = uint8_t(0x44 | (h << 5) | ((b >> 27) & 0x18) | ((b >> 28) & 3));
        *pos++ = uint8_t(b >> 20);
        *pos++ = uint8_t(((b >> 12) & 0xF8) | 4 | ((b >> 13) & 3));
        *pos++ = uint8_t(b >> 5);
        *pos++ = uint8_t(((b << 3) & 0xF8) | 4 | ((e >> 7) & 3));
        *pos++ = uint8_t((e << 1) | 1);
        return pos;
    }
    // prefix[3..0] base[32..30] 1 base[29..15] 1 base[14..0] 1
    *pos++ = uint8_t((prefix << 4) | (h << 3) | ((b >> 29) & 6) | 1);
    *pos++ = uint8_t(b >> 22);
    *pos++ = uint8_t((b >> 14) | 1);
    *pos++ = uint8_t(b >> 7);
    *pos++ = uint8_t((b << 1) | 1);
    return pos;
}

// The result is 12 bytes for MPEG-1 (4 + 5 + 3) and 14 for MPEG-2 (4 + 6 + 4). Other lengths in
// this code rely on these sizes to fill a sector exactly.
int32_t BuildPackHeader(uint8_t* dst, bool mpeg2, const MuxClock& scr, int32_t muxRate) {
    uint8_t* p = PutStartCode(dst, kPackStartCode);
    const auto rate = static_cast<uint32_t>(muxRate);
    if (!mpeg2) {
        p = PutTimestamp(scr, kMuxPrefixPtsAlone, p, MuxStampForm::FiveByte);
        p = PutMarkedRate(p, rate);
        return int32_t(p - dst);
    }
    p = PutTimestamp(scr, 0, p, MuxStampForm::Mpeg2Scr);
    // program_mux_rate[21..0] 11, then five reserved bits and pack_stuffing_length 0.
    *p++ = uint8_t(rate >> 14);
    *p++ = uint8_t(rate >> 6);
    *p++ = uint8_t((rate << 2) | 3);
    *p++ = 0xF8;
    return int32_t(p - dst);
}

int32_t BuildSystemHeader(uint8_t* dst, const MuxSystemHeaderFields& f) {
    // entries is a code, not a count: 1 is video only, 2 is audio only and 3 is both.
    const bool video = f.entries == 1 || f.entries == 3;
    const bool audio = f.entries == 2 || f.entries == 3;
    const int32_t entryCount = (video ? 1 : 0) + (audio ? 1 : 0);
    uint8_t* p = PutStartCode(dst, kSystemHeaderCode);
    // The length field counts what follows it. Both streams give 6 + 3 * 2 = 12, so the whole
    // header is 18 bytes; one stream gives 9 and 15.
    p = Put16(p, uint32_t(6 + kSystemHeaderEntryBytes * entryCount));
    p = PutMarkedRate(p, static_cast<uint32_t>(f.rateBound));
    // A stream without an entry in this header gets a bound of 0, whatever the caller set.
    const uint32_t audioBound = audio ? uint32_t(f.audioBound) : 0;
    const uint32_t videoBound = video ? uint32_t(f.videoBound) : 0;
    *p++ = uint8_t((audioBound << 2) | (uint32_t(f.fixed) << 1) | uint32_t(f.csps));
    *p++ = uint8_t((uint32_t(f.audioLock) << 7) | (uint32_t(f.videoLock) << 6) | 0x20 |
                   (videoBound & 0x1F));
    // MPEG-2: packet_rate_restriction_flag 0 and seven reserved bits.
    *p++ = f.mpeg2 ? 0x7F : 0xFF;
    // The size has 13 bits, 5 beside the scale bit and 8 in the last byte; higher bits would be
    // lost.
    auto entry = [&p](uint8_t id, int32_t scale, int32_t size) {
        *p++ = id;
        *p++ = uint8_t(0xC0 | (uint32_t(scale & 1) << 5) | ((uint32_t(size) >> 8) & 0x1F));
        *p++ = uint8_t(size);
    };
    if (video) {
        entry(f.videoStreamId, f.videoBufferScale, f.videoBufferSize);
    }
    if (audio) {
        entry(f.audioStreamId, f.audioBufferScale, f.audioBufferSize);
    }
    return int32_t(p - dst);
}

// Assembles optional pack and system headers, one packet and optional trailing zeros in out. For a
// given capacity the packet's total length does not depend on how much payload arrived or which
// stamps are present, because every absent field is replaced by stuffing. A refused request leaves
// out.bytes at 0.
bool BuildPacket(MuxPacketBuffer& out, const MuxPacketRequest& r) {
    out.bytes = 0;
    out.payloadBytes = 0;
    // The sum is taken in 64 bits so that large values cannot wrap past the check. It covers the
    // largest header, hence nothing below tests the room again.
    if (r.capacity < 0 || r.payloadBytes < 0 || r.payloadBytes > r.capacity ||
        r.trailingZeros < 0 || r.packHeaderBytes < 0 || r.systemHeaderBytes < 0 ||
        int64_t{r.packHeaderBytes} + r.systemHeaderBytes + r.capacity + kLargestPacketOverhead +
                r.trailingZeros >
            MuxPacketBuffer::kCapacity) {
        return false;
    }
    uint8_t* p = out.data;
    if (r.packHeader != nullptr) {
        std::memcpy(p, r.packHeader, size_t(r.packHeaderBytes));
        p += r.packHeaderBytes;
    }
    const bool audioOnlyHeader = r.systemHeader != nullptr && r.systemHeaderEntries == 2;
    if (r.systemHeader != nullptr) {
        std::memcpy(p, r.systemHeader, size_t(r.systemHeaderBytes));
        p += r.systemHeaderBytes;
    }
    p = PutStartCode(p, r.streamId);

    if (r.streamId == kMuxPaddingStreamId) {
        // The whole packet is padding; an audio-only header in front leaves 5 bytes less.
        const int32_t length = r.capacity + (r.mpeg2 ? 16 : 12) - (audioOnlyHeader ? 5 : 0);
        // The 16 and 12 equal the header room a video packet has behind its length field, so a
        // padding pack comes out as long as a video pack. Taking off 5 gives 11 and 7, the room of
        // an audio packet.
        p = Put16(p, uint32_t(length));
        if (r.mpeg2) {
            p = Fill(p, 0xFF, length);
        } else {
            *p++ = kMpeg1NoTimestamp;
            p = Fill(p, 0xFF, length - 1);
        }
    } else {
        const bool video = r.streamId == kMuxVideoStreamId;
        const int32_t got = r.payloadBytes;
        const int32_t shortfall = r.capacity - got;
        // A shortfall goes either into the header or into a second packet, never both. Missing 6
        // bytes gives t = 6 and no padding; missing 7 gives t = 0 and a 7-byte padding packet.
        const int32_t t = shortfall < kPaddingPacketThreshold ? shortfall : 0;
        const int32_t padding = shortfall < kPaddingPacketThreshold ? 0 : shortfall;
        bool stdField = r.stdField;
        if (!r.mpeg2) {
            const bool pts = r.timestampCode == 1 || r.timestampCode == 2;
            const bool dts = r.timestampCode == 2;
            int32_t stuffing = t + (stdField ? 0 : 2) + (pts ? 0 : (video ? 9 : 4)) +
                               (video && pts && !dts ? 5 : 0);
            // Only a video packet without a time stamp or buffer size gets this far: 6 missing
            // bytes give 6 + 2 + 9 = 17, and the buffer size brings the stuffing down to 15. The
            // total length is unchanged.
            if (stuffing > kMpeg1MaxStuffing && !stdField) {
                // The buffer size is never wrong to repeat, and takes the place of two
                // stuffing bytes the syntax does not allow.
                stdField = true;
                stuffing -= 2;
            }
            // Stuffing, buffer size and stamps together always take t + 12 bytes for video and t +
            // 7 for audio. A video packet with a PTS alone has t + 7 bytes of stuffing and buffer
            // size, plus 5 of stamp.
            p = Put16(p, uint32_t(got + t + (video ? 12 : 7)));
            // In the MPEG-1 syntax the stuffing precedes the buffer size and the stamps, while the
            // MPEG-2 branch puts it behind them.
            p = Fill(p, 0xFF, stuffing);
            if (stdField) {
                *p++ = uint8_t(0x40 | (uint32_t(r.stdScale & 1) << 5) |
                               ((uint32_t(r.stdSize) >> 8) & 0x1F));
                *p++ = uint8_t(r.stdSize);
            }
            if (!pts) {
                *p++ = kMpeg1NoTimestamp;
            } else if (!dts) {
                p = PutTimestamp(r.pts, kMuxPrefixPtsAlone, p, MuxStampForm::FiveByte);
            } else {
                p = PutTimestamp(r.pts, kMuxPrefixPtsWithDts, p, MuxStampForm::FiveByte);
                p = PutTimestamp(r.dts, kMuxPrefixDts, p, MuxStampForm::FiveByte);
            }
        } else {
            const bool pts = r.timestampCode == 2 || r.timestampCode == 3;
            const bool dts = r.timestampCode == 3;
            // The MPEG-2 codes are the two flag bits themselves: 2 becomes 0x80 for a PTS, 3
            // becomes 0xC0 for both stamps. Any other code is written as no stamp.
            const uint32_t code = pts ? uint32_t(r.timestampCode) : 0;
            // Behind the length field come 3 fixed bytes and then the header data, which the third
            // of them counts as t + 13 or t + 8; hence 16 and 11 here.
            p = Put16(p, uint32_t(got + t + (video ? 16 : 11)));
            // 10, scrambling 00, priority 0, alignment 0, copyright 0, original_or_copy.
            *p++ = r.svcd ? 0x81 : 0x80;
            *p++ = uint8_t((code << 6) | (stdField ? 1 : 0));
            *p++ = uint8_t(t + (video ? 13 : 8));
            if (pts && !dts) {
                p = PutTimestamp(r.pts, kMuxPrefixPtsAlone, p, MuxStampForm::FiveByte);
            } else if (dts) {
                p = PutTimestamp(r.pts, kMuxPrefixPtsWithDts, p, MuxStampForm::FiveByte);
                p = PutTimestamp(r.dts, kMuxPrefixDts, p, MuxStampForm::FiveByte);
            }
            if (stdField) {
                *p++ = kPesExtensionPstdOnly;
                *p++ = uint8_t(0x40 | (uint32_t(r.stdScale & 1) << 5) |
                               ((uint32_t(r.stdSize) >> 8) & 0x1F));
                *p++ = uint8_t(r.stdSize);
            }
            const int32_t stuffing = t + (pts ? 0 : (video ? 10 : 5)) +
                                     (video && pts && !dts ? 5 : 0) + (stdField ? 0 : 3);
            // Fills the header data to its announced length. Video with a PTS and no buffer size
            // takes 5 bytes of stamp and 5 + 3 of stuffing, which makes 13.
            p = Fill(p, 0xFF, stuffing);
        }
        // An empty payload is never dereferenced, so its pointer may be null.
        if (got > 0) {
            std::memcpy(p, r.payload, size_t(got));
            p += got;
        }
        if (padding > 0) {
            p = PutStartCode(p, kMuxPaddingStreamId);
            // The 6 bytes of start code and length field belong to the shortfall. At the smallest
            // shortfall of 7 the length is 1, and in MPEG-1 the single byte is the marker.
            p = Put16(p, uint32_t(padding - 6));
            if (r.mpeg2) {
                p = Fill(p, 0xFF, padding - 6);
            } else {
                *p++ = kMpeg1NoTimestamp;
                p = Fill(p, 0xFF, padding - 7);
            }
        }
        out.payloadBytes = got;
    }
    // The zeros lie behind the packet and are counted in no length field.
    p = Fill(p, 0x00, r.trailingZeros);
    out.bytes = int32_t(p - out.data);
    return true;
}

int32_t BuildEndSector(uint8_t* dst, int32_t kind, const MuxClock& scr, int32_t muxRate,
                       int32_t videoPayload) {
    uint8_t* p = dst;
    // Other kinds get just the 4-byte end code, so their files need not end on a whole sector.
    if (kind == MUX_TYPE_VCD || kind == MUX_TYPE_SVCD) {
        const bool mpeg2 = kind == MUX_TYPE_SVCD;
        p += BuildPackHeader(p, mpeg2, scr, muxRate);
        p = PutStartCode(p, kMuxPaddingStreamId);
        // This is 4 less than the length field of a video packet with full payload, which leaves
        // room for the end code inside the same sector. In VCD the parts are 12 + 6 + (V + 8) + 4
        // = V + 30.
        const int32_t length = videoPayload + (mpeg2 ? 12 : 8);
        p = Put16(p, uint32_t(length));
        if (mpeg2) {
            p = Fill(p, 0xFF, length);
        } else {
            *p++ = kMpeg1NoTimestamp;
            p = Fill(p, 0xFF, length - 1);
        }
    }
    p = PutStartCode(p, kEndCode);
    return int32_t(p - dst);
}

// The setup is copied, path included, because the close pass opens the file again by name. The
// byte total of file_ runs on over the new file.
void MuxPacketWriter::BeginFile(const MuxFileSetup& setup) {
    setup_ = setup;
    file_.Reset();
}

// Fills the member packHeader_ and returns its length. A request points at that member, so it must
// be assembled before the next header is built.
int32_t MuxPacketWriter::PackHeader(const MuxClock& scr) {
    return BuildPackHeader(packHeader_, Mpeg2(), scr, setup_.muxRate);
}

bool MuxPacketWriter::WriteSector(const MuxSector& sector) {
    return sector.kind == MuxSectorKind::Padding ? WritePaddingPack(sector)
                                                 : WriteDataPacket(sector);
}

bool MuxPacketWriter::WritePaddingPack(const MuxSector& sector) {
    MuxPacketRequest r;
    r.mpeg2 = Mpeg2();
    r.svcd = setup_.kind == MUX_TYPE_SVCD;
    r.packHeader = packHeader_;
    r.packHeaderBytes = PackHeader(sector.scr);
    r.capacity = sector.capacity;
    r.streamId = kMuxPaddingStreamId;
    if (sector.systemHeader != MuxSystemHeader::None) {
        MuxSystemHeaderFields f;
        f.mpeg2 = r.mpeg2;
        f.rateBound = setup_.muxRate;
        f.audioBound = 1;
        f.videoBound = 1;
        f.csps = !r.mpeg2;
        f.audioLock = setup_.kind != MUX_TYPE_MPEG2;
        f.videoLock = setup_.kind != MUX_TYPE_MPEG2;
        f.videoBufferScale = 1;
        f.videoBufferSize = setup_.videoBufferKiB;
        f.audioBufferScale = 0;
        f.audioBufferSize = setup_.audioBufferUnits;
        // Anything other than the two single-stream values, BothStreams included, describes both
        // streams.
        f.entries = sector.systemHeader == MuxSystemHeader::VideoOnly   ? 1
                    : sector.systemHeader == MuxSystemHeader::AudioOnly ? 2
                                                                        : 3;
        r.systemHeader = systemHeader_;
        r.systemHeaderBytes = BuildSystemHeader(systemHeader_, f);
        r.systemHeaderEntries = f.entries;
        // The scheduler's capacity allows for an 18-byte system header; with one entry it has 15,
        // and the 3 bytes go back to the padding.
        if (f.entries != 3) {
            r.capacity += kSystemHeaderEntryBytes;
        }
        // An audio-only header marks a sector laid out like an audio sector, so in VCD it ends
        // with the same zeros. Its parts add up to 12 + 15 + 6 + (A - 8) + 20 = A + 45, as in a
        // VCD audio sector.
        if (setup_.kind == MUX_TYPE_VCD && f.entries == 2) {
            r.trailingZeros = kVcdAudioTrailer;
        }
    }
    // Only satisfies the size check in BuildPacket; the padding branch copies no payload.
    r.payloadBytes = r.capacity;
    return BuildPacket(sector_, r) && WriteBuffer();
}

bool MuxPacketWriter::WriteDataPacket(const MuxSector& sector) {
    const bool video = sector.kind == MuxSectorKind::Video;
    MuxPacketRequest r;
    r.mpeg2 = Mpeg2();
    r.svcd = setup_.kind == MUX_TYPE_SVCD;
    r.packHeader = packHeader_;
    r.packHeaderBytes = PackHeader(sector.scr);
    r.capacity = sector.capacity;
    r.streamId = video ? kMuxVideoStreamId : kMuxAudioStreamId;
    r.payload = sector.payload;
    r.payloadBytes = sector.payloadBytes;
    r.stdScale = video ? 1 : 0;
    r.stdSize = video ? setup_.videoBufferKiB : setup_.audioBufferUnits;
    r.stdField = sector.stdField;
    r.pts = sector.pts;
    r.dts = sector.dts;
    if (sector.hasPts) {
        // An audio packet has header room for one stamp only, so a DTS on an audio sector is
        // ignored.
        const bool dts = video && sector.hasDts;
        // The codes differ by syntax: a PTS alone is 1 in MPEG-1 and 2 in MPEG-2, both stamps are
        // 2 and 3. Without a PTS the request keeps its default code.
        r.timestampCode = r.mpeg2 ? (dts ? 3 : 2) : (dts ? 2 : 1);
    }
    r.trailingZeros = !video && setup_.kind == MUX_TYPE_VCD ? kVcdAudioTrailer : 0;
    return BuildPacket(sector_, r) && WriteBuffer();
}

// Success means the sector is buffered, not that it is in the file. A failure here can therefore
// come from writing earlier sectors.
bool MuxPacketWriter::WriteBuffer() {
    uint32_t written = 0;
    return file_.Write(setup_.file, sector_.data, uint32_t(sector_.bytes), written);
}

bool MuxPacketWriter::EndFile(const MuxFileEnd& end) {
    return CloseOutput(end);
}

// The order matters for SVCD: the end sector must have left the buffer before the file is read
// back, and the file's length must be fixed before the patches move its position. The sector
// buffer is reused for the end data.
bool MuxPacketWriter::CloseOutput(const MuxFileEnd& end) {
    const int32_t n =
        BuildEndSector(sector_.data, setup_.kind, end.endScr, setup_.muxRate, setup_.videoPayload);
    uint32_t written = 0;
    // A tail that never reached the file is a failure, not a shorter success.
    if (!file_.Write(setup_.file, sector_.data, uint32_t(n), written) ||
        !file_.Flush(setup_.file)) {
        DiscardText("Tarvik: Unable to write to program file %s.", setup_.path.c_str());
        return false;
    }
    if (setup_.kind == MUX_TYPE_SVCD) {
        const MuxFileCalls& calls = MuxFileHook();
        if (!calls.flushFileBuffers(setup_.file)) {
            DiscardText("Unable to flush the buffers of program file %s.", setup_.path.c_str());
            return false;
        }
        // Cuts the file at the current position, which the last flush left right behind the end
        // data.
        if (!calls.setEndOfFile(setup_.file)) {
            DiscardText("Unable to set the end of file for program file %s.", setup_.path.c_str());
            return false;
        }
        ComputeScanOffsets(end); // its result does not change the file's outcome
    }
    return true;
}

// Records are 4 bytes each, so record 3 starts at byte 12. Seeking on each call lets neighbours be
// fetched in any order, and the bytes are combined by hand so the host's byte order does not
// matter.
bool MuxPacketWriter::ReadScanRecord(int32_t k, int32_t& sector) {
    if (std::fseek(records_, long{k} * 4, SEEK_SET) != 0) {
        DiscardText("Tarvik: Unable to seek position in SVCD temporary file %s",
                    recordPath_.c_str());
        return false;
    }
    uint8_t b[4];
    if (std::fread(b, 1, 4, records_) != 4) {
        DiscardText("Tarvik: Unable to read from SVCD temporary file %s", recordPath_.c_str());
        return false;
    }
    sector =
        int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

// A negative index stands for a neighbour that does not exist and is written as all ones, without
// touching the record file.
bool MuxPacketWriter::ReadScanOffset(uint8_t* destination, int32_t k) {
    if (k < 0) {
        std::memset(destination, 0xFF, kScanAddressBytes); // no such picture
        return true;
    }
    int32_t sector = 0;
    if (!ReadScanRecord(k, sector)) {
        return false;
    }
    ScanSectorAddress(sector, destination);
    return true;
}

namespace {

// The addresses as minute, second and frame, the marks of the last two removed.
void ListScanOffsets(int32_t picture, const uint8_t patch[kScanPatchBytes]) {
    // Clears the top bit, so a stored 0x92 is listed as 12.
    constexpr uint8_t kMarkless = 0x7F;
    const uint8_t* a = patch;
    DiscardText("  i frame: %d", picture);
    DiscardText("    Prev I Offset: %02X:%02X:%02X", a[0], a[1] & kMarkless, a[2] & kMarkless);
    a += kScanAddressBytes;
    DiscardText("    Next I Offset: %02X:%02X:%02X", a[0], a[1] & kMarkless, a[2] & kMarkless);
    a += kScanAddressBytes;
    DiscardText("    Back I Offset: %02X:%02X:%02X", a[0], a[1] & kMarkless, a[2] & kMarkless);
    a += kScanAddressBytes;
    DiscardText("    Forw I Offset: %02X:%02X:%02X", a[0], a[1] & kMarkless, a[2] & kMarkless);
}

} // namespace

// Walks the program file and the I-picture records side by side: the reader finds each scan-offset
// block, the block's sector selects its record, and the neighbours' addresses are written over the
// placeholders. i is the record being looked for and only grows. True needs every record patched,
// or no record file at all.
bool MuxPacketWriter::ComputeScanOffsets(const MuxFileEnd& end) {
    const int32_t n = end.scanRecords;
    DiscardText("Calculating %d SVCD user data scan offsets", n);
    if (end.scanRecordPath.empty()) {
        return true;
    }
    const MuxFileCalls& calls = MuxFileHook();
    recordPath_ = end.scanRecordPath;
    records_ = calls.openRecordFile(recordPath_.c_str(), "rb");
    if (records_ == nullptr) {
        DiscardText("Tarvik: Unable to open SVCD temporary file %s.", recordPath_.c_str());
        return false;
    }
    // Closes the record file on every return below. Holding a reference to records_ also lets it
    // null the member, so no stale pointer outlives the pass.
    struct RecordsCloser {
        std::FILE*& file;
        ~RecordsCloser() {
            std::fclose(file);
            file = nullptr;
        }
    } closer{records_};

    // The reader's own handle keeps its own position, so the seeks for patching do not disturb the
    // search.
    MuxBitReader reader;
    if (!reader.Open(setup_.path)) {
        reader.Close();
        return false;
    }
    const int32_t k = ScanOffsetStride(setup_.frameRateCode, setup_.gopLength);
    const auto sectorBytes = uint64_t(kMuxSectorSize);
    bool failed = false;
    int32_t patched = 0;
    int32_t i = 0;
    int32_t shownProgress = -1;
    while (i < n && !failed) {
        if (reader.AtEnd()) {
            break;
        }
        // Several records can share a percentage: with 300 records, i = 1 and i = 2 both give 0
        // and the text appears once.
        const auto progress = int32_t(double(i) / n * 100.0);
        if (progress != shownProgress) {
            DiscardText("Computing SVCD scan offsets : %3d %%", progress);
            shownProgress = progress;
        }
        // A failed search means the end was reached, so the AtEnd test above leaves the loop. That
        // is not marked as failed, but the missing patches still make the result false.
        if (!reader.FindStartCode(kScanUserDataCode)) {
            continue;
        }
        uint32_t tag = 0;
        uint32_t length = 0;
        if (!reader.ReadBits(tag, 8)) {
            DiscardText("Tarvik: Unable to read from program file %s.", setup_.path.c_str());
            failed = true;
            break;
        }
        // Other user data can carry the same start code; the search goes on behind it with i
        // unchanged.
        if (tag != kScanOffsetTag) {
            continue;
        }
        if (!reader.ReadBits(length, 8)) {
            DiscardText("Tarvik: Unable to read from program file %s.", setup_.path.c_str());
            failed = true;
            break;
        }
        if (length != kScanOffsetLength) {
            continue;
        }
        // The search aligns to bytes and whole bytes follow, so the division is exact. position is
        // the offset of the first address byte, and the block began 6 bytes earlier with code, tag
        // and length. With 2324-byte sectors, a position of 4706 means a start at 4700, in sector
        // 2.
        const uint64_t position = reader.BitPosition() / 8;
        const uint64_t blockSector = (position - 6) / sectorBytes;

        // Pair the block with the record whose span of sectors holds it. Records passed
        // over lost their block (it straddled a packet end) and keep their placeholders.
        int32_t own = 0;
        if (!ReadScanRecord(i, own)) {
            failed = true;
            break;
        }
        if (blockSector < uint64_t(uint32_t(own))) {
            continue; // before the picture: not its block
        }
        // Moves on to the last record at or before the block. With records at sectors 10, 25 and
        // 40 and a block in sector 27, i goes from 0 to 1 and stops because 27 < 40. The last
        // record has no upper limit.
        while (i + 1 < n) {
            int32_t next = 0;
            if (!ReadScanRecord(i + 1, next)) {
                failed = true;
                break;
            }
            if (blockSector < uint64_t(uint32_t(next))) {
                break;
            }
            ++i;
        }
        if (failed) {
            break;
        }
        // Addresses that would run into the next sector would overwrite its pack header.
        if (position / sectorBytes != (position + kScanPatchBytes - 1) / sectorBytes) {
            // This record is given up with its placeholders intact, so patched stays below n and
            // the pass returns false.
            ++i;
            continue;
        }

        // The offset is passed in two halves, the upper one through a pointer, so files beyond 4
        // GiB can be patched.
        LONG high = LONG(position >> 32);
        const DWORD low =
            calls.setFilePointer(setup_.file, LONG(uint32_t(position)), &high, FILE_BEGIN);
        // The error value is also a valid low half of an offset, so only GetLastError can tell a
        // failure from success.
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
            DiscardText("Tarvik: Unable to seek position in output program file.");
            failed = true;
            break;
        }
        const ScanNeighbours nb = ScanNeighboursOf(i, n, k);
        uint8_t patch[kScanPatchBytes];
        // The four addresses are gathered before the write, so an unreadable record leaves the
        // block as it was. Their order here is the order in the file, and ListScanOffsets depends
        // on it.
        if (!ReadScanOffset(patch, nb.previous) ||
            !ReadScanOffset(patch + kScanAddressBytes, nb.next) ||
            !ReadScanOffset(patch + 2 * kScanAddressBytes, nb.backward) ||
            !ReadScanOffset(patch + 3 * kScanAddressBytes, nb.forward)) {
            failed = true;
            break;
        }
        if (MuxDiagnosticsHook().scanOffsetDebug) {
            ListScanOffsets(i, patch);
        }
        DWORD done = 0;
        // A partial write is treated as a failure and ends the pass; blocks patched earlier keep
        // their addresses.
        if (!calls.writeFile(setup_.file, patch, kScanPatchBytes, &done, nullptr) ||
            done != DWORD{kScanPatchBytes}) {
            DiscardText("Unable to write to program file %s.", setup_.path.c_str());
            failed = true;
            break;
        }
        ++i;
        ++patched;
    }
    // i tells where the walk stopped, which need not be the first record missed, since earlier
    // ones may have been passed over.
    if (patched != n) {
        DiscardText("Could not find User Data at I-frame %d in file %s.", i, setup_.path.c_str());
    }
    reader.Close();
    return !failed && patched == n;
}

} // namespace tarvik
