// Every output form of the encoder end to end: the built Tarvik module, registered in a
// private registry and created by class id, encodes the test clip as the converter drives it;
// ffprobe, ffmpeg, mpeg2dec, vcdimager, dvdauthor and the tests' own stream readers judge the
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/e2e_clip.h"
#include "tests/support/json_value.h"
#include "tests/support/program_stream.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/svcd_scan.h"
#include "tests/support/tarvik_client.h"
#include "tests/support/temp_files.h"
#include "tests/support/video_headers.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ClipSpec;
using testsupport::runCommand;
using testsupport::runShell;
using testsupport::shellQuote;

// The format codes passed to Encode. Codes 2 and 6 select one form: after an encode with kDvd the
// object must report kMpeg2, and both codes must give byte-identical files.
constexpr long kVcd = 0, kSvcd = 1, kDvd = 2, kMpeg1 = 5, kMpeg2 = 6;

// One form to encode and what must be read back from it. Code, sizes and rates are what goes in;
// the remaining columns are expectations, compared by ExpectProbeFacts and ExpectStreamLayout. A
// negative constrained also serves as the mark of an MPEG-2 row throughout the checks.
struct FormatRow {
    const char* name;
    long code;
    int width, height, fpsNum, fpsDen, sampleRate;
    const char* rFrameRate;
    const char* sar;
    const char* colour; // ffprobe's "primaries/transfer/space"; "" where the syntax has none
    // Raw header values, not bits per second. The bit rate field counts units of 400 bit/s, so
    // 2875 is 1,150,000 and 5940 is 2,376,000.
    int muxRate, bitRateValue, vbvBufferSize;
    int constrained; // constrained_parameters_flag the rule gives for MPEG-1; -1 in MPEG-2
};
// GoogleTest finds this by argument lookup, so it must stay in the row's own namespace; without it
// a failing case would print the row as raw bytes.
void PrintTo(const FormatRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr const char* kPal = "bt470bg/bt470bg/bt470bg";
constexpr const char* kNtsc = "bt470m/bt470m/bt470bg";

// The first two rows hold the MPEG-1 settings equal and change only size and rate, which flips the
// constrained flag. 352x288 is 22 x 18 = 396 macroblocks, the most the rule allows, and at 25 Hz
// also reaches its 9900 a second; 720x576 has 1620 and falls outside.
const FormatRow kRows[] = {
    {"Mpeg1Cif25", kMpeg1, 352, 288, 25, 1, 44100, "25/1", "178:163", "", 3529, 2875, 20, 1},
    {"Mpeg1Pal30", kMpeg1, 720, 576, 30, 1, 44100, "30/1", "178:163", "", 3529, 2875, 20, 0},
    {"VcdPal", kVcd, 352, 288, 25, 1, 44100, "25/1", "178:163", "", 3529, 2875, 20, 1},
    {"VcdNtsc", kVcd, 352, 240, 30000, 1001, 44100, "30000/1001", "200:219", "", 3529, 2875, 20, 1},
    {"VcdFilm", kVcd, 352, 240, 24000, 1001, 44100, "24000/1001", "200:219", "", 3529, 2875, 20, 1},
    {"Mpeg2Vga24", kMpeg2, 640, 480, 24, 1, 48000, "24/1", "1:1", kNtsc, 6695, 5940, 112, -1},
    {"Mpeg2Sif2997", kMpeg2, 352, 240, 30000, 1001, 48000, "30000/1001", "10:11", kNtsc, 6695, 5940,
     112, -1},
    {"SvcdPal44k", kSvcd, 480, 576, 25, 1, 44100, "25/1", "8:5", kPal, 6973, 5940, 112, -1},
    {"SvcdPal48k", kSvcd, 480, 576, 25, 1, 48000, "25/1", "8:5", kPal, 6973, 5940, 112, -1},
    {"SvcdNtsc44k", kSvcd, 480, 480, 30000, 1001, 44100, "30000/1001", "4:3", kNtsc, 6973, 5940,
     112, -1},
    {"DvdPal", kDvd, 720, 576, 25, 1, 48000, "25/1", "16:15", kPal, 6695, 5940, 112, -1},
    {"DvdNtsc", kDvd, 720, 480, 30000, 1001, 48000, "30000/1001", "8:9", kNtsc, 6695, 5940, 112,
     -1},
};

// About 2.4 s of the clip at the row's size and rates.
ClipSpec ClipOf(const FormatRow& row) {
    ClipSpec spec;
    spec.width = row.width;
    spec.height = row.height;
    spec.fpsNum = row.fpsNum;
    spec.fpsDen = row.fpsDen;
    spec.sampleRate = row.sampleRate;
    // Rounded rather than cut: 25 Hz gives 60 pictures, and 30000/1001 gives 71.93, hence 72. The
    // count is later compared with the accepted pictures and the decoded ones.
    spec.frames = int(std::lround(2.4 * spec.fps()));
    return spec;
}

// Copies into unsigned bytes, so values from 0x80 up, such as stream id 0xE0, compare as written
// and not as negative chars.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string s = testsupport::readFileBytes(path);
    return {s.begin(), s.end()};
}

