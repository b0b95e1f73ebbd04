// The SVCD scan-offset pass: sector addresses and neighbour rules, scripted files whose
// blocks sit where real encodes reach only by chance, failures injected through the file
// calls, and real encodes checked by a scanner of their own.
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/engine.h"
#include "encoder/mux/mux_file_calls.h"
#include "encoder/mux/mux_packets.h"
#include "encoder/mux/mux_scan_offsets.h"
#include "tests/encoder/mux/mux_rig.h"
#include "tests/support/program_stream.h"
#include "tests/support/run_command.h"
#include "tests/support/svcd_scan.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

using Address = std::array<uint8_t, 3>;
using testsupport::shellQuote;

// Stands in an address field when there is no such neighbour, as for the previous picture of the
// first one.
constexpr Address kNone = {0xFF, 0xFF, 0xFF};
// The value a field holds before the pass fills it. It is also the address of sector 0, so a field
// that legitimately points at sector 0 cannot be told from an unpatched one.
constexpr Address kBlank = {0x00, 0x80, 0x80};

Address AddressOf(int32_t sector) {
    Address a{};
    ScanSectorAddress(sector, a.data());
    return a;
}

// There are 75 sectors to a second and 4500 to a minute, and the second and frame bytes carry 0x80
// on top of their BCD digits. Sector 329377 is 73 * 4500 + 11 * 75 + 52, so it becomes 0x73, 0x11
// + 0x80 = 0x91 and 0x52 + 0x80 = 0xD2.
TEST(SvcdScan, SectorAddressesAreMinuteSecondFrameInBcd) {
    const struct {
        int32_t sector;
        Address bytes;
    } rows[] = {
        {0, {0x00, 0x80, 0x80}},  {2, {0x00, 0x80, 0x82}},    {74, {0x00, 0x80, 0xF4}},
        {75, {0x00, 0x81, 0x80}}, {4500, {0x01, 0x80, 0x80}}, {329377, {0x73, 0x91, 0xD2}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AddressOf(row.sector), row.bytes) << row.sector;
    }
}

TEST(SvcdScan, StrideIsSevenSecondsOfGroups) {
    // The number of groups is rounded up. With 15 pictures to a group, 24 Hz gives 7 * 24 / 15 =
    // 11.2 and thus 12; 29.97 Hz gives 13.99 and thus 14.
    const int32_t expected[] = {12, 12, 12, 14, 14};
    for (int32_t code = 1; code <= 5; ++code) {
        EXPECT_EQ(ScanOffsetStride(code, 15), expected[code - 1]) << code;
    }
}

TEST(SvcdScan, NeighbourRulesAtTheEdges) {
    const struct {
        int32_t i, n, k;
        ScanNeighbours want;
    } rows[] = {
        {0, 1, 12, {-1, -1, 0, 0}},     // alone: no neighbours, itself both ways
        {0, 30, 12, {-1, 1, 0, 12}},    // first
        {5, 30, 12, {4, 6, 0, 17}},     // not yet 7 s in: backward is the first
        {20, 30, 12, {19, 21, 8, 29}},  // 20 is not below 30 - 12 - 1: forward is the last
        {29, 30, 12, {28, -1, 17, 29}}, // last
    };
    for (const auto& row : rows) {
        const ScanNeighbours got = ScanNeighboursOf(row.i, row.n, row.k);
        EXPECT_EQ(got.previous, row.want.previous) << row.i;
        EXPECT_EQ(got.next, row.want.next) << row.i;
        EXPECT_EQ(got.backward, row.want.backward) << row.i;
        EXPECT_EQ(got.forward, row.want.forward) << row.i;
    }
}

// Counts the pass's file calls and fails the ones a test picks. Restores the table after.
struct HookCounts {
    // A refused open and a failed patch are counted too, so the tests can tell an attempt that
    // failed from one that was not made.
    int readerOpens = 0;
    int closes = 0;
    int patchWrites = 0;
    bool failReaderOpen = false;
    bool failPatchWrite = false;
    bool failRecordOpen = false;
};
HookCounts g_hook;

