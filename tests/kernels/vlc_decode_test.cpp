// Streams coded with the block coders decode in an independent decoder to the
// ideal reconstruction of the coded levels: the one check of the code tables
// against a decoder that reads the standard's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernels/vlc.h"
#include "tests/support/bit_reference.h"
#include "tests/support/ffmpeg_decode.h"
#include "tests/support/mpeg_es_builder.h"
#include "tests/support/temp_files.h"

using testsupport::CursorBuffer;
using testsupport::MpegEsBuilder;

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 128;
constexpr int kMbCols = kWidth / 16;
constexpr int kMbRows = kHeight / 16;
// Planar 4:2:0 layout: 16384 luma samples plus two chroma planes of 4096 each, 24576 bytes in all.
constexpr int kFrameBytes = kWidth * kHeight * 3 / 2;

using Block = std::array<int16_t, 64>; // levels, raster order
using Pair = std::pair<int, int>;      // run, level

// One picture to code. A run in `escapes` can be at most 62 in an intra picture, where
// coefficients start at position 1, and 63 in a P picture. A longer one never fits, stays queued
// and fails the empty-queue assertion.
struct PictureSpec {
    MpegEsBuilder::PictureType type;
    bool intraVlcFormat;
    bool alternateScan;
    int quantiserScaleCode;
    std::vector<Pair> escapes; // pairs outside the table, coded as escapes
};

struct StreamCase {
    const char* name;
    MpegEsBuilder::Syntax syntax;
    std::vector<PictureSpec> pictures;
};

// Every table pair of the list with both signs, then the escapes, shuffled.
std::vector<Pair> pairQueue(const PrimVlcCodeList* list, const std::vector<Pair>& escapes,
                            std::mt19937& rng) {
    std::vector<Pair> q;
    // The walk starts past two header values and the `list[1]` values after them: with `list[1]`
    // equal to 3 it starts at index 5. From there each code length has a count followed by that
    // many triples, and a negative count ends the list.
    const PrimVlcCodeList* p = list + 2 + list[1];
    for (int length = 1;; ++length) {
        int count = *p++;
        if (count < 0)
            break;
        for (int i = 0; i < count; ++i, p += 3)
            if (p[1] < 254)
                q.emplace_back(p[1], p[2]);
    }
    q.insert(q.end(), escapes.begin(), escapes.end());
    std::shuffle(q.begin(), q.end(), rng);
    return q;
}

// Fills blocks from the queue in scan order from position `first`, a few pairs
// per block so that the samples stay mostly inside 0..255 and a wrong level
// shows; once the queue is empty, blocks get a few random small levels.
Block nextBlock(std::vector<Pair>& queue, int first, const int32_t* scan, std::mt19937& rng) {
    Block b{};
    int pos = first;
    bool any = false;
    constexpr int kPairsPerBlock = 3;
    for (int pairs = 0; pairs < kPairsPerBlock && !queue.empty(); ++pairs) {
        auto [run, level] = queue.back();
        // A pair that does not fit stays in the queue and leads the next block. With `first` 1,
        // the pair (62, -1) fits only as the opening pair, landing on position 63; after (0, 5)
        // the position is 2, 2 + 62 passes 63, and the block ends there.
        if (pos + run > 63)
            break;
        b[scan[pos + run]] = int16_t(level);
        pos += run + 1;
        any = true;
        queue.pop_back();
    }
    if (!any) {
        // Levels fall in -3..3 and two draws may hit the same position, so fewer than four
        // coefficients can result, or none.
        for (int k = 0; k < 4; ++k) {
            int at = first + int(rng() % (64 - first));
            b[scan[at]] = int16_t(int(rng() % 7) - 3);
        }
        // An inter block has no separate DC to carry it, and the syntax has no coded inter block
        // without coefficients, so one level is forced. Intra blocks get their DC from the caller.
        if (first == 0 && std::all_of(b.begin(), b.end(), [](int16_t v) { return v == 0; }))
            b[0] = 1;
    }
    return b;
}

