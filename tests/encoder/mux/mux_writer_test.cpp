// The output writer: one write per 451 sectors, the byte total against the file, and the
// failures of a full device, of the final flush and of the SVCD file calls.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/mux/mux_file_calls.h"
#include "encoder/mux/mux_file_writer.h"
#include "encoder/mux/mux_packets.h"
#include "tests/encoder/mux/mux_rig.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

// The expected capacity of the write buffer, stated here on its own so that a changed buffer size
// in the writer shows up as a failed test.
constexpr uint32_t kSectorsPerWrite = 451;

// Counts every file call of the multiplexer and fails the ones a test names.
struct CallLog {
    // The counters include calls that are made to fail, and writeSizes holds the size requested,
    // not the size written.
    int creates = 0;
    int writes = 0;
    int deviceFlushes = 0;
    int endOfFiles = 0;
    int closes = 0;
    std::vector<uint32_t> writeSizes;
    int failWrite = -1; // index of the WriteFile call that fails; -1 none
    bool failDeviceFlush = false;
    bool failEndOfFile = false;
};
// Shared by the plain functions below, which the hook table takes as pointers and which therefore
// cannot carry state of their own.
CallLog g_log;

HANDLE CountCreate(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flags, HANDLE templ) {
    ++g_log.creates;
    return ::CreateFileA(name, access, share, sa, disposition, flags, templ);
}
BOOL CountWrite(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED ov) {
    g_log.writeSizes.push_back(count);
    // The old value of the counter is the index of this call, so failWrite = 0 fails the first
    // write after a reset, and the one after it goes through again.
    if (g_log.writes++ == g_log.failWrite) {
        if (written != nullptr) {
            *written = 0;
        }
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return ::WriteFile(file, buffer, count, written, ov);
}
BOOL CountDeviceFlush(HANDLE file) {
    ++g_log.deviceFlushes;
    // An injected failure skips the real call, so the file stays as the last successful call left
    // it.
    return g_log.failDeviceFlush ? FALSE : ::FlushFileBuffers(file);
}
BOOL CountEndOfFile(HANDLE file) {
    ++g_log.endOfFiles;
    return g_log.failEndOfFile ? FALSE : ::SetEndOfFile(file);
}
BOOL CountClose(HANDLE file) {
    ++g_log.closes;
    return ::CloseHandle(file);
}

class MuxWriter : public testing::Test {
  protected:
    // The table is global to the process. It is saved before it is replaced and put back in
    // TearDown, otherwise later tests would run with these counters.
    void SetUp() override {
        saved_ = MuxFileHook();
        g_log = CallLog{};
        MuxFileHook() = {&CountCreate, &CountWrite, &CountDeviceFlush, &CountEndOfFile,
                         &CountClose};
    }
    void TearDown() override { MuxFileHook() = saved_; }

  private:
    MuxFileCalls saved_;
};

uint64_t Sum(const std::vector<uint32_t>& sizes) {
    uint64_t total = 0;
    for (uint32_t s : sizes) {
        total += s;
    }
    return total;
}

TEST_F(MuxWriter, OneWritePer451SectorsAndTheFileMatchesTheTotal) {
    // SVCD is left out because its close also flushes the device and opens a reader, which would
    // change the counts below.
    for (int32_t kind : {MUX_TYPE_VCD, MUX_TYPE_MPEG2}) {
        SCOPED_TRACE(KindName(kind));
        g_log = CallLog{};
        MuxRig rig(kind, MuxRig::RealWriter{});
        FeedPictures(rig, 500, 30000, 9000, 4000);
        rig.mux().Finish();
        // Three writes mean that at least two full buffers are compared in the loop; the last
        // write may be shorter and is checked apart.
        ASSERT_GE(g_log.writes, 3);
        for (size_t i = 0; i + 1 < g_log.writeSizes.size(); ++i) {
            EXPECT_EQ(g_log.writeSizes[i], kSectorsPerWrite * kMuxSectorSize) << i;
        }
        EXPECT_LE(g_log.writeSizes.back(), kSectorsPerWrite * kMuxSectorSize);
        const int64_t size = testsupport::fileSize(rig.path());
        EXPECT_EQ(uint64_t(size), Sum(g_log.writeSizes));
        // Dividing by 2^20 loses no bits in a double, so the size in MiB converts back to the
        // exact byte count.
        EXPECT_EQ(double(size), rig.mux().GetOutputSizeMiB() * 1048576.0);
        EXPECT_EQ(g_log.creates, 1);
        EXPECT_EQ(g_log.closes, 1);
        EXPECT_EQ(g_log.deviceFlushes, 0);
    }
}

TEST_F(MuxWriter, FullDeviceFailsTheFirstFlushAndClosesOnce) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    MuxRig rig(MUX_TYPE_MPEG1, MuxRig::RealWriter{});
    // The device opens normally and refuses writes for lack of space, which gives a real error
    // from the system instead of an injected one.
    rig.mux().SetOutputPath("/dev/full");
    int32_t audioFrames = 0;
    int coding = 0;
    bool failed = false;
    for (; coding < 2000 && !failed; ++coding) {
        // Audio is queued up to the end of the current picture. Its times begin one picture period
        // in, where the first picture is shown.
        while (audioFrames * kAudioFrameTicks <= (coding + 1) * kFrameTicks) {
            rig.Audio(kAudioFrameBytes, kFrameTicks + audioFrames * kAudioFrameTicks);
            ++audioFrames;
        }
        rig.Video(coding % 15 == 0 ? 30000 : 9000, coding % 15 == 0 ? 1 : 2, coding, coding);
        failed = !rig.mux().Step();
        // Nothing reaches the device before the buffer is first full.
        EXPECT_EQ(g_log.writes, failed ? 2 : 0);
    }
    ASSERT_TRUE(failed);
    // The first flush failed; the close then tried its end data once and closed the file.
    EXPECT_EQ(g_log.writeSizes.front(), kSectorsPerWrite * kMuxSectorSize);
    EXPECT_EQ(g_log.writeSizes.back(), 4u);
    EXPECT_EQ(g_log.closes, 1);
    EXPECT_EQ(rig.state().file, nullptr);

    // The log is copied after the failure, so the comparison below shows that further units, Step
    // and Finish cause no new write, and no second close or create.
    const CallLog before = g_log;
    rig.Video(9000, 2, coding, coding);
    rig.Audio(kAudioFrameBytes, kFrameTicks + audioFrames * kAudioFrameTicks);
    EXPECT_FALSE(rig.mux().Step());
    rig.mux().Finish();
    EXPECT_FALSE(rig.mux().Step());
    EXPECT_EQ(g_log.writes, before.writes);
    EXPECT_EQ(g_log.closes, 1);
    EXPECT_EQ(g_log.creates, 1);
}