HANDLE HookCreate(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disp,
                  DWORD flags, HANDLE templ) {
    // The output file is opened for writing, so read access alone identifies the reader of the
    // pass.
    if (access == GENERIC_READ) {
        ++g_hook.readerOpens;
        if (g_hook.failReaderOpen) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    return ::CreateFileA(name, access, share, sa, disp, flags, templ);
}
BOOL HookWrite(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED ov) {
    // Patches are recognised by their size alone. This holds as long as no other write of the
    // multiplexer has exactly kScanPatchBytes bytes.
    if (count == DWORD{kScanPatchBytes}) {
        ++g_hook.patchWrites;
        if (g_hook.failPatchWrite) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
    }
    return ::WriteFile(file, buffer, count, written, ov);
}
BOOL HookClose(HANDLE file) {
    // Counts closes of every handle that goes through the table, the output file included.
    ++g_hook.closes;
    return ::CloseHandle(file);
}
std::FILE* HookRecordOpen(const char* path, const char* mode) {
    // A null result makes the pass see a record file that cannot be opened, although the file
    // exists.
    return g_hook.failRecordOpen ? nullptr : std::fopen(path, mode);
}

// Installs the hooks for the lifetime of the object. It must be declared before the rig whose
// calls it is to see, so that the rig is destroyed first, with the hooks still in place.
class HookedFiles {
  public:
    // The table is copied in the initialiser, before the body overwrites it. Entries not set here
    // keep their previous functions.
    HookedFiles() : saved_(MuxFileHook()) {
        g_hook = HookCounts{};
        MuxFileCalls& calls = MuxFileHook();
        calls.createFile = &HookCreate;
        calls.writeFile = &HookWrite;
        calls.closeHandle = &HookClose;
        calls.openRecordFile = &HookRecordOpen;
    }
    ~HookedFiles() { MuxFileHook() = saved_; }

  private:
    MuxFileCalls saved_;
};

// The directory iterator holds a descriptor of its own while it counts, so the result is good for
// comparing two calls, not as an absolute number.
size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    const std::string s = testsupport::readFileBytes(path);
    return {s.begin(), s.end()};
}

// --- The scanner of finished files (shared with the end-to-end tests) ------------------

using FoundPicture = testsupport::SvcdPicture;
using ScannedFile = testsupport::SvcdScan;
ScannedFile Scan(const std::vector<uint8_t>& bytes) {
    return testsupport::ScanSvcdFile(bytes);
}
Address FieldAt(const std::vector<uint8_t>& bytes, const FoundPicture& pic, int field) {
    return testsupport::SvcdFieldAt(bytes, pic, field);
}
int CheckAddresses(const std::vector<uint8_t>& bytes, const ScannedFile& scan, int32_t k) {
    return testsupport::CheckSvcdAddresses(bytes, scan, k);
}

void ExpectPackEverySector(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(bytes.size() % kMuxSectorSize, 0u);
    // Looks for the pack start code at each sector start. A patch written to a wrong place, or a
    // sector of the wrong length, would break this pattern.
    for (size_t at = 0; at < bytes.size(); at += kMuxSectorSize) {
        ASSERT_TRUE(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
                    bytes[at + 3] == 0xBA)
            << "sector " << at / kMuxSectorSize;
    }
}

// --- Scripted multiplexer files ---------------------------------------------------------

constexpr uint8_t kBlock[18] = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E, 0x00, 0x80, 0x80,
                                0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};

// A picture of the given size: picture start code with its type, filler free of zero bytes
// (so no start code appears by chance) and, for I pictures, the block at blockAt.
std::vector<uint8_t> Picture(uint32_t size, int32_t type, int32_t index, size_t blockAt) {
    std::vector<uint8_t> p(size);
    uint32_t seed = 77u + uint32_t(index);
    for (auto& b : p) {
        seed = seed * 1103515245u + 12345u;
        // The remainder lies in 0 to 254, so adding 1 gives 1 to 255. Seeding by index gives
        // pictures different filler yet makes them the same in each run.
        b = uint8_t(1 + (seed >> 16) % 255);
    }
    // The display index fills ten bits across two bytes, followed by the type. Index 15 with type
    // 1 gives 15 >> 2 = 3 and then 0xC0 | 0x08 = 0xC8.
    const uint8_t header[6] = {
        0x00, 0x00, 0x01, 0x00, uint8_t(index >> 2), uint8_t((index & 3) << 6 | type << 3)};
    std::copy(header, header + 6, p.begin());
    if (type == kMuxPictureI) {
        // The block is copied last and overwrites filler. Its address fields begin 6 bytes in,
        // after the start code, tag and length.
        std::copy(kBlock, kBlock + 18, p.begin() + std::ptrdiff_t(blockAt));
    }
    return p;
}

