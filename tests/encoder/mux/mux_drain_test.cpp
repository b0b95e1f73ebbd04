// The end of a stream: every announced byte goes out exactly once, in order, with the
// trailing video bytes in the last video packet, also across a split into two files.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/encoder/mux/mux_rig.h"

namespace tarvik::test {
namespace {

uint32_t Seed() {
    static const uint32_t seed = [] {
        const char* text = std::getenv("MUX_SEED");
        const uint32_t s =
            text != nullptr ? uint32_t(std::strtoul(text, nullptr, 0)) : std::random_device{}();
        std::cout << "mux drain seed: " << s << " (set MUX_SEED to repeat)\n";
        return s;
    }();
    return seed;
}

std::vector<uint8_t> Payloads(const RecordedFile& file, MuxSectorKind kind) {
    std::vector<uint8_t> out;
    for (const RecordedSector& s : file.sectors) {
        if (s.sector.kind == kind) {
            out.insert(out.end(), s.payload.begin(), s.payload.end());
        }
    }
    return out;
}

// Announces a random run of units: sizes from 1 byte to 60 KB, stepping now and then.
void RandomUnits(MuxRig& rig, std::mt19937& rng, int32_t pictures, int32_t firstIndex) {
    std::uniform_int_distribution<uint32_t> size(1, 60000);
    std::uniform_int_distribution<int> coin(0, 3);
    int32_t audioFrames = 0;
    for (int32_t i = 0; i < pictures; ++i) {
        while (audioFrames * kAudioFrameTicks <= (i + 1) * kFrameTicks) {
            rig.Audio(1 + size(rng) % 3000, kFrameTicks + audioFrames * kAudioFrameTicks);
            ++audioFrames;
        }
        const int32_t index = firstIndex + i;
        rig.Video(size(rng), i % 15 == 0 ? 1 : 2, index - firstIndex, index - firstIndex);
        if (coin(rng) != 0) {
            ASSERT_TRUE(rig.mux().Step());
        }
    }
}

TEST(MuxDrain, EveryAnnouncedByteLeavesOnceInOrder) {
    std::mt19937 rng(Seed());
    for (int32_t kind : {MUX_TYPE_MPEG1, MUX_TYPE_VCD, MUX_TYPE_MPEG2, MUX_TYPE_SVCD}) {
        SCOPED_TRACE(KindName(kind));
        MuxRig rig(kind);
        RandomUnits(rig, rng, 40, 0);
        const int32_t trailing = 4; // a sequence end code
        ASSERT_TRUE(rig.Trailing(trailing));
        rig.mux().Finish();

        ASSERT_EQ(rig.recorder().files.size(), 1u);
        const RecordedFile& f = rig.recorder().files[0];
        EXPECT_TRUE(f.ended);
        EXPECT_EQ(Payloads(f, MuxSectorKind::Video), rig.pull().videoAnnounced);
        EXPECT_EQ(Payloads(f, MuxSectorKind::Audio), rig.pull().audioAnnounced);
        EXPECT_TRUE(rig.pull().video.empty());
        EXPECT_TRUE(rig.pull().audio.empty());
        const RecordedSector* lastVideo = nullptr;
        for (const RecordedSector& s : f.sectors) {
            if (s.sector.kind == MuxSectorKind::Video) {
                lastVideo = &s;
            }
        }
        ASSERT_NE(lastVideo, nullptr);
        // The last picture's packets end with the trailing bytes (the last packet may hold
        // only part of them when the picture's end falls just before them).
        const auto& all = rig.pull().videoAnnounced;
        const auto tail = std::min<size_t>(trailing, lastVideo->payload.size());
        EXPECT_TRUE(std::equal(all.end() - tail, all.end(), lastVideo->payload.end() - tail));
        EXPECT_FALSE(rig.state().started);
    }
}

TEST(MuxDrain, SplitFinishThenNewStartGivesTwoCompleteStreams) {
    std::mt19937 rng(Seed() + 1);
    for (int32_t kind : {MUX_TYPE_MPEG1, MUX_TYPE_VCD, MUX_TYPE_MPEG2, MUX_TYPE_SVCD}) {
        SCOPED_TRACE(KindName(kind));
        MuxRig rig(kind);
        RandomUnits(rig, rng, 25, 0);
        ASSERT_TRUE(rig.Trailing(4));
        rig.mux().Finish();
        const auto firstVideo = rig.pull().videoAnnounced;
        const auto firstAudio = rig.pull().audioAnnounced;
        rig.pull().videoAnnounced.clear();
        rig.pull().audioAnnounced.clear();

        const std::string second = rig.dir().file("out_02.mpg");
        rig.mux().SetOutputPath(second);
        RandomUnits(rig, rng, 25, 0);
        ASSERT_TRUE(rig.Trailing(4));
        rig.mux().Finish();

        const auto& files = rig.recorder().files;
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].setup.path, rig.path());
        EXPECT_EQ(files[1].setup.path, second);
        for (const RecordedFile& f : files) {
            EXPECT_TRUE(f.ended);
            ASSERT_FALSE(f.sectors.empty());
            // A fresh stream: numbering, clock and system header start over.
            EXPECT_EQ(f.sectors[0].sector.number, 0);
            EXPECT_EQ(f.sectors[0].sector.kind, MuxSectorKind::Padding);
            EXPECT_NE(f.sectors[0].sector.systemHeader, MuxSystemHeader::None);
            EXPECT_DOUBLE_EQ(Ticks(f.sectors[0].sector.scr), rig.state().leadTime);
        }
        EXPECT_EQ(Payloads(files[0], MuxSectorKind::Video), firstVideo);
        EXPECT_EQ(Payloads(files[0], MuxSectorKind::Audio), firstAudio);
        EXPECT_EQ(Payloads(files[1], MuxSectorKind::Video), rig.pull().videoAnnounced);
        EXPECT_EQ(Payloads(files[1], MuxSectorKind::Audio), rig.pull().audioAnnounced);
        EXPECT_EQ(rig.recorder().calls.front(), "begin");
        EXPECT_EQ(rig.recorder().calls.back(), "end");
        EXPECT_GT(testsupport::fileSize(second), -1);
        // The output size counts every byte handed to the pack writer, over both files.
        EXPECT_DOUBLE_EQ(rig.mux().GetOutputSizeMiB(), double(rig.recorder().bytes) / 1048576.0);
    }
}

