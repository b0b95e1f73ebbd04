// Rate control on real streams: encode_es codes 20 s of a noisy test clip at the constant
// bit rate of each form; ffprobe's picture count gives the stream's bit rate, ffmpeg's
// quantiser dump shows the quantisers, and every vbv_delay is recomputed from the byte
// positions of the picture start codes in the written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ffmpeg_decode.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace {

using testsupport::shellQuote;

constexpr int kSeconds = 20;
constexpr int kRate = 25;
constexpr int kPictures = kSeconds * kRate;
// The bit rate of the whole stream may be this far from the target.
constexpr double kRateTolerance = 0.03;
// The first I picture starts at this quantiser.
constexpr int kFirstMquant = 20;
// Shorter run for the decode against the encoder's reconstruction.
constexpr int kReconstructionPictures = 45;
constexpr double kReconstructionPsnrFloor = 50.0;

struct Form {
    const char* name;
    int kind; // 0 MPEG-1, 2 MPEG-2
    int width;
    int height;
    double bitRate;
    int vbvBufferSize;
};

const Form kForms[] = {
    {"Mpeg1_352x288", 0, 352, 288, 1150000.0, 20},
    {"Mpeg2_480x576", 2, 480, 576, 2376000.0, 112},
    {"Mpeg2_720x576", 2, 720, 576, 2376000.0, 112},
};
// The decode against the reconstruction also covers the SVCD form of MPEG-2.
const Form kReconstructionForms[] = {
    kForms[0],
    kForms[1],
    kForms[2],
    {"Svcd_480x576", 3, 480, 576, 2376000.0, 112},
};

void PrintTo(const Form& f, std::ostream* os) {
    *os << f.name;
}

std::string Size(const Form& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height);
}

// The clip generator, writing raw 4:2:0 frames to its standard output.
std::string ClipCommand(const Form& f, int pictures) {
    return "ffmpeg -nostdin -v error -f lavfi -i " +
           shellQuote("testsrc2=size=" + Size(f) + ":rate=" + std::to_string(kRate) +
                      ",noise=alls=4:allf=t") +
           " -frames:v " + std::to_string(pictures) + " -pix_fmt yuv420p -f rawvideo -";
}

std::string EncodeCommand(const Form& f, int pictures, const std::string& input,
                          const std::string& output, const std::string& extra) {
    return std::string(ENCODE_ES_PATH) + " --kind " + std::to_string(f.kind) + " --width " +
           std::to_string(f.width) + " --height " + std::to_string(f.height) + " --rate " +
           std::to_string(kRate) + " --frames " + std::to_string(pictures) + " --cbr 1 --input " +
           shellQuote(input) + " --output " + shellQuote(output) + extra;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string s = testsupport::readFileBytes(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The quantisers of every picture ffmpeg decodes, from its "-debug qp" dump: one line per
// macroblock row, two characters per macroblock holding its mquant
// (ffmpeg's qscale, twice the quantiser_scale_code).
struct QuantPicture {
    char type = '?';
    std::vector<int> mquants;
};

std::vector<QuantPicture> QuantDump(const std::string& log, size_t columns) {
    static const std::regex line(R"(\[mpeg[12]video @ 0x[0-9a-f]+\] (.*))");
    std::vector<QuantPicture> pictures;
    std::istringstream in(log);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) {
            continue;
        }
        const std::string body = m[1].str();
        const std::string newFrame = "New frame, type: ";
        if (body.rfind(newFrame, 0) == 0) {
            pictures.push_back({body[newFrame.size()], {}});
            continue;
        }
        if (pictures.empty() || body.size() != 2 * columns) {
            continue;
        }
        for (size_t c = 0; c < columns; ++c) {
            pictures.back().mquants.push_back(std::stoi(body.substr(2 * c, 2)));
        }
    }
    return pictures;
}

// The vbv_delay the encoder must have written into each picture header, recomputed from
// where the picture start codes sit in the stream: every picture lasts 90000 / F ticks (a
// frame of two fields in the interlaced forms), an I or P picture is decoded one anchor
// interval after the previous anchor, a B picture one picture after its predecessor, and
// the first picture when the VBV buffer is 7/8 full.
struct PictureHeader {
    size_t at;
    int type;
    uint32_t vbvDelay;
};

