// Sector bytes: the opening sectors of the presets, time-stamp forms, and every packet form
// read back by the independent program-stream reader.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/mux/mux_file_calls.h"
#include "encoder/mux/mux_packets.h"
#include "tests/encoder/mux/mux_rig.h"
#include "tests/support/program_stream.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

using testsupport::ParseProgramStream;
using testsupport::PsPacket;
using testsupport::PsStream;

// Each value is cut to its low byte, so a number outside 0 to 255 would wrap without an error.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) {
        v.push_back(uint8_t(b));
    }
    return v;
}

// Converts each char to uint8_t, so bytes from 0x80 up compare as unsigned against the expected
// tables.
std::vector<uint8_t> ReadFile(const std::string& path) {
    const std::string s = testsupport::readFileBytes(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The parentheses pick the count-and-value constructor; braces would select the initializer-list
// constructor instead.
std::vector<uint8_t> Repeat(uint8_t b, size_t n) {
    return std::vector<uint8_t>(n, b);
}

// Joins the parts in the order given, which lets a sector be written as headers plus filler, such
// as 12 + 15 + 7 + 2290 = 2324 bytes.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) {
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

// A stream of the kind through the production writer, with the engine's presets.
std::vector<uint8_t> PresetStream(int32_t kind) {
    MuxRig rig(kind, MuxRig::RealWriter{});
    FeedPictures(rig, 30, 20000, 6000, 3000);
    // Finish comes before the read so that the end data is in the file too. The bytes are copied
    // out while the rig still exists.
    rig.mux().Finish();
    return ReadFile(rig.path());
}

// Compares whole sectors with literal bytes, so a change to any header field, filler byte or
// trailing zero fails here, even one that a stream reader would accept.
TEST(MuxPackets, GoldenOpeningSectors) {
    const auto vcd = PresetStream(MUX_TYPE_VCD);
    const auto svcd = PresetStream(MUX_TYPE_SVCD);
    // These size checks are fatal because the comparison below takes raw pointers into the
    // streams: sectors 0 and 1 of the VCD, sector 0 of the SVCD.
    ASSERT_GE(vcd.size(), 2u * kMuxSectorSize);
    ASSERT_GE(svcd.size(), 1u * kMuxSectorSize);
    // The stream is held by pointer, so vcd and svcd must outlive the table.
    struct Golden {
        const char* name;
        const std::vector<uint8_t>* stream;
        size_t sector;
        std::vector<uint8_t> bytes;
    };
    // Each row adds up to one sector of 2324 bytes: 12 + 15 + 7 + 2290 for the first, 12 + 15 + 7
    // + 2270 + 20 for the second, 14 + 18 + 6 + 2286 for the third. A field that grows must take
    // its bytes from the filler.
    const Golden cases[] = {
        {"VCD sector 0", &vcd, 0,
         Cat({Bytes({0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x03, 0x19, 0x41, 0x80, 0x1B, 0x93}),
              Bytes({0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x93, 0x01, 0xE1, 0xFF, 0xE0,
                     0xE0, 0x2E}),
              Bytes({0x00, 0x00, 0x01, 0xBE, 0x08, 0xF3, 0x0F}), Repeat(0xFF, 2290)})},
        {"VCD sector 1", &vcd, 1,
         Cat({Bytes({0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x03, 0x22, 0xA1, 0x80, 0x1B, 0x93}),
              Bytes({0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x93, 0x05, 0xE0, 0xFF, 0xC0,
                     0xC0, 0x20}),
              Bytes({0x00, 0x00, 0x01, 0xBE, 0x08, 0xDF, 0x0F}), Repeat(0xFF, 2270),
              Repeat(0x00, 20)})},
        {"SVCD sector 0", &svcd, 0,
         Cat({Bytes({0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x00, 0x6C, 0xF7,
                     0xF8}),
              Bytes({0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x36, 0x7B, 0x04, 0xE1, 0x7F, 0xE0,
                     0xE0, 0xE6, 0xC0, 0xC0, 0x20}),
              Bytes({0x00, 0x00, 0x01, 0xBE, 0x08, 0xEE}), Repeat(0xFF, 2286)})},
    };
    for (const Golden& g : cases) {
        SCOPED_TRACE(g.name);
        // Checks the table row itself first, so a miscounted row is reported as a wrong size and
        // not as a wrong stream.
        ASSERT_EQ(g.bytes.size(), size_t(kMuxSectorSize));
        const auto* first = g.stream->data() + g.sector * kMuxSectorSize;
        EXPECT_EQ(std::vector<uint8_t>(first, first + kMuxSectorSize), g.bytes);
    }
}

// Pins both time-stamp layouts. PutTimestamp returns the position after its last byte: six bytes
// on for the MPEG-2 SCR form, five for the other.
TEST(MuxPackets, TimestampForms) {
    uint8_t out[6] = {};
    // The base counts units of 300 ticks and the extension the rest: 27000301 = 300 * 90001 + 1,
    // so base 90001 and extension 1. The odd tick shows that the extension is written.
    const MuxClock scr = TicksToClock(27000301.0, true);
    EXPECT_EQ(PutTimestamp(scr, 0, out, MuxStampForm::Mpeg2Scr), out + 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), Bytes({0x44, 0x00, 0x16, 0xFC, 0x8C, 0x03}));

    // 21708000 / 300 = 72360 with nothing left over, so the five-byte form, which has no extension
    // field, loses nothing here.
    const MuxClock pts = TicksToClock(21708000.0, false);
    EXPECT_EQ(PutTimestamp(pts, kMuxPrefixPtsAlone, out, MuxStampForm::FiveByte), out + 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), Bytes({0x21, 0x00, 0x05, 0x35, 0x51}));

    // Bit 32 of the base lands in the first byte of both forms.
    const MuxClock high = TicksToClock(300.0 * 4294967296.0 + 300.0 * 5, true);
    PutTimestamp(high, kMuxPrefixPtsAlone, out, MuxStampForm::FiveByte);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), Bytes({0x29, 0x00, 0x01, 0x00, 0x0B}));
    PutTimestamp(high, 0, out, MuxStampForm::Mpeg2Scr);
    EXPECT_EQ(out[0], 0x64);
    // The mask keeps the top five bits, which hold the lowest five bits of the base, here 5. The
    // low three bits belong to the marker and the extension.
    EXPECT_EQ(out[4] & 0xF8, 5 << 3);
}

