// What each sector carries: scripted units over fake pulls and the sector recorder, and a
// replay of whole streams through an independent decoder-buffer simulation.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/encoder/mux/mux_rig.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

std::vector<const RecordedSector*> OfKind(const RecordedFile& file, MuxSectorKind kind) {
    std::vector<const RecordedSector*> out;
    for (const RecordedSector& s : file.sectors) {
        if (s.sector.kind == kind) {
            out.push_back(&s);
        }
    }
    return out;
}

// Times as the stream carries them: the script's times plus the start offset.
double StreamTicks(const MuxRig& rig, double scriptTicks) {
    return scriptTicks + Ticks(rig.state().videoOffset);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return {bytes.begin() + from, bytes.begin() + from + count};
}

void Audio(MuxRig& rig, int frames) {
    for (int i = 0; i < frames; ++i) {
        rig.Audio(kAudioFrameBytes, kFrameTicks + i * kAudioFrameTicks);
    }
}

// Two 3000-byte I pictures, ten P pictures after them and 40 audio frames: the same input
// shows how each stream kind places the second I picture.
void TwoIntraPicturesThenPredicted(MuxRig& rig) {
    rig.Video(3000, 1, 0, 0);
    rig.Video(3000, 1, 1, 1);
    for (int i = 2; i < 12; ++i) {
        rig.Video(3000, 2, i, i);
    }
    Audio(rig, 40);
    rig.mux().Step();
}

struct ScheduleCase {
    const char* name;
    int32_t kind;
    std::function<void(MuxRig&)> script;
    std::function<void(MuxRig&, const RecordedFile&)> check;
};