struct ScriptedPicture {
    uint32_t size;
    int32_t type;
    size_t blockAt = 6; // I pictures: where the block begins
};

// Multiplexes the pictures (display order = coding order, 25 per second) with audio and
// returns the finished file.
std::vector<uint8_t> Multiplex(MuxRig& rig, const std::vector<ScriptedPicture>& pictures) {
    int32_t audioFrames = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Keeps the audio queue filled up to the end of picture i, so the multiplexer has both
        // streams to interleave.
        while (audioFrames * kAudioFrameTicks <= double(i + 1) * kFrameTicks) {
            rig.Audio(kAudioFrameBytes, kFrameTicks + audioFrames * kAudioFrameTicks);
            ++audioFrames;
        }
        const ScriptedPicture& p = pictures[i];
        rig.VideoBytes(Picture(p.size, p.type, int32_t(i), p.blockAt), p.type, int32_t(i),
                       int32_t(i));
        // The result is not looked at here, because a failure stays in the state and is checked
        // after Finish.
        rig.mux().Step();
    }
    rig.mux().Finish();
    // Holds for the injected failures of the scan-offset pass as well: they leave the addresses
    // blank but do not fail the multiplexer.
    EXPECT_FALSE(rig.state().failed);
    return ReadAll(rig.path());
}

// I pictures every fifth picture.
std::vector<ScriptedPicture> Group(int count) {
    std::vector<ScriptedPicture> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(i % 5 == 0 ? ScriptedPicture{9000, kMuxPictureI} : ScriptedPicture{1500, 2});
    }
    return v;
}

// The multiplexer carries the pictures unchanged and in order, so a picture begins at the sum of
// the sizes before it. For Group(25), picture 5 begins at 9000 + 4 * 1500 = 15000.
size_t EsOffsetOfPicture(const std::vector<ScriptedPicture>& pictures, size_t index) {
    size_t at = 0;
    for (size_t i = 0; i < index; ++i) {
        at += pictures[i].size;
    }
    return at;
}

// Where the packet holding elementary-stream offset at ends.
size_t PacketEndAfter(const ScannedFile& scan, size_t at) {
    for (size_t start : scan.packetStarts) {
        // The comparison is strict, so an offset that itself starts a packet yields the end of
        // that packet and not its beginning. The last packet has no successor and ends with the
        // stream.
        if (start > at) {
            return start;
        }
    }
    return scan.es.size();
}

