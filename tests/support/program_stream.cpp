// Program-stream reader for tests (ISO/IEC 11172-1 2.4.3, ISO/IEC 13818-1 2.4.3.6, 2.5.3).
#include "tests/support/program_stream.h"

#include <cstdio>

namespace testsupport {

namespace {

// Walks a program stream once, front to back, and turns it into a PsStream of packs, packets and
// errors. Run handles the pack and end codes and gives each pack to ReadPack, which reads its
// header, an optional system header and its packets up to the next pack or end code. The methods
// share one cursor, p_, which stays on the code that ends a pack so that Run can act on it. Fail
// makes Ok() false, which ends the loops. PsElementaryStream later uses the stored payload offsets
// on the same bytes.
constexpr std::uint8_t kPack = 0xBA;
constexpr std::uint8_t kSystemHeader = 0xBB;
constexpr std::uint8_t kEnd = 0xB9;
constexpr std::uint8_t kPadding = 0xBE;
constexpr std::uint8_t kPrivate2 = 0xBF;
constexpr int kMpeg1MaxStuffing = 16; // ISO/IEC 11172-1 2.4.3.3
constexpr int kPesMaxStuffing = 32;   // ISO/IEC 13818-1 2.4.3.5

// Borrows both the input bytes and the result, so they must outlive Run. Nothing is copied out of
// the input: packets hold offsets into it. p_ never passes n_.
class Reader {
  public:
    Reader(const std::uint8_t* d, std::size_t n, PsStream& out) : d_(d), n_(n), out_(out) {}

    // Each pass starts on a pack boundary. An empty input fails at once for lack of an end code.
    void Run() {
        while (Ok()) {
            if (p_ == n_) {
                Fail("stream ends without an end code");
                return;
            }
            if (!StartCodeAt(p_)) {
                Fail("no start code");
                return;
            }
            // StartCodeAt has already checked that four bytes are there, so the code byte can be
            // read.
            const std::uint8_t code = d_[p_ + 3];
            if (code == kEnd) {
                out_.endCode = true;
                out_.endCodeOffset = p_;
                CloseLastPack(p_);
                // The end code is four bytes long and has to be the last thing in the buffer.
                if (p_ + 4 != n_) {
                    Fail("bytes after the end code");
                }
                return;
            }
            if (code != kPack) {
                Fail("expected a pack header");
                return;
            }
            // Must come before ReadPack, which appends the new pack: until then back() is still
            // the pack that ends here.
            CloseLastPack(p_);
            ReadPack();
        }
    }

  private:
    bool Ok() const { return out_.errors.empty(); }
    // The offset is p_. The packet readers parse headers with a local q and move p_ only
    // afterwards, so a header error names the packet's start. The text needs at most 9 + 20 + 1 =
    // 30 characters of where.
    void Fail(const std::string& what) {
        char where[32];
        std::snprintf(where, sizeof where, " at byte %zu", p_);
        out_.errors.push_back(what + where);
    }
    bool Have(std::size_t k) const { return p_ + k <= n_; }
    bool StartCodeAt(std::size_t q) const {
        return q + 4 <= n_ && d_[q] == 0 && d_[q + 1] == 0 && d_[q + 2] == 1;
    }
    // A size of 0 marks a pack as still open. A pack at byte 0 followed by one at 2048 gets 2048
    // bytes; before the first pack there is nothing to close.
    void CloseLastPack(std::size_t at) {
        if (!out_.packs.empty() && out_.packs.back().bytes == 0) {
            out_.packs.back().bytes = at - out_.packs.back().offset;
        }
    }