// "a:b" in lowest terms.
std::string Ratio(long a, long b) {
    // Needs at least one non-zero term, since a gcd of 0 would be divided by. For the PAL DVD row
    // 16 x 720 : 15 x 576 is 11520:8640, the gcd is 2880, and the result is 4:3.
    const long g = std::gcd(a, b);
    return std::to_string(a / g) + ":" + std::to_string(b / g);
}

// The built module registered once per test process (CTest runs each case on its own).
class EncoderE2e : public ::testing::Test {
  protected:
    // Runs before the first case of each suite derived from this fixture. The private registry has
    // to exist before the registration command starts, because that command's entries are meant to
    // land in it.
    static void SetUpTestSuite() {
        registry_ = new testsupport::PrivateRegistry;
        // Leak detection is off for this one command, so that under AddressSanitizer a leak report
        // at exit cannot turn a successful registration into a non-zero status.
        ASSERT_EQ(runShell("ASAN_OPTIONS=detect_leaks=0 " + shellQuote(REGSVR_PATH) + " " +
                           shellQuote(TARVIK_MODULE_PATH) + " >/dev/null 2>&1"),
                  0);
    }
    // Pairs with SetUpTestSuite, which allocates again for the next suite; the null keeps the
    // shared pointer from dangling in between.
    static void TearDownTestSuite() {
        delete registry_;
        registry_ = nullptr;
    }

    // Static, so the cases of a suite share one registration, and owned by the set-up and
    // tear-down pair above.
    static testsupport::PrivateRegistry* registry_;
    // Belongs to the case, as GoogleTest builds a new fixture object for each. Some cases check
    // the exact contents of this directory, so helpers must not leave extra files in it.
    testsupport::TempDir dir_;
};
testsupport::PrivateRegistry* EncoderE2e::registry_ = nullptr;

// The parameter interface is added separately because the fixture already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class FormatTable : public EncoderE2e, public ::testing::WithParamInterface<FormatRow> {};

// The stream as ffprobe describes it: format, video and audio facts.
void ExpectProbeFacts(const FormatRow& row, const std::string& path) {
    // ffprobe's answer is compared as text throughout. The ASSERT checks in this helper leave only
    // the helper when they fail, so the calling test still goes on to its other sections.
    const testsupport::JsonValue probe = testsupport::ParseJson(
        runCommand("ffprobe -v error -show_format -show_streams -of json " + shellQuote(path)));
    EXPECT_EQ(probe["format"]["format_name"].str(), "mpeg");
    ASSERT_EQ(probe["streams"].items.size(), 2u);
    // Both pointers refer into probe, which has to outlive them. Anything that is not video counts
    // as audio, so two streams of the same kind leave one pointer null and stop at the check after
    // the loop.
    const testsupport::JsonValue* video = nullptr;
    const testsupport::JsonValue* audio = nullptr;
    for (const auto& s : probe["streams"].items) {
        (s["codec_type"].str() == "video" ? video : audio) = &s;
    }
    ASSERT_TRUE(video != nullptr && audio != nullptr);
    const bool mpeg2 = row.constrained < 0;
    const auto& v = *video;
    EXPECT_EQ(v["codec_name"].str(), mpeg2 ? "mpeg2video" : "mpeg1video");
    EXPECT_EQ(v["width"].str(), std::to_string(row.width));
    EXPECT_EQ(v["height"].str(), std::to_string(row.height));
    EXPECT_EQ(v["r_frame_rate"].str(), row.rFrameRate);
    EXPECT_EQ(v["sample_aspect_ratio"].str(), row.sar);
    // DAR = SAR × W/H.
    const std::string sar = row.sar;
    // Splits the expected pel shape at the colon, so "178:163" gives 178 and 163 for the display
    // aspect worked out below.
    const long sarNum = std::stol(sar.substr(0, sar.find(':')));
    const long sarDen = std::stol(sar.substr(sar.find(':') + 1));
    EXPECT_EQ(v["display_aspect_ratio"].str(), Ratio(sarNum * row.width, sarDen * row.height));
    if (!mpeg2 && row.width == 352) {
        // MPEG-1 gives a pel shape, not a display aspect: the VCD sizes come out 4:3 within
        // the rounding of the pel aspect table (625 lines 1.3347, 525 lines 1.3394).
        EXPECT_NEAR(double(sarNum * row.width) / double(sarDen * row.height), 4.0 / 3.0, 0.01);
    }
    // MPEG-2 states the display aspect itself, and the pel shape follows from it: the PAL SVCD row
    // has 8:5 pels, and 8 x 480 : 5 x 576 is 3840:2880, or 4:3. Level 8 is Main Level, and "bb"
    // means bottom field first both as coded and as shown.
    if (mpeg2) {
        EXPECT_EQ(v["display_aspect_ratio"].str(), "4:3");
        EXPECT_EQ(v["profile"].str(), "Main");
        EXPECT_EQ(v["level"].str(), "8");
        EXPECT_EQ(v["field_order"].str(), "bb");
        EXPECT_EQ(v["color_primaries"].str() + "/" + v["color_transfer"].str() + "/" +
                      v["color_space"].str(),
                  row.colour);
    }
    const auto& a = *audio;
    EXPECT_EQ(a["codec_name"].str(), "mp2");
    EXPECT_EQ(a["channels"].str(), "2");
    EXPECT_EQ(a["bit_rate"].str(), "224000");
    EXPECT_EQ(a["sample_rate"].str(), std::to_string(row.sampleRate));
}

