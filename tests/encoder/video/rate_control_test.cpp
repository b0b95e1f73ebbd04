// The rate control's closed-form numbers and edge cases over a fake bit counter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "encoder/video/rate_control.h"
#include "encoder/video/video_state.h"

namespace tarvik::test {
namespace {

// Bits as the test sets them; stuffing advances them as the stream would (whole words,
// then up to the next byte).
class FakeBits final : public RateBits {
  public:
    double Bits() const override { return bits; }
    bool PutStuffing(int64_t words) override {
        stuffing.push_back(words);
        if (!room) {
            return false;
        }
        bits += 32.0 * static_cast<double>(words);
        bits = 8.0 * std::ceil(bits / 8.0);
        return true;
    }

    double bits = 0;
    bool room = true;
    std::vector<int64_t> stuffing;
};

constexpr double kMpeg2Rate = 2376000.0;
constexpr int32_t kMacroblocks = 396; // 352x288

// MPEG-2 values at 25 Hz on a 352x288 picture, rate control on the fake counter.
struct RateFixture {
    RateFixture() {
        video.sequence.bitRate = kMpeg2Rate;
        video.sequence.coding.frameRate = 25.0;
        video.sequence.coding.vbvBufferSize = 112;
        video.sequence.coding.progressiveSequence = 0;
        video.sizes.mbPerRow = 22;
        video.sizes.mbPerColumn = 18;
        video.sizes.codedWidth = 352;
        rc().UseBitsForTest(&bits);
        rc().InitSequence();
    }
    RateControl& rc() { return video.rate; }
    void Begin(int32_t type) {
        video.picture.type = type;
        rc().InitPicture();
    }