const ScheduleCase kCases[] = {
    {"VcdSplitsTheSystemHeaderAndHoldsVideoAtSector3", MUX_TYPE_VCD,
     [](MuxRig& rig) { FeedPictures(rig, 30, 20000, 6000, 3000); },
     [](MuxRig&, const RecordedFile& f) {
         ASSERT_GE(f.sectors.size(), 5u);
         EXPECT_EQ(f.sectors[0].sector.kind, MuxSectorKind::Padding);
         EXPECT_EQ(f.sectors[0].sector.systemHeader, MuxSystemHeader::VideoOnly);
         EXPECT_EQ(f.sectors[0].sector.capacity, 2294 - 18);
         EXPECT_EQ(f.sectors[1].sector.kind, MuxSectorKind::Padding);
         EXPECT_EQ(f.sectors[1].sector.systemHeader, MuxSystemHeader::AudioOnly);
         EXPECT_EQ(f.sectors[1].sector.capacity, 2279 - 18);
         EXPECT_EQ(f.sectors[2].sector.kind, MuxSectorKind::Video);
         // Video is not due at sector 3, so it carries audio although video has room.
         EXPECT_EQ(f.sectors[3].sector.kind, MuxSectorKind::Audio);
         EXPECT_EQ(f.sectors[4].sector.kind, MuxSectorKind::Video);
         for (size_t i = 2; i < f.sectors.size(); ++i) {
             EXPECT_EQ(f.sectors[i].sector.systemHeader, MuxSystemHeader::None);
             if (f.sectors[i].sector.kind != MuxSectorKind::Padding) {
                 EXPECT_TRUE(f.sectors[i].sector.stdField) << "sector " << i;
             }
         }
     }},
    {"OtherKindsCarryTheSystemHeaderInSector0Only", MUX_TYPE_SVCD,
     [](MuxRig& rig) { FeedPictures(rig, 30, 20000, 6000, 3000); },
     [](MuxRig&, const RecordedFile& f) {
         ASSERT_GE(f.sectors.size(), 4u);
         EXPECT_EQ(f.sectors[0].sector.kind, MuxSectorKind::Padding);
         EXPECT_EQ(f.sectors[0].sector.systemHeader, MuxSystemHeader::BothStreams);
         EXPECT_EQ(f.sectors[0].sector.capacity, 2288 - 18);
         EXPECT_EQ(f.sectors[1].sector.kind, MuxSectorKind::Video);
         EXPECT_EQ(f.sectors[2].sector.kind, MuxSectorKind::Video); // no hold outside VCD
         const auto video = OfKind(f, MuxSectorKind::Video);
         const auto audio = OfKind(f, MuxSectorKind::Audio);
         ASSERT_GE(video.size(), 2u);
         ASSERT_GE(audio.size(), 2u);
         EXPECT_TRUE(video[0]->sector.stdField);
         EXPECT_FALSE(video[1]->sector.stdField);
         EXPECT_TRUE(audio[0]->sector.stdField);
         EXPECT_FALSE(audio[1]->sector.stdField);
     }},
    {"AudioDueAtTheDeadlineWinsOverVideoWithRoom", MUX_TYPE_MPEG2,
     [](MuxRig& rig) {
         rig.Video(200000, 1, 0, 0);
         rig.Video(200000, 2, 1, 3);
         Audio(rig, 10);
         rig.mux().Step();
     },
     [](MuxRig&, const RecordedFile& f) {
         // T = 187500, first audio PTS 5940000: due once k*T + 2T passes it, at k = 30;
         // video (DTS 4860000) is due from k = 24 and has room in its 230 KiB throughout.
         ASSERT_GT(f.sectors.size(), 30u);
         for (size_t k = 1; k < 30; ++k) {
             EXPECT_EQ(f.sectors[k].sector.kind, MuxSectorKind::Video) << "sector " << k;
         }
         EXPECT_EQ(f.sectors[30].sector.kind, MuxSectorKind::Audio);
     }},
    {"EqualLengthFillsThePacketAndTheNextPictureStartsTheNext", MUX_TYPE_MPEG1,
     [](MuxRig& rig) {
         rig.Video(2294, 1, 0, 0);
         for (int i = 1; i < 12; ++i) {
             rig.Video(3000, 2, i, i);
         }
         Audio(rig, 40);
         rig.mux().Step();
     },
     [](MuxRig& rig, const RecordedFile& f) {
         const auto video = OfKind(f, MuxSectorKind::Video);
         ASSERT_GE(video.size(), 2u);
         EXPECT_EQ(video[0]->payload.size(), 2294u);
         EXPECT_DOUBLE_EQ(Ticks(video[0]->sector.pts), StreamTicks(rig, kFrameTicks));
         ASSERT_TRUE(video[1]->sector.hasPts);
         EXPECT_DOUBLE_EQ(Ticks(video[1]->sector.pts), StreamTicks(rig, 2 * kFrameTicks));
         EXPECT_EQ(video[1]->payload, Slice(rig.pull().videoAnnounced, 2294, 2294));
     }},
    {"Mpeg2IPictureStartsItsOwnPacket", MUX_TYPE_MPEG2, TwoIntraPicturesThenPredicted,
     [](MuxRig& rig, const RecordedFile& f) {
         const auto video = OfKind(f, MuxSectorKind::Video);
         ASSERT_GE(video.size(), 3u);
         EXPECT_EQ(video[0]->payload.size(), 2288u);
         EXPECT_EQ(video[1]->payload.size(), 3000u - 2288u); // only the tail, short
         EXPECT_FALSE(video[1]->sector.hasPts);
         ASSERT_TRUE(video[2]->sector.hasPts);
         EXPECT_DOUBLE_EQ(Ticks(video[2]->sector.pts), StreamTicks(rig, 2 * kFrameTicks));
         EXPECT_EQ(video[2]->payload, Slice(rig.pull().videoAnnounced, 3000, 2288));
     }},
    {"Mpeg1IPictureFollowsATailInThePacket", MUX_TYPE_MPEG1, TwoIntraPicturesThenPredicted,
     [](MuxRig& rig, const RecordedFile& f) {
         const auto video = OfKind(f, MuxSectorKind::Video);
         ASSERT_GE(video.size(), 2u);
         EXPECT_EQ(video[1]->payload.size(), 2294u);
         ASSERT_TRUE(video[1]->sector.hasPts);
         EXPECT_DOUBLE_EQ(Ticks(video[1]->sector.pts), StreamTicks(rig, 2 * kFrameTicks));
     }},
    {"SeveralPicturesInOnePacketCarryTheFirstOnesPts", MUX_TYPE_MPEG1,
     [](MuxRig& rig) {
         for (int i = 0; i < 30; ++i) {
             rig.Video(500, i == 0 ? 1 : 2, i, i);
         }
         Audio(rig, 40);
         rig.mux().Step();
     },
     [](MuxRig& rig, const RecordedFile& f) {
         const auto video = OfKind(f, MuxSectorKind::Video);
         ASSERT_GE(video.size(), 2u);
         EXPECT_EQ(video[0]->payload.size(), 2294u);
         EXPECT_DOUBLE_EQ(Ticks(video[0]->sector.pts), StreamTicks(rig, kFrameTicks));
         // 2294 = 4 x 500 + 294: picture 4 ends in the second packet, where picture 5
         // is the first to begin.
         ASSERT_TRUE(video[1]->sector.hasPts);
         EXPECT_DOUBLE_EQ(Ticks(video[1]->sector.pts), StreamTicks(rig, 6 * kFrameTicks));
     }},
};