TEST(SvcdScan, ScriptedFileWithStraddlingAndMidPacketPictures) {
    std::vector<ScriptedPicture> pictures = Group(25);
    // Picture 15 begins inside the packet that a tiny picture before it starts.
    pictures[14].size = 100;

    // A first run shows where the packets of pictures 5 and 10 end; the second puts their
    // blocks across those ends: picture 5's start code is cut after 3 bytes (the block
    // cannot be found), picture 10's address fields after 4 bytes (it must not be patched).
    std::vector<uint8_t> probeBytes;
    {
        // The probe writes to a name of its own and is destroyed before the real run starts.
        MuxRig probe(MUX_TYPE_SVCD, MuxRig::RealWriter{}, "probe.mpg");
        probeBytes = Multiplex(probe, pictures);
    }
    const ScannedFile probeScan = Scan(probeBytes);
    for (const auto& [index, cut] : {std::pair<size_t, size_t>{5, 3}, {10, 10}}) {
        const size_t start = EsOffsetOfPicture(pictures, index);
        // Places the block so that cut bytes of it lie before the packet end. If the packet ends
        // 2000 bytes into picture 10, its block begins at 1990: 6 leading bytes and 4 address
        // bytes fit, the other 8 go to the next packet.
        pictures[index].blockAt = PacketEndAfter(probeScan, start) - start - cut;
    }

    MuxRig rig(MUX_TYPE_SVCD, MuxRig::RealWriter{});
    const std::vector<uint8_t> bytes = Multiplex(rig, pictures);
    ExpectPackEverySector(bytes);
    const ScannedFile scan = Scan(bytes);
    ASSERT_EQ(scan.pictures.size(), 5u);
    // Moving a block changes no picture size, so the packets end where the probe said. Different
    // stream lengths would make the computed cuts meaningless.
    ASSERT_EQ(scan.es.size(), probeScan.es.size());

    // The fixture is what it claims to be.
    const size_t i15 = EsOffsetOfPicture(pictures, 15);
    // Shows that picture 15 really begins inside a packet; otherwise the test would pass without
    // covering that case.
    bool startsPacket = false;
    for (size_t s : scan.packetStarts) {
        startsPacket = startsPacket || s == i15;
    }
    EXPECT_FALSE(startsPacket);
    EXPECT_FALSE(scan.pictures[1].blockInOneRun);
    EXPECT_FALSE(scan.pictures[2].blockInOneRun);
    EXPECT_TRUE(scan.pictures[3].blockInOneRun);

    EXPECT_EQ(CheckAddresses(bytes, scan, 12), 3);
    EXPECT_NE(FieldAt(bytes, scan.pictures[3], 0), kBlank); // patched despite two misses
    EXPECT_FALSE(std::filesystem::exists(rig.path() + "svcd"));
}

TEST(SvcdScan, FailuresLeaveTheFileCompleteAndNoTemporaryFile) {
    struct Row {
        const char* name;
        bool failRecordOpen, failReaderOpen, failPatchWrite;
        int readerOpens, patchWrites;
    };
    // The expected counts give the order of the steps: a record file that cannot be reopened stops
    // the pass before the reader is opened, and the first failed patch ends it without trying the
    // other two.
    const Row rows[] = {
        {"success", false, false, false, 1, 3},
        {"record file reopen", true, false, false, 0, 0},
        {"reader open", false, true, false, 1, 0},
        {"patch write", false, false, true, 1, 1},
    };
    const std::vector<ScriptedPicture> pictures = Group(15);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken before the rig exists and compared while it is still alive, so the handles must
        // have been closed by Finish and not by a destructor.
        const size_t descriptors = OpenDescriptors();
        std::vector<uint8_t> bytes;
        std::string path;
        {
            HookedFiles hook;
            g_hook.failRecordOpen = row.failRecordOpen;
            g_hook.failReaderOpen = row.failReaderOpen;
            g_hook.failPatchWrite = row.failPatchWrite;
            MuxRig rig(MUX_TYPE_SVCD, MuxRig::RealWriter{});
            bytes = Multiplex(rig, pictures);
            path = rig.path();
            // The patches go past the write buffer: the byte total is the file's size.
            EXPECT_EQ(double(bytes.size()), rig.mux().GetOutputSizeMiB() * 1048576.0);
            EXPECT_EQ(g_hook.readerOpens, row.readerOpens);
            EXPECT_EQ(g_hook.patchWrites, row.patchWrites);
            EXPECT_FALSE(std::filesystem::exists(path + "svcd"));
            EXPECT_EQ(OpenDescriptors(), descriptors);
        }
        ExpectPackEverySector(bytes);
        const ScannedFile scan = Scan(bytes);
        ASSERT_EQ(scan.pictures.size(), 3u);
        const bool patched = row.patchWrites == 3;
        for (const FoundPicture& pic : scan.pictures) {
            ASSERT_TRUE(pic.hasBlock && pic.blockInOneRun);
            // The previous-picture field is the one to test: the first picture gets FF bytes there
            // and the others a sector address, so neither stays blank once patched.
            EXPECT_EQ(FieldAt(bytes, pic, 0) == kBlank, !patched);
        }
        if (patched) {
            EXPECT_EQ(CheckAddresses(bytes, scan, 12), 3);
        }
    }
}

