// Header bytes and field codes of the video stream syntax, against values worked out by
// hand from the standards' field tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "encoder/video/video_syntax.h"
#include "tests/encoder/video/syntax_rig.h"

namespace tarvik::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The non-intra weights in zig-zag order: the matrix is constant along each
// anti-diagonal u + v = k, and the zig-zag scan walks the diagonals in turn (k + 1
// entries for k <= 7, 15 - k after), so the bytes are runs of one value per diagonal.
Bytes NonIntraMatrixZigzag() {
    const uint8_t diagonal[15] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 30, 31, 33};
    Bytes out;
    for (int k = 0; k < 15; ++k) {
        out.insert(out.end(), k <= 7 ? k + 1 : 15 - k, diagonal[k]);
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Slice(const Bytes& all, int64_t fromBit, int64_t toBit) {
    return Bytes(all.begin() + fromBit / 8, all.begin() + (toBit + 7) / 8);
}

TEST(VideoSyntax, SequenceHeadersOfBothForms) {
    const Bytes matrix = NonIntraMatrixZigzag();
    ASSERT_EQ(matrix.size(), 64u);
    // 352x288, aspect 8, 25 Hz (3), 2875 x 400 bit/s, VBV 20, constrained, non-intra
    // matrix only.
    const Bytes vcdPal =
        Concat({{0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x83, 0x02, 0xCE, 0xE0, 0xA5}, matrix});
    // 480x576, aspect 2, 25 Hz, 5940 x 400 bit/s, VBV 112, not constrained; then the
    // sequence extension (0x48, interlaced, 4:2:0) and the display extension (PAL
    // colour 5/5/5, 480x576).
    const Bytes svcdPal =
        Concat({{0x00, 0x00, 0x01, 0xB3, 0x1E, 0x02, 0x40, 0x23, 0x05, 0xCD, 0x23, 0x81},
                matrix,
                {0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00},
                {0x00, 0x00, 0x01, 0xB5, 0x23, 0x05, 0x05, 0x05, 0x07, 0x82, 0x12, 0x00}});
    // 480x480 at 29.97 Hz (4): NTSC video format 2 and colour 4/4/5.
    const Bytes svcdNtsc =
        Concat({{0x00, 0x00, 0x01, 0xB3, 0x1E, 0x01, 0xE0, 0x24, 0x05, 0xCD, 0x23, 0x81},
                matrix,
                {0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00},
                {0x00, 0x00, 0x01, 0xB5, 0x25, 0x04, 0x04, 0x05, 0x07, 0x82, 0x0F, 0x00}});
    struct Case {
        SyntaxForm form;
        const Bytes* expected;
    } cases[] = {
        {{MUX_TYPE_VCD, 352, 288, 25.0}, &vcdPal},
        {{MUX_TYPE_SVCD, 480, 576, 25.0}, &svcdPal},
        {{MUX_TYPE_SVCD, 480, 480, 29.97}, &svcdNtsc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.form.width) + "x" + std::to_string(c.form.height));
        SyntaxRig rig(c.form);
        ASSERT_TRUE(rig.started);
        EXPECT_THAT(rig.TakeAll(), ::testing::ElementsAreArray(*c.expected));
    }
}

// The flag claims ISO/IEC 11172-2's constrained parameters only where the stream keeps
// them: at most 396 macroblocks per picture and 9900 per second, 768x576.
TEST(VideoSyntax, ConstrainedParametersFlagFollowsTheStream) {
    struct Case {
        SyntaxForm form;
        int flag;
    } cases[] = {
        {{MUX_TYPE_VCD, 352, 288, 25.0}, 1},     {{MUX_TYPE_VCD, 352, 240, 29.97}, 1},
        {{MUX_TYPE_MPEG1, 352, 240, 23.976}, 1}, {{MUX_TYPE_VCD, 720, 576, 25.0}, 0},
        {{MUX_TYPE_VCD, 352, 288, 30.0}, 0},     {{MUX_TYPE_MPEG1, 784, 304, 24.0}, 0},
        {{MUX_TYPE_SVCD, 352, 288, 25.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.form.width) + "x" + std::to_string(c.form.height) + "@" +
                     std::to_string(c.form.frameRate));
        SyntaxRig rig(c.form);
        ASSERT_TRUE(rig.started);
        const Bytes bytes = rig.TakeAll();
        ASSERT_GT(bytes.size(), 12u);
        // The last three bits of byte 11: constrained, intra matrix 0, non-intra matrix 1.
        EXPECT_EQ((bytes[11] >> 2) & 1, c.flag);
        EXPECT_EQ(bytes[11] & 3, 1);
    }
}

