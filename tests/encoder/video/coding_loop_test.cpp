// The whole video path judged by independent decoders: encode_es codes a noisy test clip
// in each form at both kernel levels; ffmpeg and mpeg2dec must decode every picture, the
// decode must match the encoder's own reconstruction, and the stream must show the
// structure the coding loop promises (intra I pictures, coded row ends, SVCD user data).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ffmpeg_decode.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace {

using testsupport::shellQuote;

constexpr int kPictures = 60;
// Lowest PSNR of the decode against the source clip that the fixed quantiser (mquant 8)
// keeps on this clip; the lowest picture measured 38.9 dB when this test was written.
constexpr double kSourcePsnrFloor = 38.0;
// A reconstruction that is not within 1 of the decode must still be this close.
constexpr double kReconstructionPsnrFloor = 50.0;

struct Form {
    const char* name;
    int kind; // 0 MPEG-1, 2 MPEG-2, 3 SVCD
    int width;
    int height;
    const char* rate;      // as encode_es and ffmpeg take it
    const char* rateRatio; // as ffprobe reports it
    int codedRows;         // macroblock rows coded
};

struct Case {
    Form form;
    int level;
};

const Form kForms[] = {
    {"Mpeg1_352x288_25", 0, 352, 288, "25", "25/1", 18},
    {"Mpeg1_352x240_2997", 0, 352, 240, "29.97", "30000/1001", 15},
    {"Mpeg2_480x576_25", 2, 480, 576, "25", "25/1", 36},
    {"Svcd_480x576_25", 3, 480, 576, "25", "25/1", 36},
    {"Mpeg2_720x480_2997", 2, 720, 480, "29.97", "30000/1001", 30},
    {"Svcd_720x480_2997", 3, 720, 480, "29.97", "30000/1001", 30},
    {"Mpeg2_352x240_2997", 2, 352, 240, "29.97", "30000/1001", 16},
    {"Svcd_352x240_2997", 3, 352, 240, "29.97", "30000/1001", 16},
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Form& f : kForms) {
        cases.push_back({f, 1});
        cases.push_back({f, 3});
    }
    return cases;
}