// Packs, mux rate, end of file, and the video headers read by the tests' own parsers.
void ExpectStreamLayout(const FormatRow& row, const std::vector<uint8_t>& bytes) {
    const testsupport::PsStream ps = testsupport::ParseProgramStream(bytes);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(ps.errors.empty()) << ps.errors.front();
    ASSERT_FALSE(ps.packs.empty());
    ASSERT_TRUE(ps.endCode);
    // The program end code is four bytes long and must be the last thing in the file.
    EXPECT_EQ(ps.endCodeOffset, bytes.size() - 4);
    const bool sectors = row.code == kVcd || row.code == kSvcd;
    for (size_t i = 0; i < ps.packs.size(); ++i) {
        const testsupport::PsPack& pack = ps.packs[i];
        EXPECT_EQ(pack.mpeg2, row.constrained < 0) << "pack " << i;
        EXPECT_EQ(pack.muxRate, row.muxRate) << "pack " << i;
        // The end sector's pack stops at the end code that closes its 2324 bytes.
        const bool endSector = sectors && i + 1 == ps.packs.size();
        // Packs are 2324 bytes in all forms, not just the disc ones. In the VCD and SVCD forms the
        // last pack measures 2320, and the end code makes up the difference.
        EXPECT_EQ(pack.bytes + (endSector ? 4 : 0), testsupport::kSvcdSectorBytes) << "pack " << i;
    }
    // In the sector forms the end code lies inside the last sector, so the file length is a
    // multiple of 2324. In the others it follows the last full pack, which leaves a remainder of
    // 4.
    if (sectors) {
        EXPECT_EQ(bytes.size() % testsupport::kSvcdSectorBytes, 0u);
        const testsupport::PsPack& last = ps.packs.back();
        ASSERT_EQ(last.packets.size(), 1u);
        EXPECT_EQ(last.packets[0].streamId, 0xBE); // padding up to the end code
    } else {
        EXPECT_EQ(bytes.size() % testsupport::kSvcdSectorBytes, 4u);
    }

    // The headers are parsed from the joined payloads of stream 0xE0 rather than from single
    // packets, so a header split between two packets is still read whole.
    const testsupport::VideoHeaders h =
        testsupport::ParseVideoHeaders(testsupport::PsElementaryStream(bytes, ps, 0xE0));
    EXPECT_EQ(h.mpeg2, row.constrained < 0);
    EXPECT_EQ(h.sequence.width, row.width);
    EXPECT_EQ(h.sequence.height, row.height);
    EXPECT_EQ(h.sequence.bitRateValue, row.bitRateValue);
    EXPECT_EQ(h.sequence.vbvBufferSize, row.vbvBufferSize);
    EXPECT_TRUE(h.sequenceHeadersAgree);
    EXPECT_TRUE(h.endsWithSequenceEnd);
    if (!h.mpeg2) {
        // Two separate checks on the flag: it must agree with what the rule gives for the headers
        // actually read, and with the table. A wrong table entry and a wrong header therefore fail
        // on different lines.
        EXPECT_EQ(h.sequence.constrainedParameters, testsupport::MeetsMpeg1Constraints(h));
        EXPECT_EQ(int(h.sequence.constrainedParameters), row.constrained);
    }
}

// 90 kHz stamps of n picture periods at fpsNum / fpsDen, rounded to nearest, halves up.
int64_t PictureStamps(const FormatRow& row, int64_t n) {
    // Adding fpsNum before dividing by twice fpsNum is the rounding. At 24000/1001 a period is
    // 3753.75 ticks, so n = 1 gives 3754 and n = 2, exactly 7507.5, gives 7508. n must not be
    // negative, since integer division truncates towards zero.
    return (2 * 90000 * int64_t{row.fpsDen} * n + row.fpsNum) / (2 * int64_t{row.fpsNum});
}