TEST_F(MuxWriter, FailedFinalFlushFailsTheClose) {
    MuxRig rig(MUX_TYPE_VCD, MuxRig::RealWriter{});
    FeedPictures(rig, 20, 20000, 6000, 3000); // well under one buffer
    ASSERT_EQ(g_log.writes, 0);
    // Nothing has been written so far, so index 0 is the flush that Finish performs.
    g_log.failWrite = 0;
    // The capture starts after the feeding, so the exact comparison below covers only the texts of
    // the close.
    MuxTexts texts;
    rig.mux().Finish();
    EXPECT_EQ(g_log.writes, 1);
    EXPECT_EQ(g_log.closes, 1);
    EXPECT_TRUE(rig.state().failed);
    // The failure is named, and a close that failed reports no packet count.
    EXPECT_EQ(texts.all(), std::vector<std::string>{"Tarvik: Unable to write to program file " +
                                                    rig.path() + "."});
    EXPECT_FALSE(rig.mux().Step());
    EXPECT_EQ(g_log.closes, 1);
}

TEST_F(MuxWriter, SvcdFileCallsRunAfterTheFlushAndTheirFailureFailsTheClose) {
    struct Case {
        bool failDeviceFlush;
        bool failEndOfFile;
        int endOfFiles;
        const char* text; // the close's text, before the output path
    };
    // The rows also fix the order of the calls: the device flush comes first, and when it fails
    // the end of file is not set, hence the count of 0 in the second row.
    for (const Case& c :
         {Case{false, false, 1, "Calculating "},
          Case{true, false, 0, "Unable to flush the buffers of program file "},
          Case{false, true, 1, "Unable to set the end of file for program file "}}) {
        SCOPED_TRACE(testing::Message() << c.failDeviceFlush << c.failEndOfFile);
        g_log = CallLog{};
        g_log.failDeviceFlush = c.failDeviceFlush;
        g_log.failEndOfFile = c.failEndOfFile;
        MuxRig rig(MUX_TYPE_SVCD, MuxRig::RealWriter{});
        FeedPictures(rig, 20, 20000, 6000, 3000);
        MuxTexts texts;
        rig.mux().Finish();
        const bool fails = c.failDeviceFlush || c.failEndOfFile;
        if (fails) {
            EXPECT_EQ(texts.all(), std::vector<std::string>{c.text + rig.path() + "."});
        } else {
            EXPECT_EQ(texts.StartingWith(c.text).size(), 1u);
        }
        // The single write is the final flush. In the row where the scan-offset pass runs, it
        // patches nothing in these pictures, or the count would be higher.
        EXPECT_EQ(g_log.writes, 1);
        EXPECT_EQ(g_log.deviceFlushes, 1);
        EXPECT_EQ(g_log.endOfFiles, c.endOfFiles);
        // The output handle, and the scan-offset pass's reader when the pass ran.
        EXPECT_EQ(g_log.closes, fails ? 1 : 2);
        EXPECT_EQ(g_log.creates, fails ? 1 : 2);
        EXPECT_EQ(rig.state().failed, fails);
        // The data was flushed before the failing call, so the file still ends on a whole sector.
        EXPECT_EQ(testsupport::fileSize(rig.path()) % kMuxSectorSize, 0);
        EXPECT_FALSE(std::filesystem::exists(rig.path() + "svcd"));
    }
}

