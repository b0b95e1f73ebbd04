// The sound path: the buffer rules without threads, the export thread on synthetic movies
// (also under ThreadSanitizer), and the fixture's sound against ffmpeg's decode.
#include "qtreader/sound_export.h"

#include "platform/win/win_dialogs.h"
#include "qtreader/reader_movie.h"
#include "tests/qtreader/toolbox_test_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace qtreadertest;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;

namespace {

// A test pattern: left sample 7f (mod 2^16) and the right its complement, little-endian.
std::vector<uint8_t> patternBytes(uint64_t firstFrame, uint64_t frames) {
    std::vector<uint8_t> out(size_t(frames) * 4);
    for (uint64_t i = 0; i < frames; ++i) {
        const auto left = uint16_t((firstFrame + i) * 7);
        const auto right = uint16_t(~left);
        uint8_t* p = &out[size_t(i) * 4];
        p[0] = uint8_t(left);
        p[1] = uint8_t(left >> 8);
        p[2] = uint8_t(right);
        p[3] = uint8_t(right >> 8);
    }
    return out;
}

// The file position at which the export of a thread that starts at firstFrame writes the
// logical byte position logical.
uint32_t filePosition(uint32_t firstFrame, uint64_t logical) {
    return uint32_t(logical - uint64_t(firstFrame / kSoundRate) * kSoundBytesPerSecond);
}

uint64_t logicalOf(uint64_t frame) {
    return frame * 4 + kWaveHeaderBytes;
}

std::vector<uint8_t> take(SoundBuffer& b, uint64_t pos, uint64_t bytes) {
    std::vector<uint8_t> out(size_t(std::min<uint64_t>(bytes, b.Buffered())));
    uint64_t got = 0;
    EXPECT_TRUE(b.Take(pos, out.data(), bytes, &got));
    out.resize(size_t(got));
    return out;
}

TEST(SoundExportBuffer, AThreadStartedAtFrame100000) {
    const std::vector<uint8_t> data = patternBytes(100000, 25);
    const std::vector<uint8_t> header(kWaveHeaderBytes, 0xEE);
    {
        SoundBuffer b(100000);
        EXPECT_EQ(b.StartSecond(), 2u);
        EXPECT_EQ(b.ReadPosition(), 400044u);
        EXPECT_EQ(b.WritePosition(), 400044u);
        EXPECT_TRUE(b.Write(0, header.data(), kWaveHeaderBytes)); // logical 352800: dropped
        EXPECT_EQ(b.WritePosition(), 400044u);
        EXPECT_EQ(filePosition(100000, 400044), 47244u);
        EXPECT_TRUE(b.Write(47244, data.data(), 8));
        EXPECT_EQ(b.WritePosition(), 400052u);
        const std::vector<uint8_t> other(8, 0x11);
        EXPECT_TRUE(b.Write(47244, other.data(), 8)); // a rewrite: dropped
        EXPECT_TRUE(b.Write(47256, other.data(), 8)); // a gap: dropped
        EXPECT_EQ(b.WritePosition(), 400052u);
        EXPECT_EQ(take(b, 400044, 100), std::vector<uint8_t>(data.begin(), data.begin() + 8));
    }
    {
        // 100 bytes at 399994..400093 straddle the write position: the last 50 are kept.
        SoundBuffer b(100000);
        std::vector<uint8_t> straddle(100);
        for (size_t i = 0; i < straddle.size(); ++i)
            straddle[i] = uint8_t(i);
        EXPECT_TRUE(b.Write(filePosition(100000, 399994), straddle.data(), 100));
        EXPECT_EQ(b.WritePosition(), 400094u);
        EXPECT_EQ(take(b, 400044, 1000),
                  std::vector<uint8_t>(straddle.begin() + 50, straddle.end()));
    }
}

TEST(SoundExportBuffer, ReadsTakeOnlyInOrder) {
    SoundBuffer b(0);
    const std::vector<uint8_t> data = patternBytes(0, 1000);
    ASSERT_TRUE(b.Write(kWaveHeaderBytes, data.data(), uint32_t(data.size())));
    uint64_t got = 7;
    uint8_t sink[16];
    EXPECT_FALSE(b.Take(logicalOf(1), sink, 16, &got)); // not where reading stands
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(b.ReadPosition(), logicalOf(0));
    EXPECT_TRUE(b.Take(logicalOf(0), sink, 0, &got)); // nothing asked, nothing taken
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(take(b, logicalOf(0), 400), std::vector<uint8_t>(data.begin(), data.begin() + 400));
    EXPECT_FALSE(b.Take(logicalOf(0), sink, 16, &got));
    // 44100 frames asked after the finish with 900 left: 900 delivered.
    b.Finish();
    EXPECT_EQ(take(b, logicalOf(100), 44100 * 4),
              std::vector<uint8_t>(data.begin() + 400, data.end()));
    EXPECT_TRUE(b.Finished());
}

// Far into a long movie the positions pass 2^32 without wrapping.
TEST(SoundExportBuffer, FarFirstFramesKeepExactPositions) {
    for (uint32_t first : {(1u << 30) - 11, 1u << 31, 0xFFFFFFFFu}) {
        SCOPED_TRACE(first);
        SoundBuffer b(first);
        const uint64_t start = logicalOf(first);
        EXPECT_EQ(b.ReadPosition(), start);
        const std::vector<uint8_t> data = patternBytes(first, 3);
        ASSERT_TRUE(b.Write(filePosition(first, start), data.data(), 12));
        EXPECT_EQ(b.WritePosition(), start + 12);
        uint64_t got = 0;
        uint8_t sink[12];
        ASSERT_GE(start, uint64_t(1) << 32);
        EXPECT_FALSE(b.Take(uint32_t(start), sink, 12, &got)); // the position cut to 32 bits
        // 2^30 frames asked: more than 32 bits of bytes.
        std::vector<uint8_t> out(12);
        ASSERT_TRUE(b.Take(start, out.data(), uint64_t(1) << 32, &got));
        EXPECT_EQ(got, 12u);
        EXPECT_EQ(out, data);
    }
}

// A full buffer takes the front of a write up to its limit and the rest once a take has made
// room; the header and rewrites are dropped whether or not there is room.
TEST(SoundExportBuffer, WritesStopAtTheLimitAndGoOnAfterATake) {
    constexpr size_t kLimit = 1000;
    SoundBuffer b(0);
    const std::vector<uint8_t> data = patternBytes(0, 600);
    const uint8_t header[kWaveHeaderBytes] = {};
    uint32_t done = 0;
    ASSERT_TRUE(b.WriteWithin(kLimit, 0, header, kWaveHeaderBytes, &done));
    EXPECT_EQ(done, kWaveHeaderBytes);
    // Straddling the first frame: the header part is dropped, then 1000 bytes fit.
    std::vector<uint8_t> straddling(header, header + 20);
    straddling.insert(straddling.end(), data.begin(), data.end());
    ASSERT_TRUE(b.WriteWithin(kLimit, 24, straddling.data(), uint32_t(straddling.size()), &done));
    EXPECT_EQ(done, 20 + kLimit);
    EXPECT_EQ(b.Buffered(), kLimit);
    ASSERT_TRUE(b.WriteWithin(kLimit, 1044, data.data() + 1000, 100, &done));
    EXPECT_EQ(done, 0u); // full
    ASSERT_TRUE(b.WriteWithin(kLimit, 0, header, kWaveHeaderBytes, &done));
    EXPECT_EQ(done, kWaveHeaderBytes); // the final header, dropped even when full
    EXPECT_EQ(take(b, logicalOf(0), 400), std::vector<uint8_t>(data.begin(), data.begin() + 400));
    ASSERT_TRUE(b.WriteWithin(kLimit, 1044, data.data() + 1000, 1400, &done));
    EXPECT_EQ(done, 400u); // the room the take made
    EXPECT_EQ(take(b, logicalOf(100), 5000),
              std::vector<uint8_t>(data.begin() + 400, data.begin() + 1400));
    ASSERT_TRUE(b.WriteWithin(kLimit, 1444, data.data() + 1400, 1000, &done));
    EXPECT_EQ(done, 1000u);
    EXPECT_EQ(take(b, logicalOf(350), 5000), std::vector<uint8_t>(data.begin() + 1400, data.end()));
    EXPECT_LE(b.Capacity(), 1024u);
}

TEST(SoundExportBuffer, GrowsByWhatAWriteNeedsAndReusesTheFront) {
    SoundBuffer b(0);
    EXPECT_EQ(b.Capacity(), 1024u);
    const std::vector<uint8_t> data = patternBytes(0, 2000);
    ASSERT_TRUE(b.Write(kWaveHeaderBytes, data.data(), 1500));
    EXPECT_EQ(b.Capacity(), 2048u);
    EXPECT_EQ(take(b, logicalOf(0), 1500), std::vector<uint8_t>(data.begin(), data.begin() + 1500));

    SoundBuffer c(0);
    ASSERT_TRUE(c.Write(kWaveHeaderBytes, data.data(), 1000));
    EXPECT_EQ(take(c, logicalOf(0), 990).size(), 990u);
    ASSERT_TRUE(c.Write(kWaveHeaderBytes + 1000, data.data() + 1000, 900)); // fits by wrapping
    EXPECT_EQ(c.Capacity(), 1024u);
    ASSERT_TRUE(c.Write(kWaveHeaderBytes + 1900, data.data() + 1900, 200)); // 1110 buffered
    EXPECT_EQ(c.Capacity(), 2048u);
    EXPECT_EQ(take(c, logicalOf(0) + 990, 5000),
              std::vector<uint8_t>(data.begin() + 990, data.begin() + 2100));
}

// Growing while the buffered bytes wrap round the end of the block, with a short and a long
// wrapped part, keeps them in order.
TEST(SoundExportBuffer, GrowingKeepsWrappedBytesInOrder) {
    struct Case {
        uint32_t fill, take, refill, grow;
        size_t capacity;
    } cases[] = {
        {1000, 900, 900, 3000, 4096}, // 876 bytes wrapped, 3072 added
        {2000, 1990, 2038, 5, 3072},  // 1990 bytes wrapped, 1024 added
    };
    const std::vector<uint8_t> data = patternBytes(0, 4000);
    for (const Case& c : cases) {
        SoundBuffer b(0);
        uint32_t at = 0;
        auto write = [&](uint32_t n) {
            ASSERT_TRUE(b.Write(kWaveHeaderBytes + at, data.data() + at, n));
            at += n;
        };
        write(c.fill);
        EXPECT_EQ(take(b, logicalOf(0), c.take).size(), c.take);
        write(c.refill);
        write(c.grow);
        EXPECT_EQ(b.Capacity(), c.capacity);
        EXPECT_EQ(take(b, logicalOf(0) + c.take, 1 << 20),
                  std::vector<uint8_t>(data.begin() + c.take, data.begin() + at));
    }
}

// The exporter's writes in odd sizes, a reopen at the end, a header rewrite, and reads of
// random sizes in between deliver exactly the pattern.
TEST(SoundExportBuffer, OddChunksAndRandomReadsDeliverThePattern) {
    constexpr uint32_t kFirst = 50000; // second 1: the file starts at frame 44100
    constexpr uint64_t kEnd = 3 * 44100;
    const std::vector<uint8_t> file = patternBytes(44100, kEnd - 44100);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    SoundBuffer b(kFirst);
    const std::vector<uint8_t> header(kWaveHeaderBytes, 0);
    ASSERT_TRUE(b.Write(0, header.data(), kWaveHeaderBytes));
    std::vector<uint8_t> got;
    uint64_t readPos = logicalOf(kFirst);
    const uint32_t chunks[] = {1, 3, 17, 4410, 1, 17};
    size_t at = 0;
    for (int i = 0; at < file.size(); ++i) {
        const size_t n = std::min<size_t>(chunks[i % 6], file.size() - at);
        ASSERT_TRUE(b.Write(uint32_t(kWaveHeaderBytes + at), file.data() + at, uint32_t(n)));
        at += n;
        if (rng() % 4 == 0) {
            const std::vector<uint8_t> part = take(b, readPos, (rng() % 3000) * 4);
            got.insert(got.end(), part.begin(), part.end());
            readPos += part.size();
        }
    }
    ASSERT_TRUE(b.Write(0, header.data(), kWaveHeaderBytes)); // the final header
    b.Finish();
    const std::vector<uint8_t> rest = take(b, readPos, uint64_t(1) << 33);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got.size(), (kEnd - kFirst) * 4);
    EXPECT_TRUE(got == patternBytes(kFirst, kEnd - kFirst));
}