// The packet-form table: one file per kind through the writer, every case a sector.
enum class Stream { Video, Audio, Padding };

struct FormCase {
    Stream stream;
    bool std;
    bool pts;
    bool dts; // with pts, video only: the DTS of a picture decoded before it is shown
    // How many bytes the payload falls short of the packet's capacity; the writer has to fill the
    // gap so that the sector keeps its size.
    int32_t shortfall;
    MuxSystemHeader header; // padding packs only
};

// The v and a values serve twice: as the video and audio payload sizes in the file setup and as
// the capacity of each sector built from them.
struct KindGeometry {
    int32_t kind;
    int32_t v;
    int32_t a;
    int32_t videoBufferKiB;
};

// The payload sizes leave room for the largest header. MPEG-1 video: 2324 less 12 (pack), 6
// (packet start), 2 (buffer size) and 10 (PTS and DTS) is 2294. MPEG-2 video: 2324 - 14 - 6 - 3 -
// 3 - 10 = 2288. Audio has no DTS and gains 5 bytes; VCD audio then gives up 20 for the zeros that
// end its sectors.
const KindGeometry kGeometries[] = {
    {MUX_TYPE_MPEG1, 2294, 2299, 46},
    {MUX_TYPE_VCD, 2294, 2279, 46},
    {MUX_TYPE_MPEG2, 2288, 2293, 230},
    {MUX_TYPE_SVCD, 2288, 2293, 230},
};