std::string Shell(const std::string& command) {
    return testsupport::runCommand(command);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string s = testsupport::readFileBytes(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

double Psnr(double sumSquares, double count) {
    return sumSquares == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * count / sumSquares);
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

// Macroblock type letters per picture, as ffmpeg's mb_type debug prints them.
struct DebugPicture {
    char type = '?';
    std::vector<std::vector<char>> rows;
};

std::vector<DebugPicture> MacroblockTypes(const std::string& log, size_t columns) {
    std::vector<DebugPicture> pictures;
    std::istringstream in(log);
    std::string text;
    while (std::getline(in, text)) {
        // "[mpeg2video @ 0x...] body", possibly after a progress line's carriage return.
        const size_t tag = text.find("video @ 0x");
        const size_t close = tag == std::string::npos ? tag : text.find("] ", tag);
        if (close == std::string::npos || tag < 6 || text.compare(tag - 6, 5, "[mpeg") != 0) {
            continue;
        }
        const std::string body = text.substr(close + 2);
        const std::string newFrame = "New frame, type: ";
        if (body.rfind(newFrame, 0) == 0) {
            pictures.push_back({body[newFrame.size()], {}});
            continue;
        }
        std::istringstream cells(body);
        std::vector<char> row;
        std::string cell;
        while (cells >> cell) {
            row.push_back(cell[0]);
        }
        if (!pictures.empty() && row.size() == columns) {
            pictures.back().rows.push_back(row);
        }
    }
    return pictures;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.form.name << " at kernel level " << c.level;
}

class CodingLoop : public ::testing::TestWithParam<Case> {};

TEST_P(CodingLoop, DecodesToTheReconstruction) {
    const Form& f = GetParam().form;
    const int level = GetParam().level;
    testsupport::TempDir dir;
    const std::string source = dir.file("source.yuv");
    const std::string stream = dir.file(f.kind == 0 ? "out.m1v" : "out.m2v");
    const std::string recon = dir.file("recon.yuv");
    const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
    const size_t luma = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    const size_t frameBytes = luma * 3 / 2;

    // The clip: moving test pattern with light temporal noise, so P and B pictures mix
    // coded and skipped macroblocks.
    ASSERT_NO_THROW(
        Shell("ffmpeg -nostdin -v error -f lavfi -i " +
              shellQuote("testsrc2=size=" + size + ":rate=" + f.rate + ",noise=alls=4:allf=t") +
              " -frames:v " + std::to_string(kPictures) + " -pix_fmt yuv420p -f rawvideo -y " +
              shellQuote(source)));
    ASSERT_NO_THROW(Shell(std::string(ENCODE_ES_PATH) + " --kind " + std::to_string(f.kind) +
                          " --width " + std::to_string(f.width) + " --height " +
                          std::to_string(f.height) + " --rate " + f.rate + " --frames " +
                          std::to_string(kPictures) + " --level " + std::to_string(level) +
                          " --input " + shellQuote(source) + " --output " + shellQuote(stream) +
                          " --recon " + shellQuote(recon)));

    // ffmpeg, as strict as it gets.
    const testsupport::FfmpegDecode ff = testsupport::DecodeStrictToYuv420(stream, dir.path());
    ASSERT_TRUE(ff.started);
    EXPECT_EQ(ff.exitCode, 0) << ff.errors;
    EXPECT_EQ(ff.errors, "");
    ASSERT_EQ(ff.yuv.size(), frameBytes * kPictures);

    // The reconstruction against the decode, picture by picture and plane by plane. The
    // two inverse DCTs may round apart by 1, which prediction then carries on.
    const std::vector<uint8_t> mine = ReadBytes(recon);
    ASSERT_EQ(mine.size(), ff.yuv.size());
    const char* planeNames[3] = {"Y", "Cb", "Cr"};
    for (int n = 0; n < kPictures; ++n) {
        size_t offset = static_cast<size_t>(n) * frameBytes;
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? f.width : f.width / 2;
            const int h = plane == 0 ? f.height : f.height / 2;
            const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
            double sum = 0;
            long firstFar = -1;
            for (size_t i = 0; i < count; ++i) {
                const int d = int{mine[offset + i]} - int{ff.yuv[offset + i]};
                sum += double(d) * d;
                if (std::abs(d) > 1 && firstFar < 0) {
                    firstFar = static_cast<long>(i);
                }
            }
            if (firstFar >= 0) {
                const double psnr = Psnr(sum, double(count));
                EXPECT_GE(psnr, kReconstructionPsnrFloor)
                    << "picture " << n << " plane " << planeNames[plane] << " first at x "
                    << firstFar % w << " y " << firstFar / w << ": reconstruction "
                    << int{mine[offset + firstFar]} << ", ffmpeg "
                    << int{ff.yuv[offset + firstFar]};
            }
            offset += count;
        }
    }

    // What ffprobe reads from the headers, and its own count of the pictures.
    std::string probe;
    ASSERT_NO_THROW(probe = Shell("ffprobe -v error -count_frames -select_streams v:0 "
                                  "-show_entries stream=codec_name,profile,level,width,height,"
                                  "r_frame_rate,sample_aspect_ratio,display_aspect_ratio,"
                                  "nb_read_frames -of default=noprint_wrappers=1 " +
                                  shellQuote(stream)));
    const std::map<std::string, std::string> facts = KeyValues(probe);
    EXPECT_EQ(facts.at("width"), std::to_string(f.width));
    EXPECT_EQ(facts.at("height"), std::to_string(f.height));
    EXPECT_EQ(facts.at("r_frame_rate"), f.rateRatio);
    EXPECT_EQ(facts.at("nb_read_frames"), std::to_string(kPictures));
    if (f.kind == 0) {
        EXPECT_EQ(facts.at("codec_name"), "mpeg1video");
        EXPECT_EQ(facts.at("sample_aspect_ratio"), "178:163");
    } else {
        EXPECT_EQ(facts.at("codec_name"), "mpeg2video");
        EXPECT_EQ(facts.at("profile"), "Main");
        EXPECT_EQ(facts.at("level"), "8");
        EXPECT_EQ(facts.at("display_aspect_ratio"), "4:3");
    }

    // mpeg2dec decodes the same pictures.
    const testsupport::Mpeg2decDecode m2 = testsupport::DecodeWithMpeg2dec(stream, dir.path());
    ASSERT_TRUE(m2.started);
    // mpeg2dec hands out the coded picture, rows below the visible ones included.
    EXPECT_EQ(m2.width, f.width);
    EXPECT_EQ(m2.height, 16 * f.codedRows);
    const size_t codedFrameBytes = static_cast<size_t>(f.width) * 16 * f.codedRows * 3 / 2;
    EXPECT_EQ(m2.yuv.size(), codedFrameBytes * kPictures);

    // Macroblock types: I pictures wholly intra; the first and last macroblock of every
    // row of a P or B picture coded.
    std::string debug;
    ASSERT_NO_THROW(debug = Shell("ffmpeg -nostdin -hide_banner -debug mb_type -i " +
                                  shellQuote(stream) + " -f null - 2>&1"));
    const size_t columns = static_cast<size_t>(f.width / 16);
    const std::vector<DebugPicture> types = MacroblockTypes(debug, columns);
    // ffmpeg prints no table for the last anchor, which it only outputs at the stream's end.
    ASSERT_GE(types.size(), static_cast<size_t>(kPictures - 1));
    int skipped = 0;
    for (size_t n = 0; n < types.size(); ++n) {
        const DebugPicture& p = types[n];
        ASSERT_EQ(p.rows.size(), static_cast<size_t>(f.codedRows)) << "picture " << n;
        for (size_t r = 0; r < p.rows.size(); ++r) {
            const std::vector<char>& row = p.rows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                if (p.type == 'I') {
                    EXPECT_EQ(row[c], 'i') << "picture " << n << " row " << r << " col " << c;
                }
                if (row[c] == 'S') {
                    ++skipped;
                    EXPECT_TRUE(c != 0 && c + 1 != row.size())
                        << "picture " << n << " (" << p.type << ") row " << r << " col " << c;
                }
            }
        }
    }
    EXPECT_GT(skipped, 0) << "the clip is meant to give skipped macroblocks";

    // User data: the SVCD scan-offset placeholder right after every I picture's coding
    // extension, and nowhere else; none in the other forms.
    const std::vector<uint8_t> es = ReadBytes(stream);
    const std::vector<uint8_t> placeholder = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E, 0x00, 0x80, 0x80,
                                              0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};
    std::vector<size_t> codes;
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            codes.push_back(i);
        }
    }
    int iPictures = 0;
    int userData = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        const size_t at = codes[k];
        if (es[at + 3] == 0xB2) {
            ++userData;
        }
        if (es[at + 3] != 0x00 || at + 5 >= es.size()) {
            continue;
        }
        const int type = (es[at + 5] >> 3) & 7;
        iPictures += type == 1 ? 1 : 0;
        if (f.kind == 0) {
            continue;
        }
        ASSERT_LT(k + 2, codes.size());
        const size_t ext = codes[k + 1];
        ASSERT_EQ(es[ext + 3], 0xB5);
        EXPECT_EQ(es[ext + 4] >> 4, 8) << "picture coding extension";
        const size_t next = codes[k + 2];
        if (f.kind == 3 && type == 1) {
            ASSERT_LE(next + placeholder.size(), es.size());
            EXPECT_EQ(
                std::vector<uint8_t>(es.begin() + static_cast<long>(next),
                                     es.begin() + static_cast<long>(next + placeholder.size())),
                placeholder)
                << "I picture at byte " << at;
        } else {
            EXPECT_NE(es[next + 3], 0xB2) << "picture at byte " << at;
        }
    }
    EXPECT_EQ(iPictures, 4); // GOPs of 15 from 13 pictures on
    EXPECT_EQ(userData, f.kind == 3 ? iPictures : 0);

    // The decode against the source clip.
    std::string psnr;
    const std::string raw = "-f rawvideo -pix_fmt yuv420p -s " + size + " -i ";
    ASSERT_NO_THROW(psnr = Shell("ffmpeg -nostdin -hide_banner " + raw + shellQuote(source) + " " +
                                 raw + shellQuote(dir.path() + "/decoded.yuv") +
                                 " -lavfi psnr -f null - 2>&1"));
    const size_t summary = psnr.find("PSNR y:");
    const size_t min = summary == std::string::npos ? summary : psnr.find(" min:", summary);
    ASSERT_NE(min, std::string::npos) << psnr;
    const std::string lowest = psnr.substr(min + 5, psnr.find(' ', min + 5) - (min + 5));
    EXPECT_GE(lowest == "inf" ? 99.0 : std::stod(lowest), kSourcePsnrFloor) << psnr;
}

INSTANTIATE_TEST_SUITE_P(, CodingLoop, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.form.name) + "_Level" +
                                    std::to_string(info.param.level);
                         });

} // namespace
