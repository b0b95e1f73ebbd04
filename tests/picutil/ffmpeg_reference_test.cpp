// PICTUREUTL's colour and geometry against ffmpeg's scaler as an independent reference: flat
// colour blocks through both directions, and a test picture converted and resized.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/picutil/raw_pictureutl.h"
#include "tests/support/bmp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace picutiltest {
namespace {

using testsupport::runCommand;
using testsupport::shellQuote;

constexpr int kBlock = 16;
constexpr int kBlocksAcross = 8, kBlocksDown = 2;
constexpr int kW = kBlock * kBlocksAcross, kH = kBlock * kBlocksDown;
// Pixels this close to a block's edge may see the neighbour through either side's chroma
// filter; inside, both must agree on the flat colour.
constexpr int kEdge = 2;

bool InsideBlock(int x, int y, int block) {
    const int bx = x % block, by = y % block;
    return bx >= kEdge && bx < block - kEdge && by >= kEdge && by < block - kEdge;
}

std::vector<uint8_t> ReadRaw(const std::string& path, size_t bytes) {
    std::string data = testsupport::readFileBytes(path);
    EXPECT_EQ(data.size(), bytes);
    data.resize(bytes);
    return std::vector<uint8_t>(data.begin(), data.end());
}

std::string Ffmpeg(const std::string& args) {
    return runCommand("ffmpeg -nostdin -hide_banner -v error -y " + args);
}

// The smallest and largest of ours - theirs over the positions inside the flat blocks of a
// width-wide plane.
struct Spread {
    int low = 0, high = 0;
};
Spread BlockDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs,
                       int width, int block) {
    Spread spread{255, -255};
    for (size_t i = 0; i < ours.size(); ++i) {
        const int x = int(i % width), y = int(i / width);
        if (InsideBlock(x, y, block)) {
            spread.low = std::min(spread.low, ours[i] - theirs[i]);
            spread.high = std::max(spread.high, ours[i] - theirs[i]);
        }
    }
    return spread;
}

class PictureUtlAgainstFfmpeg : public PictureUtlModule {
  protected:
    testsupport::TempDir dir_;
};

TEST_F(PictureUtlAgainstFfmpeg, FlatColourBlocksToStudioRangeYuv) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    // Primaries, secondaries, greys and a few mixed colours (B, G, R).
    const uint8_t colours[kBlocksAcross * kBlocksDown][3] = {
        {0, 0, 255},     {0, 255, 0},   {255, 0, 0},     {0, 255, 255},
        {255, 0, 255},   {255, 255, 0}, {255, 255, 255}, {0, 0, 0},
        {128, 128, 128}, {30, 200, 90}, {200, 60, 10},   {10, 20, 240},
        {250, 240, 5},   {77, 33, 199}, {1, 254, 128},   {64, 190, 222}};
    std::vector<uint8_t> dib = testsupport::makeDib24(kW, kH);
    for (int row = 0; row < kH; ++row) {
        const int top = kH - 1 - row; // picture row of this memory row
        for (int x = 0; x < kW; ++x) {
            const uint8_t* c = colours[(top / kBlock) * kBlocksAcross + x / kBlock];
            uint8_t* p = testsupport::dib24Pixel(dib, kW, x, row);
            p[0] = c[0], p[1] = c[1], p[2] = c[2];
        }
    }
    const std::string bmp = dir_.file("blocks.bmp"), yuv = dir_.file("blocks.yuv");
    testsupport::writeBmpFile(bmp, dib);
    Ffmpeg("-i " + shellQuote(bmp) +
           " -vf scale=out_color_matrix=bt601:in_range=full:out_range=tv:"
           "flags=accurate_rnd+full_chroma_int,format=yuv420p -f rawvideo " +
           shellQuote(yuv));
    const std::vector<uint8_t> ref = ReadRaw(yuv, kW * kH * 3 / 2);

    std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
    ASSERT_EQ(picture.DibToYuv420(dib.data() + 40, kW, kH, y.data(), u.data(), v.data()), S_OK);
    const std::vector<uint8_t> refY(ref.begin(), ref.begin() + kW * kH);
    const std::vector<uint8_t> refU(ref.begin() + kW * kH, ref.begin() + kW * kH * 5 / 4);
    const std::vector<uint8_t> refV(ref.begin() + kW * kH * 5 / 4, ref.end());
    // The luma tables weigh 8-bit values as if divided by 256, not 255 (white gives 234, not
    // 235), and the sums are truncated: luma lies up to 2 below the exact rounded value, never
    // above it. Chroma sits around 128, where that scale hardly moves it.
    const Spread luma = BlockDifference(y, refY, kW, kBlock);
    EXPECT_GE(luma.low, -2);
    EXPECT_LE(luma.high, 0);
    for (const Spread chroma : {BlockDifference(u, refU, kW / 2, kBlock / 2),
                                BlockDifference(v, refV, kW / 2, kBlock / 2)}) {
        EXPECT_GE(chroma.low, -1);
        EXPECT_LE(chroma.high, 1);
    }
}