// Builds 24 video forms (2 buffer choices, 3 stamp choices, 4 shortfalls) and 16 audio forms, then
// the padding packs: 43 cases for VCD, 42 for the other kinds. The order matters, since a case's
// index is also its sector number.
std::vector<FormCase> CasesOf(int32_t kind) {
    std::vector<FormCase> cases;
    for (Stream stream : {Stream::Video, Stream::Audio}) {
        for (bool std : {true, false}) {
            for (int stamps : {0, 1, 2}) { // none, PTS, PTS and DTS
                if (stamps == 2 && stream != Stream::Video) {
                    continue;
                }
                // 0, 4 and 6 stay within one packet; 10 is past the limit of 7, from which a
                // separate padding packet is expected.
                for (int32_t shortfall : {0, 4, 6, 10}) {
                    cases.push_back(
                        {stream, std, stamps > 0, stamps == 2, shortfall, MuxSystemHeader::None});
                }
            }
        }
    }
    cases.push_back({Stream::Padding, false, false, false, 0, MuxSystemHeader::None});
    // VCD describes each stream in a system header of its own, the other kinds describe both in
    // one.
    if (kind == MUX_TYPE_VCD) {
        cases.push_back({Stream::Padding, false, false, false, 0, MuxSystemHeader::VideoOnly});
        cases.push_back({Stream::Padding, false, false, false, 0, MuxSystemHeader::AudioOnly});
    } else {
        cases.push_back({Stream::Padding, false, false, false, 0, MuxSystemHeader::BothStreams});
    }
    return cases;
}