std::atomic<int> reallocCalls{0};
std::atomic<int> failFromCall{1 << 30};
std::atomic<int> idleWrites{0};
std::atomic<int> busyWrites{0};

void* countingRealloc(void* block, size_t bytes) {
    const int call = reallocCalls.fetch_add(1);
    if (block) { // growing: inside a write of the exporter
        sched_param p{};
        const bool idle =
            sched_getscheduler(0) == SCHED_IDLE ||
            (sched_getparam(0, &p) == 0 && getpriority(PRIO_PROCESS, id_t(gettid())) == 19);
        (idle ? idleWrites : busyWrites).fetch_add(1);
    }
    return call >= failFromCall.load() ? nullptr : std::realloc(block, bytes);
}

struct SeamReset {
    SeamReset() {
        reallocCalls = 0;
        failFromCall = 1 << 30;
        idleWrites = busyWrites = 0;
    }
    ~SeamReset() {
        soundBufferRealloc = &std::realloc;
        soundThreadCreate = &pthread_create;
    }
};

TEST(SoundExportBuffer, FailedAllocationRefusesTheWrite) {
    SeamReset reset;
    soundBufferRealloc = &countingRealloc;
    failFromCall = 1;
    SoundBuffer b(0);
    ASSERT_FALSE(b.Failed());
    const std::vector<uint8_t> data = patternBytes(0, 500);
    ASSERT_TRUE(b.Write(kWaveHeaderBytes, data.data(), 1000));
    EXPECT_FALSE(b.Write(kWaveHeaderBytes + 1000, data.data() + 1000, 1000));
    EXPECT_EQ(b.WritePosition(), logicalOf(250));
    EXPECT_EQ(b.Capacity(), 1024u);
    EXPECT_EQ(take(b, logicalOf(0), 2000), std::vector<uint8_t>(data.begin(), data.begin() + 1000));

    failFromCall = 0;
    SoundBuffer none(0);
    EXPECT_TRUE(none.Failed());
    EXPECT_FALSE(none.Write(kWaveHeaderBytes, data.data(), 4));
}