std::vector<PictureHeader> PictureHeaders(const std::vector<uint8_t>& es) {
    std::vector<PictureHeader> headers;
    for (size_t i = 0; i + 8 <= es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0) {
            const uint32_t v = (uint32_t{es[i + 4]} << 24) | (uint32_t{es[i + 5]} << 16) |
                               (uint32_t{es[i + 6]} << 8) | es[i + 7];
            headers.push_back({i, static_cast<int>((v >> 19) & 7), (v >> 3) & 0xFFFF});
        }
    }
    return headers;
}

std::vector<uint32_t> ExpectedVbvDelays(const std::vector<PictureHeader>& headers, const Form& f) {
    const double display = 180000.0 / (2.0 * kRate);
    double decodingTime = 0;
    double nextIp = 0;
    std::vector<uint32_t> delays;
    for (const PictureHeader& h : headers) {
        double delay = display;
        if (h.type != 3) {
            delay = nextIp;
            nextIp = display;
        }
        if (decodingTime == 0) {
            delay =
                static_cast<double>(int64_t{f.vbvBufferSize} * 114688 / 8) * 90000.0 / f.bitRate;
        }
        decodingTime += delay;
        const double bits = 8.0 * static_cast<double>(h.at + 4);
        const double v = std::floor(decodingTime - bits * 90000.0 / f.bitRate);
        delays.push_back(static_cast<uint32_t>(std::clamp(v, 0.0, 65535.0)));
    }
    return delays;
}

class RateStream : public ::testing::TestWithParam<Form> {};

TEST_P(RateStream, HoldsTheBitRateWithVaryingQuantisersAndComputedVbvDelays) {
    const Form& f = GetParam();
    testsupport::TempDir dir;
    const std::string stream = dir.file(f.kind == 0 ? "out.m1v" : "out.m2v");
    ASSERT_NO_THROW(testsupport::runCommand(ClipCommand(f, kPictures) + " | " +
                                            EncodeCommand(f, kPictures, "/dev/stdin", stream, "")));

    // A strict decode of the whole stream.
    std::string errors;
    ASSERT_NO_THROW(errors = testsupport::runCommand(
                        "ffmpeg -nostdin -v error -xerror -err_detect +explode -i " +
                        shellQuote(stream) + " -f null - 2>&1"));
    EXPECT_EQ(errors, "");

    // The bit rate: the stream's size over the duration of the pictures ffprobe counts.
    std::string count;
    ASSERT_NO_THROW(count = testsupport::runCommand(
                        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 " +
                        shellQuote(stream)));
    const int pictures = std::stoi(count);
    EXPECT_EQ(pictures, kPictures);
    const double seconds = static_cast<double>(pictures) / kRate;
    const double rate = 8.0 * static_cast<double>(testsupport::fileSize(stream)) / seconds;
    EXPECT_NEAR(rate / f.bitRate, 1.0, kRateTolerance) << rate << " bit/s";

    // The quantisers: the first I picture from the start value, later pictures with more
    // than one, all even and in range.
    std::string dump;
    ASSERT_NO_THROW(
        dump = testsupport::runCommand("ffmpeg -nostdin -nostats -hide_banner -debug qp -i " +
                                       shellQuote(stream) + " -f null - 2>&1"));
    const size_t columns = static_cast<size_t>(f.width / 16);
    const std::vector<QuantPicture> quants = QuantDump(dump, columns);
    ASSERT_GE(quants.size(), static_cast<size_t>(kPictures - 2));
    ASSERT_EQ(quants[0].type, 'I');
    const auto& first = quants[0].mquants;
    ASSERT_FALSE(first.empty());
    // Its first macroblock is the start value scaled by its activity against the assumed
    // average, a factor within 0.5..2; the picture then follows its buffer, which on this
    // clip's flat areas runs below target and lowers the quantiser.
    EXPECT_GE(first[0], kFirstMquant / 2);
    EXPECT_LE(first[0], kFirstMquant * 2);
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 1u);
    int varied = 0;
    for (size_t n = 1; n < quants.size(); ++n) {
        const std::set<int> distinct(quants[n].mquants.begin(), quants[n].mquants.end());
        varied += distinct.size() > 1 ? 1 : 0;
        for (const int q : distinct) {
            ASSERT_TRUE(q >= 2 && q <= 62 && q % 2 == 0) << "picture " << n << ": " << q;
        }
    }
    EXPECT_GT(varied, 0);

    // vbv_delay of every picture header.
    const std::vector<uint8_t> es = ReadBytes(stream);
    const std::vector<PictureHeader> headers = PictureHeaders(es);
    ASSERT_EQ(headers.size(), static_cast<size_t>(pictures));
    const std::vector<uint32_t> expected = ExpectedVbvDelays(headers, f);
    // The first slice carries the starting quantiser_scale_code.
    size_t slice = headers[0].at + 4;
    while (slice + 4 < es.size() &&
           !(es[slice] == 0 && es[slice + 1] == 0 && es[slice + 2] == 1 && es[slice + 3] == 1)) {
        ++slice;
    }
    ASSERT_LT(slice + 4, es.size());
    EXPECT_EQ(2 * (es[slice + 4] >> 3), kFirstMquant);
    for (size_t n = 0; n < headers.size(); ++n) {
        if (f.kind == 0) {
            ASSERT_EQ(headers[n].vbvDelay, 0xFFFFu) << "picture " << n;
        } else {
            ASSERT_EQ(headers[n].vbvDelay, expected[n])
                << "picture " << n << " at byte " << headers[n].at;
        }
    }
}