// --- The pass on hand-made files --------------------------------------------------------

class SvcdScanFile : public testing::Test {
  protected:
    // Writes bytes as the output file and count records, opens the file as the
    // multiplexer has it at the end, and runs the pass.
    bool Run(const std::vector<int32_t>& records) {
        const std::string path = dir.writeFile(
            "out.mpg", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        std::string recordBytes;
        for (int32_t r : records) {
            for (int s = 0; s < 32; s += 8) {
                recordBytes.push_back(char(uint32_t(r) >> s));
            }
        }
        MuxFileEnd end;
        end.scanRecordPath = dir.writeFile("out.mpgsvcd", recordBytes);
        end.scanRecords = int32_t(records.size());
        // Opened for writing but shared for reading, because the pass opens the same file a second
        // time to search it. OPEN_EXISTING keeps the bytes just written. The call goes through the
        // table, so an installed hook counts it.
        HANDLE h = MuxFileHook().createFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        MuxFileSetup setup;
        setup.file = h;
        setup.path = path;
        setup.kind = MUX_TYPE_SVCD;
        // Code 3 with groups of 15 gives a stride of 12.
        setup.frameRateCode = 3;
        setup.gopLength = 15;
        MuxPacketWriter writer;
        writer.BeginFile(setup);
        const bool ok = writer.ComputeScanOffsets(end);
        // The pass leaves the output handle open and its owner closes it. The file is read back
        // only afterwards.
        EXPECT_TRUE(MuxFileHook().closeHandle(h));
        after = ReadAll(path);
        return ok;
    }
    // The bytes must fit into the buffer from the given position; nothing is extended.
    void Put(size_t at, const std::vector<uint8_t>& b) {
        std::copy(b.begin(), b.end(), bytes.begin() + std::ptrdiff_t(at));
    }

    testsupport::TempDir dir;
    // Four sectors of one nonzero value contain no start code, so the pass can find just what a
    // test puts there.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4 * kMuxSectorSize, 0x33);
    std::vector<uint8_t> after;
};

TEST_F(SvcdScanFile, WithoutRecordsOpensAndClosesTheReaderOnly) {
    Put(100, {kBlock, kBlock + 18});
    HookedFiles hook;
    EXPECT_TRUE(Run({}));
    EXPECT_EQ(g_hook.readerOpens, 1);
    EXPECT_EQ(g_hook.closes, 2); // the reader's handle, then the test's own
    EXPECT_EQ(g_hook.patchWrites, 0);
    // The block in sector 0 stays blank, since blocks are looked for on behalf of a record and not
    // by searching the whole file.
    EXPECT_EQ(after, bytes);
}

TEST_F(SvcdScanFile, PassesOverOtherTagsAndLengths) {
    const size_t base = 2 * kMuxSectorSize;
    std::vector<uint8_t> otherTag(kBlock, kBlock + 18);
    // Byte 4 of the block is its tag and byte 5 its length; either one being different must make
    // the search go on to the next candidate.
    otherTag[4] = 0x11;
    std::vector<uint8_t> otherLength(kBlock, kBlock + 18);
    otherLength[5] = 0x0D;
    Put(base + 100, otherTag);
    Put(base + 200, otherLength);
    Put(base + 300, {kBlock, kBlock + 18});
    EXPECT_TRUE(Run({2}));
    std::vector<uint8_t> want = bytes;
    // A lone picture has no previous or next, hence six FF bytes, and is its own backward and
    // forward target: sector 2, or 00 80 82.
    const uint8_t patch[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0x00, 0x80, 0x82, 0x00, 0x80, 0x82};
    // The block begins at 300 in its sector and the address fields 6 bytes later. Comparing the
    // whole file also shows that the two decoys were left alone.
    std::copy(patch, patch + 12, want.begin() + std::ptrdiff_t(base + 306));
    EXPECT_EQ(after, want);
}

TEST_F(SvcdScanFile, ReportsARecordWithoutBlock) {
    Put(100, {kBlock, kBlock + 18});
    // The first picture is patched before the second is found missing, and that patch stays
    // although the pass reports failure.
    EXPECT_FALSE(Run({0, 3}));   // the second picture's block is missing
    EXPECT_EQ(after[106], 0xFF); // previous: none
    EXPECT_EQ(after[109], 0x00); // next: sector 3
    // The next address comes from the record, not from a block found there. This byte decides the
    // check, since the blank field would hold 0x80 here.
    EXPECT_EQ(after[111], 0x83);
}

// --- Real encodes -------------------------------------------------------------------------

struct DestroyEngine {
    // The engine is released through DestroyComponent instead of delete, also when a failed
    // assertion leaves the function early.
    void operator()(EncoderEngine* engine) const { DestroyComponent(engine); }
};

constexpr int32_t kWidth = 480;
constexpr int32_t kSampleRate = 44100;

// Encodes frames of a moving pattern with a tone as SVCD into path.
// A split size above 0 moves output to continuation files at that size.
void EncodeSvcd(const std::string& path, double fps, int32_t kHeight, int32_t frames,
                double splitMiB = 0.0) {
    std::unique_ptr<EncoderEngine, DestroyEngine> engine(CreateEncoderEngine());
    ASSERT_NE(engine, nullptr);
    if (splitMiB > 0.0) {
        engine->SetSplitThresholdMiB(splitMiB);
    }
    EncoderParams p;
    p.path = path;
    p.format = ENC_FORMAT_SVCD;
    p.frameLimit = 0x7FFFFFFE;
    p.frameRate = fps;
    p.chromaFormat = 1;
    p.sampleRate = kSampleRate;
    p.width = kWidth;
    p.height = kHeight;
    p.videoBitRate = 2376;
    ASSERT_TRUE(engine->Init(p));
    // The chroma planes have a quarter of the luma samples, half in each direction.
    std::vector<uint8_t> y(size_t(kWidth) * kHeight);
    std::vector<uint8_t> u(y.size() / 4);
    std::vector<uint8_t> v(y.size() / 4);
    std::vector<int16_t> pcm;
    int64_t samplesSent = 0;
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t r = 0; r < kHeight; ++r) {
            for (int32_t c = 0; c < kWidth; ++c) {
                const int32_t x = c + 3 * f;
                const int32_t z = r + 2 * f;
                // The sum stays between 68 and 203, so the conversion to a byte does not wrap. The
                // pattern moves with f, which gives the encoder motion to code.
                y[size_t(r) * kWidth + size_t(c)] =
                    uint8_t(128 + 60 * std::sin(x * 0.05) * std::cos(z * 0.03) + ((x ^ z) & 15));
            }
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(128 + (int32_t(i % 240) + f) % 64 - 32);
            v[i] = uint8_t(128 - (int32_t(i / 240) + 2 * f) % 64 + 32);
        }
        // The total due after frame f is computed afresh, so rounding does not add up. At 29.97 Hz
        // a frame lasts 1471.47 samples, and the first three frames get 1471, 1471 and 1472.
        const auto due = int64_t(std::floor((f + 1) * kSampleRate / fps));
        pcm.clear();
        for (; samplesSent < due; ++samplesSent) {
            const auto s = int16_t(8000 * std::sin(samplesSent * 2 * M_PI * 440 / kSampleRate));
            // The same sample goes to the left and right channel, so the block size counts two
            // values per sample time.
            pcm.push_back(s);
            pcm.push_back(s);
        }
        VideoFrameDesc frame{kWidth, kHeight, 1, y.data(), u.data(), v.data()};
        AudioBlockDesc block{pcm.data(), int32_t(pcm.size())};
        ASSERT_TRUE(engine->EncodeFrame(frame, block)) << f;
    }
    ASSERT_TRUE(engine->Finish());
}