bool slotsAreTheFileCalls() {
    const ToolboxImportDescriptor* d = toolboxImports();
    if (!d)
        return false;
    void* const want[kImportSlotCount] = {
        reinterpret_cast<void*>(&::CreateFileA),  reinterpret_cast<void*>(&::WriteFile),
        reinterpret_cast<void*>(&::ReadFile),     reinterpret_cast<void*>(&::SetFilePointer),
        reinterpret_cast<void*>(&::SetEndOfFile), reinterpret_cast<void*>(&::CloseHandle)};
    for (int i = 0; i < kImportSlotCount; ++i)
        if (std::atomic_ref<void*>(d->addressTable[i]).load() != want[i])
            return false;
    return true;
}

class SoundExportThreads : public ToolboxSuite {
  protected:
    TempDir dir_;
    SeamReset reset_;

    std::string synthetic(const std::string& settings) {
        return dir_.writeFile("movie.syn", "movietoolbox-synthetic 1\nsize 8 8\n" + settings);
    }
};

TEST_F(SoundExportThreads, SeededReadsDeliverTheWholeExport) {
    struct Case {
        uint32_t first;
        const char* settings;
        uint32_t end; // frames in the movie
    } cases[] = {
        {0, "scale 600\nduration 600\nchunk 4\nreopen 2\n", 44100},
        {50000, "scale 600\nduration 1800\nchunk 17\nreopen 3\n", 132300},
        {88200, "scale 1000\nduration 3000\n", 132300},
        {44100, "scale 600\nduration 600\n", 44100}, // starts at the end: nothing to export
    };
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        std::vector<uint8_t> got;
        {
            ReaderMovie m = ReaderMovie::OpenFile(synthetic(c.settings).c_str());
            ASSERT_NE(m.Handle(), nullptr);
            uint32_t pos = c.first;
            std::vector<uint8_t> buf;
            for (;;) {
                const uint32_t want = rng() % 6000;
                buf.assign(size_t(want) * 4, 0);
                const uint32_t n = m.ReadSound(pos, buf.data(), want);
                ASSERT_LE(n, want);
                got.insert(got.end(), buf.begin(), buf.begin() + ptrdiff_t(n) * 4);
                pos += n;
                if (n < want)
                    break;
            }
            uint8_t sink[16];
            EXPECT_EQ(m.ReadSound(pos, sink, 4), 0u);     // the end
            EXPECT_EQ(m.ReadSound(c.first, sink, 4), 0u); // not where reading stands
        }
        EXPECT_EQ(got.size(), size_t(c.end - c.first) * 4);
        EXPECT_TRUE(got == syntheticSoundBytes(c.first, c.end - c.first));
        EXPECT_EQ(FakeHandleCount(), 0u);
        EXPECT_TRUE(slotsAreTheFileCalls());
    }
}