TEST(VideoSyntax, GopAndPictureHeaders) {
    {
        SyntaxRig rig({MUX_TYPE_VCD, 352, 288, 25.0});
        ASSERT_TRUE(rig.started);
        VideoEncoder& e = rig.encoder();
        PictureValues& p = rig.state().picture;
        e.AlignToByte();
        const int64_t a = rig.BitCount();
        ASSERT_TRUE(e.PutGopHeader(0, true));
        e.AlignToByte();
        const int64_t b = rig.BitCount();
        ASSERT_TRUE(e.PutGopHeader(13, false));
        e.AlignToByte();
        const int64_t c = rig.BitCount();
        p.type = PICTURE_I;
        p.temporalReference = 0;
        ASSERT_TRUE(e.PutPictureHeader());
        e.AlignToByte();
        const int64_t d = rig.BitCount();
        // P picture, temporal reference 3, forward f_code 2 in the header.
        p.type = PICTURE_P;
        p.temporalReference = 3;
        p.fcode[0][0] = p.fcode[0][1] = 2;
        ASSERT_TRUE(e.PutPictureHeader());
        const int64_t end = rig.BitCount();
        const Bytes all = rig.TakeAll();
        EXPECT_THAT(Slice(all, a, b),
                    ::testing::ElementsAre(0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40));
        EXPECT_THAT(Slice(all, b, c),
                    ::testing::ElementsAre(0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x06, 0x80));
        EXPECT_THAT(Slice(all, c, d),
                    ::testing::ElementsAre(0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8));
        EXPECT_THAT(Slice(all, d, end),
                    ::testing::ElementsAre(0x00, 0x00, 0x01, 0x00, 0x00, 0xD7, 0xFF, 0xF9, 0x00));
    }
    {
        SyntaxRig rig({MUX_TYPE_SVCD, 480, 576, 25.0});
        ASSERT_TRUE(rig.started);
        VideoEncoder& e = rig.encoder();
        PictureValues& p = rig.state().picture;
        rig.state().sequence.coding.initialVbvDelay = 0x1234;
        p.flags = PictureTypeFlags{1, 0, 0, 0};
        p.type = PICTURE_I;
        p.temporalReference = 0;
        p.fcode[0][0] = p.fcode[0][1] = p.fcode[1][0] = p.fcode[1][1] = 15;
        e.AlignToByte();
        const int64_t a = rig.BitCount();
        ASSERT_TRUE(e.PutPictureCodingExtension());
        e.AlignToByte();
        const int64_t b = rig.BitCount();
        // B picture, temporal reference 1: the vbv_delay of the rate control, 7 for both
        // header f_codes. As the stream's first picture header it counts from a VBV
        // buffer 7/8 full (1605632 bits), less the bits up to its start code.
        p.type = PICTURE_B;
        p.temporalReference = 1;
        ASSERT_TRUE(e.PutPictureHeader());
        const int64_t end = rig.BitCount();
        const Bytes all = rig.TakeAll();
        const auto vbv = static_cast<uint32_t>(
            std::floor((1605632.0 - static_cast<double>(b + 32)) * 90000.0 / 2376000.0));
        // temporal_reference 1 (10 bits), type 3 (3), vbv_delay (16), then 0111 0111 0.
        const uint64_t fields =
            (uint64_t{1} << 30) | (uint64_t{3} << 27) | (uint64_t{vbv} << 11) | 0x3B8u;
        Bytes header = {0x00, 0x00, 0x01, 0x00};
        for (int32_t shift = 32; shift >= 0; shift -= 8) {
            header.push_back(static_cast<uint8_t>(fields >> shift));
        }
        EXPECT_THAT(Slice(all, a, b),
                    ::testing::ElementsAre(0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF7, 0x40, 0x00));
        EXPECT_EQ(Slice(all, b, end), header);
        EXPECT_EQ(p.vbvDelay, vbv);
        EXPECT_NE(vbv, 0x1234u); // not the initial value of the coding values
    }
}