// Writes every case of a kind into one file, then parses the file and checks pack i against case
// i. The payloads and stamp bases are kept per case for that second pass.
TEST(MuxPackets, PacketFormTableReadsBackThroughTheStreamReader) {
    for (const KindGeometry& g : kGeometries) {
        SCOPED_TRACE(KindName(g.kind));
        const bool mpeg2 = g.kind == MUX_TYPE_MPEG2 || g.kind == MUX_TYPE_SVCD;
        testsupport::TempDir dir;
        const std::string path = dir.file("forms.mpg");
        HANDLE h = MuxFileHook().createFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        MuxPacketWriter writer;
        MuxFileSetup setup;
        setup.file = h;
        setup.kind = g.kind;
        setup.muxRate = 3529;
        setup.videoPayload = g.v;
        setup.audioPayload = g.a;
        setup.videoBufferKiB = g.videoBufferKiB;
        setup.audioBufferUnits = 32;
        // The setup must reach the writer before the first sector, as it carries the file handle,
        // the kind and the sizes.
        writer.BeginFile(setup);

        const auto cases = CasesOf(g.kind);
        std::vector<std::vector<uint8_t>> payloads;
        std::vector<uint32_t> ptsBases;
        std::vector<uint32_t> dtsBases;
        for (size_t i = 0; i < cases.size(); ++i) {
            const FormCase& c = cases[i];
            MuxSector s;
            s.number = int32_t(i);
            // 360000 ticks a sector is 1/75 second at 27 MHz. The clock starts at 1e6 and stays
            // below every PTS and DTS set here.
            s.scr = TicksToClock(1e6 + 360000.0 * double(i), mpeg2);
            if (c.stream == Stream::Padding) {
                s.kind = MuxSectorKind::Padding;
                s.systemHeader = c.header;
                // A system header takes its room from the padding, so packs that carry one pass a
                // capacity 18 bytes lower.
                s.capacity = c.header == MuxSystemHeader::None        ? g.v
                             : c.header == MuxSystemHeader::AudioOnly ? g.a - 18
                                                                      : g.v - 18;
            } else {
                s.kind = c.stream == Stream::Video ? MuxSectorKind::Video : MuxSectorKind::Audio;
                s.capacity = c.stream == Stream::Video ? g.v : g.a;
            }
            std::vector<uint8_t> payload(size_t(s.capacity - c.shortfall));
            for (size_t k = 0; k < payload.size(); ++k) {
                // Steps of 7 never give two zeros in a row, and the lone zeros become 0x55, so no
                // start code can appear. Adding i shifts the pattern between neighbouring cases,
                // which exposes a payload written to the wrong sector.
                payload[k] = uint8_t(k * 7 + i); // zero runs would look like start codes
                if (payload[k] == 0) {
                    payload[k] = 0x55;
                }
            }
            s.payload = payload.data();
            // Padding sectors announce no payload, though a vector is still stored for them to
            // keep payloads[i] in step with cases[i].
            s.payloadBytes = c.stream == Stream::Padding ? 0 : int32_t(payload.size());
            s.hasPts = c.pts;
            // The extra 301 ticks are one base unit and one tick: case 0 gives 9000301 = 300 *
            // 30001 + 1. The lone tick has no place in a PTS, so only the base is compared later.
            s.pts = TicksToClock(9e6 + 1080000.0 * double(i) + 301.0, mpeg2);
            s.hasDts = c.dts;
            s.dts = TicksToClock(8e6 + 1080000.0 * double(i), mpeg2);
            s.stdField = c.std;
            ASSERT_TRUE(writer.WriteSector(s)) << i;
            payloads.push_back(std::move(payload));
            ptsBases.push_back(s.pts.base);
            dtsBases.push_back(s.dts.base);
        }
        MuxFileEnd end;
        end.endScr = TicksToClock(9e8, mpeg2);
        ASSERT_TRUE(writer.EndFile(end));
        // The test opened the handle and closes it itself, after EndFile has written the end data
        // and before the file is read back.
        ASSERT_TRUE(MuxFileHook().closeHandle(h));

        const auto bytes = ReadFile(path);
        const PsStream ps = ParseProgramStream(bytes);
        ASSERT_TRUE(ps.errors.empty()) << ps.errors.front();
        const bool endSector = g.kind == MUX_TYPE_VCD || g.kind == MUX_TYPE_SVCD;
        ASSERT_EQ(ps.packs.size(), cases.size() + (endSector ? 1 : 0));
        // VCD and SVCD end with one more whole sector, the others with a bare four-byte code: 44 *
        // 2324 = 102256 bytes for VCD, 42 * 2324 + 4 = 97612 for MPEG-1.
        EXPECT_EQ(bytes.size(), cases.size() * kMuxSectorSize + (endSector ? kMuxSectorSize : 4));
        EXPECT_TRUE(ps.endCode);

        for (size_t i = 0; i < cases.size(); ++i) {
            const FormCase& c = cases[i];
            SCOPED_TRACE(testing::Message()
                         << "case " << i << " stream " << int(c.stream) << " std " << c.std
                         << " pts " << c.pts << " dts " << c.dts << " shortfall " << c.shortfall);
            const auto& pack = ps.packs[i];
            EXPECT_EQ(pack.offset, i * kMuxSectorSize);
            EXPECT_EQ(pack.bytes, size_t(kMuxSectorSize));
            EXPECT_EQ(pack.mpeg2, mpeg2);
            EXPECT_EQ(pack.muxRate, 3529);
            if (c.stream == Stream::Padding) {
                ASSERT_EQ(pack.packets.size(), 1u);
                EXPECT_EQ(pack.packets[0].streamId, 0xBE);
                EXPECT_EQ(pack.systemHeader.present, c.header != MuxSystemHeader::None);
                EXPECT_EQ(pack.trailingZeros, c.header == MuxSystemHeader::AudioOnly ? 20 : 0);
                // Padding packs have no elementary packet, so the checks below do not apply to
                // them.
                continue;
            }
            const bool video = c.stream == Stream::Video;
            // A padding packet needs 6 bytes for its start code and length, so small gaps are
            // closed by stuffing inside the packet's own header.
            ASSERT_EQ(pack.packets.size(), c.shortfall >= 7 ? 2u : 1u);
            const PsPacket& k = pack.packets[0];
            EXPECT_EQ(k.streamId, video ? 0xE0 : 0xC0);
            // Fatal, because the memcmp below reads this many bytes from both sides.
            ASSERT_EQ(k.payloadBytes, payloads[i].size());
            EXPECT_EQ(0, std::memcmp(bytes.data() + k.payloadOffset, payloads[i].data(),
                                     payloads[i].size()));
            EXPECT_EQ(k.hasPts, c.pts);
            EXPECT_EQ(k.hasDts, c.dts);
            if (c.pts) {
                EXPECT_EQ(k.pts, ptsBases[i]);
            }
            if (c.dts) {
                EXPECT_EQ(k.dts, dtsBases[i]);
            }
            // MPEG-1 allows 16 stuffing bytes: the one form that would need 17 carries the
            // buffer size in place of two of them.
            const bool forcedStd = !mpeg2 && video && !c.std && !c.pts && c.shortfall == 6;
            EXPECT_EQ(k.std.present, c.std || forcedStd);
            if (k.std.present) {
                // Scale 1 counts in units of 1024 bytes and scale 0 in units of 128, so the audio
                // value 32 means 4096 bytes.
                EXPECT_EQ(k.std.scale, video ? 1 : 0);
                EXPECT_EQ(k.std.size, video ? g.videoBufferKiB : 32);
            }
            EXPECT_LE(k.stuffing, mpeg2 ? 32 : 16); // ISO/IEC 13818-1 allows 32 in a PES header
            if (mpeg2) {
                EXPECT_EQ(k.pesFlags, g.kind == MUX_TYPE_SVCD ? 0x81 : 0x80);
            }
            if (c.shortfall >= 7) {
                const PsPacket& pad = pack.packets[1];
                EXPECT_EQ(pad.streamId, 0xBE);
                // The padding packet fills the gap exactly: for 10 bytes, 6 of start code and
                // length plus the 4 that the length field states.
                EXPECT_EQ(pad.bytes, size_t(c.shortfall));
                EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(pad.offset),
                                               bytes.begin() + long(pad.offset) + 6),
                          Bytes({0x00, 0x00, 0x01, 0xBE, 0x00, 0x04}));
            }
            EXPECT_EQ(pack.trailingZeros, !video && g.kind == MUX_TYPE_VCD ? 20 : 0);
        }
    }
}