    // 5-byte time stamp with its 4-bit prefix; false on a wrong prefix or marker.
    bool Stamp(std::size_t q, int prefix, std::uint64_t& value) const {
        // The caller must have checked that five bytes are there. Bit 0 of bytes 0, 2 and 4 is a
        // marker, and value is left alone when a check fails.
        const std::uint8_t* b = d_ + q;
        if ((b[0] >> 4) != prefix || !(b[0] & 1) || !(b[2] & 1) || !(b[4] & 1)) {
            return false;
        }
        // Joins 3 + 8 + 7 + 8 + 7 = 33 bits. The bytes 21 00 05 BF 21 (hex) give (2 << 15) + (191
        // << 7) + 16 = 90000, one second.
        value = (std::uint64_t((b[0] >> 1) & 7) << 30) | (std::uint64_t(b[1]) << 22) |
                (std::uint64_t(b[2] >> 1) << 15) | (std::uint64_t(b[3]) << 7) | (b[4] >> 1);
        return true;
    }

    // The pack is built locally and appended at the end. An error in its own header drops it,
    // while an error in its system header or in a packet still keeps it with the packets read so
    // far.
    void ReadPack() {
        PsPack pack;
        pack.offset = p_;
        // The MPEG-1 header is 4 bytes of start code, 5 of SCR and 3 of mux rate. The longer
        // MPEG-2 header is checked again in its own branch.
        if (!Have(12)) {
            Fail("short pack header");
            return;
        }
        const std::uint8_t* b = d_ + p_;
        // The bits after the start code tell the syntaxes apart: 0010 is MPEG-1, 01 is MPEG-2.
        if ((b[4] & 0xF0) == 0x20) {
            if (!Stamp(p_ + 4, 2, pack.scrBase) || !(b[9] & 0x80) || !(b[11] & 1)) {
                Fail("MPEG-1 pack header markers");
                return;
            }
            // 22 bits between two markers: 80 1B 91 (hex) gives (27 << 7) + 72 = 3528.
            pack.muxRate = ((b[9] & 0x7F) << 15) | (b[10] << 7) | (b[11] >> 1);
            p_ += 12;
        } else if ((b[4] & 0xC0) == 0x40) {
            if (!Have(14)) {
                Fail("short MPEG-2 pack header");
                return;
            }
            // Selects the packet parser below and the reserved-byte check in ReadSystemHeader.
            pack.mpeg2 = true;
            if (!(b[4] & 4) || !(b[6] & 4) || !(b[8] & 4) || !(b[9] & 1) || (b[12] & 3) != 3) {
                Fail("MPEG-2 pack header markers");
                return;
            }
            // The 33 bits are split 3, 2, 8, 5, 2, 8 and 5 around the marker bits; the 9-bit
            // extension that follows counts 27 MHz ticks.
            pack.scrBase = (std::uint64_t((b[4] >> 3) & 7) << 30) |
                           (std::uint64_t(b[4] & 3) << 28) | (std::uint64_t(b[5]) << 20) |
                           (std::uint64_t(b[6] >> 3) << 15) | (std::uint64_t(b[6] & 3) << 13) |
                           (std::uint64_t(b[7]) << 5) | (b[8] >> 3);
            pack.scrExtension = ((b[8] & 3) << 7) | (b[9] >> 1);
            pack.muxRate = (b[10] << 14) | (b[11] << 6) | (b[12] >> 2);
            // 0 to 7 stuffing bytes follow the 14 fixed ones. p_ moves along with the check, so an
            // error names the bad byte itself.
            const int stuffing = b[13] & 7;
            p_ += 14;
            for (int i = 0; i < stuffing; ++i, ++p_) {
                if (p_ >= n_ || d_[p_] != 0xFF) {
                    Fail("pack stuffing");
                    return;
                }
            }
        } else {
            Fail("unknown pack header");
            return;
        }
        if (pack.muxRate == 0) {
            Fail("mux rate 0");
            return;
        }
        // A system header is taken only here, directly after the pack header. Later in the pack
        // its code is refused as a stream id.
        if (StartCodeAt(p_) && d_[p_ + 3] == kSystemHeader) {
            ReadSystemHeader(pack.systemHeader, pack.mpeg2);
        }
        while (Ok()) {
            // Zero bytes may follow a packet (the VCD audio sector's trailer).
            std::size_t zeros = 0;
            // The run also takes in the two zeros that open the next start code, hence the 2
            // subtracted below: 20 filler bytes before a start code count as 22. Zeros with no
            // start code after them are not skipped and end in an error.
            while (p_ + zeros < n_ && d_[p_ + zeros] == 0) {
                ++zeros;
            }
            if (zeros > 2 && StartCodeAt(p_ + zeros - 2)) {
                pack.trailingZeros += int(zeros - 2);
                p_ += zeros - 2;
            }
            // Reaching the end of the input is no error here; Run reports the missing end code.
            if (!StartCodeAt(p_)) {
                if (p_ != n_) {
                    Fail("expected a packet start code");
                }
                break;
            }
            const std::uint8_t id = d_[p_ + 3];
            if (id == kPack || id == kEnd) {
                break;
            }
            // Zeros may only close a pack, so after them only a pack or end code is accepted.
            if (pack.trailingZeros != 0) {
                Fail("packet after zero bytes");
                break;
            }
            // Stream ids start at 0xBC. This refuses a second system header as well as codes that
            // belong inside a video stream.
            if (id < kSystemHeader + 1) {
                Fail("not a stream id");
                break;
            }
            PsPacket packet;
            // A packet that fails is not added, as its fields may be half filled.
            if (pack.mpeg2 ? ReadPesPacket(packet) : ReadMpeg1Packet(packet)) {
                pack.packets.push_back(packet);
            }
        }
        out_.packs.push_back(pack);
    }