TEST(VideoSyntax, SliceHeaders) {
    struct Case {
        SyntaxForm form;
        int32_t row;
        int32_t mquant;
        Bytes expected;
    } cases[] = {
        // Above 2800 lines the MPEG-2 form carries the row's top bits: row 175 is start
        // code 0x130 with extension 1, then quantiser_scale_code 10 and extra_bit_slice.
        {{MUX_TYPE_SVCD, 720, 2816, 25.0}, 175, 20, {0x00, 0x00, 0x01, 0x30, 0x2A, 0x00}},
        {{MUX_TYPE_MPEG2, 720, 2816, 25.0}, 0, 62, {0x00, 0x00, 0x01, 0x01, 0x1F, 0x00}},
        {{MUX_TYPE_MPEG2, 720, 2784, 25.0}, 173, 2, {0x00, 0x00, 0x01, 0xAE, 0x08}},
        {{MUX_TYPE_VCD, 352, 2800, 25.0}, 174, 20, {0x00, 0x00, 0x01, 0xAF, 0x50}},
        {{MUX_TYPE_VCD, 352, 288, 25.0}, 0, 8, {0x00, 0x00, 0x01, 0x01, 0x20}},
        // Rows no start code can address fail the slice and write nothing: the 176th row
        // of 2800 MPEG-2 lines (no extension at that size) and of a 2816-line MPEG-1 form.
        {{MUX_TYPE_MPEG2, 720, 2800, 25.0}, 175, 20, {}},
        {{MUX_TYPE_VCD, 352, 2816, 25.0}, 175, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " height " + std::to_string(c.form.height));
        SyntaxRig rig(c.form);
        ASSERT_TRUE(rig.started);
        SliceState slice;
        slice.dcPredictors[0] = 5;
        slice.dcPredictors[1] = -3;
        slice.dcPredictors[2] = 7;
        slice.currentQuant = c.mquant;
        rig.encoder().AlignToByte();
        const int64_t a = rig.BitCount();
        if (c.expected.empty()) {
            EXPECT_FALSE(rig.encoder().PutSliceHeader(c.row, c.mquant, slice));
            EXPECT_EQ(rig.BitCount(), a);
            continue;
        }
        ASSERT_TRUE(rig.encoder().PutSliceHeader(c.row, c.mquant, slice));
        const int64_t b = rig.BitCount();
        EXPECT_THAT(Slice(rig.TakeAll(), a, b), ::testing::ElementsAreArray(c.expected));
        EXPECT_THAT(slice.dcPredictors, ::testing::ElementsAre(0, 0, 0));
        EXPECT_EQ(slice.currentQuant, c.mquant);
    }
}

// Hours, minutes, seconds and pictures of the GOP time code.
uint32_t TimeCode(uint32_t h, uint32_t m, uint32_t s, uint32_t pictures) {
    return (h << 19) | (m << 13) | (1u << 12) | (s << 6) | pictures;
}