// The expected stride k belongs to the frame rate: 12 at 25 Hz and 14 at 29.97 Hz, as in the
// stride test above.
struct EncodeRow {
    const char* name;
    double fps;
    int32_t height;
    int32_t k;
};
// Lets a failed test print the name of the row instead of its raw bytes.
void PrintTo(const EncodeRow& row, std::ostream* os) {
    *os << row.name;
}

class SvcdScanEncode : public testing::TestWithParam<EncodeRow> {};

TEST_P(SvcdScanEncode, EveryIPictureCarriesItsNeighboursAndNothingElseChanges) {
    const EncodeRow& row = GetParam();
    // Thirty seconds give 750 pictures at 25 Hz and 899 at 29.97 Hz. With about 50 groups or more,
    // many pictures lie over seven seconds from both ends and have unclamped jumps.
    const auto frames = int32_t(std::lround(30 * row.fps));
    testsupport::TempDir dir;
    const std::string patchedPath = dir.file("patched.mpg");
    const std::string plainPath = dir.file("plain.mpg");
    const size_t descriptors = OpenDescriptors();
    EncodeSvcd(patchedPath, row.fps, row.height, frames);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(std::filesystem::exists(patchedPath + "svcd"));
    {
        // The same encode with the pass's reader refused: nothing is patched.
        HookedFiles hook;
        g_hook.failReaderOpen = true;
        EncodeSvcd(plainPath, row.fps, row.height, frames);
        EXPECT_EQ(g_hook.readerOpens, 1);
    }
    const std::vector<uint8_t> patched = ReadAll(patchedPath);
    const std::vector<uint8_t> plain = ReadAll(plainPath);
    ExpectPackEverySector(patched);

    const ScannedFile scan = Scan(patched);
    ASSERT_GE(scan.pictures.size(), size_t(frames / 15));
    // Allows two pictures whose blocks are cut by a packet end and so are not patched.
    EXPECT_GE(CheckAddresses(patched, scan, row.k), int(scan.pictures.size()) - 2);

    // Only the address fields differ from the unpatched file.
    ASSERT_EQ(patched.size(), plain.size());
    std::vector<bool> field(patched.size(), false);
    for (const FoundPicture& pic : scan.pictures) {
        for (size_t at : pic.fieldOffsets) {
            // Positions are marked only for pictures with a block, so a change made for a picture
            // without one is reported as a stray byte.
            field[at] = pic.hasBlock;
        }
    }
    size_t differing = 0;
    for (size_t i = 0; i < patched.size(); ++i) {
        if (patched[i] != plain[i]) {
            ++differing;
            ASSERT_TRUE(field[i]) << "byte " << i;
        }
    }
    // Without this the comparison would also pass if the patched encode had not been patched.
    EXPECT_GT(differing, 0u);
    const ScannedFile plainScan = Scan(plain);
    for (const FoundPicture& pic : plainScan.pictures) {
        for (int f = 0; f < 4; ++f) {
            // The unpatched file must still hold the blank value in all four fields, which shows
            // that the encoder itself writes no addresses.
            EXPECT_EQ(FieldAt(plain, pic, f), kBlank);
        }
    }

    // Only errors are printed, and the error stream is merged into the captured output, so an
    // empty text means that the whole file decoded without a complaint.
    const std::string ffmpeg = testsupport::runCommand(
        "ffmpeg -nostdin -hide_banner -v error -xerror -err_detect +explode -i " +
        shellQuote(patchedPath) + " -map 0 -f null - 2>&1");
    EXPECT_EQ(ffmpeg, "");
    // Every row uses 44.1 kHz audio, as a disc image needs.
    testsupport::TempDir image;
    const std::string out = testsupport::vcdimagerReport(patchedPath, "svcd", image.path());
    EXPECT_EQ(out.rfind("finished ok", 0), 0u) << out;
    // The report must be a single line: its first line break is its last character.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

INSTANTIATE_TEST_SUITE_P(Rates, SvcdScanEncode,
                         testing::Values(EncodeRow{"Pal25", 25.0, 576, 12},
                                         EncodeRow{"Ntsc2997", 30000.0 / 1001.0, 480, 14}),
                         [](const testing::TestParamInfo<EncodeRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(SvcdScanDebug, ListsTheAddressesWrittenForEveryPatchedPicture) {
    testsupport::TempDir dir;
    std::vector<std::string> texts;
    {
        // The capture lives in its own block, so it has ended before the second encode is captured
        // further down.
        MuxTexts captured(kMuxStatisticsMode, true);
        EncodeSvcd(dir.file("listed.mpg"), 25.0, 576, 46);
        texts = captured.all();
    }
    const std::vector<uint8_t> bytes = ReadAll(dir.file("listed.mpg"));
    const ScannedFile scan = Scan(bytes);
    ASSERT_EQ(scan.pictures.size(), 4u);
    // Each address with the marks of its second and frame removed.
    auto line = [&](const char* name, const FoundPicture& pic, int field) {
        const Address a = FieldAt(bytes, pic, field);
        // Masking with 0x7F takes the mark bit off, so sector 75 would be listed as 00:01:00,
        // while the value for no neighbour becomes FF:7F:7F.
        char text[64];
        std::snprintf(text, sizeof text, "    %s I Offset: %02X:%02X:%02X", name, a[0], a[1] & 0x7F,
                      a[2] & 0x7F);
        return std::string(text);
    };
    std::vector<std::string> expected;
    for (size_t i = 0; i < scan.pictures.size(); ++i) {
        const FoundPicture& pic = scan.pictures[i];
        if (!pic.hasBlock || !pic.blockInOneRun) {
            continue; // not patched, not listed
        }
        EXPECT_NE(FieldAt(bytes, pic, 2), kBlank);
        expected.push_back("  i frame: " + std::to_string(i));
        expected.push_back(line("Prev", pic, 0));
        expected.push_back(line("Next", pic, 1));
        expected.push_back(line("Back", pic, 2));
        expected.push_back(line("Forw", pic, 3));
    }
    // Five lines belong to a patched picture, so this allows one picture at most to be missing
    // from the list.
    ASSERT_GE(expected.size(), 5u * (scan.pictures.size() - 1));
    EXPECT_EQ(expected[1], "    Prev I Offset: FF:7F:7F"); // the first has no previous
    std::vector<std::string> listed;
    // Other texts of the multiplexer are filtered out; the order of the remaining ones still
    // counts in the comparison.
    for (const std::string& t : texts) {
        if (t.rfind("  i frame: ", 0) == 0 || t.find(" I Offset: ") != std::string::npos) {
            listed.push_back(t);
        }
    }
    EXPECT_EQ(listed, expected);

    // Off, as the product has it: nothing listed, the same file.
    MuxTexts plain;
    EncodeSvcd(dir.file("plain.mpg"), 25.0, 576, 46);
    EXPECT_TRUE(plain.StartingWith("  i frame").empty());
    // Listing must not influence the output, so both encodes have to agree byte for byte.
    EXPECT_EQ(ReadAll(dir.file("plain.mpg")), bytes);
}

TEST(SvcdScanSplit, ContinuationFilesCountSectorsFromTheirOwnStart) {
    testsupport::TempDir dir;
    const std::string base = dir.file("split.mpg");
    EncodeSvcd(base, 25.0, 576, 300, 1.5);
    std::vector<std::string> files{base};
    // Continuation files are numbered from 2, and the search stops at the first number without a
    // file.
    for (int32_t number = 2; std::filesystem::exists(ContinuationName(base, number)); ++number) {
        files.push_back(ContinuationName(base, number));
    }
    // Three files include one that is neither first nor last, so it both follows a split and ends
    // in one.
    ASSERT_GE(files.size(), 3u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(std::filesystem::exists(path + "svcd"));
        const std::vector<uint8_t> bytes = ReadAll(path);
        ExpectPackEverySector(bytes);
        const ScannedFile scan = Scan(bytes);
        ASSERT_GE(scan.pictures.size(), 2u);
        // Each file is scanned alone, so addresses counted from the start of the first file, or
        // neighbours in another file, would not match.
        EXPECT_GE(CheckAddresses(bytes, scan, 12), int(scan.pictures.size()) - 1);
        const std::string ffmpeg = testsupport::runCommand(
            "ffmpeg -nostdin -hide_banner -v error -xerror -err_detect +explode -i " +
            shellQuote(path) + " -map 0 -f null - 2>&1");
        EXPECT_EQ(ffmpeg, "");
    }
}

} // namespace
} // namespace tarvik::test