// Every video packet that begins a picture carries that picture's PTS; I and P pictures,
// decoded before they are shown, carry their DTS too, and B pictures do not. Both lie on
// the exact grid of the picture rate, counted from the first I picture's decoding time.
void ExpectVideoTimes(const FormatRow& row, const std::vector<uint8_t>& bytes) {
    const testsupport::PsStream ps = testsupport::ParseProgramStream(bytes);
    ASSERT_TRUE(ps.errors.empty());
    const std::vector<uint8_t> es = testsupport::PsElementaryStream(bytes, ps, 0xE0);
    struct Stamped {
        int type;
        const testsupport::PsPacket* packet;
    };
    // Kept in stream order, which is decoding order, so the front entry is the first picture
    // decoded. The packet pointers refer into ps.
    std::vector<Stamped> stamped;
    // Where the current packet's payload starts within es. It must advance for each 0xE0 packet,
    // stamped or not, and for no other stream, or the stamps would be matched with the wrong
    // pictures.
    size_t esOffset = 0;
    for (const testsupport::PsPack& pack : ps.packs) {
        for (const testsupport::PsPacket& k : pack.packets) {
            if (k.streamId != 0xE0) {
                continue;
            }
            if (k.hasPts) {
                // The first picture start code from here is the picture the stamps belong to.
                int type = 0;
                // Stops five bytes before the end because the type is read from p + 5. If no
                // picture start is found the type stays 0, which the range check further down
                // rejects.
                for (size_t p = esOffset; p + 5 < es.size(); ++p) {
                    if (es[p] == 0 && es[p + 1] == 0 && es[p + 2] == 1 && es[p + 3] == 0) {
                        // A 10-bit temporal reference follows the start code, so the top two bits
                        // of this byte are its tail and the next three are the picture type. For
                        // 0x58 the shift gives 11, and masking with 7 leaves 3, a B picture.
                        type = (es[p + 5] >> 3) & 7;
                        break;
                    }
                }
                stamped.push_back({type, &k});
            }
            esOffset += k.payloadBytes;
        }
    }
    ASSERT_GE(stamped.size(), 10u);
    const testsupport::PsPacket& first = *stamped.front().packet;
    ASSERT_EQ(stamped.front().type, 1);
    ASSERT_TRUE(first.hasDts);
    // The first I picture is decoded at the start offset and shown a period later.
    EXPECT_EQ(first.pts - first.dts, uint64_t(PictureStamps(row, 1)));
    // Taking the first decoding time as zero makes the grid check independent of the start offset
    // the multiplexer chose.
    const uint64_t origin = first.dts;
    // The floating division only guesses the picture number; the decision is an exact integer
    // comparison. At 24000/1001 an offset of 7508 gives n = 2 and passes, while 7507 also gives n
    // = 2 and fails. A stamp before the origin wraps in the unsigned subtraction and is rejected
    // by the first comparison in the return.
    auto onGrid = [&](uint64_t stamp) {
        const double period = 90000.0 * row.fpsDen / row.fpsNum;
        const auto n = std::llround(double(stamp - origin) / period);
        return stamp >= origin && uint64_t(PictureStamps(row, n)) == stamp - origin;
    };
    int anchors = 0, bPictures = 0;
    for (const Stamped& s : stamped) {
        const testsupport::PsPacket& k = *s.packet;
        SCOPED_TRACE(testing::Message() << "packet at " << k.offset << ", type " << s.type);
        ASSERT_TRUE(s.type >= 1 && s.type <= 3);
        EXPECT_TRUE(onGrid(k.pts)) << k.pts;
        if (s.type == 3) {
            ++bPictures;
            EXPECT_FALSE(k.hasDts);
        } else {
            ++anchors;
            ASSERT_TRUE(k.hasDts);
            EXPECT_LT(k.dts, k.pts);
            EXPECT_TRUE(onGrid(k.dts)) << k.dts;
        }
    }
    // Keeps the loop from passing on a stream that holds hardly any pictures of one kind.
    EXPECT_GT(anchors, 2);
    EXPECT_GT(bPictures, 2);
}

// The disc tools each form is made for.
void ExpectDiscToolsAccept(const FormatRow& row, const std::string& path,
                           const std::vector<uint8_t>& bytes, const std::string& work) {
    // The 48 kHz SVCD row is left out here, as the disc format calls for 44.1 kHz sound; its
    // addresses are still checked below.
    if (row.code == kVcd || (row.code == kSvcd && row.sampleRate == 44100)) {
        const std::string out =
            testsupport::vcdimagerReport(path, row.code == kVcd ? "vcd2" : "svcd", work);
        EXPECT_EQ(out.rfind("finished ok", 0), 0u) << out;
        // The first line end must be the last character, so the report is one line with no
        // complaint after it. An empty report would satisfy this line, since npos equals 0 - 1,
        // but fails the one above.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
    if (row.code == kSvcd) {
        const testsupport::SvcdScan scan = testsupport::ScanSvcdFile(bytes);
        const int stride = row.fpsNum == 25 ? 12 : 14; // I pictures in about 7 s
        ASSERT_GE(scan.pictures.size(), 2u);
        // The result is a count, and it may fall short of the number of scanned pictures by two at
        // most. The check above keeps this bound from going negative.
        EXPECT_GE(testsupport::CheckSvcdAddresses(bytes, scan, stride),
                  int(scan.pictures.size()) - 2);
    }
    if (row.code == kDvd) {
        // The encoder's packs are 2324 bytes and DVD sectors 2048, so ffmpeg repacks the streams
        // first. It copies them without recoding, so dvdauthor still judges the encoder's own
        // pictures.
        const std::string vob = work + "/remux.vob", disc = work + "/disc";
        runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0 -c copy -f dvd " +
                   shellQuote(vob));
        const std::string standard = row.fpsNum == 25 ? "PAL" : "NTSC";
        // The order matters: -t adds the title set to the disc directory, and -T then writes the
        // table of contents for what is there.
        for (const std::string& step : {"-t " + shellQuote(vob), std::string("-T")}) {
            const std::string log = work + "/dvdauthor.log";
            const int status =
                runShell("VIDEO_FORMAT=" + standard + " dvdauthor -o " + shellQuote(disc) + " " +
                         step + " >" + shellQuote(log) + " 2>&1");
            const std::string text = testsupport::readFileOrEmpty(log);
            EXPECT_EQ(status, 0) << text;
            // The log is searched as well as the status, because a warning alone need not make the
            // exit status non-zero.
            EXPECT_EQ(text.find("ERR:"), std::string::npos) << text;
            EXPECT_EQ(text.find("WARN:"), std::string::npos) << text;
        }
    }
}