    // Fills h in place, so present and the fields read so far remain set after an error. p_ moves
    // only on success.
    void ReadSystemHeader(PsSystemHeader& h, bool mpeg2) {
        if (!Have(12)) {
            Fail("short system header");
            return;
        }
        const std::uint8_t* b = d_ + p_;
        h.present = true;
        h.headerLength = (b[4] << 8) | b[5];
        // The length counts what follows the length field: 6 fixed bytes and 3 per entry. A length
        // of 12 means two entries and 18 bytes in all.
        if (!Have(6 + std::size_t(h.headerLength)) || h.headerLength < 6) {
            Fail("system header length");
            return;
        }
        if (!(b[6] & 0x80) || !(b[8] & 1) || !(b[10] & 0x20)) {
            Fail("system header markers");
            return;
        }
        h.rateBound = ((b[6] & 0x7F) << 15) | (b[7] << 7) | (b[8] >> 1);
        h.audioBound = b[9] >> 2;
        h.fixed = b[9] & 2;
        h.csps = b[9] & 1;
        h.audioLock = b[10] & 0x80;
        h.videoLock = b[10] & 0x40;
        h.videoBound = b[10] & 0x1F;
        h.reservedByte = b[11];
        if (!mpeg2 && b[11] != 0xFF) {
            Fail("MPEG-1 reserved byte");
            return;
        }
        if (mpeg2 && (b[11] & 0x7F) != 0x7F) {
            Fail("MPEG-2 reserved bits");
            return;
        }
        std::size_t q = p_ + 12;
        const std::size_t end = p_ + 6 + std::size_t(h.headerLength);
        while (q < end) {
            // The first test also catches one or two bytes left over when the length is not 6 plus
            // a multiple of 3.
            if (q + 3 > end || !(d_[q] & 0x80) || (d_[q + 1] & 0xC0) != 0xC0) {
                Fail("system header entry");
                return;
            }
            // For E0 E0 2E (hex) the entry is stream 0xE0, scale 1, size 46. Scale 1 counts in
            // units of 1024 bytes, scale 0 in units of 128.
            h.entries.push_back(
                {d_[q], (d_[q + 1] >> 5) & 1, ((d_[q + 1] & 0x1F) << 8) | d_[q + 2]});
            q += 3;
        }
        p_ = end;
    }

    // Reads the six bytes common to both packet syntaxes and makes sure the whole packet is in the
    // input, so later reads need checking only against the packet's end. p_ stays on the start
    // code.
    bool ReadLength(PsPacket& k) {
        if (!Have(6)) {
            Fail("short packet");
            return false;
        }
        k.offset = p_;
        k.streamId = d_[p_ + 3];
        k.packetLength = (d_[p_ + 4] << 8) | d_[p_ + 5];
        k.bytes = 6 + std::size_t(k.packetLength);
        if (!Have(k.bytes)) {
            Fail("packet longer than the stream");
            return false;
        }
        return true;
    }