TEST(MuxSchedule, ScriptedUnits) {
    for (const ScheduleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        MuxRig rig(c.kind);
        c.script(rig);
        ASSERT_EQ(rig.recorder().files.size(), 1u);
        c.check(rig, rig.recorder().files[0]);
    }
}

TEST(MuxSchedule, NoFileBeforeTheFirstAudioUnit) {
    MuxRig rig(MUX_TYPE_VCD);
    for (int i = 0; i < 40; ++i) {
        rig.Video(6000, i == 0 ? 1 : 2, i, i);
        EXPECT_TRUE(rig.mux().Step());
    }
    EXPECT_TRUE(rig.recorder().calls.empty());
    EXPECT_EQ(testsupport::fileSize(rig.path()), -1);
    EXPECT_FALSE(rig.state().started);
}

TEST(MuxSchedule, AudioBeforeTheFirstPictureWaitsForIt) {
    // The video encoder announces its first picture only after holding a few back, while
    // audio frames are announced from the first block on: those opening steps must succeed.
    MuxRig rig(MUX_TYPE_MPEG2);
    for (int i = 0; i < 3; ++i) {
        rig.Audio(kAudioFrameBytes, kFrameTicks + i * kAudioFrameTicks);
        EXPECT_TRUE(rig.mux().Step());
    }
    EXPECT_TRUE(rig.recorder().calls.empty());
    EXPECT_EQ(testsupport::fileSize(rig.path()), -1);
    EXPECT_FALSE(rig.state().started);

    rig.Video(6000, 1, 0, 0);
    EXPECT_TRUE(rig.mux().Step());
    EXPECT_TRUE(rig.state().started);
    EXPECT_EQ(rig.recorder().calls.front(), "begin");
    EXPECT_EQ(rig.state().audioUnitsTaken, 1);
    EXPECT_EQ(rig.state().videoUnitsTaken, 1);
}

TEST(MuxSchedule, StepStopsWhenAQueueHoldsOnePacketOrLess) {
    MuxRig rig(MUX_TYPE_MPEG1);
    rig.Audio(kAudioFrameBytes, kFrameTicks);
    rig.Audio(2299, kFrameTicks + kAudioFrameTicks); // queued audio exactly A
    for (int i = 0; i < 20; ++i) {
        rig.Video(5000, i == 0 ? 1 : 2, i, i);
    }
    ASSERT_TRUE(rig.mux().Step());
    EXPECT_TRUE(rig.state().started);
    EXPECT_TRUE(rig.recorder().files.at(0).sectors.empty());

    rig.Audio(1, kFrameTicks + 2 * kAudioFrameTicks);
    ASSERT_TRUE(rig.mux().Step());
    const MuxStreamState& s = rig.state();
    EXPECT_FALSE(rig.recorder().files[0].sectors.empty());
    EXPECT_TRUE(s.queuedAudioBytes <= s.audioPayload || s.queuedVideoBytes <= s.videoPayload);
}

