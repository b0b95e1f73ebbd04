// The fake-file hooks, called through the toolbox's import slots as its exporter calls them,
// with a sink that records every write it receives.
#include "qtreader/fake_file_hooks.h"
#include "tests/qtreader/toolbox_test_support.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qtreadertest;
using testsupport::TempDir;

namespace {

// Reads the slot anew on each call, so the helpers below reach a hook while a sink has the table
// patched and the replaced function otherwise. The load is atomic because sinks may come and go on
// other threads.
void* slotValue(ImportSlot slot) {
    return std::atomic_ref<void*>(toolboxImports()->addressTable[slot])
        .load(std::memory_order_acquire);
}

// Nothing checks that Fn belongs to the slot. A wrong pair compiles and calls a function with the
// wrong parameters.
template <class Fn> Fn* slot(ImportSlot s) {
    return reinterpret_cast<Fn*>(slotValue(s));
}

// The file calls as the toolbox makes them: through its slots.
HANDLE openFile(const std::string& name, DWORD disposition = CREATE_ALWAYS) {
    return slot<CreateFileAFn>(kImportCreateFileA)(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr);
}
BOOL writeFile(HANDLE h, const std::string& bytes, DWORD* written = nullptr,
               LPOVERLAPPED overlapped = nullptr) {
    return slot<WriteFileFn>(kImportWriteFile)(h, bytes.data(), DWORD(bytes.size()), written,
                                               overlapped);
}
BOOL readFile(HANDLE h, void* buffer, DWORD count, DWORD* read, LPOVERLAPPED overlapped = nullptr) {
    return slot<ReadFileFn>(kImportReadFile)(h, buffer, count, read, overlapped);
}
DWORD seekFile(HANDLE h, LONG distance, PLONG high, DWORD method) {
    return slot<SetFilePointerFn>(kImportSetFilePointer)(h, distance, high, method);
}
DWORD positionOf(HANDLE h) {
    return seekFile(h, 0, nullptr, FILE_CURRENT);
}
// Moves to the end and back, so the position is the same afterwards but not during the call. The
// way back passes a signed distance without a high part, so it only works for positions below 2
// GiB.
DWORD sizeOf(HANDLE h) {
    const DWORD at = positionOf(h);
    const DWORD size = seekFile(h, 0, nullptr, FILE_END);
    seekFile(h, LONG(at), nullptr, FILE_BEGIN);
    return size;
}
BOOL setEnd(HANDLE h) {
    return slot<SetEndOfFileFn>(kImportSetEndOfFile)(h);
}
BOOL closeFile(HANDLE h) {
    return slot<CloseHandleFn>(kImportCloseHandle)(h);
}

// Keeps every write as (position, bytes), so a dropped, shifted or foreign write shows.
class RecordingSink : public SoundExportSink {
  public:
    struct Piece {
        uint32_t position;
        std::string bytes;
    };
    // Recorded before the answer is given, so a refused write shows up in pieces() too. The bytes
    // are copied, as the caller's buffer need not outlive the call.
    bool Write(uint32_t position, const void* data, uint32_t count) override {
        std::lock_guard lock(mutex_);
        pieces_.push_back({position, std::string(static_cast<const char*>(data), count)});
        return accept.load();
    }
    // Returns a copy made under the lock, so a test can look through it while other threads still
    // write.
    std::vector<Piece> pieces() const {
        std::lock_guard lock(mutex_);
        return pieces_;
    }
    // The file the writes make, applied in order.
    std::string image() const {
        // A gap before a piece is filled with zeros, and a later piece overwrites an earlier one.
        // For example 44 bytes at 0, 100 bytes at 44 and 44 bytes at 0 again make a file of 144
        // bytes with the second header. Refused pieces are applied as well.
        std::string file;
        for (const Piece& p : pieces()) {
            if (file.size() < p.position + p.bytes.size())
                file.resize(p.position + p.bytes.size());
            file.replace(p.position, p.bytes.size(), p.bytes);
        }
        return file;
    }
    // The conversion to the base comes first because HANDLE is an untyped pointer: the tests
    // compare it with what an open returns, which is the address of the SoundExportSink part.
    HANDLE handle() { return static_cast<SoundExportSink*>(this); }
    std::atomic<bool> accept{true};

  private:
    mutable std::mutex mutex_;
    std::vector<Piece> pieces_;
};

// Looks for the mapping that holds the address; the end of a range is exclusive. Permissions of
// "r--p" give PROT_READ, and -1 means that no mapping holds the address.
int protectionOf(const void* address) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[512];
    int prot = -1;
    while (prot < 0 && std::fgets(line, sizeof line, maps)) {
        unsigned long begin, end;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, perms) == 3 &&
            uintptr_t(address) >= begin && uintptr_t(address) < end)
            prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                   (perms[2] == 'x' ? PROT_EXEC : 0);
    }
    std::fclose(maps);
    return prot;
}