    VideoState video;
    FakeBits bits;
};

TEST(RateControl, SequenceStartValuesAndFirstQuantiser) {
    RateFixture f;
    RateControl& rc = f.rc();
    EXPECT_EQ(rc.r, 190080);
    EXPECT_EQ(rc.Xi, 3305739);
    EXPECT_EQ(rc.Xp, 1239652);
    EXPECT_EQ(rc.Xb, 867757);
    EXPECT_EQ(rc.d0i, 61316);
    EXPECT_EQ(rc.d0p, 61316);
    EXPECT_EQ(rc.d0b, 85843);
    EXPECT_EQ(rc.avgAct, 400.0);

    // First GOP of 13 pictures: 4 P and 8 B; its P and B buffers start empty.
    rc.InitGop(4, 8);
    EXPECT_EQ(rc.R, 1235520.0);
    EXPECT_EQ(rc.d0p, 0);
    EXPECT_EQ(rc.d0b, 0);
    EXPECT_EQ(rc.d0i, 61316);
    f.bits.bits = 1234;
    f.Begin(PICTURE_I);
    EXPECT_EQ(rc.T, 308880.0);
    EXPECT_EQ(rc.S, 1234.0);
    EXPECT_EQ(rc.StartMquant(), 20);

    // A 1,150,000 bit/s stream starts at the same quantiser.
    RateFixture g;
    g.video.sequence.bitRate = 1150000.0;
    g.rc().InitSequence();
    EXPECT_EQ(g.rc().r, 92000);
    g.rc().InitGop(4, 8);
    g.Begin(PICTURE_I);
    EXPECT_EQ(g.rc().StartMquant(), 20);
}

TEST(RateControl, MacroblockQuantisersSnapToTheStartOnlyForSmallChanges) {
    // I picture: d = 61316, T = 308880, so j x T / N = 780 j and Qj = 10 at j = 0. The
    // activity against the average 400 sets N_act (533.33 gives 1.1, 700 gives 1.2, 914.29
    // gives 1.3). P picture: d = 0 and mquant0 = 2, Qj = extra bits x 31 / 190080.
    struct Case {
        int32_t type;
        double activity;
        int32_t j;
        double extraBits;
        int32_t computed; // before the snap, for the reader
        int32_t expected;
    } cases[] = {
        {PICTURE_I, 400.0, 0, 0.0, 20, 20},     {PICTURE_I, 1600.0 / 3.0, 0, 0.0, 22, 20},
        {PICTURE_I, 700.0, 0, 0.0, 24, 20},     {PICTURE_I, 6400.0 / 7.0, 0, 0.0, 26, 26},
        {PICTURE_I, 400.0, 53, 0.0, 6, 6},      {PICTURE_I, 1.0, 0, 0.0, 10, 10}, // N_act near 0.5
        {PICTURE_I, 1e9, 0, 0.0, 40, 40},                                         // N_act near 2
        {PICTURE_I, 400.0, 0, 1e9, 62, 62},                                       // clamped above
        {PICTURE_I, 400.0, 395, 0.0, 2, 2},   // far below the buffer: clamped below
        {PICTURE_P, 400.0, 0, 19008.0, 6, 6}, // below 8: taken though within 4 of 2
        {PICTURE_P, 400.0, 0, 31680.0, 10, 10},
    };
    for (const Case& c : cases) {
        RateFixture f;
        RateControl& rc = f.rc();
        rc.InitGop(4, 8);
        f.Begin(c.type);
        const int32_t start = rc.StartMquant();
        EXPECT_EQ(start, c.type == PICTURE_I ? 20 : 2);
        f.bits.bits += c.extraBits;
        EXPECT_EQ(rc.CalcMquant(c.j, c.activity), c.expected)
            << "type " << c.type << " activity " << c.activity << " j " << c.j << " computed "
            << c.computed;
        EXPECT_EQ(rc.Q, c.expected);
        EXPECT_EQ(rc.actsum, c.activity);
    }
}

TEST(RateControl, PictureUpdateCarriesComplexityBufferAndBudget) {
    RateFixture f;
    RateControl& rc = f.rc();
    rc.InitGop(4, 8);
    f.bits.bits = 1000;
    f.Begin(PICTURE_I);
    rc.StartMquant();
    // On target macroblock by macroblock (780 bits each), so every one comes out at the
    // start; then the picture ends 91120 bits over.
    for (int32_t j = 0; j < kMacroblocks; ++j) {
        EXPECT_EQ(rc.CalcMquant(j, 300.0), 20) << j;
        f.bits.bits += 780;
    }
    f.bits.bits += 91120;
    ASSERT_TRUE(rc.UpdatePicture());
    EXPECT_TRUE(f.bits.stuffing.empty());
    EXPECT_EQ(rc.S, 400000.0);
    EXPECT_EQ(rc.R, 1235520.0 - 400000.0);
    EXPECT_EQ(rc.Xi, 4000000); // 400000 x 0.5 x average mquant 20
    EXPECT_EQ(rc.d0i, 61316 + 400000 - 308880);
    EXPECT_EQ(rc.avgAct, 300.0);
    EXPECT_EQ(rc.Np, 4);

    // A P picture moves its own complexity and count; the I values stay.
    f.Begin(PICTURE_P);
    const double target = rc.T;
    EXPECT_EQ(target, std::floor(835520.0 / (4.0 + 8.0 * 867757.0 / (1.4 * 1239652.0)) + 0.5));
    rc.StartMquant();
    f.bits.bits += 100000;
    ASSERT_TRUE(rc.UpdatePicture());
    EXPECT_EQ(rc.Np, 3);
    EXPECT_EQ(rc.Xi, 4000000);
    EXPECT_EQ(rc.d0p, static_cast<int64_t>(100000.0 - target));
    EXPECT_EQ(rc.Xp, 0); // no macroblock quantisers counted

    // A GOP spent below its budget leaves R positive, and the next GOP adds to it.
    const double left = rc.R;
    EXPECT_GT(left, 0.0);
    rc.InitGop(4, 10);
    EXPECT_EQ(rc.R, left + 15.0 * kMpeg2Rate / 25.0);
}

TEST(RateControl, PicturesFarBelowTargetArePadded) {
    // A one-picture GOP of a P picture: T = R = 95040 (30 % is 28512). The video buffer
    // may ask for at least leastBits of stuffing and allow at most mostBits (whole words).
    constexpr int64_t kNone = INT64_MAX;
    struct Case {
        double size;
        bool room;
        bool result;
        std::vector<int64_t> stuffing; // words asked for
        double finalSize;
        int64_t least = 0;
        int64_t most = kNone;
    } cases[] = {
        {28512.0, true, true, {}, 28512.0},
        {95040.0, true, true, {}, 95040.0},
        // 0.9 T - s = 57119, less its low five bits: 57088 bits in 1784 words, then the
        // byte boundary (the picture started at bit 1003).
        {28417.0, true, true, {1784}, 28417.0 + 57088.0 + 4.0},
        {0.0, true, true, {2673}, 85536.0 + 5.0}, // 85536 = 2673 words exactly
        {28417.0, false, false, {1784}, 0.0},
        // Not far below its target, yet the buffer asks for 200 words.
        {95040.0, true, true, {200}, 95040.0 + 6400.0 + 5.0, 6400},
        // The buffer asks for more than 0.9 T would give, or allows less.
        {28417.0, true, true, {2000}, 28417.0 + 64000.0 + 4.0, 64000},
        {28417.0, true, true, {1000}, 28417.0 + 32000.0 + 4.0, 0, 32000},
        {0.0, true, true, {0}, 5.0, 0, 0}, // no room at all: only the byte boundary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size << " bits, at least " << c.least << ", at most " << c.most);
        RateFixture f;
        RateControl& rc = f.rc();
        rc.InitGop(0, 0);
        f.bits.bits = 1003;
        f.bits.room = c.room;
        f.Begin(PICTURE_P);
        ASSERT_EQ(rc.T, 95040.0);
        rc.StartMquant();
        f.bits.bits += c.size;
        EXPECT_EQ(rc.UpdatePicture(c.least, c.most), c.result);
        EXPECT_EQ(f.bits.stuffing, c.stuffing);
        if (c.result) {
            EXPECT_EQ(rc.S, c.finalSize);
            EXPECT_EQ(rc.R, 95040.0 - c.finalSize);
            EXPECT_EQ(std::fmod(f.bits.bits, 8.0), c.stuffing.empty() ? 3.0 : 0.0);
        }
    }
}

TEST(RateControl, VbvDelayFollowsDecodingTimeAndClamps) {
    // Display time 3600 ticks at 25 Hz; the first picture starts with the buffer 7/8 full:
    // 1605632 bits, 60819.39 ticks.
    struct Step {
        int32_t type;
        double bits;
        uint32_t expected;
    } steps[] = {
        {PICTURE_I, 1000.0, 60781},   // floor(60819.39 - 37.88)
        {PICTURE_P, 300000.0, 53055}, // + 3600 (the I picture's display time)
        {PICTURE_B, 1000.0, 65535},   // + 3600: above the field's range
        {PICTURE_B, 5e6, 0},          // far behind: never negative
        {PICTURE_P, 0.0, 65535},
    };
    RateFixture f;
    for (const Step& s : steps) {
        f.video.picture.type = s.type;
        f.bits.bits = s.bits;
        EXPECT_EQ(f.rc().VbvDelay(), s.expected) << s.type << " " << s.bits;
    }
    EXPECT_NEAR(f.rc().decodingTime, 1605632.0 * 90000.0 / kMpeg2Rate + 4 * 3600.0, 1e-6);

    // A new sequence times afresh.
    f.rc().InitSequence();
    f.video.picture.type = PICTURE_I;
    f.bits.bits = 0;
    EXPECT_EQ(f.rc().VbvDelay(), 60819u);
}

TEST(RateControl, VbvDelayStepsByTheExactPicturePeriodOfTheRateCode) {
    // The record's 29.97 and 23.976 are the codes' 30000/1001 and 24000/1001: an hour of
    // pictures must still be decoded on the grid the multiplexer's time stamps follow.
    struct Case {
        double recordRate;
        double periodTicks;
    } cases[] = {{29.97, 3003.0}, {23.976, 3753.75}, {25.0, 3600.0}};
    constexpr int32_t kPictures = 108000;
    const double start = 1605632.0 * 90000.0 / kMpeg2Rate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordRate);
        RateFixture f;
        f.video.sequence.coding.frameRate = c.recordRate;
        f.rc().InitSequence();
        f.video.picture.type = PICTURE_I;
        f.bits.bits = 0;
        f.rc().VbvDelay();
        f.video.picture.type = PICTURE_B;
        for (int32_t n = 1; n < kPictures; ++n) {
            f.rc().VbvDelay();
        }
        // The last picture starts 40000 ticks before its decoding time.
        const double decoding = start + kPictures * c.periodTicks;
        f.bits.bits = (decoding - 40000.0) * kMpeg2Rate / 90000.0;
        EXPECT_EQ(f.rc().VbvDelay(), 40000u);
        EXPECT_DOUBLE_EQ(f.rc().decodingTime, decoding);
    }
}