TEST(VideoSyntax, GopTimeCodes) {
    struct Case {
        double rate;
        int32_t picture;
        uint32_t expected;
    } cases[] = {
        {25.0, 0, TimeCode(0, 0, 0, 0)},
        {25.0, 13, TimeCode(0, 0, 0, 13)},
        {25.0, 59, TimeCode(0, 0, 2, 9)},
        {25.0, 1500, TimeCode(0, 1, 0, 0)},
        {25.0, 108013, TimeCode(1, 12, 0, 13)},
        {25.0, 25 * 86400 + 5, TimeCode(0, 0, 0, 5)}, // hours wrap at 24
        {29.97, 0, TimeCode(0, 0, 0, 0)},
        {29.97, 13, TimeCode(0, 0, 0, 13)},
        {29.97, 59, TimeCode(0, 0, 1, 29)},
        {29.97, 1500, TimeCode(0, 0, 50, 0)},
        {29.97, 108013, TimeCode(1, 0, 0, 13)},
        {23.976, 0, TimeCode(0, 0, 0, 0)},
        {23.976, 13, TimeCode(0, 0, 0, 13)},
        {23.976, 59, TimeCode(0, 0, 2, 11)},
        {23.976, 1500, TimeCode(0, 1, 2, 12)},
        {23.976, 108013, TimeCode(1, 15, 0, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, picture " + std::to_string(c.picture));
        SyntaxRig rig({MUX_TYPE_SVCD, 480, 576, c.rate}, false);
        EXPECT_EQ(rig.encoder().GopTimeCode(c.picture), c.expected);
    }
}

TEST(VideoSyntax, AddressIncrementsAndMotionComponents) {
    SyntaxRig rig({MUX_TYPE_VCD, 352, 288, 25.0});
    ASSERT_TRUE(rig.started);
    VideoEncoder& e = rig.encoder();
    const std::string esc = "00000001000";
    struct Written {
        std::string what;
        int64_t from, to;
        std::string expected;
    };
    std::vector<Written> written;
    auto record = [&](const std::string& what, const std::string& expected, auto&& write) {
        e.AlignToByte();
        const int64_t from = rig.BitCount();
        write();
        written.push_back({what, from, rig.BitCount(), expected});
    };
    const struct {
        int32_t increment;
        std::string bits;
    } increments[] = {
        {1, "1"},
        {2, "011"},
        {33, "00000011000"},
        {34, esc + "1"},
        {35, esc + "011"},
        {66, esc + "00000011000"},
        {67, esc + esc + "1"},
        {100, esc + esc + esc + "1"},
    };
    for (const auto& c : increments) {
        record("increment " + std::to_string(c.increment), c.bits,
               [&] { e.PutAddressIncrement(c.increment); });
    }
    // (difference, f_code): motion_code (table B.10, sign last) and the residual.
    const struct {
        int32_t difference, fcode;
        std::string bits;
    } motions[] = {
        {0, 1, "1"},
        {1, 1, "010"},
        {-1, 1, "011"},
        {15, 1, "00000011010"},
        {16, 1, "00000011001"}, // wraps to -16
        {-16, 1, "00000011001"},
        {-17, 1, "00000011010"}, // wraps to +15
        {1, 2, "0100"},
        {2, 2, "0101"},
        {-3, 2, "00110"},
        {31, 2, "000000110000"},
        {32, 2, "000000110011"}, // wraps to -32: code -16, residual 1
        {5, 3, "001000"},
        {-64, 3, "0000001100111"},
        {64, 3, "0000001100111"}, // wraps to -64
        {127, 4, "00000011000110"},
        {128, 4, "00000011001111"},
        {-200, 4, "00000110111"}, // wraps to +56: code 7, residual 7
        {0, 4, "1"},
    };
    for (const auto& c : motions) {
        record("motion " + std::to_string(c.difference) + " f_code " + std::to_string(c.fcode),
               c.bits, [&] { e.PutMotionComponent(c.difference, c.fcode); });
    }
    const Bytes all = rig.TakeAll();
    for (const Written& w : written) {
        EXPECT_EQ(BitsOf(all, w.from, w.to), w.expected) << w.what;
    }
}

TEST(VideoSyntax, FcodeForMagnitude) {
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 1},  {7, 1},  {8, 2},   {15, 2},  {16, 3},   {31, 3},   {32, 4},   {62, 4},
        {63, 4}, {64, 5}, {127, 5}, {128, 6}, {1023, 8}, {1024, 9}, {2047, 9},
    };
    for (const auto& [magnitude, fcode] : cases) {
        EXPECT_EQ(FcodeForMagnitude(magnitude), fcode) << "magnitude " << magnitude;
    }
}

// Over growing maxima the f_codes of a direction never fall within a stream, and every
// vector the maxima allow (|v| up to 2m + 1 half pels) lies in the f_code's range.
TEST(VideoSyntax, FcodesFromGrowingMaximaNeverFall) {
    for (int32_t kind : {MUX_TYPE_MPEG1, MUX_TYPE_MPEG2}) {
        SCOPED_TRACE(kind);
        SyntaxRig rig({kind, 352, 288, 25.0});
        ASSERT_TRUE(rig.started);
        VideoState& s = rig.state();
        std::mt19937 random(kind + 7);
        int32_t lastForward[2] = {0, 0}, lastBackward[2] = {0, 0};
        for (int32_t picture = 0; picture < 200; ++picture) {
            int32_t* m[4] = {&s.maxima.forwardX, &s.maxima.forwardY, &s.maxima.backwardX,
                             &s.maxima.backwardY};
            for (int32_t* v : m) {
                if (random() % 3 == 0) {
                    *v = std::min<int32_t>(62, *v + static_cast<int32_t>(random() % 9));
                }
            }
            const int32_t type = picture % 3 == 0 ? PICTURE_P : PICTURE_B;
            // The picture set-up's table values, which the maxima replace.
            s.picture.fcode[0][0] = s.picture.fcode[0][1] = 2;
            s.picture.fcode[1][0] = s.picture.fcode[1][1] = type == PICTURE_B ? 3 : 15;
            rig.encoder().SetFcodesFromVectors(type);
            const auto& f = s.picture.fcode;
            const int32_t maxima[2][2] = {{s.maxima.forwardX, s.maxima.forwardY},
                                          {s.maxima.backwardX, s.maxima.backwardY}};
            for (int32_t d = 0; d < (type == PICTURE_B ? 2 : 1); ++d) {
                for (int32_t c = 0; c < 2; ++c) {
                    EXPECT_LE(2 * maxima[d][c] + 1, (16 << (f[d][c] - 1)) - 1);
                    int32_t* last = d == 0 ? lastForward : lastBackward;
                    EXPECT_GE(f[d][c], last[c]);
                    last[c] = f[d][c];
                }
                if (kind == MUX_TYPE_MPEG1) {
                    EXPECT_EQ(f[d][0], f[d][1]);
                    EXPECT_EQ(f[d][0], std::max(FcodeForMagnitude(maxima[d][0]),
                                                FcodeForMagnitude(maxima[d][1])));
                } else {
                    EXPECT_EQ(f[d][0], FcodeForMagnitude(maxima[d][0]));
                    EXPECT_EQ(f[d][1], FcodeForMagnitude(maxima[d][1]));
                }
            }
            if (type == PICTURE_P) {
                EXPECT_EQ(f[1][0], 15);
                EXPECT_EQ(f[1][1], 15);
            }
        }
    }
}