// A name without any slash comes back whole, and an empty name stays empty.
std::string folderOf(const std::string& name) {
    return name.substr(0, name.rfind('/'));
}

// A snapshot in ImportSlot order, so that it can be compared with kHooks or an earlier snapshot in
// one step.
std::array<void*, kImportSlotCount> slotValues() {
    std::array<void*, kImportSlotCount> v{};
    for (int i = 0; i < kImportSlotCount; ++i)
        v[i] = slotValue(ImportSlot(i));
    return v;
}

// The order must follow ImportSlot: the array is compared with slotValues() position by position
// and also indexed by slot.
const std::array<void*, kImportSlotCount> kHooks = {
    reinterpret_cast<void*>(&HookCreateFileA),  reinterpret_cast<void*>(&HookWriteFile),
    reinterpret_cast<void*>(&HookReadFile),     reinterpret_cast<void*>(&HookSetFilePointer),
    reinterpret_cast<void*>(&HookSetEndOfFile), reinterpret_cast<void*>(&HookCloseHandle)};

// TearDown runs after the locals of the test body are gone, so its count covers what destroyed
// sinks left behind as well as handles a test forgot to close.
class FakeFile : public ToolboxSuite {
  protected:
    void SetUp() override { ASSERT_NE(toolboxImports(), nullptr); }
    void TearDown() override { EXPECT_EQ(FakeHandleCount(), 0u); }
    TempDir dir_;
};

// A fake file of 1000 bytes at position 500.
struct OpenFake {
    // Must stay declared before h, whose initializer takes its name from this sink. It also
    // outlives the close in the destructor.
    RecordingSink sink;
    HANDLE h = openFile(FakeFileName(sink));
    OpenFake() {
        EXPECT_EQ(h, sink.handle());
        EXPECT_TRUE(writeFile(h, std::string(1000, 'x')));
        // The middle of the file, so a move in either direction, or a position wrongly reset to 0,
        // can be told from staying put.
        seekFile(h, 500, nullptr, FILE_BEGIN);
    }
    ~OpenFake() { closeFile(h); }
};

