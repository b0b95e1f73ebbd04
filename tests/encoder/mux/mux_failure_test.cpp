// Output failures: a file that cannot be created, a failed sector, the SVCD record file.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/encoder/mux/mux_rig.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

void Feed(MuxRig& rig, int pictures) {
    FeedPictures(rig, pictures, 20000, 6000, 3000);
}

TEST(MuxFailure, MissingDirectoryFailsTheStepAndTheNextStepRetries) {
    MuxRig rig(MUX_TYPE_MPEG2);
    const std::string folder = rig.dir().file("later");
    const std::string path = folder + "/out.mpg";
    rig.mux().SetOutputPath(path);
    rig.Audio(kAudioFrameBytes, kFrameTicks);
    rig.Video(3000, 1, 0, 0);
    EXPECT_FALSE(rig.mux().Step());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(rig.recorder().calls.empty());
    EXPECT_FALSE(rig.state().started);

    fs::create_directory(folder);
    EXPECT_TRUE(rig.mux().Step());
    EXPECT_TRUE(rig.state().started);
    EXPECT_TRUE(fs::exists(path));
    rig.mux().Finish();
    EXPECT_EQ(rig.recorder().calls.back(), "end");
}

TEST(MuxFailure, AFailedSectorClosesOnceAndThenNothingReachesTheFileLayer) {
    MuxRig rig(MUX_TYPE_VCD);
    rig.recorder().failSector = 6;
    Feed(rig, 40);
    auto calls = rig.recorder().calls;
    ASSERT_GE(calls.size(), 9u);
    // begin, six good sectors, the failed one, then the end data exactly once.
    EXPECT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[7], "sector");
    EXPECT_EQ(calls[8], "end");
    EXPECT_FALSE(rig.mux().Step());
    rig.Audio(kAudioFrameBytes, 40 * kFrameTicks);
    rig.Video(3000, 2, 40, 40);
    EXPECT_FALSE(rig.mux().Step());
    rig.mux().Finish();
    EXPECT_EQ(rig.recorder().calls, calls);
    EXPECT_EQ(rig.state().queuedVideoBytes, 0);
}

TEST(MuxFailure, SvcdRecordsTheSectorOfEveryIPicture) {
    MuxRig rig(MUX_TYPE_SVCD);
    rig.Video(2288, 1, 0, 0); // fills the first video packet exactly
    rig.Video(300, 3, 1, 0);  // a small B picture begins the second ...
    rig.Video(5000, 1, 2, 2); // ... and the I picture begins inside it
    for (int i = 3; i < 30; ++i) {
        rig.Video(3000, 2, i, i);
    }
    for (int i = 0; i < 60; ++i) {
        rig.Audio(kAudioFrameBytes, kFrameTicks + i * kAudioFrameTicks);
    }
    ASSERT_TRUE(rig.mux().Step());
    rig.mux().Finish();
    const RecordedFile& f = rig.recorder().files.at(0);
    std::vector<int32_t> videoSectors;
    for (const RecordedSector& s : f.sectors) {
        if (s.sector.kind == MuxSectorKind::Video) {
            videoSectors.push_back(s.sector.number);
        }
    }
    ASSERT_GE(videoSectors.size(), 2u);
    EXPECT_EQ(f.end.scanRecordPath, rig.path() + "svcd");
    EXPECT_EQ(f.end.scanRecords, 2);
    EXPECT_EQ(f.records, (std::vector<int32_t>{videoSectors[0], videoSectors[1]}));
    EXPECT_FALSE(fs::exists(rig.path() + "svcd"));
}

TEST(MuxFailure, PlantedLinkAtTheSvcdRecordFileFailsTheStart) {
    MuxRig rig(MUX_TYPE_SVCD);
    const std::string target = rig.dir().writeFile("precious", "keep");
    fs::create_symlink(target, rig.path() + "svcd");
    rig.Audio(kAudioFrameBytes, kFrameTicks);
    rig.Video(3000, 1, 0, 0);
    EXPECT_FALSE(rig.mux().Step());
    EXPECT_EQ(testsupport::readFileBytes(target), "keep");
    EXPECT_TRUE(fs::is_symlink(rig.path() + "svcd"));
    EXPECT_FALSE(fs::exists(rig.path()));
    EXPECT_TRUE(rig.recorder().calls.empty());
}

TEST(MuxFailure, NoSvcdRecordFileRemains) {
    // After a normal close, after a failed start of the output file, and after a
    // failed sector.
    {
        MuxRig rig(MUX_TYPE_SVCD);
        Feed(rig, 20);
        rig.mux().Finish();
        EXPECT_FALSE(fs::exists(rig.path() + "svcd"));
    }
    {
        MuxRig rig(MUX_TYPE_SVCD);
        const std::string path = rig.dir().file("missing") + "/out.mpg";
        rig.mux().SetOutputPath(path);
        rig.Audio(kAudioFrameBytes, kFrameTicks);
        rig.Video(3000, 1, 0, 0);
        EXPECT_FALSE(rig.mux().Step());
        EXPECT_TRUE(fs::is_empty(rig.dir().path()));
    }
    {
        MuxRig rig(MUX_TYPE_SVCD);
        rig.recorder().failSector = 3;
        Feed(rig, 20);
        EXPECT_EQ(rig.recorder().calls.back(), "end");
        EXPECT_FALSE(fs::exists(rig.path() + "svcd"));
    }
}

} // namespace
} // namespace tarvik::test