TEST_F(MuxWriter, FailedFlushDropsTheBufferButCountsItsBytes) {
    testsupport::TempDir dir;
    const std::string path = dir.file("w.bin");
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The writer is used here without a multiplexer, to show its own behaviour after an error.
    MuxFileWriter writer;
    std::vector<uint8_t> sector(kMuxSectorSize, 0x5A);
    uint32_t written = 0;
    for (uint32_t i = 0; i < kSectorsPerWrite; ++i) {
        ASSERT_TRUE(writer.Write(h, sector.data(), kMuxSectorSize, written));
        EXPECT_EQ(written, uint32_t(kMuxSectorSize));
    }
    EXPECT_EQ(g_log.writes, 0);
    g_log.failWrite = 0;
    // The buffer holds 451 sectors without a write; the 452nd forces the flush. When that fails,
    // the new sector is lost together with the buffered ones.
    EXPECT_FALSE(writer.Write(h, sector.data(), kMuxSectorSize, written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(writer.Buffered(), 0u);
    // The total covers 452 sectors although none reached the file, so after a failed flush it no
    // longer equals the file size.
    EXPECT_EQ(writer.ByteTotal(), uint64_t(kSectorsPerWrite + 1) * kMuxSectorSize);
    // The writer goes on: the next sector is buffered and flushed.
    EXPECT_TRUE(writer.Write(h, sector.data(), kMuxSectorSize, written));
    EXPECT_TRUE(writer.Flush(h));
    EXPECT_TRUE(::CloseHandle(h));
    // One sector is in the file: the one accepted after the failure.
    EXPECT_EQ(testsupport::fileSize(path), kMuxSectorSize);
}

} // namespace
} // namespace tarvik::test