// Calls BuildEndSector directly, without a file, for both end forms.
TEST(MuxPackets, EndForms) {
    uint8_t out[kMuxSectorSize] = {};
    const uint8_t end[4] = {0x00, 0x00, 0x01, 0xB9};
    for (const KindGeometry& g : kGeometries) {
        SCOPED_TRACE(KindName(g.kind));
        const bool mpeg2 = g.kind == MUX_TYPE_MPEG2 || g.kind == MUX_TYPE_SVCD;
        const int32_t n = BuildEndSector(out, g.kind, TicksToClock(3.6e7, mpeg2), 6973, g.v);
        const bool whole = g.kind == MUX_TYPE_VCD || g.kind == MUX_TYPE_SVCD;
        ASSERT_EQ(n, whole ? kMuxSectorSize : 4);
        // The end code is the last four bytes in either form; where n is 4 it is the whole output.
        EXPECT_EQ(0, std::memcmp(out + n - 4, end, 4));
        const PsStream ps = ParseProgramStream(out, size_t(n));
        ASSERT_TRUE(ps.errors.empty()) << ps.errors.front();
        EXPECT_TRUE(ps.endCode);
        if (whole) {
            ASSERT_EQ(ps.packs.size(), 1u);
            ASSERT_EQ(ps.packs[0].packets.size(), 1u);
            // The padding fills what the pack header, its own 6 bytes and the end code leave: 2324
            // - 12 - 6 - 4 = 2302 for VCD, and 2300 with the 14-byte MPEG-2 pack header.
            EXPECT_EQ(ps.packs[0].packets[0].packetLength, g.kind == MUX_TYPE_VCD ? 2302 : 2300);
            // 3.6e7 ticks / 300 = 120000.
            EXPECT_EQ(ps.packs[0].scrBase, 120000u);
        }
    }
}

// Covers requests that BuildPacket must turn down by returning false: a payload one byte over the
// capacity, then a capacity as large as the whole buffer with no payload at all.
TEST(MuxPackets, PacketRequestsThatCannotFormASectorAreRefused) {
    MuxPacketBuffer out;
    MuxPacketRequest r;
    r.streamId = kMuxVideoStreamId;
    r.capacity = 100;
    r.payloadBytes = 101; // more than the packet holds
    std::vector<uint8_t> payload(101, 0x55);
    r.payload = payload.data();
    EXPECT_FALSE(BuildPacket(out, r));
    r.capacity = MuxPacketBuffer::kCapacity;
    r.payloadBytes = 0;
    EXPECT_FALSE(BuildPacket(out, r));
    // Checked after both refusals: the buffer must not report a partly built packet.
    EXPECT_EQ(out.bytes, 0);
}

} // namespace
} // namespace tarvik::test