TEST_F(SoundExportThreads, ClosingMidExportWaitsForTheThread) {
    const std::string path = synthetic("scale 600\nduration 360000\nchunk 4096\ndelay 2\n");
    const uint64_t closes = toolboxCallCount(kSelCloseComponent);
    {
        ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
        std::vector<uint8_t> buf(3000 * 4);
        ASSERT_EQ(m.ReadSound(0, buf.data(), 3000), 3000u);
        EXPECT_TRUE(buf == syntheticSoundBytes(0, 3000));
        EXPECT_FALSE(slotsAreTheFileCalls());
    }
    // The exporter was closed on the export thread before it ended.
    EXPECT_EQ(toolboxCallCount(kSelCloseComponent) - closes, 1u);
    EXPECT_EQ(FakeHandleCount(), 0u);
    EXPECT_TRUE(slotsAreTheFileCalls());
}

// The process's resident memory in bytes.
int64_t residentBytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        ADD_FAILURE() << "cannot read /proc/self/statm";
    if (statm)
        std::fclose(statm);
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// Waits until the export allocates nothing more without a read: it waits for room or has
// ended. Only a hang guard is timed.
void waitUntilResting(SoundExportThread& t) {
    for (int ms = 0; !t.Resting(); ++ms) {
        if (ms == 120000) {
            ADD_FAILURE() << "the export neither rests nor ends";
            return;
        }
        usleep(1000);
    }
}

