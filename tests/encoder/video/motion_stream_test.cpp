// Streams coded with motion estimation, judged by ffmpeg: clips of a texture moved by known
// full-pel and half-pel steps decode without errors to the encoder's own reconstruction, show
// forward-predicted macroblocks in their P pictures, and cost far fewer bits than the same
// clip coded with the zero vector, at the same quality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ffmpeg_decode.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace {

using testsupport::shellQuote;

// Both dimensions are multiples of 16, so a picture is exactly 22 x 18 macroblocks, and both halve
// evenly for the chroma planes.
constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kPictures = 31; // two GOPs of 15 and the first picture of a third
constexpr size_t kLuma = size_t{kWidth} * kHeight;
// 4:2:0 layout: 101376 luma bytes plus two chroma planes of 25344 each, 152064 in all.
constexpr size_t kFrameBytes = kLuma * 3 / 2;

// A hash, not a generator with state: the same (i, j, salt) gives the same value in 0..255, so a
// shifted picture finds identical texture. Unsigned arithmetic lets negative coordinates wrap
// harmlessly.
int Lattice(int i, int j, uint32_t salt) {
    uint32_t h = uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u ^ salt;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h % 256);
}

// Bilinear interpolation of a random lattice of the given cell size.
int Smooth(int x, int y, int cell, uint32_t salt) {
    // The offset keeps the dividend non-negative, because / and % truncate toward zero and would
    // break the lattice at 0. With x = -60 and cell 16, 4036 gives i = 252 and fx = 4. Coordinates
    // must stay at or above -4096.
    const int i = (x + 4096) / cell, j = (y + 4096) / cell;
    const int fx = (x + 4096) % cell, fy = (y + 4096) % cell;
    const int top = Lattice(i, j, salt) * (cell - fx) + Lattice(i + 1, j, salt) * fx;
    const int bottom = Lattice(i, j + 1, salt) * (cell - fx) + Lattice(i + 1, j + 1, salt) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

// A texture defined everywhere, so a moved picture has no borders to fill.
int Texture(int x, int y, uint32_t salt) {
    // The smooth part gives a search a slope to follow, the per-pel part fine detail. At most 191
    // + 63 = 254.
    return std::clamp(Smooth(x, y, 16, salt) * 3 / 4 + Lattice(x, y, salt + 7) / 4, 0, 255);
}

// The texture at half-pel position (x2, y2), averaged as a half-pel prediction is.
int HalfPelSample(int x2, int y2, uint32_t salt) {
    // The shift rounds down, which division would not: x2 = -3 gives x = -2 with the half bit set,
    // the point midway between -2 and -1.
    const int x = x2 >> 1, y = y2 >> 1;
    const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    const int a = Texture(x, y, salt), b = Texture(x + 1, y, salt), c = Texture(x, y + 1, salt),
              d = Texture(x + 1, y + 1, salt);
    // Pan (3, 1) comes here in odd pictures and lands on whole pels in even ones; pan (4, -2)
    // always lands on whole pels.
    if ((x2 & 1) && (y2 & 1)) {
        return avg(avg(a, c), avg(b, d));
    }
    return (x2 & 1) ? avg(a, b) : (y2 & 1) ? avg(a, c) : a;
}

// Picture n is the texture moved by n x (dx, dy) half-pels; chroma a coarser texture moved
// along at half the rate.
std::vector<uint8_t> PanningClip(int dx, int dy) {
    std::vector<uint8_t> clip;
    clip.reserve(kFrameBytes * kPictures);
    for (int n = 0; n < kPictures; ++n) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Subtracting the shift moves the content forward: with (4, -2), picture 1 shows
                // at (x, y) what picture 0 had at (x - 2, y + 1).
                clip.push_back(
                    static_cast<uint8_t>(HalfPelSample(2 * x - n * dx, 2 * y - n * dy, 1)));
            }
        }
        for (uint32_t salt : {2u, 3u}) {
            for (int y = 0; y < kHeight / 2; ++y) {
                for (int x = 0; x < kWidth / 2; ++x) {
                    // n * dx / 2 is the shift in luma pels; the outer division turns it into whole
                    // chroma samples, with no interpolation.
                    const int v = Texture((2 * x - n * dx / 2) / 2, (2 * y - n * dy / 2) / 2, salt);
                    // Halves the contrast around mid-grey, keeping chroma within 64..191.
                    clip.push_back(static_cast<uint8_t>(64 + v / 2));
                }
            }
        }
    }
    return clip;
}

// stream and recon are paths inside the caller's TempDir, while decode holds the decoded pictures
// in memory.
struct Encoded {
    std::string stream;
    std::string recon;
    testsupport::FfmpegDecode decode;
    int64_t bytes = 0;
};

// The name keys every output, so two encodes can share one directory. Only the zero-motion option
// differs between them, which makes their sizes comparable.
Encoded Encode(const testsupport::TempDir& dir, const std::string& name, const std::string& source,
               bool zeroMotion) {
    Encoded e;
    e.stream = dir.file(name + ".m2v");
    e.recon = dir.file(name + ".recon.yuv");
    testsupport::runCommand(std::string(ENCODE_ES_PATH) + " --kind 2 --width " +
                            std::to_string(kWidth) + " --height " + std::to_string(kHeight) +
                            " --rate 25 --frames " + std::to_string(kPictures) + " --input " +
                            shellQuote(source) + " --output " + shellQuote(e.stream) + " --recon " +
                            shellQuote(e.recon) + (zeroMotion ? " --zero-motion 1" : ""));
    e.bytes = testsupport::fileSize(e.stream);
    const std::string work = dir.path() + "/" + name;
    std::filesystem::create_directories(work);
    e.decode = testsupport::DecodeStrictToYuv420(e.stream, work);
    return e;
}