// Counts in raster order. Position 0 is the DC in either scan, so starting at 1 leaves out exactly
// the DC and the count holds for both scans.
int nonZero(const Block& b, int first) {
    return int(std::count_if(b.begin() + first, b.end(), [](int16_t v) { return v != 0; }));
}

// Expected samples, kept as doubles so that NaN can mark a sample that must not be compared.
struct Frame {
    std::vector<double> y = std::vector<double>(kWidth * kHeight);
    std::vector<double> u = std::vector<double>(kWidth * kHeight / 4);
    std::vector<double> v = std::vector<double>(kWidth * kHeight / 4);
};

void placeBlock(std::vector<double>& plane, int stride, int x0, int y0,
                const std::vector<double>& px) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            plane[(y0 + y) * stride + x0 + x] = px[8 * y + x];
}

double clip255(double v) {
    return std::clamp(std::round(v), 0.0, 255.0);
}

// Codes the pictures into one stream, decodes it with ffmpeg, then rebuilds each picture from the
// saved levels and compares samples. The asserts leave this function at the first failure, so
// later steps can rely on the earlier ones.
void runCase(const StreamCase& sc) {
    SCOPED_TRACE(sc.name);
    const bool mpeg2 = sc.syntax == MpegEsBuilder::Syntax::Mpeg2;
    // The fixed seed makes pair order, filler levels and DC values repeat from run to run.
    std::mt19937 rng(1234);
    MpegEsBuilder es(sc.syntax, kWidth, kHeight);
    es.SequenceHeader();
    es.GroupOfPictures();

    // Per picture: the coded levels, for the reconstruction after decoding.
    std::vector<std::vector<Block>> pictureBlocks;
    for (std::size_t n = 0; n < sc.pictures.size(); ++n) {
        const PictureSpec& ps = sc.pictures[n];
        bool intra = ps.type == MpegEsBuilder::PictureType::I;
        es.Picture(int(n), ps.type, ps.intraVlcFormat, ps.alternateScan);
        const int32_t* scan = ps.alternateScan ? kernAlternateScan : kernZigzagScan;
        // The queue must come from the table the blocks are coded with. Inter blocks use B14
        // whatever `intraVlcFormat` says.
        const PrimVlcCodeList* list =
            intra && ps.intraVlcFormat ? primDctCoefCodesB15.data() : primDctCoefCodesB14.data();
        std::vector<Pair> queue = pairQueue(list, ps.escapes, rng);
        std::vector<Block> blocks;
        for (int my = 0; my < kMbRows; ++my) {
            es.Slice(my, ps.quantiserScaleCode);
            // One predictor per component, set back to 128 at each slice because the decoder
            // restarts its own there; otherwise the DC values would drift apart from the second
            // row on.
            int32_t dcPred[3] = {128, 128, 128};
            for (int mx = 0; mx < kMbCols; ++mx) {
                intra ? es.IntraMacroblock() : es.InterNoMcLumaMacroblock();
                for (int b = 0; b < (intra ? 6 : 4); ++b) {
                    Block blk = nextBlock(queue, intra ? 1 : 0, scan, rng);
                    CursorBuffer buf(256);
                    PrimStatus st;
                    if (intra) {
                        // The DC lies in 96..159, so the first difference in a slice is -32..31,
                        // and the block mean stays mid-range with room for the other coefficients
                        // on both sides.
                        blk[0] = int16_t(96 + rng() % 64);
                        // Blocks 0 to 3 are luma and share predictor 0; blocks 4 and 5 map to
                        // predictors 1 and 2 and use the chroma size codes.
                        int c = b < 4 ? 0 : b - 3;
                        auto put = mpeg2 ? kernPutIntraBlockMpeg2 : kernPutIntraBlockMpeg1;
                        st = put(buf.word(), buf.freeBits(), blk.data(), &dcPred[c],
                                 c ? kernDcSizeCodesChroma : kernDcSizeCodesLuma,
                                 uint8_t(ps.intraVlcFormat), scan,
                                 ps.intraVlcFormat ? kKernEobLengthB15 : kKernEobLengthB14,
                                 ps.intraVlcFormat ? kKernEobCodeB15 : kKernEobCodeB14,
                                 nonZero(blk, 1));
                    } else {
                        auto put = mpeg2 ? kernPutInterBlockMpeg2 : kernPutInterBlockMpeg1;
                        st = put(buf.word(), buf.freeBits(), blk.data(), scan, kKernEobLengthB14,
                                 kKernEobCodeB14, nonZero(blk, 0));
                    }
                    ASSERT_EQ(st, PRIM_STS_OK);
                    es.Append(buf.Bits());
                    // Saved in coding order, which the comparison loops repeat to find each block
                    // again.
                    blocks.push_back(blk);
                }
            }
        }
        // A pair left over would go untested. An intra picture has 384 blocks, so at most 1152
        // pairs fit; a P picture has 256 blocks and room for 768.
        ASSERT_TRUE(queue.empty()) << "picture " << n << " too small for its pairs";
        pictureBlocks.push_back(std::move(blocks));
    }
    es.SequenceEnd();

    testsupport::TempDir dir;
    std::vector<std::uint8_t> bytes = es.Bytes();
    std::string path =
        dir.writeFile(mpeg2 ? "blocks.m2v" : "blocks.m1v", std::string(bytes.begin(), bytes.end()));
    testsupport::FfmpegDecode d = testsupport::DecodeStrictToYuv420(path, dir.path());
    ASSERT_TRUE(d.started) << "ffmpeg is missing: the stream cannot be checked";
    ASSERT_EQ(d.exitCode, 0) << d.errors;
    // ffmpeg can report a damaged block, conceal it and still exit with 0, so any message counts
    // as a failure.
    ASSERT_EQ(d.errors, "");
    // Also guards the pointer arithmetic below, which assumes one full frame per coded picture.
    ASSERT_EQ(d.yuv.size(), sc.pictures.size() * kFrameBytes);

    int worst = 0;
    int skipped = 0;
    for (std::size_t n = 0; n < sc.pictures.size(); ++n) {
        const PictureSpec& ps = sc.pictures[n];
        bool intra = ps.type == MpegEsBuilder::PictureType::I;
        const std::uint8_t* got = d.yuv.data() + n * kFrameBytes;
        // A P picture predicts from the decoder's own previous picture (zero
        // motion), so only this picture's residual is compared.
        Frame want;
        if (!intra) {
            const std::uint8_t* ref = got - kFrameBytes;
            for (std::size_t i = 0; i < want.y.size(); ++i)
                want.y[i] = ref[i];
            // Inter macroblocks here code luma only, so the chroma expected is the reference
            // unchanged.
            for (std::size_t i = 0; i < want.u.size(); ++i) {
                want.u[i] = ref[want.y.size() + i];
                want.v[i] = ref[want.y.size() + want.u.size() + i];
            }
        }
        std::size_t k = 0;
        for (int my = 0; my < kMbRows; ++my)
            for (int mx = 0; mx < kMbCols; ++mx)
                for (int b = 0; b < (intra ? 6 : 4); ++b) {
                    const Block& blk = pictureBlocks[n][k++];
                    std::vector<double> px;
                    bool saturated = false;
                    if (intra) {
                        px = testsupport::ReconstructIntraBlock(blk.data(), mpeg2,
                                                                ps.quantiserScaleCode, &saturated);
                        for (double& v : px)
                            v = clip255(v);
                    } else {
                        std::vector<double> res = testsupport::ReconstructInterResidual(
                            blk.data(), mpeg2, ps.quantiserScaleCode, &saturated);
                        int x0 = mx * 16 + (b & 1) * 8, y0 = my * 16 + (b >> 1) * 8;
                        px.resize(64);
                        // `want.y` still holds the reference at this point, as the block is
                        // written back only afterwards. A reference sample of 250 with a residual
                        // of 12.6 gives 263, clipped to 255.
                        for (int i = 0; i < 64; ++i)
                            px[i] = clip255(want.y[(y0 + i / 8) * kWidth + x0 + i % 8] +
                                            std::clamp(std::round(res[i]), -256.0, 255.0));
                    }
                    if (saturated) {
                        // The decoder may skip the coefficient saturation:
                        // such a block only has to decode.
                        std::fill(px.begin(), px.end(), std::nan(""));
                        ++skipped;
                    }
                    if (b < 4)
                        placeBlock(want.y, kWidth, mx * 16 + (b & 1) * 8, my * 16 + (b >> 1) * 8,
                                   px);
                    else
                        placeBlock(b == 4 ? want.u : want.v, kWidth / 2, mx * 8, my * 8, px);
                }
        // Joined in the plane order of the decoder's output, so one index serves both.
        std::vector<double> all = want.y;
        all.insert(all.end(), want.u.begin(), want.u.end());
        all.insert(all.end(), want.v.begin(), want.v.end());
        for (int i = 0; i < kFrameBytes; ++i) {
            // Must come before the cast below: converting NaN to int is undefined.
            if (std::isnan(all[i]))
                continue;
            int diff = std::abs(int(got[i]) - int(all[i]));
            worst = std::max(worst, diff);
            // Inverse transforms may round differently, so a difference of one is accepted.
            ASSERT_LE(diff, 1) << "picture " << n << " sample " << i;
        }
    }
    // Keeps the NaN exemption from hollowing out the test: the MPEG-1 case has 640 blocks and the
    // MPEG-2 case 1024. A failure here still lets the worst difference be recorded.
    EXPECT_LE(skipped, 24) << "too few blocks compared";
    ::testing::Test::RecordProperty("worst_difference", worst);
}

} // namespace