// With the rate control choosing the quantisers, the decode still matches the encoder's
// own reconstruction (the two inverse DCTs may round apart by 1, which prediction carries
// on, so a picture with larger differences must still be very close).
class RateReconstruction : public ::testing::TestWithParam<Form> {};

TEST_P(RateReconstruction, DecodesToTheReconstruction) {
    const Form& f = GetParam();
    testsupport::TempDir dir;
    const std::string stream = dir.file(f.kind == 0 ? "out.m1v" : "out.m2v");
    const std::string recon = dir.file("recon.yuv");
    ASSERT_NO_THROW(
        testsupport::runCommand(ClipCommand(f, kReconstructionPictures) + " | " +
                                EncodeCommand(f, kReconstructionPictures, "/dev/stdin", stream,
                                              " --recon " + shellQuote(recon))));
    const testsupport::FfmpegDecode ff = testsupport::DecodeStrictToYuv420(stream, dir.path());
    ASSERT_TRUE(ff.started);
    EXPECT_EQ(ff.exitCode, 0) << ff.errors;
    EXPECT_EQ(ff.errors, "");
    const size_t frameBytes = static_cast<size_t>(f.width) * f.height * 3 / 2;
    const std::vector<uint8_t> mine = ReadBytes(recon);
    ASSERT_EQ(ff.yuv.size() % frameBytes, 0u);
    ASSERT_EQ(ff.yuv.size() / frameBytes, static_cast<size_t>(kReconstructionPictures));
    ASSERT_GE(mine.size(), ff.yuv.size());
    for (size_t n = 0; n < ff.yuv.size() / frameBytes; ++n) {
        double sum = 0;
        bool far = false;
        for (size_t i = n * frameBytes; i < (n + 1) * frameBytes; ++i) {
            const int d = int{mine[i]} - int{ff.yuv[i]};
            sum += double(d) * d;
            far = far || std::abs(d) > 1;
        }
        if (far) {
            const double psnr = 10.0 * std::log10(255.0 * 255.0 * double(frameBytes) / sum);
            EXPECT_GE(psnr, kReconstructionPsnrFloor) << "picture " << n;
        }
    }
}

std::string FormName(const ::testing::TestParamInfo<Form>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(, RateStream, ::testing::ValuesIn(kForms), FormName);
INSTANTIATE_TEST_SUITE_P(, RateReconstruction, ::testing::ValuesIn(kReconstructionForms), FormName);

} // namespace