TEST_F(PictureUtlAgainstFfmpeg, FullRangeYuvToBgrWithFlatChromaBlocks) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    // Luma varies from pixel to pixel; chroma is flat per block, so the two upsamplers agree
    // inside the blocks (bilinear: the default bicubic chroma filter reaches further in).
    std::mt19937 random(24);
    std::vector<uint8_t> planes(kW * kH * 3 / 2);
    uint8_t* y = planes.data();
    uint8_t* u = y + kW * kH;
    uint8_t* v = u + kW * kH / 4;
    for (int i = 0; i < kW * kH; ++i)
        y[i] = uint8_t(random());
    for (int block = 0; block < kBlocksAcross * kBlocksDown; ++block) {
        const uint8_t cu = uint8_t(random()), cv = uint8_t(random());
        const int bx = block % kBlocksAcross, by = block / kBlocksAcross;
        for (int j = 0; j < kBlock / 2; ++j)
            for (int i = 0; i < kBlock / 2; ++i) {
                const int at = (by * kBlock / 2 + j) * (kW / 2) + bx * kBlock / 2 + i;
                u[at] = cu;
                v[at] = cv;
            }
    }
    const std::string in = dir_.file("planes.yuv"), out = dir_.file("picture.bgr");
    dir_.writeFile("planes.yuv",
                   std::string_view(reinterpret_cast<const char*>(planes.data()), planes.size()));
    Ffmpeg("-f rawvideo -pix_fmt yuv420p -s " + std::to_string(kW) + "x" + std::to_string(kH) +
           " -i " + shellQuote(in) +
           " -vf scale=in_color_matrix=bt601:in_range=full:out_range=full:"
           "flags=bilinear+accurate_rnd+full_chroma_int,format=bgr24 -f rawvideo " +
           shellQuote(out));
    const std::vector<uint8_t> ref = ReadRaw(out, kW * kH * 3);

    std::vector<uint8_t> dib(40 + kW * kH * 3);
    ASSERT_EQ(picture.Yuv420ToDib(kW, kH, y, u, v, dib.data()), S_OK);
    int worst = 0;
    for (int top = 0; top < kH; ++top) {
        const uint8_t* ours = dib.data() + 40 + (kH - 1 - top) * kW * 3; // bottom-up
        const uint8_t* theirs = ref.data() + top * kW * 3;
        for (int x = 0; x < kW; ++x)
            if (InsideBlock(x, top, kBlock))
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(ours[3 * x + c] - theirs[3 * x + c]));
    }
    EXPECT_LE(worst, 1);
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(count) / sum);
}

TEST_F(PictureUtlAgainstFfmpeg, TestPictureConvertedAndResizedToCif) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    constexpr int kSw = 720, kSh = 576, kDw = 352, kDh = 288;
    const std::string bmp = dir_.file("frame.bmp"), yuv = dir_.file("frame.yuv");
    Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=1 -frames:v 1 -pix_fmt bgr24 " +
           shellQuote(bmp));
    Ffmpeg("-i " + shellQuote(bmp) +
           " -vf scale=352:288:flags=bilinear:out_color_matrix=bt601:out_range=tv,"
           "format=yuv420p -f rawvideo " +
           shellQuote(yuv));
    const std::vector<uint8_t> ref = ReadRaw(yuv, kDw * kDh * 3 / 2);
    const std::vector<uint8_t> dib = testsupport::readBmpFile(bmp);
    ASSERT_EQ(dib.size(), size_t(40 + kSw * kSh * 3));

    std::vector<uint8_t> sy(kSw * kSh), su(kSw * kSh / 4), sv(kSw * kSh / 4);
    ASSERT_EQ(picture.DibToYuv420(const_cast<uint8_t*>(dib.data()) + 40, kSw, kSh, sy.data(),
                                  su.data(), sv.data()),
              S_OK);
    std::vector<uint8_t> dy(kDw * kDh), du(kDw * kDh / 4), dv(kDw * kDh / 4);
    ASSERT_EQ(picture.ResizeYuv420(kSw, kSh, sy.data(), su.data(), sv.data(), kDw, kDh, dy.data(),
                                   du.data(), dv.data()),
              S_OK);
    const uint8_t* refY = ref.data();
    const uint8_t* refU = refY + kDw * kDh;
    const uint8_t* refV = refU + kDw * kDh / 4;
    EXPECT_GE(Psnr(dy.data(), refY, dy.size()), 34.0);
    EXPECT_GE(Psnr(du.data(), refU, du.size()), 28.0);
    EXPECT_GE(Psnr(dv.data(), refV, dv.size()), 28.0);
}

} // namespace
} // namespace picutiltest