// Pools the squared error of all pictures before taking the logarithm. Both strings must hold
// kPictures whole frames, as nothing here checks their length. Identical input returns 99 instead
// of dividing by zero.
double LumaPsnr(const std::string& a, const std::string& b) {
    double sum = 0;
    for (int n = 0; n < kPictures; ++n) {
        for (size_t i = 0; i < kLuma; ++i) {
            // char may be signed, so without the cast a sample of 200 could read as -56.
            const double d =
                double(uint8_t(a[n * kFrameBytes + i])) - double(uint8_t(b[n * kFrameBytes + i]));
            sum += d * d;
        }
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(kLuma) * kPictures / sum);
}

// Forward-predicted macroblocks ('>') in the P pictures of ffmpeg's mb_type table.
int ForwardMacroblocksInPPictures(const std::string& log) {
    std::istringstream in(log);
    std::string line;
    // Set by each picture header and kept for the table rows that follow it, until the next
    // header.
    bool inP = false;
    int forward = 0;
    while (std::getline(in, line)) {
        const size_t type = line.find("New frame, type: ");
        if (type != std::string::npos) {
            // 17 is the length of the searched text, so this is the picture type letter.
            inP = line[type + 17] == 'P';
            continue;
        }
        const size_t close = line.find("] ");
        if (inP && close != std::string::npos && line.find("video @ 0x") != std::string::npos) {
            std::istringstream cells(line.substr(close + 2));
            std::string cell;
            while (cells >> cell) {
                // Only the first character of a cell tells the prediction direction.
                forward += cell[0] == '>';
            }
        }
    }
    return forward;
}

struct Pan {
    const char* name;
    int dx, dy; // half-pels per picture
};

class MotionStream : public ::testing::TestWithParam<Pan> {};

TEST_P(MotionStream, DecodesToTheReconstructionWithForwardMacroblocks) {
    const Pan pan = GetParam();
    testsupport::TempDir dir;
    const std::string source = dir.file("source.yuv");
    {
        const std::vector<uint8_t> clip = PanningClip(pan.dx, pan.dy);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the encoder reads it.
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(clip.data()), std::streamsize(clip.size()));
    }
    Encoded e;
    ASSERT_NO_THROW(e = Encode(dir, "motion", source, false));
    ASSERT_TRUE(e.decode.started);
    EXPECT_EQ(e.decode.exitCode, 0) << e.decode.errors;
    // Messages fail the test even when the exit code is 0.
    EXPECT_EQ(e.decode.errors, "");
    const std::string recon = testsupport::readFileBytes(e.recon);
    // Fatal, because LumaPsnr indexes by the full clip size.
    ASSERT_EQ(e.decode.yuv.size(), kFrameBytes * kPictures);
    ASSERT_EQ(recon.size(), e.decode.yuv.size());
    // The two inverse DCTs may round apart by 1, which prediction carries on.
    const std::string decoded(e.decode.yuv.begin(), e.decode.yuv.end());
    // 50 dB is a mean squared error of 0.65, so differences of 1 in up to 65 % of luma samples
    // pass.
    EXPECT_GE(LumaPsnr(recon, decoded), 50.0);

    std::string debug;
    // ffmpeg logs the table to stderr, hence the redirection; the null output discards the
    // pictures.
    ASSERT_NO_THROW(debug =
                        testsupport::runCommand("ffmpeg -nostdin -hide_banner -debug mb_type -i " +
                                                shellQuote(e.stream) + " -f null - 2>&1"));
    EXPECT_GT(ForwardMacroblocksInPPictures(debug), 0);
}

TEST_P(MotionStream, CostsAFifthLessThanTheZeroVectorAtTheSameQuality) {
    const Pan pan = GetParam();
    testsupport::TempDir dir;
    const std::string source = dir.file("source.yuv");
    const std::vector<uint8_t> clip = PanningClip(pan.dx, pan.dy);
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(clip.data()), std::streamsize(clip.size()));
    Encoded motion, zero;
    ASSERT_NO_THROW(motion = Encode(dir, "motion", source, false));
    ASSERT_NO_THROW(zero = Encode(dir, "zero", source, true));
    ASSERT_EQ(motion.decode.yuv.size(), clip.size());
    ASSERT_EQ(zero.decode.yuv.size(), clip.size());
    // Integer form of motion <= 0.8 x zero: against 1000000 bytes, at most 800000 pass.
    EXPECT_LE(motion.bytes * 5, zero.bytes * 4)
        << "with motion " << motion.bytes << " bytes, zero vector " << zero.bytes;
    const std::string original(clip.begin(), clip.end());
    const double withMotion =
        LumaPsnr(original, std::string(motion.decode.yuv.begin(), motion.decode.yuv.end()));
    const double withZero =
        LumaPsnr(original, std::string(zero.decode.yuv.begin(), zero.decode.yuv.end()));
    // Stops a saving bought with quality: 0.2 dB allows about 4.7 % more squared error against the
    // source.
    EXPECT_GE(withMotion, withZero - 0.2) << "PSNR " << withMotion << " against " << withZero;
}

const Pan kPans[] = {
    {"FullPel_2_m1", 4, -2},
    {"HalfPel_3_1", 3, 1},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, MotionStream, ::testing::ValuesIn(kPans),
                         [](const ::testing::TestParamInfo<Pan>& i) { return i.param.name; });

} // namespace