TEST_F(SoundExportThreads, ALongExportStaysAFewSecondsAheadOfTheReads) {
    // Three minutes: 31.8 MB of sound if the export ran to the end at once. Four seconds
    // buffered are 0.7 MB; the bound leaves room for the allocator's own keeping.
    constexpr int64_t kMaxGrowth = 16 << 20;
    const std::string path = synthetic("scale 600\nduration 108000\n");
    ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
    ASSERT_NE(m.Handle(), nullptr);
    std::vector<uint8_t> buf(44100 * 4);
    const int64_t before = residentBytes();
    int64_t growth = 0;
    {
        SoundExportThread t(m, 0);
        for (uint32_t pos = 0; pos < 20 * 44100; pos += 44100) {
            ASSERT_EQ(t.Read(pos, buf.data(), 44100), 44100u);
            ASSERT_TRUE(buf == syntheticSoundBytes(pos, 44100)) << "frame " << pos;
            waitUntilResting(t);
            growth = std::max(growth, residentBytes() - before);
        }
    }
    EXPECT_LT(growth, kMaxGrowth);
}

std::string lastBox;
void recordBox(const char* text, const char* caption, UINT) {
    lastBox = std::string(caption) + ": " + text;
}

int failingThreadCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
}

TEST_F(SoundExportThreads, FailuresNeverHang) {
    const std::string path = synthetic("scale 600\nduration 600\nchunk 2048\n");
    std::vector<uint8_t> buf(1000 * 4);
    {
        soundThreadCreate = &failingThreadCreate;
        ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
        EXPECT_EQ(m.ReadSound(0, buf.data(), 1000), 0u);
        EXPECT_EQ(m.ReadSound(0, buf.data(), 1000), 0u);
        soundThreadCreate = &pthread_create;
    }
    {
        soundBufferRealloc = &countingRealloc;
        failFromCall = 0; // the first block
        ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
        EXPECT_EQ(m.ReadSound(0, buf.data(), 1000), 0u);
    }
    {
        reallocCalls = 0;
        failFromCall = 1; // the first growth: the first write of the sound does not fit
        ReaderSetMessages(1);
        MessageBoxSinkFn* const previous = SetMessageBoxSink(&recordBox);
        {
            ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
            EXPECT_EQ(m.ReadSound(0, buf.data(), 1000), 0u);
            EXPECT_EQ(m.ReadSound(0, buf.data(), 10), 0u);
        }
        SetMessageBoxSink(previous);
        ReaderSetMessages(0);
        // The largest the buffer became, at the end of the export.
        EXPECT_EQ(lastBox, "QuickTime Movie Reader: Sound export maximum\nbuffer size: 1 KB");
    }
    {
        // Without the hooks' private folder there is no fake name: no export at all, rather
        // than one into a real file.
        const char* oldTmp = std::getenv("TMPDIR");
        const std::string savedTmp = oldTmp ? oldTmp : "";
        setenv("TMPDIR", dir_.file("does-not-exist").c_str(), 1);
        const uint64_t opened = toolboxCallCount(kSelOpenDefaultComponent);
        {
            ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
            EXPECT_EQ(m.ReadSound(0, buf.data(), 10), 0u);
        }
        EXPECT_EQ(toolboxCallCount(kSelOpenDefaultComponent), opened);
        if (oldTmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // No toolbox exporter for the movie's sound: finished at once.
    ReaderMovie silent = ReaderMovie::OpenFile(synthetic("sound none\n").c_str());
    EXPECT_EQ(silent.ReadSound(0, buf.data(), 10), 0u);
    EXPECT_EQ(FakeHandleCount(), 0u);
}

TEST_F(SoundExportThreads, TheExporterWritesAtIdlePriority) {
    soundBufferRealloc = &countingRealloc;
    ReaderMovie m = ReaderMovie::OpenFile(synthetic("scale 600\nduration 600\n").c_str());
    std::vector<uint8_t> buf(44100 * 4);
    ASSERT_EQ(m.ReadSound(0, buf.data(), 44100), 44100u);
    EXPECT_GT(idleWrites.load(), 0);
    EXPECT_EQ(busyWrites.load(), 0);
    // The caller's own thread keeps its priority.
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);
}

class SoundExportMovie : public SoundExportThreads {};

TEST_F(SoundExportMovie, FixtureSoundEqualsTheDecode) {
    const std::string path = fixture("t600.mov");
    const std::string pcm = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) +
                                       " -vn -f s16le -c:a pcm_s16le -ar 44100 -ac 2 -");
    for (uint32_t first : {0u, 88200u, 100000u}) {
        SCOPED_TRACE(first);
        ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
        ASSERT_NE(m.Handle(), nullptr);
        std::string got;
        std::vector<char> buf(4410 * 4);
        for (uint32_t pos = first;;) {
            const uint32_t n = m.ReadSound(pos, buf.data(), 4410);
            got.append(buf.data(), size_t(n) * 4);
            pos += n;
            if (n < 4410)
                break;
        }
        ASSERT_EQ(got.size(), pcm.size() - size_t(first) * 4);
        EXPECT_TRUE(got == pcm.substr(size_t(first) * 4));
    }
}

} // namespace
