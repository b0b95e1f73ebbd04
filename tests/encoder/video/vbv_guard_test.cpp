// The buffer guard's model, choices and stuffing in closed form.
#include <gtest/gtest.h>

#include <cstdint>

#include "encoder/video/vbv_guard.h"

namespace tarvik::test {
namespace {

constexpr double kMpeg2Rate = 2376000.0;
constexpr double kMpeg1Rate = 1150000.0;
constexpr double kMpeg2Period = kMpeg2Rate / 25.0; // 95040 bits

VbvGuard::Sequence Mpeg2(double multiplexDelay) {
    return {kMpeg2Rate, 25.0, 112, true, multiplexDelay};
}

// 720x576 (45 x 36 macroblocks) unless said otherwise.
VbvGuard::Picture PictureOf(int32_t type, int32_t codingIndex, double startBits,
                            int32_t untilNextI = 10) {
    VbvGuard::Picture p;
    p.codingIndex = codingIndex;
    p.type = type;
    p.startBits = startBits;
    p.untilNextI = untilNextI;
    p.mbPerRow = 45;
    p.mbRows = 36;
    p.intraDcPrecision = 1;
    p.largestFcode = 2;
    p.rateTarget = 200000;
    return p;
}

TEST(VbvGuard, AllowanceIsWhatTheEarlierBufferHoldsAtDecodingTime) {
    struct Case {
        const char* name;
        VbvGuard::Sequence sequence;
        VbvGuard::Picture picture;
        double limit;
    } cases[] = {
        // The multiplex decodes 180 ms after the start, long before the headers' buffer
        // (7/8 of 112 x 16384 bits, 0.676 s) would: 0.18 x 2376000.
        {"MPEG-2 multiplex, first", Mpeg2(0.18), PictureOf(1, 0, 0, 13), 427680.0},
        {"MPEG-2 multiplex, fifth", Mpeg2(0.18), PictureOf(2, 5, 500000),
         427680.0 + 5 * kMpeg2Period - 500000},
        {"MPEG-2 alone", Mpeg2(0), PictureOf(1, 0, 0, 13), 1605632.0},
        // VCD: the headers' buffer (7/8 of 20 x 16384 bits, 0.249 s) decodes before the
        // multiplex's 364 ms.
        {"VCD", {kMpeg1Rate, 25.0, 20, false, 0.364}, PictureOf(1, 0, 0, 13), 286720.0},
        // The record's 29.97 is the code's 30000/1001, as in the multiplex's time stamps:
        // an hour in, the period of 1001/30000 s has not drifted by a bit.
        {"MPEG-2 multiplex at 29.97, an hour in",
         {kMpeg2Rate, 29.97, 112, true, 0.18},
         PictureOf(2, 107892, 8.5e9),
         427680.0 + 107892 * kMpeg2Rate * 1001 / 30000 - 8.5e9},
        {"VCD at 23.976, an hour in",
         {kMpeg1Rate, 23.976, 20, false, 0.364},
         PictureOf(2, 86313, 4.1e9),
         286720.0 + 86313 * kMpeg1Rate * 1001 / 24000 - 4.1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VbvGuard g;
        g.InitSequence(c.sequence);
        ASSERT_TRUE(g.Active());
        g.BeginPicture(c.picture);
        EXPECT_NEAR(g.Limit(), c.limit, 1e-3);
    }
    VbvGuard off;
    off.InitSequence(VbvGuard::Sequence{}); // no constant bit rate
    EXPECT_FALSE(off.Active());
    EXPECT_EQ(off.Decide(0, 1e9, 8).level, GuardLevel::Tm5);
}

TEST(VbvGuard, FloorKeepsRoomForTheNextIPicture) {
    // Each I picture is to find 85 % of the 427680-bit start, 363528 bits; the pictures
    // before it spend at least half their share, so after a picture m before the I the
    // buffer keeps 363528 - (m - (m - 1) / 2) x 95040.
    struct Case {
        int32_t untilNextI;
        double floor;
    } cases[] = {{1, 268488.0}, {2, 220968.0}, {5, 78408.0}, {7, 0.0}, {13, 0.0}};
    for (const Case& c : cases) {
        VbvGuard g;
        g.InitSequence(Mpeg2(0.18));
        g.BeginPicture(PictureOf(3, 20, 2000000, c.untilNextI));
        EXPECT_NEAR(g.Limit() - g.Target(), c.floor, 1e-6) << c.untilNextI;
    }
}

TEST(VbvGuard, ChoicesFollowTheShareLeftPerMacroblock) {
    // A P picture with 1620 macroblocks, 36 slice headers of 48 bits and a target well
    // inside its allowance: the plan's pace is 200000 / 1620 bits per macroblock.
    struct Case {
        const char* name;
        int32_t type;
        int32_t j;
        double spentShare; // of the target's macroblock bits spent before macroblock j
        int32_t tm5;
        GuardLevel level;
        int32_t mquant;
    } cases[] = {
        {"on plan", 2, 810, 0.5, 10, GuardLevel::Tm5, 10},
        {"a little over", 2, 810, 0.52, 10, GuardLevel::Tm5, 10},
        {"half the pace left", 2, 810, 0.75, 10, GuardLevel::Raised, 20},
        {"already coarse", 2, 810, 0.62, 40, GuardLevel::Raised, 52},
        {"beyond the coarsest", 2, 810, 0.98, 40, GuardLevel::NoCoefficients, 0},
        {"nothing left", 2, 810, 1.1, 10, GuardLevel::Least, 0},
        {"I picture beyond the coarsest", 1, 810, 0.98, 40, GuardLevel::Least, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VbvGuard g;
        g.InitSequence(Mpeg2(0.18));
        VbvGuard::Picture p = PictureOf(c.type, 10, 0, 10);
        g.BeginPicture(p);
        // The corridor ends at the plan when the plan is all that is left to the target.
        const double rows = 36 * 48.0;
        const double macroblockBits = g.Target() - rows;
        p.rateTarget = macroblockBits;
        g.BeginPicture(p);
        const double spent = c.spentShare * macroblockBits + (c.j / 45 + 1) * 48.0;
        const GuardChoice choice = g.Decide(c.j, spent, c.tm5);
        EXPECT_EQ(choice.level, c.level);
        if (c.level == GuardLevel::Tm5 || c.level == GuardLevel::Raised) {
            EXPECT_EQ(choice.mquant, c.mquant);
        }
    }
}

TEST(VbvGuard, EachLowerChoiceCostsLess) {
    VbvGuard g;
    g.InitSequence(Mpeg2(0.18));
    g.BeginPicture(PictureOf(2, 10, 0));
    GuardChoice c{GuardLevel::Tm5, 12};
    c = g.Lower(c);
    EXPECT_EQ(c.level, GuardLevel::Raised);
    EXPECT_EQ(c.mquant, 62);
    EXPECT_EQ(g.Lower(c).level, GuardLevel::NoCoefficients);
    EXPECT_EQ(g.Lower(g.Lower(c)).level, GuardLevel::Least);
    g.BeginPicture(PictureOf(1, 13, 0));
    EXPECT_EQ(g.Lower(c).level, GuardLevel::Least); // an I picture keeps its DC coefficients
}

TEST(VbvGuard, RestMustFitAtTheLeastTheSyntaxAllows) {
    // VCD, 22 x 18 macroblocks. I pictures: at most 106 bits a macroblock with its 8-bit DC
    // coefficients alone (2 + 4 x (7 + 8 + 2) + 2 x (8 + 8 + 2)), 48 per slice header and
    // 128 once. P pictures: 11 + 6 + 4 x (11 + 1) = 65 bits at each end of a row, 1 between.
    const VbvGuard::Sequence vcd{kMpeg1Rate, 25.0, 20, false, 0.364};
    struct Case {
        int32_t type;
        double least; // of every macroblock from the first
        double first; // of the first alone
    } cases[] = {{1, 396 * 106.0 + 18 * 48.0 + 128.0, 106.0},
                 {2, 36 * 65.0 + 360 * 1.0 + 18 * 48.0 + 128.0, 65.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VbvGuard g;
        g.InitSequence(vcd);
        VbvGuard::Picture p = PictureOf(c.type, 0, 0, 13);
        p.mbPerRow = 22;
        p.mbRows = 18;
        p.intraDcPrecision = 0;
        g.BeginPicture(p);
        const double room = g.Limit() - c.least;
        EXPECT_TRUE(g.Fits(0, room));
        EXPECT_FALSE(g.Fits(0, room + 1));
        EXPECT_TRUE(g.Fits(396, g.Limit() - 128));
        // A macroblock that could take the rest of the room (up to the largest macroblock
        // of 16384 bits) is coded on a mark; its own slice header is written already.
        const double risk = room + c.first + 48.0 - 16384.0;
        EXPECT_FALSE(g.AtRisk(0, risk));
        EXPECT_TRUE(g.AtRisk(0, risk + 1));
    }
}

TEST(VbvGuard, StuffingKeepsTheBufferWithinWhatVbvDelaySays) {
    // MPEG-2 picture 3 ends at bit 100000. The headers' buffer removes picture 4 at bit
    // 1605632 + 4 x 95040 = 1985792 of the stream's arrival; it may then hold 65534 ticks'
    // worth at most, floor(65534 x 2376000 / 90000) = 1730097 bits, so 155695 bits more
    // must be in the stream first: 4866 words, and one for the next vbv_delay's flooring.
    VbvGuard g;
    g.InitSequence(Mpeg2(0.18));
    VbvGuard::Picture p = PictureOf(2, 3, 90000);
    g.BeginPicture(p);
    GuardStuffing s = g.EndPicture(10000);
    EXPECT_EQ(s.leastBits, 4867 * 32);
    EXPECT_EQ(s.mostBits, static_cast<int64_t>((g.Limit() - 10000) / 32) * 32);
    EXPECT_EQ(g.Counts().stuffedPictures, 1);
    // A picture after which the buffer holds less at the next removal (picture 5 at
    // 1605632 + 5 x 95040 = 2080832) needs none.
    g.BeginPicture(PictureOf(2, 4, 2080832 - 1730097 + 1000));
    EXPECT_EQ(g.EndPicture(0).leastBits, 0);
    // Without vbv_delay (the MPEG-1 forms) no buffer is described, so none is stuffed.
    VbvGuard vcd;
    vcd.InitSequence({kMpeg1Rate, 25.0, 20, false, 0.364});
    vcd.BeginPicture(PictureOf(2, 3, 90000));
    EXPECT_EQ(vcd.EndPicture(10000).leastBits, 0);
}

} // namespace
} // namespace tarvik::test