    // Needs payloadOffset and payloadBytes to be set already.
    bool CheckPadding(const PsPacket& k) {
        for (std::size_t i = 0; i < k.payloadBytes; ++i) {
            if (d_[k.payloadOffset + i] != 0xFF) {
                Fail("padding byte not 0xFF");
                return false;
            }
        }
        return true;
    }

    // The header fields come in a fixed order: stuffing, STD size, then time stamps or the byte
    // 0x0F. Private stream 2 has none of them, and its payload begins right after the length.
    bool ReadMpeg1Packet(PsPacket& k) {
        if (!ReadLength(k)) {
            return false;
        }
        const std::size_t end = p_ + k.bytes;
        std::size_t q = p_ + 6;
        if (k.streamId != kPrivate2) {
            // No other header field starts with 0xFF, so the run ends at the first real one. A
            // padding packet also needs its 0x0F byte first, or its filling would be counted here.
            while (q < end && d_[q] == 0xFF) {
                ++k.stuffing;
                ++q;
            }
            if (k.stuffing > kMpeg1MaxStuffing) {
                Fail("more than 16 stuffing bytes");
                return false;
            }
            if (q + 2 <= end && (d_[q] & 0xC0) == 0x40) {
                k.std = {true, (d_[q] >> 5) & 1, ((d_[q] & 0x1F) << 8) | d_[q + 1]};
                q += 2;
            }
            // Keeps the read of d_[q] below inside the packet.
            if (q >= end) {
                Fail("packet header runs past the packet");
                return false;
            }
            const int nibble = d_[q] >> 4;
            // The length is tested before Stamp reads. A time stamp cut off by the packet's end
            // falls through to the last branch and fails there.
            if (nibble == 2 && q + 5 <= end) {
                if (!Stamp(q, 2, k.pts)) {
                    Fail("PTS markers");
                    return false;
                }
                k.hasPts = true;
                q += 5;
            } else if (nibble == 3 && q + 10 <= end) {
                if (!Stamp(q, 3, k.pts) || !Stamp(q + 5, 1, k.dts)) {
                    Fail("PTS/DTS markers");
                    return false;
                }
                k.hasPts = k.hasDts = true;
                q += 10;
            } else if (d_[q] == 0x0F) {
                ++q;
            } else {
                Fail("packet header: no time-stamp field");
                return false;
            }
        }
        k.payloadOffset = q;
        k.payloadBytes = end - q;
        p_ = end;
        return k.streamId != kPadding || CheckPadding(k);
    }