// Encodes one row through the COM object and passes the one file to the separate judges. The
// encode checks are fatal, since the later ones need a complete file; the judges run under their
// own traces, so one failure does not hide the others.
TEST_P(FormatTable, StreamHasTheFormsFactsAndDecodesStrictly) {
    const FormatRow& row = GetParam();
    const ClipSpec spec = ClipOf(row);
    const std::string path = dir_.file("out.mpg");
    testsupport::TarvikClient client;
    ASSERT_EQ(client.created(), S_OK);
    const testsupport::TarvikRun run = client.Encode(spec, row.code, path);
    ASSERT_EQ(run.initialize, S_OK);
    ASSERT_EQ(run.put, S_OK);
    ASSERT_EQ(run.putsAccepted, spec.frames);
    // Starts at a value that is no format code, so a getter that reports success without storing
    // anything is noticed.
    LONG stored = -1;
    EXPECT_EQ(client.get()->get_Format(&stored), S_OK);
    EXPECT_EQ(stored, row.code == kDvd ? kMpeg2 : row.code);
    const std::vector<uint8_t> bytes = ReadBytes(path);

    {
        SCOPED_TRACE("ffprobe");
        ExpectProbeFacts(row, path);
    }
    {
        SCOPED_TRACE("stream layout");
        ExpectStreamLayout(row, bytes);
    }
    {
        SCOPED_TRACE("video time stamps");
        ExpectVideoTimes(row, bytes);
    }
    // Not a single warning from the demuxer or the decoders. One decoding thread: the
    // decoder notes when the machine offers more threads than a picture has slices.
    EXPECT_EQ(runCommand("ffmpeg -nostdin -v warning -xerror -err_detect +explode -threads 1 -i " +
                         shellQuote(path) + " -map 0 -f null - 2>&1"),
              "");
    // mpeg2dec prints one digest line per picture it puts out.
    const std::string digests =
        runCommand("cd " + shellQuote(dir_.path()) + " && mpeg2dec -s -o md5 " + shellQuote(path) +
                   " 2>/dev/null");
    // The count shows that no picture was dropped or added between the accepted input and an
    // independent decoder's output.
    EXPECT_EQ(std::count(digests.begin(), digests.end(), '\n'), spec.frames);
    {
        SCOPED_TRACE("disc tools");
        ExpectDiscToolsAccept(row, path, bytes, dir_.path());
    }
    if (row.code == kDvd) {
        // DVD is the MPEG-2 form under another code.
        const std::string mpeg2 = dir_.file("mpeg2.mpg");
        testsupport::TarvikClient other;
        ASSERT_EQ(other.Encode(spec, kMpeg2, mpeg2).put, S_OK);
        // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the contents
        // of both files.
        EXPECT_TRUE(ReadBytes(mpeg2) == bytes) << "code 2 and code 6 files differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FormatTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FormatRow>& info) {
                             // The name becomes part of the test's name, so row names must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// --- Failures and state --------------------------------------------------------------------

class EncoderRuns : public EncoderE2e {};

TEST_F(EncoderRuns, RefusedRateAndUnwritableFolderFailAndLeaveNoFile) {
    struct Case {
        const char* name;
        int fpsNum;
        std::string path;
        // Tells at which call the failure must appear. A frame rate the encoder does not support
        // is refused by Initialize, while a folder that does not exist shows only when the first
        // picture is put.
        bool initializes;
    };
    const Case cases[] = {
        {"frame rate 31", 31, dir_.file("rate31.mpg"), false},
        {"missing folder", 25, dir_.path() + "/missing/out.mpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec;
        spec.fpsNum = c.fpsNum;
        spec.frames = 5;
        testsupport::TarvikClient client;
        ASSERT_EQ(client.created(), S_OK);
        const testsupport::TarvikRun run = client.Encode(spec, kVcd, c.path);
        if (c.initializes) {
            EXPECT_EQ(run.initialize, S_OK);
            EXPECT_EQ(run.put, E_FAIL);
            EXPECT_EQ(run.putsAccepted, 0);
        } else {
            EXPECT_EQ(run.initialize, E_FAIL);
        }
        EXPECT_FALSE(fs::exists(c.path));
    }
    // Wider than the check on each path: it also catches working files left under other names.
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "a file was left behind";
}

// MPEG-2 codes rows in pairs, so 2800 lines need a 176th slice row; the syntax can address
// it only for heights above 2800. Two narrow pictures per row keep this quick.
TEST_F(EncoderRuns, Mpeg2HeightsAroundTheSliceRowLimit) {
    for (long code : {kMpeg2, kSvcd}) {
        // 2784 lines are 174 macroblock rows, already an even number. 2800 lines are 175 rows,
        // rounded up to 176, and must be refused. 2816 lines are also 176 rows, but lie above
        // 2800, so the syntax can address the last one.
        for (int height : {2784, 2800, 2816}) {
            SCOPED_TRACE(testing::Message() << "format " << code << ", height " << height);
            ClipSpec spec;
            spec.width = 32;
            spec.height = height;
            spec.frames = 2;
            const std::string path = dir_.file("tall" + std::to_string(height) + ".mpg");
            testsupport::TarvikClient client;
            ASSERT_EQ(client.created(), S_OK);
            const testsupport::TarvikRun run = client.Encode(spec, code, path);
            // Refusal has to come from Initialize, before an output file exists; there is nothing
            // to decode, so the loop moves on.
            if (height == 2800) {
                EXPECT_EQ(run.initialize, E_FAIL);
                EXPECT_FALSE(fs::exists(path));
                continue;
            }
            ASSERT_EQ(run.initialize, S_OK);
            EXPECT_EQ(run.put, S_OK);
            EXPECT_EQ(run.close, S_OK);
            EXPECT_EQ(runCommand("ffmpeg -nostdin -v warning -xerror -err_detect +explode -i " +
                                 shellQuote(path) + " -map 0 -f null - 2>&1"),
                      "");
            const std::string digests =
                runCommand("cd " + shellQuote(dir_.path()) + " && mpeg2dec -s -o md5 " +
                           shellQuote(path) + " 2>/dev/null");
            EXPECT_EQ(std::count(digests.begin(), digests.end(), '\n'), spec.frames);
        }
    }
}

// Pictures without a single audio sample: the multiplexer has nothing to interleave them
// with, so no file is written and Close says the encoding failed.
TEST_F(EncoderRuns, PicturesWithoutAudioFailTheCloseAndLeaveNoFile) {
    ClipSpec spec;
    spec.frames = 12;
    const std::string path = dir_.file("silent.mpg");
    testsupport::TarvikClient client;
    ASSERT_EQ(client.created(), S_OK);
    // The last argument withholds the sound while the pictures are put as usual.
    const testsupport::TarvikRun run = client.Encode(spec, kVcd, path, -1, false);
    EXPECT_EQ(run.initialize, S_OK);
    // The pictures are all accepted, so a caller learns of this failure only from the result of
    // Close.
    EXPECT_EQ(run.putsAccepted, spec.frames);
    EXPECT_EQ(run.close, E_FAIL);
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "a file was left behind";
}

// A record file left by a killed SVCD encode under the name earlier versions used.
TEST_F(EncoderRuns, StaleSvcdRecordFileNeitherBlocksNorIsTouched) {
    const std::string path = dir_.file("disc.mpg");
    // The name is the output path with "svcd" appended. The contents are compared after the
    // encode, so overwriting the file fails the test as surely as deleting it.
    const std::string stale = dir_.writeFile("disc.mpgsvcd", "left by a killed run");
    ClipSpec spec;
    spec.width = 480;
    spec.height = 576;
    spec.frames = 20;
    testsupport::TarvikClient client;
    ASSERT_EQ(client.created(), S_OK);
    const testsupport::TarvikRun run = client.Encode(spec, kSvcd, path);
    EXPECT_EQ(run.put, S_OK);
    EXPECT_EQ(run.close, S_OK);
    EXPECT_EQ(testsupport::readFileBytes(stale), "left by a killed run");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const testsupport::SvcdScan scan = testsupport::ScanSvcdFile(bytes);
    ASSERT_GE(scan.pictures.size(), 2u);
    EXPECT_GE(testsupport::CheckSvcdAddresses(bytes, scan, 12), 1); // the pass had its records
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before being compared with
    // the full expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"disc.mpg", "disc.mpgsvcd"}));
}

TEST_F(EncoderRuns, SameClipGivesTheSameFileThroughAnotherObjectAfterAnotherForm) {
    ClipSpec spec;
    spec.width = 480;
    spec.height = 576;
    spec.frames = 40;
    // Both objects exist before the first encode, so state shared between them, or left behind by
    // the MPEG-1 run in the middle, would show up as a difference in the second SVCD file.
    testsupport::TarvikClient first, second;
    ASSERT_EQ(first.created(), S_OK);
    ASSERT_EQ(second.created(), S_OK);
    ASSERT_EQ(first.Encode(spec, kSvcd, dir_.file("a.mpg")).put, S_OK);
    ClipSpec between = spec;
    between.width = 352;
    between.height = 288;
    ASSERT_EQ(first.Encode(between, kMpeg1, dir_.file("between.mpg")).put, S_OK);
    ASSERT_EQ(second.Encode(spec, kSvcd, dir_.file("b.mpg")).put, S_OK);
    const std::vector<uint8_t> a = ReadBytes(dir_.file("a.mpg"));
    // Two empty files would compare equal, so the first is required to have contents.
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(ReadBytes(dir_.file("b.mpg")) == a) << "the two SVCD files differ";
}

// --- The command-line tool -----------------------------------------------------------------

#ifdef TARVIK_ENCODE_PATH

// A 16-bit PCM WAV of interleaved samples in that many channels.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate) {
    // Appends the low n bytes of v, least significant first; 44100 in four bytes comes out as 44
    // AC 00 00. n may be at most 4, the width of v.
    auto le = [](std::string& out, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            out.push_back(char(v >> (8 * i) & 0xFF));
        }
    };
    const auto data = uint32_t(samples.size() * 2);
    std::string b = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for the form name, 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    le(b, 36 + data, 4);
    b += "WAVEfmt ";
    le(b, 16, 4);
    le(b, 1, 2);
    le(b, uint32_t(channels), 2);
    le(b, uint32_t(rate), 4);
    le(b, uint32_t(rate * channels * 2), 4);
    le(b, uint32_t(channels * 2), 2);
    le(b, 16, 2);
    b += "data";
    le(b, data, 4);
    // The samples are copied in the machine's own byte order, which matches the file format on
    // little-endian hosts.
    b.append(reinterpret_cast<const char*>(samples.data()), data);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // tool can read the whole file afterwards.
    std::ofstream(path, std::ios::binary) << b;
}

// The clip's whole sound, interleaved stereo.
std::vector<int16_t> ClipSound(const ClipSpec& spec) {
    // Joined picture by picture, because the number of samples per picture can vary when the
    // sample rate is not a multiple of the picture rate.
    std::vector<int16_t> all;
    for (int k = 0; k < spec.frames; ++k) {
        const std::vector<int16_t> block = testsupport::ClipAudioForPicture(spec, k);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

struct ToolResult {
    int status;
    std::string out, err;
};

class TarvikEncodeTool : public EncoderE2e {
  protected:
    // The arguments go to the shell as they are, so callers must quote each path themselves. Both
    // output files are reused by the next run; their text is read into the result before
    // returning.
    ToolResult Run(const std::string& args) const {
        const std::string out = dir_.file("tool.out"), err = dir_.file("tool.err");
        const int status = runShell(shellQuote(TARVIK_ENCODE_PATH) + " " + args + " >" +
                                    shellQuote(out) + " 2>" + shellQuote(err));
        return {status, testsupport::readFileOrEmpty(out), testsupport::readFileOrEmpty(err)};
    }
    // Encodes a file and returns its path. An empty wav leaves the --audio option out altogether.
    // The status check cannot be an ASSERT because the function returns a value, so after a failed
    // run the path is returned all the same.
    std::string Encode(long format, const std::string& y4m, const std::string& wav,
                       const std::string& name) const {
        const std::string out = dir_.file(name);
        const ToolResult r =
            Run("--format " + std::to_string(format) + " --in " + shellQuote(y4m) +
                (wav.empty() ? "" : " --audio " + shellQuote(wav)) + " --out " + shellQuote(out));
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
};

TEST_F(TarvikEncodeTool, WritesWhatTheConverterDriveWritesAndReportsIt) {
    // 29.97 Hz: the per-picture sample counts vary.
    ClipSpec spec;
    spec.width = 352;
    spec.height = 240;
    spec.fpsNum = 30000;
    spec.fpsDen = 1001;
    spec.frames = 40;
    const std::string y4m = dir_.file("clip.y4m"), wav = dir_.file("clip.wav");
    testsupport::WriteClipY4m(spec, y4m);
    testsupport::WriteClipWav(spec, wav);
    const std::string out = dir_.file("tool.mpg");
    const ToolResult r = Run("--format 0 --in " + shellQuote(y4m) + " --audio " + shellQuote(wav) +
                             " --out " + shellQuote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    int frames = -1;
    double seconds = -1, fps = -1;
    long long bytes = -1;
    // All four fields must be read, in this order and with these names; the check on the line end
    // below then rules out a second line of output.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "frames=%d seconds=%lf fps=%lf bytes=%lld", &frames,
                          &seconds, &fps, &bytes),
              4)
        << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(frames, spec.frames);
    EXPECT_GT(seconds, 0.0);
    EXPECT_EQ(bytes, testsupport::fileSize(out));

    testsupport::TarvikClient client;
    // The same clip goes through the COM object directly, so the byte comparison shows that the
    // tool splits the sound among the pictures as that drive does. At 44100 Hz a picture of this
    // clip lasts 1471.47 samples, so a different split could change the file.
    ASSERT_EQ(client.Encode(spec, kVcd, dir_.file("client.mpg")).put, S_OK);
    EXPECT_TRUE(ReadBytes(out) == ReadBytes(dir_.file("client.mpg")))
        << "the tool's file differs from the converter drive's";
}

TEST_F(TarvikEncodeTool, MonoIsGivenToBothChannelsAndNoSoundIsSilence) {
    ClipSpec spec;
    spec.frames = 20;
    const std::string y4m = dir_.file("clip.y4m");
    testsupport::WriteClipY4m(spec, y4m);
    const std::vector<int16_t> stereo = ClipSound(spec);
    std::vector<int16_t> left, both;
    // Steps over interleaved pairs and keeps the left sample, once for the mono file and twice for
    // the stereo file that must encode identically.
    for (size_t i = 0; i < stereo.size(); i += 2) {
        left.push_back(stereo[i]);
        both.insert(both.end(), {stereo[i], stereo[i]});
    }
    WriteWav(dir_.file("mono.wav"), left, 1, spec.sampleRate);
    WriteWav(dir_.file("both.wav"), both, 2, spec.sampleRate);
    // Silence of the same length as the clip's sound, so only the sample values differ from the
    // other files.
    WriteWav(dir_.file("zero.wav"), std::vector<int16_t>(stereo.size(), 0), 2, spec.sampleRate);
    const std::string mono = Encode(kVcd, y4m, dir_.file("mono.wav"), "mono.mpg");
    const std::string twice = Encode(kVcd, y4m, dir_.file("both.wav"), "both.mpg");
    const std::string none = Encode(kVcd, y4m, "", "none.mpg");
    const std::string zero = Encode(kVcd, y4m, dir_.file("zero.wav"), "zero.mpg");
    EXPECT_TRUE(ReadBytes(mono) == ReadBytes(twice)) << "mono is not both channels";
    EXPECT_TRUE(ReadBytes(none) == ReadBytes(zero)) << "no sound is not silence";
    // The control for the two checks above: if the sound had no effect on the output, they would
    // pass for any input.
    EXPECT_FALSE(ReadBytes(mono) == ReadBytes(zero));
}

TEST_F(TarvikEncodeTool, BadInputAndEncoderFailuresExitNonZeroWithAReason) {
    ClipSpec spec;
    spec.frames = 3;
    const std::string y4m = dir_.file("clip.y4m");
    testsupport::WriteClipY4m(spec, y4m);
    const std::string header = "YUV4MPEG2 W352 H288 F25:1 Ip A1:1 C420jpeg\n";
    const std::string frame = "FRAME\n" + std::string(352 * 288 * 3 / 2, '\x80');
    // The frame has the right size for 4:2:2, two bytes per pixel, so the chroma tag is the only
    // reason to refuse the file.
    const std::string c422 = dir_.writeFile(
        "c422.y4m", "YUV4MPEG2 W352 H288 F25:1 Ip C422\nFRAME\n" + std::string(352 * 288 * 2, 0));
    // One whole frame comes before the short one, so the file is good until the second frame is
    // read.
    const std::string cut = dir_.writeFile("cut.y4m", header + frame + frame.substr(0, 1000));
    const std::string rate31 =
        dir_.writeFile("rate31.y4m", "YUV4MPEG2 W352 H288 F31:1 C420\n" + frame);
    const std::string text = dir_.writeFile("text.y4m", "hello\n");
    // 4294967648 is 352 once cut to 32 bits.
    const std::string wide =
        dir_.writeFile("wide.y4m", "YUV4MPEG2 W4294967648 H288 F25:1 C420\n" + frame);
    const std::string odd = dir_.writeFile("odd.y4m", "YUV4MPEG2 W351 H288 F25:1 C420\n" + frame);
    // 352 x 288 x 3 is the true size of a 4:2:0 frame at two bytes per sample, so a tool that
    // looked only at the "C420" prefix would not be stopped by a missing byte.
    const std::string deep = dir_.writeFile(
        "deep.y4m", "YUV4MPEG2 W352 H288 F25:1 C420p10\nFRAME\n" + std::string(352 * 288 * 3, 0));
    const std::string endless =
        dir_.writeFile("endless.y4m", "YUV4MPEG2 W352 H288 F25:1 X" + std::string(100000, 'x'));
    // The header is built with an explicit length of 40 because it contains zero bytes, at which a
    // plain C string would end.
    std::string wav8 = "RIFF";
    wav8 +=
        std::string("\x2c\0\0\0WAVEfmt "
                    "\x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x08\0data\x08\0\0\0",
                    40);
    wav8 += std::string(8, '\x80');
    const std::string eightBit = dir_.writeFile("eight.wav", wav8);
    const std::string out = " --out " + shellQuote(dir_.file("out.mpg"));
    const struct {
        const char* name;
        std::string args;
        // 2 stands for arguments or input files that the tool turns down itself, 1 for a failure
        // reported by the encoder, where the message must name the call that failed.
        int status;
        const char* says;
    } rows[] = {
        {"no output", "--format 0 --in " + shellQuote(y4m), 2, "required"},
        {"unknown option", "--format 0 --in " + shellQuote(y4m) + out + " --fast 1", 2, "--fast"},
        {"format not a number", "--format vcd --in " + shellQuote(y4m) + out, 2, "--format"},
        {"missing input", "--format 0 --in " + shellQuote(dir_.file("none.y4m")) + out, 2,
         "cannot open"},
        {"not y4m", "--format 0 --in " + shellQuote(text) + out, 2, "not a YUV4MPEG2"},
        {"4:2:2", "--format 0 --in " + shellQuote(c422) + out, 2, "not 4:2:0"},
        {"cut short", "--format 0 --in " + shellQuote(cut) + out, 2, "cut short"},
        {"width past 32 bits", "--format 0 --in " + shellQuote(wide) + out, 2, "picture size"},
        {"odd width", "--format 0 --in " + shellQuote(odd) + out, 2, "picture size"},
        {"10-bit 4:2:0", "--format 0 --in " + shellQuote(deep) + out, 2, "not 4:2:0"},
        {"header without a line end", "--format 0 --in " + shellQuote(endless) + out, 2,
         "longer than"},
        {"8-bit sound",
         "--format 0 --in " + shellQuote(y4m) + " --audio " + shellQuote(eightBit) + out, 2,
         "16-bit PCM"},
        {"refused rate", "--format 0 --in " + shellQuote(rate31) + out, 1, "Initialize"},
        {"missing folder",
         "--format 0 --in " + shellQuote(y4m) + " --out " + shellQuote(dir_.path() + "/no/out.mpg"),
         1, "PutFrame"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolResult r = Run(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        // Standard output is reserved for the report of a successful run, so the reason for a
        // failure must appear on standard error alone.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}

#endif // TARVIK_ENCODE_PATH

} // namespace