TEST_F(FakeFile, SetFilePointerMovesOrFailsKeepingThePosition) {
    constexpr DWORD kFailed = INVALID_SET_FILE_POINTER;
    constexpr LONG kNoHigh = 0x7EADBEEF; // marks a row without a high part
    // Each row starts at position 500 of 1000 bytes. From the end, -4 gives 996 and -2000 would be
    // -1000, so it fails and 500 stays. From the current position, -501 would be -1 and fails
    // likewise. A high part of 1 means at least 4 GiB, which a fake file refuses with ERROR_SEEK.
    struct Case {
        const char* what;
        LONG distance;
        LONG high;
        DWORD method;
        DWORD result;
        DWORD error; // 0: no error expected
        DWORD position;
    } cases[] = {
        {"end -4", -4, kNoHigh, FILE_END, 996, 0, 996},
        {"end -2000", -2000, kNoHigh, FILE_END, kFailed, ERROR_NEGATIVE_SEEK, 500},
        {"high part 1", 0, 1, FILE_BEGIN, kFailed, ERROR_SEEK, 500},
        {"high part 0", 20, 0, FILE_BEGIN, 20, 0, 20},
        {"method 3", 0, kNoHigh, 3, kFailed, ERROR_INVALID_PARAMETER, 500},
        {"current +10", 10, kNoHigh, FILE_CURRENT, 510, 0, 510},
        {"current -501", -501, kNoHigh, FILE_CURRENT, kFailed, ERROR_NEGATIVE_SEEK, 500},
        {"begin 0x80000000", LONG(0x80000000u), kNoHigh, FILE_BEGIN, kFailed, ERROR_NEGATIVE_SEEK,
         500},
        {"begin past the end", 5000, 0, FILE_BEGIN, 5000, 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file for each row, so no row depends on where the last one left the position.
        OpenFake f;
        LONG high = c.high;
        SetLastError(NO_ERROR);
        EXPECT_EQ(seekFile(f.h, c.distance, c.high == kNoHigh ? nullptr : &high, c.method),
                  c.result);
        // In a row that succeeds the last error is not looked at.
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (c.high == 0) {
            EXPECT_EQ(high, 0);
        }
        EXPECT_EQ(positionOf(f.h), c.position);
        EXPECT_EQ(sizeOf(f.h), 1000u); // a move never changes the size
    }
}

TEST_F(FakeFile, WritesReachTheSinkAtTheFilePosition) {
    RecordingSink sink;
    const HANDLE h = openFile(FakeFileName(sink));
    ASSERT_EQ(h, sink.handle());
    DWORD written = 0;
    EXPECT_TRUE(writeFile(h, std::string(100, 'a'), &written));
    EXPECT_EQ(written, 100u);
    seekFile(h, 10, nullptr, FILE_BEGIN);
    EXPECT_TRUE(writeFile(h, "bcd")); // written may be null
    EXPECT_EQ(positionOf(h), 13u);
    // The size is the furthest byte written so far: the second write ends at 13, which is still
    // inside the first 100.
    EXPECT_EQ(sizeOf(h), 100u); // a write after a seek back keeps the size

    // Overlapped I/O is refused before the sink sees anything.
    OVERLAPPED* overlapped = reinterpret_cast<OVERLAPPED*>(&written);
    EXPECT_FALSE(writeFile(h, "zz", &written, overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A refused write fails with the last error untouched and moves nothing.
    sink.accept = false;
    // Arbitrary markers for the error and, below, the count: both must come back exactly as they
    // were set.
    SetLastError(4242);
    written = 77;
    EXPECT_FALSE(writeFile(h, "refused", &written));
    EXPECT_EQ(GetLastError(), 4242u);
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(positionOf(h), 13u);
    EXPECT_EQ(sizeOf(h), 100u);
    EXPECT_TRUE(closeFile(h));

    const auto pieces = sink.pieces();
    // The overlapped write is missing here because it never reached the sink. The refused one is
    // present, at 13, since the sink saw it before turning it down.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].position, 0u);
    EXPECT_EQ(pieces[0].bytes, std::string(100, 'a'));
    EXPECT_EQ(pieces[1].position, 10u);
    EXPECT_EQ(pieces[1].bytes, "bcd");
    EXPECT_EQ(pieces[2].position, 13u);
    EXPECT_EQ(pieces[2].bytes, "refused");
}

TEST_F(FakeFile, ReadsAnEmptyFileAtTheStartAndSetEndOfFileCutsAtThePosition) {
    RecordingSink sink;
    const HANDLE h = openFile(FakeFileName(sink));
    char buffer[16];
    DWORD read = 77;
    // Reading is a success with 0 bytes only while the file is empty and the position is at its
    // start.
    EXPECT_TRUE(readFile(h, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(readFile(h, buffer, sizeof buffer, nullptr));
    EXPECT_FALSE(readFile(h, buffer, sizeof buffer, &read, reinterpret_cast<OVERLAPPED*>(&read)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    writeFile(h, std::string(100, 'a'));
    SetLastError(4242);
    read = 77;
    // Once there is data a read fails, and it leaves both the last error and the count alone.
    EXPECT_FALSE(readFile(h, buffer, sizeof buffer, &read));
    EXPECT_EQ(GetLastError(), 4242u);
    EXPECT_EQ(read, 77u);

    seekFile(h, 40, nullptr, FILE_BEGIN);
    EXPECT_TRUE(setEnd(h));
    EXPECT_EQ(sizeOf(h), 40u);
    // A seek past the end changes no size by itself; the setEnd that follows extends the file from
    // 40 to 300.
    seekFile(h, 300, nullptr, FILE_BEGIN);
    EXPECT_TRUE(setEnd(h));
    EXPECT_EQ(sizeOf(h), 300u);
    EXPECT_TRUE(closeFile(h));
}

TEST_F(FakeFile, ClosingOneHandleKeepsTheOthersInOrder) {
    RecordingSink a, b, c;
    const HANDLE ha = openFile(FakeFileName(a));
    const HANDLE hb = openFile(FakeFileName(b));
    const HANDLE hc = openFile(FakeFileName(c));
    // FindFakeHandle gives the index in the table, in order of opening, or -1. A close moves the
    // later entries down by one: b goes from 1 to 0 and c from 2 to 1.
    EXPECT_EQ(FindFakeHandle(ha), 0);
    EXPECT_EQ(FindFakeHandle(hb), 1);
    EXPECT_EQ(FindFakeHandle(hc), 2);
    EXPECT_TRUE(closeFile(ha));
    EXPECT_EQ(FindFakeHandle(ha), -1);
    EXPECT_EQ(FindFakeHandle(hb), 0);
    EXPECT_EQ(FindFakeHandle(hc), 1);
    // A second close is no longer ours: the replaced function answers it.
    SetLastError(NO_ERROR);
    EXPECT_FALSE(closeFile(ha));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The same sink opened twice is two entries; a close takes the first.
    EXPECT_EQ(openFile(FakeFileName(b)), hb);
    EXPECT_TRUE(closeFile(hb));
    EXPECT_EQ(FindFakeHandle(hc), 0);
    EXPECT_EQ(FindFakeHandle(hb), 1);
    EXPECT_TRUE(closeFile(hb));
    EXPECT_TRUE(closeFile(hc));
    EXPECT_EQ(FakeHandleCount(), 0u);
}

TEST_F(FakeFile, CreateFileTellsFakeNamesFromRealOnes) {
    RecordingSink sink;
    const std::string name = FakeFileName(sink);
    const std::string folder = folderOf(name);
    const std::string file = name.substr(folder.size() + 1);
    // A fake name carries the sink's handle as a signed decimal number at its end. Cutting the
    // number off gives a prefix from which the cases build wrong and unusual names.
    const std::string id = std::to_string(int64_t(intptr_t(sink.handle())));
    const std::string prefix = name.substr(0, name.size() - id.size());
    ASSERT_EQ(file.rfind("$$FILEFILTER$$", 0), 0u) << name;

    const std::string link = dir_.file("link");
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    // Windows ignores case in file names, so both the folder and the tag have to match in either
    // case, even where this spelling names nothing on the disk.
    std::string upper = folder;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string lowerTag = file;
    std::transform(lowerTag.begin(), lowerTag.end(), lowerTag.begin(), ::tolower);
    std::string gone;
    {
        // The name outlives its sink, so its number is well formed but belongs to no live sink.
        // The outer sink keeps the hooks in place meanwhile.
        RecordingSink destroyed;
        gone = FakeFileName(destroyed);
    }

    // The expectations set out how the number is read: blanks, a plus sign and text behind it are
    // accepted, while other text before it, a value past 64 bits or a number that matches no live
    // sink makes the name an ordinary one.
    struct Case {
        std::string what, name;
        bool fake;
    } cases[] = {
        {"its name", name, true},
        {"with a suffix", name + ".wav", true},
        {"blanks and +", prefix + "  +" + id, true},
        {"a symlinked folder", link + "/" + file, true},
        {"//", folder + "//" + file, true},
        {"/./", folder + "/./" + file, true},
        {"folder in another case", upper + "/" + file, true},
        {"tag in another case", folder + "/" + lowerTag, true},
        {"no folder", file, false},
        {"no live sink", prefix + "12345", false},
        {"a destroyed sink", gone, false},
        {"negative of the id", prefix + "-" + id, false},
        {"no number", prefix + "x" + id, false},
        {"past 64 bits", prefix + "99999999999999999999999", false},
        {"another folder", dir_.file(file), false},
        {"5000 bytes", name + std::string(5000 - name.size(), '0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + ": " + c.name.substr(0, 200));
        SetLastError(NO_ERROR);
        // OPEN_EXISTING: a name that reaches the real call opens nothing and makes nothing.
        const HANDLE h = openFile(c.name, OPEN_EXISTING);
        if (c.fake) {
            EXPECT_EQ(h, sink.handle());
            // Closed within the round, so no entry from one name is left to count for the next.
            EXPECT_TRUE(closeFile(h));
        } else {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            // The code depends on why the real open failed, a missing file or a name too long for
            // example, so only the presence of an error is checked.
            EXPECT_NE(GetLastError(), NO_ERROR);
        }
    }
    // None of the names, taken as fake or not, left a real file in the private folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(FakeFile, AFullTableSendsTheNextOpenToTheRealCall) {
    RecordingSink sink;
    const std::string name = FakeFileName(sink);
    // All 200 entries may belong to one sink, and each open returns the same handle. With the
    // table full, the next open below is treated like any other file name, and no such file
    // exists.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(openFile(name), sink.handle()) << i;
    EXPECT_EQ(openFile(name, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // One close frees one entry, and the next open takes it, so the table is full again with 200.
    EXPECT_TRUE(closeFile(sink.handle()));
    EXPECT_EQ(openFile(name, OPEN_EXISTING), sink.handle());
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(closeFile(sink.handle()));
    // There were exactly 200 entries, so one more close finds none and goes to the real call,
    // which refuses the sink's address.
    EXPECT_FALSE(closeFile(sink.handle()));
}

TEST_F(FakeFile, RealFilesPassThroughUnchangedWhilePatched) {
    // Never used for a file here, but as long as it lives the slots hold the hooks.
    RecordingSink sink;
    const std::string path = dir_.file("real.bin");
    const HANDLE h = openFile(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(h, sink.handle());
    EXPECT_EQ(FindFakeHandle(h), -1);
    EXPECT_TRUE(writeFile(h, "0123456789"));
    EXPECT_EQ(seekFile(h, -4, nullptr, FILE_END), 6u);
    char buffer[8] = {};
    DWORD read = 0;
    // From position 6 only four of the eight bytes asked for are left.
    EXPECT_TRUE(readFile(h, buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "6789");
    EXPECT_EQ(seekFile(h, 8, nullptr, FILE_BEGIN), 8u);
    // The position is 8, so this drops "89"; the later failing seek would end at -12 and changes
    // nothing.
    EXPECT_TRUE(setEnd(h));
    // The real call's own failures and codes come back as they are.
    EXPECT_EQ(seekFile(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(closeFile(h));
    EXPECT_EQ(testsupport::readFileBytes(path), "01234567");
    EXPECT_TRUE(sink.pieces().empty());

    EXPECT_EQ(openFile(dir_.file("missing/x.bin"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FakeFile, FirstSinkPatchesAndMakesTheFolderLastRestoresAndRemovesIt) {
    const auto* imports = toolboxImports();
    // Taken before any sink exists, so these are the functions that the last sink must put back.
    const auto original = slotValues();
    const int protection = protectionOf(imports->addressTable);
    // The table starts read-only: a patch has to lift the protection and set it again, and the
    // later checks compare with this value.
    ASSERT_EQ(protection, PROT_READ);
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer. oldTmp itself is only tested for
    // null afterwards.
    const std::string savedTmp = oldTmp ? oldTmp : "";

    auto first = std::make_unique<RecordingSink>();
    EXPECT_EQ(slotValues(), kHooks);
    EXPECT_EQ(protectionOf(imports->addressTable), protection);
    const std::string folder = folderOf(FakeFileName(*first));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second sink neither makes a new folder nor patches again.
    setenv("TMPDIR", dir_.path().c_str(), 1);
    // Made while TMPDIR points elsewhere, so a second folder would lie under dir_ and show in the
    // name compared below.
    auto second = std::make_unique<RecordingSink>();
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(folderOf(FakeFileName(*second)), folder);
    EXPECT_EQ(slotValues(), kHooks);
    // Had the hooks saved themselves, this real open would never end.
    EXPECT_EQ(openFile(dir_.file("missing.bin"), OPEN_EXISTING), INVALID_HANDLE_VALUE);

    first.reset();
    // The sink that did the patching is gone, but another is alive. What counts is that one is
    // left, not which one came first.
    EXPECT_EQ(slotValues(), kHooks);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(openFile(FakeFileName(*second)), second->handle());
    EXPECT_TRUE(closeFile(second->handle()));

    second.reset();
    EXPECT_EQ(slotValues(), original);
    EXPECT_EQ(protectionOf(imports->addressTable), protection);
    // The last sink leaves neither patched slots nor a folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder));

    // The next first sink starts over in a folder of its own.
    RecordingSink again;
    EXPECT_EQ(slotValues(), kHooks);
    // A new folder is made each time the first sink appears, so a name kept from an earlier round
    // does not point into this one.
    EXPECT_NE(folderOf(FakeFileName(again)), folder);
}

TEST_F(FakeFile, WithoutAFolderTheNameIsEmptyAndOpensNothing) {
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    // The private folder is made inside TMPDIR, so a parent that does not exist makes that step
    // fail.
    setenv("TMPDIR", dir_.file("does-not-exist").c_str(), 1);
    {
        RecordingSink sink;
        EXPECT_EQ(FakeFileName(sink), "");
        EXPECT_EQ(slotValues(), kHooks); // real files still pass through the hooks
        // An empty name is not fake: it reaches the real call, which finds nothing to open.
        EXPECT_EQ(openFile("", OPEN_EXISTING), INVALID_HANDLE_VALUE);
    }
    // Restored only after the sink is gone, so its whole life, the destructor included, ran with
    // the missing folder.
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(FakeFile, ASlotStaysReadOnlyAfterEverySwap) {
    // A forked child dies where it stands. A child started afresh would run the test up to
    // here again and die holding a sink's private folder and the fixture's folder, which
    // nothing removes then.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    void** table = toolboxImports()->addressTable;
    {
        RecordingSink sink;
        // The store happens in the child process, so the parent's table stays intact whatever
        // comes of it. The empty pattern accepts any output: only the death counts.
        EXPECT_DEATH(table[kImportWriteFile] = nullptr, "");
    }
    // The sink is gone and has written the slots a second time, so this covers the protection
    // after restoring.
    EXPECT_DEATH(table[kImportWriteFile] = nullptr, "");
    // The flag is global to the test program and would change later death tests.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(FakeFile, ASinkDestroyedWithOpenHandlesLeavesNone) {
    RecordingSink kept;
    // Outlives its sink on purpose. It is only compared and passed as a value, never followed by
    // the test itself.
    HANDLE stale;
    {
        RecordingSink sink;
        stale = openFile(FakeFileName(sink));
        EXPECT_EQ(openFile(FakeFileName(kept)), kept.handle());
        // The sink's two entries now stand on either side of the one for kept. Removing both must
        // skip the middle one, which then moves from index 1 to 0.
        EXPECT_EQ(openFile(FakeFileName(sink)), stale);
        EXPECT_EQ(FakeHandleCount(), 3u);
    }
    EXPECT_EQ(FakeHandleCount(), 1u);
    EXPECT_EQ(FindFakeHandle(stale), -1);
    EXPECT_EQ(FindFakeHandle(kept.handle()), 0);
    // The stale handle is no longer ours: the real calls refuse it, nothing touches the
    // destroyed sink.
    EXPECT_FALSE(writeFile(stale, "late"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(closeFile(stale));
    EXPECT_TRUE(closeFile(kept.handle()));
}

TEST_F(FakeFile, LocateFindsOnlyALoadedModuleAndSwapsOnlyExactNames) {
    const auto before = slotValues();
    ImportPatch notLoaded;
    notLoaded.Locate("libnot-loaded-module.so", "KERNEL32.DLL");
    void* old = nullptr;
    // Without a table both Swap and Restore answer false, so a caller may try them without asking
    // Located() first.
    EXPECT_FALSE(notLoaded.Located());
    EXPECT_FALSE(notLoaded.Swap("WriteFile", kHooks[kImportWriteFile], &old));
    EXPECT_FALSE(notLoaded.Restore("WriteFile", nullptr));

    ImportPatch otherDll;
    otherDll.Locate(kToolboxFileName, "USER32.DLL");
    // The module is loaded, but that is not enough: it must also import from the DLL named.
    EXPECT_FALSE(otherDll.Located());

    ImportPatch patch;
    // The DLL name matches in any case. Function names do not, as the "writefile" below shows.
    patch.Locate(kToolboxFileName, "kernel32.dll");
    ASSERT_TRUE(patch.Located());
    EXPECT_FALSE(patch.Swap("writefile", kHooks[kImportWriteFile], &old));
    EXPECT_FALSE(patch.Swap("GetLastError", kHooks[kImportWriteFile], &old));
    // The refused swaps must not have touched any slot.
    EXPECT_EQ(slotValues(), before);

    ASSERT_TRUE(patch.Swap("WriteFile", kHooks[kImportWriteFile], &old));
    // The replaced pointer is handed back, and the caller has to keep it, since Restore takes it
    // as an argument.
    EXPECT_EQ(old, before[kImportWriteFile]);
    EXPECT_EQ(slotValue(kImportWriteFile), kHooks[kImportWriteFile]);
    // The page is read-only again as soon as Swap returns, not only after Restore.
    EXPECT_EQ(protectionOf(patch.AddressTable()), PROT_READ);
    EXPECT_TRUE(patch.Restore("WriteFile", old));
    EXPECT_EQ(slotValues(), before);
}

// Without the toolbox loaded, a first sink finds nothing to patch; a later sink does not
// patch either, and the last one writes no slot.
TEST(FakeFileWithoutToolbox, ASinkMadeBeforeTheToolboxPatchesAndRestoresNothing) {
    // The case needs a process in which the toolbox is not loaded yet, and an earlier test may
    // have left it there.
    if (toolboxImports())
        GTEST_SKIP() << "the toolbox is still loaded in this process";
    auto first = std::make_unique<RecordingSink>();
    // The folder and the name do not depend on the toolbox, so they work without a patch.
    EXPECT_NE(FakeFileName(*first), "");
    {
        ToolboxSession session;
        ASSERT_NE(toolboxImports(), nullptr);
        const auto original = slotValues();
        EXPECT_NE(original, kHooks);
        // The toolbox is loaded by now, but this sink is not the first, so it must leave the slots
        // alone.
        auto second = std::make_unique<RecordingSink>();
        EXPECT_EQ(slotValues(), original);
        first.reset();
        // Both sinks go inside the block, while the session still holds the toolbox, so the slots
        // can be read afterwards.
        second.reset();
        EXPECT_EQ(slotValues(), original);
        EXPECT_EQ(FakeHandleCount(), 0u);
    }
}

// The WAVE export of a synthetic movie into a sink and into real files.
const char kMovie[] = "movietoolbox-synthetic 1\nscale 100\nduration 4\nsound 22050 1\n"
                      "chunk 1764\nreopen 1\n";
const WaveSettings kWave = {44100.0f, 16, 2};

TEST_F(FakeFile, ExportIntoASinkDeliversTheBytesOfARealExport) {
    TestMovie movie(dir_.writeFile("movie.syn", kMovie));
    ASSERT_EQ(movie.openResult(), noErr);
    const std::string before = dir_.file("before.wav");
    // Made before any sink exists, so this reference comes from the functions in the unpatched
    // slots.
    ASSERT_EQ(exportSound(movie.movie(), before, 0, 4, kWave), noErr);
    const std::string reference = testsupport::readFileBytes(before);
    // The movie lasts 4 units at scale 100, or 0.04 seconds. At 44100 frames per second that is
    // 1764 frames of 4 bytes each, 7056 bytes, behind a header of 44.
    ASSERT_EQ(reference.size(), 44u + 4 * 1764);

    RecordingSink sink;
    ASSERT_EQ(exportSound(movie.movie(), FakeFileName(sink), 0, 4, kWave), noErr);
    EXPECT_EQ(sink.image(), reference);
    const auto pieces = sink.pieces();
    // At least one write in file order and the final rewrite of the header; the loop below relies
    // on there being a last piece.
    ASSERT_GE(pieces.size(), 2u);
    uint32_t at = 0;
    // All pieces but the last must join without gap or overlap, so each starts where the sizes
    // before it add up to.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].position, at) << i;
        at += uint32_t(pieces[i].bytes.size());
    }
    EXPECT_EQ(pieces.back().position, 0u); // the header again, with the sizes
    EXPECT_EQ(pieces.back().bytes, reference.substr(0, 44));
    // The exporter believed it wrote a file of this name, but none may appear on the disk.
    EXPECT_TRUE(std::filesystem::is_empty(folderOf(FakeFileName(sink))));

    // Meanwhile a real export elsewhere goes through the same hooks untouched.
    TempDir other;
    const std::string real = other.file("during.wav");
    // The sink is still alive, so this export runs through the hooks and must match the reference
    // made without them.
    ASSERT_EQ(exportSound(movie.movie(), real, 0, 4, kWave), noErr);
    EXPECT_EQ(testsupport::readFileBytes(real), reference);
    EXPECT_EQ(readWave(real).dataSize, 4u * 1764);
}

// Hook tests with more than one thread.
class FakeFileThreads : public FakeFile {};

TEST_F(FakeFileThreads, TwoSinksExportingAtOnceEachGetOnlyTheirOwnBytes) {
    const std::string text = std::string(kMovie) + "delay 1\n";
    // Each thread gets a movie of its own, so the two exports meet only in the toolbox and its
    // hooks.
    TestMovie a(dir_.writeFile("a.syn", text)), b(dir_.writeFile("b.syn", text));
    ASSERT_EQ(a.openResult(), noErr);
    ASSERT_EQ(b.openResult(), noErr);
    // Different intervals of the same sound, so that bytes of the other export show.
    ASSERT_EQ(exportSound(a.movie(), dir_.file("a.wav"), 0, 4, kWave), noErr);
    ASSERT_EQ(exportSound(b.movie(), dir_.file("b.wav"), 1, 3, kWave), noErr);
    const std::string refA = testsupport::readFileBytes(dir_.file("a.wav"));
    const std::string refB = testsupport::readFileBytes(dir_.file("b.wav"));
    // Looks at sample bytes behind the 44-byte header. If both exports began alike, bytes that
    // went to the wrong sink could pass unnoticed.
    ASSERT_NE(refA.substr(44, 64), refB.substr(44, 64));

    RecordingSink sinkA, sinkB;
    // Neither starts as noErr, so a thread that stored no result fails the check.
    ComponentResult resultA = -1, resultB = -1;
    std::thread ta([&] { resultA = exportSound(a.movie(), FakeFileName(sinkA), 0, 4, kWave); });
    std::thread tb([&] { resultB = exportSound(b.movie(), FakeFileName(sinkB), 1, 3, kWave); });
    ta.join();
    tb.join();
    EXPECT_EQ(resultA, noErr);
    EXPECT_EQ(resultB, noErr);
    EXPECT_EQ(sinkA.image(), refA);
    EXPECT_EQ(sinkB.image(), refB);
}

TEST_F(FakeFileThreads, NamesMadeOnSeveralThreadsAtOnceAreEachTheirOwn) {
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    // All sinks are made before the threads start, so the threads contend for nothing but the
    // making of names.
    for (int i = 0; i < kThreads; ++i)
        sinks.push_back(std::make_unique<RecordingSink>());
    // The threads only count mismatches, and one check after the joins reports them, instead of up
    // to 8000 separate failures.
    std::atomic<int> foreign{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w) {
        threads.emplace_back([&, w] {
            RecordingSink& own = *sinks[size_t(w)];
            const std::string id = std::to_string(int64_t(intptr_t(own.handle())));
            for (int k = 0; k < 2000; ++k) {
                const std::string name = FakeFileName(own);
                // The length comes first: for a name shorter than the number the subtraction below
                // would wrap around.
                if (name.size() < id.size() ||
                    name.compare(name.size() - id.size(), id.size(), id) != 0)
                    ++foreign;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(foreign.load(), 0);
}

TEST_F(FakeFileThreads, FileCallsOnFourThreadsWhileAFifthMakesAndDestroysSinks) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 300;
    // These sinks live through the whole test, so the churning thread never makes the first or
    // destroys the last one. The hooks stay in place and only the table of handles is contended.
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    for (int i = 0; i < kWriters; ++i)
        sinks.push_back(std::make_unique<RecordingSink>());

    // The churning thread publishes the name of its current sink; writers also open that one,
    // whose handles go stale when it is destroyed under them.
    std::mutex churnMutex;
    std::string churnName;
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done.load()) {
            // On the heap, so that a write reaching it after its destruction shows under
            // AddressSanitizer.
            auto transient = std::make_unique<SoundExportSink>();
            {
                // Guards only the shared string. The sink is destroyed outside the lock, which is
                // what lets its handles go stale in a writer's hands.
                std::lock_guard lock(churnMutex);
                churnName = FakeFileName(*transient);
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            RecordingSink& own = *sinks[size_t(w)];
            const std::string name = FakeFileName(own);
            for (int k = 0; k < kRounds; ++k) {
                const HANDLE h = openFile(name);
                EXPECT_EQ(h, own.handle());
                // The size belongs to the sink and outlives each handle, even though the open uses
                // CREATE_ALWAYS: after k rounds of four bytes the end is at 4 * k, so 12 in the
                // fourth round.
                EXPECT_EQ(seekFile(h, 0, nullptr, FILE_END), uint32_t(4 * k));
                // Four bytes that name the writer and the round: writer 1 in round 258 sends 'B',
                // 2, 1 and a dot. A lost, repeated or foreign write thus shows in the comparison
                // below.
                EXPECT_TRUE(writeFile(h, std::string{char('A' + w), char(k), char(k >> 8), '.'}));
                EXPECT_TRUE(closeFile(h));

                std::string other;
                {
                    std::lock_guard lock(churnMutex);
                    // Copied so that the calls below run without the lock; holding it would keep
                    // the churning thread from replacing its sink in the middle of them.
                    other = churnName;
                }
                if (other.empty())
                    continue;
                // OPEN_EXISTING, because the sink may be gone already and the name would then
                // reach the real call, which must not create a file.
                const HANDLE t = openFile(other, OPEN_EXISTING);
                if (t != INVALID_HANDLE_VALUE) {
                    // Results are not checked: the sink can vanish between any two of these calls,
                    // so success and refusal are both right.
                    writeFile(t, "x");
                    seekFile(t, 0, nullptr, FILE_BEGIN);
                    closeFile(t);
                }
            }
        });
    }
    for (auto& t : writers)
        t.join();
    // Set only after the writers have finished, so sinks come and go during all of their rounds.
    done = true;
    churn.join();

    for (int w = 0; w < kWriters; ++w) {
        SCOPED_TRACE(w);
        const auto pieces = sinks[size_t(w)]->pieces();
        // One piece per round: a stray "x" meant for a transient sink would raise the count.
        ASSERT_EQ(pieces.size(), size_t(kRounds));
        for (int k = 0; k < kRounds; ++k) {
            EXPECT_EQ(pieces[size_t(k)].position, uint32_t(4 * k));
            EXPECT_EQ(pieces[size_t(k)].bytes,
                      (std::string{char('A' + w), char(k), char(k >> 8), '.'}));
        }
    }
    // Handles the writers could not close in time must have been removed along with their
    // transient sinks.
    EXPECT_EQ(FakeHandleCount(), 0u);
}

} // namespace