TEST(MuxDrain, TrailingBytesNeedAnAnnouncedPicture) {
    MuxRig rig(MUX_TYPE_MPEG2);
    EXPECT_FALSE(rig.mux().ExtendLastVideoUnit(4));
    rig.Video(1000, 1, 0, 0);
    EXPECT_TRUE(rig.Trailing(4));
    EXPECT_EQ(rig.state().queuedVideoBytes, 1004);
}

TEST(MuxDrain, FinishStartsAStreamThatNeverStepped) {
    MuxRig rig(MUX_TYPE_VCD);
    rig.Audio(kAudioFrameBytes, kFrameTicks);
    rig.Video(3000, 1, 0, 0);
    ASSERT_TRUE(rig.Trailing(4));
    rig.mux().Finish();
    ASSERT_EQ(rig.recorder().files.size(), 1u);
    EXPECT_EQ(Payloads(rig.recorder().files[0], MuxSectorKind::Video), rig.pull().videoAnnounced);
    EXPECT_EQ(Payloads(rig.recorder().files[0], MuxSectorKind::Audio), rig.pull().audioAnnounced);

    // Only one stream queued: nothing is started and the units are dropped.
    MuxRig alone(MUX_TYPE_VCD);
    alone.Video(3000, 1, 0, 0);
    alone.mux().Finish();
    EXPECT_TRUE(alone.recorder().calls.empty());
    EXPECT_EQ(alone.state().queuedVideoBytes, 0);
}

} // namespace
} // namespace tarvik::test
