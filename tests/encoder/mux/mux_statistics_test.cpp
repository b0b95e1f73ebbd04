// The multiplexer's reports: the statistics rows against the sectors of real encodes, the
// texts of each file's start and close, and the underflow texts against the recorded
// sectors.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/engine.h"
#include "tests/encoder/mux/mux_rig.h"
#include "tests/support/e2e_clip.h"
#include "tests/support/engine_clip.h"
#include "tests/support/program_stream.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

// One second of the end-to-end clip through the engine; the file's bytes.
std::vector<uint8_t> EncodeSecond(int32_t format, const std::string& path) {
    testsupport::ClipSpec spec;
    spec.frames = 25;
    testsupport::EnginePtr engine(CreateEncoderEngine());
    EncoderParams p = testsupport::ClipRecord(spec, format, path);
    EXPECT_TRUE(engine->Init(p));
    int64_t samples = 0;
    EXPECT_TRUE(testsupport::EncodeClip(*engine, spec, spec.frames, samples));
    EXPECT_TRUE(engine->Finish());
    const std::string bytes = testsupport::readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

struct Row {
    int values[6]; // audio packets, video packets, padding packs, bytes, audio room, video room
};

Row ParseRow(const std::string& text) {
    Row r{};
    int end = 0;
    const int n =
        std::sscanf(text.c_str(), "  | %d | %d | %d | %d | %d | %d |%n", &r.values[0], &r.values[1],
                    &r.values[2], &r.values[3], &r.values[4], &r.values[5], &end);
    EXPECT_EQ(n, 6) << text;
    EXPECT_EQ(size_t(end), text.size()) << text;
    return r;
}

struct KindRow {
    const char* name;
    int32_t format;
    bool endSector; // VCD and SVCD end on a padding sector of the close
    int leadIn;
    int videoRoom; // the video buffer in bytes
    int videoRate, totalRate;
    const char* firstRow;
};

constexpr KindRow kKinds[] = {
    {"VCD", ENC_FORMAT_VCD, true, 30, 46 * 1024, 143750, 176450,
     "  |       0 |       0 |       1 |       72044 |   4096 |  47104 |"},
    {"MPEG1", ENC_FORMAT_MPEG1, false, 30, 46 * 1024, 143750, 176450,
     "  |       0 |       0 |       1 |       72044 |   4096 |  47104 |"},
    {"SVCD", ENC_FORMAT_SVCD, true, 0, 230 * 1024, 297000, 348650,
     "  |       0 |       0 |       1 |        2324 |   4096 | 235520 |"},
    {"MPEG2", ENC_FORMAT_MPEG2, false, 0, 230 * 1024, 297000, 334750,
     "  |       0 |       0 |       1 |        2324 |   4096 | 235520 |"},
};

TEST(MuxStatistics, RowsCountEverySectorAndByteOfARealEncode) {
    for (const KindRow& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        testsupport::TempDir dir;
        std::vector<uint8_t> bytes;
        std::vector<std::string> rows, texts;
        {
            MuxTexts captured(true);
            bytes = EncodeSecond(kind.format, dir.file("on.mpg"));
            rows = captured.StartingWith("  |");
            texts = captured.all();
        }
        const testsupport::PsStream ps = testsupport::ParseProgramStream(bytes);
        ASSERT_TRUE(ps.errors.empty()) << ps.errors.front();
        const size_t sectors = ps.packs.size() - (kind.endSector ? 1 : 0);
        ASSERT_GT(sectors, 10u);

        // One row after every sector, then one at the close.
        ASSERT_EQ(rows.size(), sectors + 1);
        EXPECT_EQ(rows.front(), kind.firstRow);
        int counts[3] = {0, 0, 0};
        for (size_t k = 0; k < sectors; ++k) {
            const uint8_t id = ps.packs[k].packets.at(0).streamId;
            ++counts[id == 0xC0 ? 0 : id == 0xE0 ? 1 : 2];
            const Row r = ParseRow(rows[k]);
            SCOPED_TRACE(rows[k]);
            ASSERT_EQ(r.values[0], counts[0]);
            ASSERT_EQ(r.values[1], counts[1]);
            ASSERT_EQ(r.values[2], counts[2]);
            ASSERT_EQ(r.values[3], (kind.leadIn + int(k) + 1) * kMuxSectorSize);
            ASSERT_GE(r.values[4], 0);
            ASSERT_LE(r.values[4], 4096);
            ASSERT_GE(r.values[5], 0);
            ASSERT_LE(r.values[5], kind.videoRoom);
        }
        EXPECT_GT(counts[0], 0);
        EXPECT_GT(counts[1], 0);
        // The close counts the end data too.
        const Row last = ParseRow(rows.back());
        EXPECT_EQ(last.values[0], counts[0]);
        EXPECT_EQ(last.values[1], counts[1]);
        EXPECT_EQ(last.values[2], counts[2]);
        EXPECT_EQ(last.values[3], kind.leadIn * kMuxSectorSize + int(bytes.size()));

        auto has = [&texts](const std::string& t) {
            return std::find(texts.begin(), texts.end(), t) != texts.end();
        };
        EXPECT_TRUE(has("    Video data rate : " + std::to_string(kind.videoRate) + " bytes/sec"));
        EXPECT_TRUE(has("    Audio data rate : 28000 bytes/sec"));
        EXPECT_TRUE(has("    Total data rate : " + std::to_string(kind.totalRate) + " bytes/sec"));
        EXPECT_EQ(texts.back(), "  " + std::to_string(sectors) + " packets written.");

        // Off, as the product has it: the same file, the same texts without the rows.
        MuxTexts plain;
        EXPECT_EQ(EncodeSecond(kind.format, dir.file("off.mpg")), bytes);
        EXPECT_TRUE(plain.StartingWith("  |").empty());
        std::vector<std::string> withoutRows;
        for (const std::string& t : texts) {
            if (t.rfind("  |", 0) != 0) {
                withoutRows.push_back(t);
            }
        }
        EXPECT_EQ(plain.all(), withoutRows);
    }
}

TEST(MuxStatistics, FileThatCannotBeCreatedIsNamed) {
    for (int32_t kind : {MUX_TYPE_MPEG2, MUX_TYPE_SVCD}) {
        SCOPED_TRACE(KindName(kind));
        MuxTexts texts;
        MuxRig rig(kind);
        const std::string path = rig.dir().file("missing") + "/out.mpg";
        rig.mux().SetOutputPath(path);
        rig.Audio(kAudioFrameBytes, kFrameTicks);
        rig.Video(3000, 1, 0, 0);
        EXPECT_FALSE(rig.mux().Step());
        // SVCD fails at its record file beside the output, before the output itself.
        const std::string expected =
            kind == MUX_TYPE_SVCD ? "Tarvik: Unable to open SVCD temporary file " + path + "svcd."
                                  : "Tarvik: Unable to open program file " + path + ".";
        EXPECT_EQ(texts.all(), std::vector<std::string>{expected});
    }
}

// Pictures of 12000 bytes, all decodable at once (coding index 0), P and B in turn, at twice
// what the stream carries: the early ones go out in time, the later ones late.
void LateVideo(MuxRig& rig, int32_t pictures) {
    int32_t audioFrames = 0;
    for (int32_t k = 0; k < pictures; ++k) {
        while (audioFrames * kAudioFrameTicks <= (k + 1) * kFrameTicks) {
            rig.Audio(kAudioFrameBytes, kFrameTicks + audioFrames * kAudioFrameTicks);
            ++audioFrames;
        }
        rig.Video(12000, k % 2 == 0 ? 2 : 3, 0, k);
        rig.mux().Step();
    }
    rig.mux().Finish();
}

TEST(MuxStatistics, VideoUnderflowTextsNameTheSectorTheLagAndThePicture) {
    MuxTexts texts;
    MuxRig rig(MUX_TYPE_MPEG1);
    LateVideo(rig, 40);
    const double offset = Ticks(rig.state().videoOffset);
    std::vector<std::string> expected;
    int early = 0;
    for (const RecordedSector& s : rig.recorder().files.at(0).sectors) {
        if (s.sector.kind != MuxSectorKind::Video || !s.sector.hasPts) {
            continue;
        }
        // The picture is the one whose PTS the packet carries.
        const int fr = int((Ticks(s.sector.pts) - offset) / kFrameTicks + 0.5);
        const MuxRig::Announced& unit = rig.videoUnits.at(size_t(fr - 1));
        const bool b = unit.type == 3;
        const double decode = (b ? unit.pts : unit.dts) + offset;
        if (Ticks(s.sector.scr) <= decode) {
            ++early;
            continue;
        }
        char text[128];
        std::snprintf(text, sizeof text, "video %s underflow at pack %u diff=%d fr=%d",
                      b ? "PTS" : "DTS", unsigned(s.sector.number),
                      int(Ticks(s.sector.scr) - decode), fr);
        expected.emplace_back(text);
    }
    EXPECT_GT(early, 0);
    ASSERT_EQ(expected.size(), size_t(rig.state().videoUnderflows));
    EXPECT_EQ(texts.StartingWith("video "), expected);
    const std::vector<std::string> late = texts.StartingWith("video PTS");
    EXPECT_GT(late.size(), 0u);
    EXPECT_LT(late.size(), expected.size());
    const std::vector<std::string> closing = {
        " " + std::to_string(expected.size()) + " video underflows",
        "  " + std::to_string(rig.state().sector) + " packets written."};
    EXPECT_EQ(std::vector<std::string>(texts.all().end() - 2, texts.all().end()), closing);
}

TEST(MuxStatistics, AudioUnderflowTextsOnlyInTheStatisticsMode) {
    for (bool statistics : {true, false}) {
        SCOPED_TRACE(statistics);
        MuxTexts texts(statistics);
        MuxRig rig(MUX_TYPE_VCD);
        // Every frame is due at the first frame's time, so all but the first few are late.
        for (int32_t k = 0; k < 30; ++k) {
            rig.Audio(kAudioFrameBytes, kFrameTicks);
            rig.Audio(kAudioFrameBytes, kFrameTicks);
            rig.Video(3000, k == 0 ? 1 : 2, k, k);
            rig.mux().Step();
        }
        rig.mux().Finish();
        std::vector<std::string> expected;
        for (const RecordedSector& s : rig.recorder().files.at(0).sectors) {
            if (s.sector.kind == MuxSectorKind::Audio && s.sector.hasPts &&
                Ticks(s.sector.scr) > Ticks(s.sector.pts)) {
                expected.push_back("audio PTS underflow at pack " +
                                   std::to_string(s.sector.number));
            }
        }
        ASSERT_GT(expected.size(), 3u);
        EXPECT_EQ(rig.state().audioUnderflows, expected.size());
        EXPECT_EQ(texts.StartingWith("audio "), statistics ? expected : std::vector<std::string>{});
        // The count at the close is formatted either way.
        const std::string count = " " + std::to_string(expected.size()) + " audio underflows";
        EXPECT_EQ(texts.StartingWith(count).size(), 1u);
    }
}

} // namespace
} // namespace tarvik::test