    bool ReadPesPacket(PsPacket& k) {
        if (!ReadLength(k)) {
            return false;
        }
        const std::size_t end = p_ + k.bytes;
        // These two streams have no PES header; the payload follows the length field.
        if (k.streamId == kPadding || k.streamId == kPrivate2) {
            k.payloadOffset = p_ + 6;
            k.payloadBytes = std::size_t(k.packetLength);
            p_ = end;
            return k.streamId != kPadding || CheckPadding(k);
        }
        // The two flag bytes and the header data length must fit before b[6] to b[8] are read.
        if (k.packetLength < 3) {
            Fail("PES header longer than the packet");
            return false;
        }
        const std::uint8_t* b = d_ + p_;
        if ((b[6] & 0xC0) != 0x80) {
            Fail("PES header '10' bits");
            return false;
        }
        k.pesFlags = b[6];
        const int ptsDts = b[7] >> 6;
        // b[8] counts the bytes after itself. With a PTS alone it is 5, and the payload starts 14
        // bytes into the packet.
        const std::size_t headerEnd = p_ + 9 + b[8];
        if (headerEnd > end) {
            Fail("PES header data longer than the packet");
            return false;
        }
        std::size_t q = p_ + 9;
        // Guards each optional field against the declared header end. It records its own error, so
        // a caller that also calls Fail leaves two messages.
        auto need = [&](std::size_t k2) {
            if (q + k2 > headerEnd) {
                Fail("PES header fields overrun its length");
                return false;
            }
            return true;
        };
        if (ptsDts == 1) {
            Fail("PTS_DTS_flags 01");
            return false;
        }
        if (ptsDts == 2) {
            if (!need(5) || !Stamp(q, 2, k.pts)) {
                Fail("PTS");
                return false;
            }
            k.hasPts = true;
            q += 5;
        } else if (ptsDts == 3) {
            if (!need(10) || !Stamp(q, 3, k.pts) || !Stamp(q + 5, 1, k.dts)) {
                Fail("PTS/DTS");
                return false;
            }
            k.hasPts = k.hasDts = true;
            q += 10;
        }
        // Optional fields follow in the order of their flags. Those not kept must still be stepped
        // over by their exact size, or the extension flags would be read from the wrong byte.
        if (b[7] & 0x20) { // ESCR
            if (!need(6))
                return false;
            q += 6;
        }
        if (b[7] & 0x10) { // ES rate
            if (!need(3))
                return false;
            q += 3;
        }
        if (b[7] & 0x08) { // trick mode
            if (!need(1))
                return false;
            q += 1;
        }
        if (b[7] & 0x04) { // additional copy info
            if (!need(1))
                return false;
            q += 1;
        }
        if (b[7] & 0x02) { // previous PES CRC
            if (!need(2))
                return false;
            q += 2;
        }
        if (b[7] & 0x01) { // PES extension
            if (!need(1))
                return false;
            const std::uint8_t f = d_[q++];
            if ((f & 0x0E) != 0x0E) {
                Fail("PES extension reserved bits");
                return false;
            }
            if (f & 0x80) {
                if (!need(16))
                    return false;
                q += 16;
            }
            if (f & 0x40) {
                // The first need makes the length byte readable before the second uses it; the
                // same holds for the last extension field below.
                if (!need(1) || !need(1 + std::size_t(d_[q])))
                    return false;
                q += 1 + d_[q];
            }
            if (f & 0x20) {
                if (!need(2))
                    return false;
                q += 2;
            }
            if (f & 0x10) {
                if (!need(2) || (d_[q] & 0xC0) != 0x40) {
                    Fail("P-STD field");
                    return false;
                }
                k.std = {true, (d_[q] >> 5) & 1, ((d_[q] & 0x1F) << 8) | d_[q + 1]};
                q += 2;
            }
            if (f & 0x01) {
                if (!need(1) || !need(1 + std::size_t(d_[q] & 0x7F)))
                    return false;
                q += 1 + (d_[q] & 0x7F);
            }
        }
        // What the fields leave of the declared length must be stuffing: a length of 8 with only a
        // PTS leaves 3 bytes.
        for (; q < headerEnd; ++q) {
            if (d_[q] != 0xFF) {
                Fail("PES stuffing byte not 0xFF");
                return false;
            }
            ++k.stuffing;
        }
        if (k.stuffing > kPesMaxStuffing) {
            Fail("more than 32 PES stuffing bytes");
            return false;
        }
        k.payloadOffset = headerEnd;
        k.payloadBytes = end - headerEnd;
        p_ = end;
        return true;
    }

    const std::uint8_t* d_;
    std::size_t n_;
    PsStream& out_;
    std::size_t p_ = 0;
};

} // namespace

PsStream ParseProgramStream(const std::uint8_t* data, std::size_t size) {
    PsStream out;
    Reader(data, size, out).Run();
    return out;
}

// data must be the buffer that was parsed, since the offsets are used unchecked. The result is
// empty when no packet has this id.
std::vector<std::uint8_t> PsElementaryStream(const std::uint8_t* data, const PsStream& stream,
                                             std::uint8_t streamId) {
    std::vector<std::uint8_t> es;
    for (const PsPack& pack : stream.packs) {
        for (const PsPacket& packet : pack.packets) {
            if (packet.streamId == streamId) {
                es.insert(es.end(), data + packet.payloadOffset,
                          data + packet.payloadOffset + packet.payloadBytes);
            }
        }
    }
    return es;
}

} // namespace testsupport