// No code of a table is the start of another, so a decoder reads each one back.
TEST(VideoSyntax, CodeTablesArePrefixFree) {
    auto prefixFree = [](const std::vector<VlcCode>& codes) {
        for (size_t i = 0; i < codes.size(); ++i) {
            for (size_t j = 0; j < codes.size(); ++j) {
                const VlcCode a = codes[i], b = codes[j];
                if (i != j && a.length <= b.length && (b.code >> (b.length - a.length)) == a.code) {
                    return false;
                }
            }
        }
        return true;
    };
    std::vector<VlcCode> increments{kMacroblockEscape};
    for (int32_t n = 1; n <= 33; ++n) {
        increments.push_back(AddressIncrementCode(n));
    }
    EXPECT_TRUE(prefixFree(increments));
    for (int32_t type = PICTURE_I; type <= PICTURE_B; ++type) {
        std::vector<VlcCode> types;
        for (MacroblockFlags f = 0; f < 32; ++f) {
            const VlcCode c = MacroblockTypeCode(type, f);
            if (c.length > 0) {
                types.push_back(c);
            }
        }
        EXPECT_EQ(types.size(), type == PICTURE_I ? 2u : type == PICTURE_P ? 7u : 11u);
        EXPECT_TRUE(prefixFree(types)) << "type " << type;
    }
    std::vector<VlcCode> patterns, motion;
    for (int32_t cbp = 0; cbp < 64; ++cbp) {
        patterns.push_back(CodedBlockPatternCode(cbp));
    }
    for (int32_t m = -16; m <= 16; ++m) {
        motion.push_back(MotionCode(m));
    }
    EXPECT_TRUE(prefixFree(patterns));
    EXPECT_TRUE(prefixFree(motion));
}

// A block coder without its run/level table refuses the block; the writer says so
// rather than leave a hole in the stream.
TEST(VideoSyntax, BlockWritersReportARefusedBlock) {
    VideoEncoder* bare = new VideoEncoder; // no Create: the shared tables are not taken
    ASSERT_EQ(kernRunLevelTableB14, nullptr) << "another encoder holds the tables";
    bare->Init(1, 1150000.0, 3, 352, 288, 15, 100);
    bare->SetCodingParams(EngineCodingValues(MUX_TYPE_VCD, 25.0));
    ASSERT_TRUE(bare->Start());
    int16_t block[64] = {4, 1};
    int32_t predictor = 0;
    EXPECT_FALSE(bare->PutIntraBlock(block, predictor, kernDcSizeCodesLuma, 1));
    EXPECT_FALSE(bare->PutInterBlock(block, 2));
    bare->FreeWriter();
    DestroyComponent(bare);

    SyntaxRig rig({MUX_TYPE_VCD, 352, 288, 25.0});
    ASSERT_TRUE(rig.started);
    EXPECT_TRUE(rig.encoder().PutIntraBlock(block, predictor, kernDcSizeCodesLuma, 1));
    EXPECT_EQ(predictor, 4);
    EXPECT_TRUE(rig.encoder().PutInterBlock(block, 2));
}

} // namespace
} // namespace tarvik::test
