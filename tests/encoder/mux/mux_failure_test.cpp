// Output failures: a file that cannot be created, a failed sector, the SVCD record file.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/mux/mux_file_calls.h"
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

// The names in a folder that an SVCD record file can have: "<output>svcd." or "svcd."
// followed by a tail.
std::vector<std::string> RecordNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find("svcd.") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// Hands out the tails a test names, then fresh random ones, for as long as it lives.
class ScriptedTails {
  public:
    explicit ScriptedTails(std::vector<std::string> tails) : saved_(MuxFileHook()) {
        Script() = std::move(tails);
        MuxFileHook().recordNameTail = [] {
            std::vector<std::string>& left = Script();
            if (left.empty()) {
                return RandomRecordTail();
            }
            std::string tail = left.front();
            if (left.size() > 1 || tail != "*") { // "*" repeats for ever
                left.erase(left.begin());
            }
            return tail;
        };
    }
    ~ScriptedTails() { MuxFileHook() = saved_; }

  private:
    static std::vector<std::string>& Script() {
        static std::vector<std::string> tails;
        return tails;
    }
    MuxFileCalls saved_;
};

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
    // Beside the output, under a fresh name, readable by its owner alone.
    const std::string recordPath = rig.state().recordPath;
    EXPECT_EQ(recordPath.rfind(rig.path() + "svcd.", 0), 0u) << recordPath;
    EXPECT_EQ(recordPath.size(), rig.path().size() + 11);
    EXPECT_EQ(fs::status(recordPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    rig.mux().Finish();
    const RecordedFile& f = rig.recorder().files.at(0);
    std::vector<int32_t> videoSectors;
    for (const RecordedSector& s : f.sectors) {
        if (s.sector.kind == MuxSectorKind::Video) {
            videoSectors.push_back(s.sector.number);
        }
    }
    ASSERT_GE(videoSectors.size(), 2u);
    EXPECT_EQ(f.end.scanRecordPath, recordPath);
    EXPECT_EQ(f.end.scanRecords, 2);
    EXPECT_EQ(f.records, (std::vector<int32_t>{videoSectors[0], videoSectors[1]}));
    EXPECT_FALSE(fs::exists(recordPath));
    EXPECT_TRUE(RecordNamesIn(rig.dir().path()).empty());
}

// A killed run leaves "<output>svcd" (the name earlier versions used) or a record file of
// its own; someone may plant a link where the next name will be. None of them stops the
// encode, and none is followed, written or removed.
TEST(MuxFailure, LeftoversAndPlantedLinksAtRecordNamesArePassedOverUntouched) {
    ScriptedTails tails({"planted", "fresh1"});
    MuxRig rig(MUX_TYPE_SVCD);
    const std::string target = rig.dir().writeFile("precious", "keep");
    const std::string link = rig.path() + "svcd.planted";
    fs::create_symlink(target, link);
    const std::string stale = rig.dir().writeFile("out.mpgsvcd", "stale");
    const auto staleTime = fs::last_write_time(stale) - std::chrono::hours(1);
    fs::last_write_time(stale, staleTime);

    Feed(rig, 20);
    EXPECT_TRUE(rig.state().started);
    EXPECT_EQ(rig.state().recordPath, rig.path() + "svcd.fresh1");
    rig.mux().Finish();
    ASSERT_EQ(rig.recorder().files.size(), 1u);
    EXPECT_TRUE(rig.recorder().files[0].ended);
    EXPECT_GT(rig.recorder().files[0].end.scanRecords, 0);

    EXPECT_EQ(testsupport::readFileBytes(target), "keep");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testsupport::readFileBytes(stale), "stale");
    EXPECT_EQ(fs::last_write_time(stale), staleTime);
    EXPECT_FALSE(fs::exists(rig.path() + "svcd.fresh1"));
}

TEST(MuxFailure, RecordNamesFallBackOrRunOut) {
    {
        // An output name too long to take the suffix: the record goes beside it as "svcd.".
        ScriptedTails tails({"long01", "long01"});
        const std::string name = std::string(246, 'm') + ".mpg";
        MuxRig rig(MUX_TYPE_SVCD, name);
        Feed(rig, 20);
        EXPECT_EQ(rig.state().recordPath, rig.dir().file("svcd.long01"));
        rig.mux().Finish();
        ASSERT_EQ(rig.recorder().files.size(), 1u);
        EXPECT_GT(rig.recorder().files[0].end.scanRecords, 0);
        EXPECT_TRUE(RecordNamesIn(rig.dir().path()).empty());
    }
    {
        // Every name it tries is taken: the start fails before the output exists.
        ScriptedTails tails({"*"});
        MuxRig rig(MUX_TYPE_SVCD);
        rig.dir().writeFile("out.mpgsvcd.*", "taken");
        rig.Audio(kAudioFrameBytes, kFrameTicks);
        rig.Video(3000, 1, 0, 0);
        EXPECT_FALSE(rig.mux().Step());
        EXPECT_FALSE(rig.state().started);
        EXPECT_FALSE(fs::exists(rig.path()));
        EXPECT_TRUE(rig.recorder().calls.empty());
        EXPECT_EQ(testsupport::readFileBytes(rig.path() + "svcd.*"), "taken");
    }
}

TEST(MuxFailure, NoSvcdRecordFileRemains) {
    // After a normal close, after a failed start of the output file, and after a
    // failed sector.
    {
        MuxRig rig(MUX_TYPE_SVCD);
        Feed(rig, 20);
        rig.mux().Finish();
        EXPECT_TRUE(RecordNamesIn(rig.dir().path()).empty());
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
        EXPECT_TRUE(RecordNamesIn(rig.dir().path()).empty());
    }
}

} // namespace
} // namespace tarvik::test