TEST(RateControl, PicturesBeyondTheGopPlanKeepFiniteTargets) {
    // Fourteen pictures: the planned GOP of 13, then a one-picture GOP (no P, no B) that
    // gets two B pictures and a P picture it did not plan for.
    const int32_t order[] = {PICTURE_I, PICTURE_P, PICTURE_B, PICTURE_B, PICTURE_P, PICTURE_B,
                             PICTURE_B, PICTURE_P, PICTURE_B, PICTURE_B, PICTURE_P, PICTURE_B,
                             PICTURE_B, PICTURE_I, PICTURE_B, PICTURE_B, PICTURE_P};
    RateFixture f;
    RateControl& rc = f.rc();
    const double floorTarget = std::floor(kMpeg2Rate / 200.0 + 0.5);
    int32_t index = 0;
    for (const int32_t type : order) {
        if (type == PICTURE_I) {
            index == 0 ? rc.InitGop(4, 8) : rc.InitGop(0, 0);
        }
        f.video.picture.type = type;
        f.bits.bits += 32;
        const uint32_t vbv = rc.VbvDelay();
        EXPECT_LE(vbv, 65535u);
        f.Begin(type);
        ASSERT_TRUE(std::isfinite(rc.T)) << index;
        EXPECT_GE(rc.T, floorTarget) << index;
        const int32_t start = rc.StartMquant();
        EXPECT_TRUE(start >= 2 && start <= 62 && start % 2 == 0) << index;
        for (int32_t j = 0; j < kMacroblocks; ++j) {
            f.bits.bits += 0.8 * rc.T / kMacroblocks;
            const int32_t m = rc.CalcMquant(j, 100.0 + j);
            ASSERT_TRUE(m >= 2 && m <= 62 && m % 2 == 0) << index << " " << j;
        }
        ASSERT_TRUE(rc.UpdatePicture());
        EXPECT_TRUE(std::isfinite(rc.R) && std::isfinite(rc.d)) << index;
        ++index;
    }
    EXPECT_EQ(rc.Nb, -2);
    EXPECT_EQ(rc.Np, -1);
}

TEST(RateControl, ActivityIsTheLeastBlockVarianceOfFramesAndFields) {
    // Rows alternate between 0 and 200 (0 and 100 in the lower right block): every frame
    // block varies (10000, and 2500 lower right), every field block is flat.
    constexpr int32_t kWidth = 32;
    std::vector<uint8_t> plane(kWidth * 16, 77);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t high = x >= 8 && y >= 8 ? 100 : 200;
            plane[y * kWidth + x] = static_cast<uint8_t>(y % 2 == 0 ? 0 : high);
        }
    }
    RateFixture f;
    f.video.sizes.codedWidth = kWidth;
    f.video.sequence.coding.progressiveSequence = 1;
    EXPECT_EQ(f.rc().MacroblockActivity(plane.data()), 2501.0);
    f.video.sequence.coding.progressiveSequence = 0;
    EXPECT_EQ(f.rc().MacroblockActivity(plane.data()), 1.0);
}

} // namespace
} // namespace tarvik::test