TEST(MuxSchedule, EverySectorAdvancesTheClockByOnePackTime) {
    for (int32_t kind : {MUX_TYPE_MPEG1, MUX_TYPE_VCD, MUX_TYPE_MPEG2, MUX_TYPE_SVCD}) {
        SCOPED_TRACE(KindName(kind));
        MuxRig rig(kind);
        FeedPictures(rig, 45, 20000, 6000, 3000);
        rig.mux().Finish();
        const RecordedFile& f = rig.recorder().files.at(0);
        ASSERT_GT(f.sectors.size(), 100u);
        EXPECT_DOUBLE_EQ(Ticks(f.sectors[0].sector.scr), rig.state().leadTime);
        for (size_t i = 1; i < f.sectors.size(); ++i) {
            ASSERT_EQ(f.sectors[i].sector.number, int32_t(i));
            ASSERT_DOUBLE_EQ(Ticks(f.sectors[i].sector.scr) - Ticks(f.sectors[i - 1].sector.scr),
                             rig.state().packTime)
                << "sector " << i;
        }
        EXPECT_DOUBLE_EQ(Ticks(f.end.endScr) - Ticks(f.sectors.back().sector.scr),
                         rig.state().packTime);
    }
}

// Whole streams replayed through the decoder-buffer simulation: the buffers never
// overflow, every time stamp belongs to the unit that begins in its packet, and the
// simulation finds exactly the underflows and the late pictures the multiplexer counted.
// I pictures larger than the MPEG-1 video buffer begin in time but cannot all be in it by
// their decoding time, so they and some pictures after them end late.
TEST(MuxSchedule, ReplayThroughDecoderBuffers) {
    // Picture times are computed in floating point from 1/frame rate, so a stamp may come
    // out one 90 kHz unit early.
    constexpr double kOneFieldUnit = 300.0;
    const struct {
        const char* name;
        uint32_t i, p, b;
        bool underflows; // first bytes after the decoding time
        bool lateMpeg1;  // in the MPEG-1 kinds more pictures end late than start late
    } loads[] = {{"nominal", 20000, 6000, 3000, false, false},
                 {"I pictures above the MPEG-1 buffer", 50000, 3000, 1500, false, true},
                 {"overloaded", 150000, 30000, 12000, true, false}};
    for (int32_t kind : {MUX_TYPE_MPEG1, MUX_TYPE_VCD, MUX_TYPE_MPEG2, MUX_TYPE_SVCD}) {
        for (const auto& load : loads) {
            SCOPED_TRACE(std::string(KindName(kind)) + " " + load.name);
            MuxRig rig(kind);
            FeedPictures(rig, 60, load.i, load.p, load.b);
            rig.mux().Finish();
            const RecordedFile& f = rig.recorder().files.at(0);
            const int64_t videoCap = (kind >= MUX_TYPE_MPEG2 ? 230 : 46) * 1024;
            const int64_t audioCap = 4 * 1024;
            const bool mpeg1 = kind == MUX_TYPE_MPEG1 || kind == MUX_TYPE_VCD;

            const ReplayInput video = ReplayOf(rig, f, true);
            const testsupport::StdReplay v =
                testsupport::ReplayStdBuffer(video.units, video.packets, kOneFieldUnit);
            EXPECT_TRUE(v.errors.empty()) << v.errors.front();
            EXPECT_LE(v.peakBytes, videoCap);
            EXPECT_EQ(v.underflows, int32_t(rig.state().videoUnderflows));
            EXPECT_EQ(v.late, int32_t(rig.state().videoLatePictures));
            EXPECT_GE(v.late, v.underflows);
            if (load.underflows) {
                EXPECT_GT(v.underflows, 0);
            } else if (load.lateMpeg1 && mpeg1) {
                EXPECT_GT(v.late, v.underflows + 4);
            } else {
                EXPECT_EQ(v.late, 0);
            }

            const ReplayInput audio = ReplayOf(rig, f, false);
            const testsupport::StdReplay a =
                testsupport::ReplayStdBuffer(audio.units, audio.packets, kOneFieldUnit);
            EXPECT_TRUE(a.errors.empty()) << a.errors.front();
            EXPECT_LE(a.peakBytes, audioCap);
            EXPECT_EQ(a.underflows, int32_t(rig.state().audioUnderflows));
        }
    }
}

} // namespace
} // namespace tarvik::test
