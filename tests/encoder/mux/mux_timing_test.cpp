// Rates, payloads, pack time and start offsets of each stream kind, and the clock fields.
#include <gtest/gtest.h>

#include "tests/encoder/mux/mux_rig.h"

namespace tarvik::test {
namespace {

// Expected values for one stream kind. The test compares v and a with the two payloads, r with the
// mux rate and n with the packs per second. The times t, l and offset are 27 MHz ticks, so t
// equals 27000000 / n: 75 packs give 360000, 144 give 187500.
struct TimingRow {
    int32_t kind;
    int32_t v, a, r, n;
    double t, l, offset;
};

TEST(MuxTiming, StartDerivesPayloadsRatesAndOffsetsPerKind) {
    const TimingRow rows[] = {
        {MUX_TYPE_VCD, 2294, 2279, 3529, 75, 360000, 10800000, 20628000},
        {MUX_TYPE_MPEG1, 2294, 2299, 3529, 75, 360000, 10800000, 20628000},
        {MUX_TYPE_SVCD, 2288, 2293, 6973, 150, 180000, 0, 4860000},
        {MUX_TYPE_MPEG2, 2288, 2293, 6695, 144, 187500, 0, 4860000},
    };
    for (const TimingRow& row : rows) {
        SCOPED_TRACE(KindName(row.kind));
        MuxRig rig(row.kind);
        rig.Audio(kAudioFrameBytes, kFrameTicks);
        rig.Video(5000, 1, 0, 0);
        // One queued unit per stream is enough for Step to start the multiplexer and open its
        // file, so the derived values can be read before a sector goes out.
        ASSERT_TRUE(rig.mux().Step());
        const MuxStreamState& s = rig.state();
        ASSERT_TRUE(s.started);
        EXPECT_EQ(s.videoPayload, row.v);
        EXPECT_EQ(s.audioPayload, row.a);
        EXPECT_EQ(s.muxRate, row.r);
        EXPECT_EQ(s.packsPerSecond, row.n);
        EXPECT_DOUBLE_EQ(s.packTime, row.t);
        // In the table the lead is 30 pack times for the MPEG-1 kinds (30 * 360000) and zero for
        // the MPEG-2 kinds.
        EXPECT_DOUBLE_EQ(s.leadTime, row.l);
        EXPECT_DOUBLE_EQ(Ticks(s.videoOffset), row.offset);
        // Video and audio share one start offset; two different values would shift the sound
        // against the picture.
        EXPECT_DOUBLE_EQ(Ticks(s.audioOffset), row.offset);
        // What the pack writer is told for the file.
        ASSERT_EQ(rig.recorder().files.size(), 1u);
        const MuxFileSetup& setup = rig.recorder().files[0].setup;
        EXPECT_EQ(setup.muxRate, row.r);
        EXPECT_EQ(setup.videoPayload, row.v);
        EXPECT_EQ(setup.audioPayload, row.a);
        // This relies on the order of the kind constants: MPEG2 and SVCD are at or above
        // MUX_TYPE_MPEG2, MPEG1 and VCD below it.
        EXPECT_EQ(setup.videoBufferKiB, row.kind >= MUX_TYPE_MPEG2 ? 230 : 46);
        EXPECT_EQ(setup.audioBufferUnits, 32);
        // Both queues held a single unit: nothing is due yet.
        EXPECT_TRUE(rig.recorder().files[0].sectors.empty());
    }
}

TEST(MuxTiming, FirstTimeStampsAt25PicturesPerSecond) {
    // The dts equals the start offset of the kind, and the pts lies 1080000 ticks later, which is
    // 27000000 / 25 or one picture period.
    const struct {
        int32_t kind;
        double dts, pts;
    } rows[] = {{MUX_TYPE_MPEG1, 20628000, 21708000},
                {MUX_TYPE_VCD, 20628000, 21708000},
                {MUX_TYPE_MPEG2, 4860000, 5940000},
                {MUX_TYPE_SVCD, 4860000, 5940000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(KindName(row.kind));
        MuxRig rig(row.kind);
        FeedPictures(rig, 30, 20000, 6000, 3000);
        const MuxStreamState& s = rig.state();
        ASSERT_TRUE(s.started);
        ASSERT_FALSE(rig.recorder().files.empty());
        const RecordedFile& file = rig.recorder().files[0];
        const RecordedSector* firstVideo = nullptr;
        const RecordedSector* firstAudio = nullptr;
        for (const RecordedSector& r : file.sectors) {
            if (r.sector.kind == MuxSectorKind::Video && firstVideo == nullptr) {
                firstVideo = &r;
            }
            if (r.sector.kind == MuxSectorKind::Audio && firstAudio == nullptr) {
                firstAudio = &r;
            }
        }
        ASSERT_NE(firstVideo, nullptr);
        ASSERT_NE(firstAudio, nullptr);
        ASSERT_TRUE(firstVideo->sector.hasPts);
        ASSERT_TRUE(firstAudio->sector.hasPts);
        EXPECT_DOUBLE_EQ(Ticks(firstVideo->sector.pts), row.pts);
        // The first audio frame is due together with the first shown picture, not with its
        // decoding, so it is held to the pts of the row.
        EXPECT_DOUBLE_EQ(Ticks(firstAudio->sector.pts), row.pts);
        // The I picture is decoded a picture period before it is shown, and says so.
        ASSERT_TRUE(firstVideo->sector.hasDts);
        EXPECT_DOUBLE_EQ(Ticks(firstVideo->sector.dts), row.dts);
        EXPECT_FALSE(firstAudio->sector.hasDts);
    }
}

// Picture times come from the exact rate of the picture rate's code, rounded to the nearest
// 90 kHz stamp: even steps at 25 and 29.97 Hz however far into the stream, 3753 and 3754
// by turns at 23.976 Hz.
TEST(MuxTiming, PictureTimesFollowTheExactRate) {
    const struct {
        double fps;
        int32_t index;
        int64_t stamps; // 90 kHz
    } rows[] = {
        {25.0, 1, 3600},    {25.0, 7, 25200},   {25.0, 2000003, 7200010800}, // past the 32-bit base
        {29.97, 1, 3003},   {29.97, 3, 9009},   {29.97, 1000000, 3003000000},
        {23.976, 1, 3754}, // 3753.75
        {23.976, 2, 7508}, // 7507.5: halves go up
        {23.976, 3, 11261}, {23.976, 4, 15015}, {23.976, 1000001, 3753753754},
        {24.0, 3, 11250},   {30.0, 3, 9000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fps << " Hz, picture " << row.index);
        for (int32_t kind : {MUX_TYPE_VCD, MUX_TYPE_SVCD}) {
            MuxRig rig(kind);
            MuxVideoUnit unit;
            unit.length = 100;
            unit.pictureType = 2;
            // Both offsets are zero, which leaves the picture time alone. The second index is one
            // below the first, and with that the decode and presentation stamps are expected to
            // coincide, so one value serves both checks.
            ASSERT_TRUE(rig.mux().UnitTimes(row.index, row.index - 1, row.fps, 0.0, 0.0, unit));
            const MuxVideoUnit& queued = rig.state().videoQueue.back();
            // An exact comparison works because a whole 90 kHz stamp times 300 stays far below the
            // 53 bits a double holds.
            EXPECT_EQ(Ticks(queued.dts), 300.0 * double(row.stamps));
            EXPECT_EQ(Ticks(queued.pts), 300.0 * double(row.stamps));
            // Rounding to a whole 90 kHz stamp leaves no 27 MHz remainder, for the MPEG-2 kind as
            // well.
            EXPECT_EQ(queued.dts.extension, 0u);
        }
    }
}

TEST(MuxTiming, ClockFieldsFromTicks) {
    for (int32_t kind : {MUX_TYPE_MPEG1, MUX_TYPE_VCD, MUX_TYPE_MPEG2, MUX_TYPE_SVCD}) {
        SCOPED_TRACE(KindName(kind));
        MuxRig rig(kind);
        const bool mpeg2 = kind >= MUX_TYPE_MPEG2;
        MuxClock c;
        // The argument is 27 MHz ticks. 27000301 is 90001 * 300 + 1, so the remainder of 1 lands
        // in the extension, which the MPEG-1 kinds leave at zero.
        rig.mux().SecondsToClock(27000301.0, c);
        EXPECT_EQ(c.highBit, 0u);
        EXPECT_EQ(c.base, 90001u);
        EXPECT_EQ(c.extension, mpeg2 ? 1u : 0u);
        // 2^32 stamps of 300 ticks need a 33rd bit: the low word wraps to 0 and highBit takes the
        // carry.
        rig.mux().SecondsToClock(300.0 * 4294967296.0, c);
        EXPECT_EQ(c.highBit, 1u);
        EXPECT_EQ(c.base, 0u);
        EXPECT_EQ(c.extension, 0u);
        // One 90 kHz unit below the wrap of the low 32 bits.
        rig.mux().SecondsToClock(300.0 * 4294967295.0 + 299.0, c);
        EXPECT_EQ(c.highBit, 0u);
        EXPECT_EQ(c.base, 0xFFFFFFFFu);
        EXPECT_EQ(c.extension, mpeg2 ? 299u : 0u);
    }
    // The late clock has highBit set and a low word of 2, while the early one has a low word of
    // 90001. A comparison of the low words alone would order them the wrong way round.
    const MuxClock late = TicksToClock(300.0 * 4294967296.0 + 600.0, true);
    const MuxClock early = TicksToClock(27000301.0, true);
    // The result says that the second clock is not before the first; equal clocks count as not
    // before.
    EXPECT_TRUE(ClockNotBefore(early, late));
    EXPECT_FALSE(ClockNotBefore(late, early));
    EXPECT_TRUE(ClockNotBefore(early, early));
    // The sum must keep both the high bit of one clock and the single extension tick of the other.
    EXPECT_DOUBLE_EQ(ClockToTicks(AddClock(early, late, true)), 27000301.0 + ClockToTicks(late));
}

} // namespace
} // namespace tarvik::test