// Holds the run-level tables while a test runs the block coders. The release happens even when an
// assertion ends the test body early.
class VlcDecode : public ::testing::Test {
  protected:
    void SetUp() override { kernAcquireRunLevelTables(); }
    void TearDown() override { kernReleaseRunLevelTables(); }
};

TEST_F(VlcDecode, Mpeg1IntraAndInterPictures) {
    using T = MpegEsBuilder::PictureType;
    // 20-bit escapes (run or level beyond the table) and 28-bit ones.
    std::vector<Pair> escapes = {{33, 1},  {40, -2},  {0, 41},  {0, -41},  {5, 4},   {2, -127},
                                 {0, 200}, {3, -200}, {0, 128}, {0, -128}, {0, 255}, {1, -255}};
    // The same escapes go through both the intra and the inter coder. Magnitudes 127 and 128 sit
    // on either side of the switch from the short to the long escape.
    runCase({"MPEG-1",
             MpegEsBuilder::Syntax::Mpeg1,
             {{T::I, false, false, 8, escapes}, {T::P, false, false, 9, escapes}}});
}

TEST_F(VlcDecode, Mpeg2IntraTablesAndInterPicture) {
    using T = MpegEsBuilder::PictureType;
    // 24-bit escapes up to the 12-bit level range.
    std::vector<Pair> escapes = {{33, 1},    {62, -1}, {0, 41}, {1, -19},  {0, 2047},
                                 {0, -2047}, {4, 500}, {31, 2}, {0, -128}, {0, 255}};
    // The second intra picture turns on B15 and the alternate scan together, and the P picture
    // returns to B14 and zigzag. Levels of 2047 and -2047 test both ends of the escape range.
    runCase({"MPEG-2",
             MpegEsBuilder::Syntax::Mpeg2,
             {{T::I, false, false, 8, escapes},
              {T::I, true, true, 8, escapes},
              {T::P, false, false, 9, escapes}}});
}
