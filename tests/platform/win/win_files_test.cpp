// File calls on real temporary files: dispositions, access, sharing, 64-bit seeks, errors.
#include "platform/win/win_files.h"
#include "tests/support/temp_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <type_traits>
#include <vector>

// Callers keep these calls in tables of function pointers typed by the aliases.
static_assert(std::is_same_v<decltype(&CreateFileA), CreateFileAFn*>);
// Code such as the import slot helpers in fake_file_test.cpp casts plain addresses to these
// aliases, and such a cast is not checked by the compiler. A signature that drifts from its alias
// therefore has to stop the build here.
static_assert(std::is_same_v<decltype(&WriteFile), WriteFileFn*>);
static_assert(std::is_same_v<decltype(&ReadFile), ReadFileFn*>);
static_assert(std::is_same_v<decltype(&SetFilePointer), SetFilePointerFn*>);
static_assert(std::is_same_v<decltype(&SetEndOfFile), SetEndOfFileFn*>);
static_assert(std::is_same_v<decltype(&CloseHandle), CloseHandleFn*>);
// On 64-bit Linux a plain long has 8 bytes. SetFilePointer splits a position into two 32-bit
// halves, so a wider LONG or DWORD would change its results.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(BOOL) == 4);

namespace {

using testsupport::TempDir;

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
// Sharing is checked both ways: a second open must also tolerate the access that the first handle
// already holds. A reader beside a writer therefore needs the write bit in its own share flags.
constexpr DWORD SHARE_RW = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Put in the last error before every call, so a call that should reset it is caught.
constexpr DWORD kStaleError = 0xDEAD;

// One step of a case: a call on the case's single handle, or a check of the file on disk.
struct Step {
    // Open to Close go through the handle. Content, Size and Missing look at the path instead, so
    // they can stand between two calls while the handle is still open.
    enum Kind { Open, Write, Read, Seek, Truncate, Flush, Close, Content, Size, Missing };
    Kind kind = Open;
    // Read by the steps that can fail, Open to Flush. Close always expects success, and the three
    // disk checks ignore it.
    bool ok = true;
    // For Write, Read, Truncate and Flush it is compared only when ok is false. A successful Seek
    // expects NO_ERROR whatever stands here.
    DWORD error = NO_ERROR; // last error after the call: on failure, and on success of Open
    DWORD disposition = 0, access = 0, share = 0;
    std::string data;         // Write: bytes; Read, Content: expected bytes
    DWORD count = 0;          // Read: bytes asked; Write failure: bytes expected written
    LONG low = 0;             // Seek: distance
    // Absent and zero mean different things. Without a high part low is a signed distance, so -1
    // moves one byte back; with high 0 the same low is the unsigned lower half, so the distance is
    // 0xFFFFFFFF.
    std::optional<LONG> high; // Seek: high part, when passed
    DWORD method = FILE_BEGIN;
    int64_t pos = 0; // Seek: expected new position; Size: expected size
};

// Base of the builders below: each one fills in only the fields that runStep reads for its kind,
// and the others keep their defaults from Step.
Step step(Step::Kind kind, bool ok = true, DWORD error = NO_ERROR) {
    Step s;
    s.kind = kind;
    s.ok = ok;
    s.error = error;
    return s;
}
// A successful open can carry an error too: CREATE_ALWAYS and OPEN_ALWAYS report
// ERROR_ALREADY_EXISTS when the file was there before. The default share of 0 lets no other handle
// in.
Step open(DWORD disposition, DWORD access, DWORD share = 0, DWORD error = NO_ERROR) {
    Step s = step(Step::Open, true, error);
    s.disposition = disposition;
    s.access = access;
    s.share = share;
    return s;
}
// After this step the case's handle is INVALID_HANDLE_VALUE, so another open may follow directly
// and Sequence has nothing to close.
Step openFails(DWORD disposition, DWORD access, DWORD error) {
    Step s = open(disposition, access, 0, error);
    s.ok = false;
    return s;
}
Step write(std::string data) {
    Step s = step(Step::Write);
    s.data = std::move(data);
    return s;
}
// The count must be reported even though the call fails. It stays 0 in the table, where no byte
// lands; the partial write has its own test, ShortWriteReportsBytesWritten.
Step writeFails(std::string data, DWORD error, DWORD written = 0) {
    Step s = step(Step::Write, false, error);
    s.data = std::move(data);
    s.count = written;
    return s;
}
// Expected bytes may be fewer than those asked for: read(10, "abc") on a file of three bytes
// succeeds, and a further read(10, "") succeeds with none.
Step read(DWORD count, std::string expected) {
    Step s = step(Step::Read);
    s.count = count;
    s.data = std::move(expected);
    return s;
}
Step readFails(DWORD count, DWORD error) {
    Step s = step(Step::Read, false, error);
    s.count = count;
    return s;
}
Step seek(LONG low, DWORD method, int64_t pos) {
    Step s = step(Step::Seek);
    s.low = low;
    s.method = method;
    s.pos = pos;
    return s;
}
// Setting high makes runStep pass a pointer for the upper half and compare what comes back in it
// with the upper 32 bits of pos.
Step seekHigh(LONG low, LONG high, DWORD method, int64_t pos) {
    Step s = seek(low, method, pos);
    s.high = high;
    return s;
}
Step seekFails(LONG low, DWORD method, DWORD error) {
    Step s = step(Step::Seek, false, error);
    s.low = low;
    s.method = method;
    return s;
}
// The high value given here is also the one that must still be in the caller's variable after the
// failure.
Step seekHighFails(LONG low, LONG high, DWORD method, DWORD error) {
    Step s = seekFails(low, method, error);
    s.high = high;
    return s;
}
// SetEndOfFile cuts or extends at the current file pointer, so the rows put a seek in front of it
// to choose the new size.
Step truncate(bool ok = true, DWORD error = NO_ERROR) {
    return step(Step::Truncate, ok, error);
}
Step flush(bool ok = true, DWORD error = NO_ERROR) {
    return step(Step::Flush, ok, error);
}
Step close() {
    return step(Step::Close);
}
Step content(std::string bytes) {
    Step s = step(Step::Content);
    s.data = std::move(bytes);
    return s;
}
// For files too large to compare by content: the row past 4 GiB would otherwise have to load the
// whole file, holes included.
Step size(int64_t n) {
    Step s = step(Step::Size);
    s.pos = n;
    return s;
}
Step missing() {
    return step(Step::Missing);
}

// The steps run in order against one handle, each building on the pointer position and file
// content that the steps before it left.
struct FileCase {
    const char* name;
    // Without a value no file is made at all, which is not the same as an empty string, which
    // makes an empty file.
    std::optional<std::string> before; // content of the file before the first step
    std::vector<Step> steps;
    const char* path = "f.bin"; // in the case's temporary folder, or absolute
};

// The 1 is widened before the shift, since shifting a 32-bit int by 32 is undefined.
constexpr int64_t k4GiB = int64_t{1} << 32;

// SeekBackAndOverwrite, traced: "ab" at 4 gives 0123ab6789 with the pointer at 6; one back is 5,
// where Z gives 0123aZ6789; two before the end is 8, where the last write gives 0123aZ67!9. In the
// 4 GiB row "tail" starts at 4 GiB + 0x10 and ends at + 0x14; high -1 with low -4 is the 64-bit
// distance -4, back to its start. The seek without a high part then fails because the position no
// longer fits in 32 bits.
const FileCase kFileCases[] = {
    {"CreateAlwaysMakesNewFile",
     std::nullopt,
     {open(CREATE_ALWAYS, W), write("hello"), close(), content("hello")}},
    {"CreateAlwaysTruncatesExisting",
     "old contents",
     {open(CREATE_ALWAYS, W, 0, ERROR_ALREADY_EXISTS), content(""), write("new"), close(),
      content("new")}},
    {"CreateNewMakesFile", std::nullopt, {open(CREATE_NEW, W), write("x"), close(), content("x")}},
    {"CreateNewOnExistingFails",
     "keep",
     {openFails(CREATE_NEW, W, ERROR_FILE_EXISTS), content("keep")}},
    {"OpenExistingMissingFails",
     std::nullopt,
     {openFails(OPEN_EXISTING, R, ERROR_FILE_NOT_FOUND), missing()}},
    {"OpenAlwaysKeepsContent",
     "abcdef",
     {open(OPEN_ALWAYS, RW, 0, ERROR_ALREADY_EXISTS), write("XY"), read(2, "cd"), close(),
      content("XYcdef")}},
    {"OpenAlwaysCreates", std::nullopt, {open(OPEN_ALWAYS, W), close(), content("")}},
    {"TruncateExistingEmpties", "abc", {open(TRUNCATE_EXISTING, W), close(), content("")}},
    {"TruncateExistingMissingFails",
     std::nullopt,
     {openFails(TRUNCATE_EXISTING, W, ERROR_FILE_NOT_FOUND), missing()}},
    {"TruncateExistingNeedsWriteAccess",
     "abc",
     {openFails(TRUNCATE_EXISTING, R, ERROR_INVALID_PARAMETER), content("abc")}},
    {"UnknownDispositionFails",
     std::nullopt,
     {openFails(0, W, ERROR_INVALID_PARAMETER), openFails(6, W, ERROR_INVALID_PARAMETER),
      missing()}},
    {"MissingFolderIsPathNotFound",
     std::nullopt,
     {openFails(CREATE_ALWAYS, W, ERROR_PATH_NOT_FOUND),
      openFails(OPEN_EXISTING, R, ERROR_PATH_NOT_FOUND), missing()},
     "no-such-folder/f.bin"},
    {"FolderIsRefused", std::nullopt, {openFails(OPEN_EXISTING, R, ERROR_ACCESS_DENIED)}, "."},
    {"SeekBackAndOverwrite",
     std::nullopt,
     {open(CREATE_ALWAYS, W), write("0123456789"), seek(4, FILE_BEGIN, 4), write("ab"),
      seek(-1, FILE_CURRENT, 5), write("Z"), seek(-2, FILE_END, 8), write("!"), close(),
      content("0123aZ67!9")}},
    {"SetEndOfFileShrinksAndExtends",
     std::nullopt,
     {open(CREATE_ALWAYS, W), write("0123456789"), seek(3, FILE_BEGIN, 3), truncate(),
      seek(0, FILE_END, 3), seek(6, FILE_BEGIN, 6), truncate(), close(),
      content(std::string("012\0\0\0", 6))}},
    {"NegativeSeekKeepsPointer",
     std::nullopt,
     {open(CREATE_ALWAYS, W), write("abcdef"), seek(2, FILE_BEGIN, 2),
      seekFails(-3, FILE_CURRENT, ERROR_NEGATIVE_SEEK),
      seekFails(-7, FILE_END, ERROR_NEGATIVE_SEEK), seekFails(-1, FILE_BEGIN, ERROR_NEGATIVE_SEEK),
      write("X"), close(), content("abXdef")}},
    {"UnknownMoveMethodFails",
     "abc",
     {open(OPEN_EXISTING, R), seekFails(0, 3, ERROR_INVALID_PARAMETER), read(3, "abc"), close()}},
    {"ReadAtEndOfFile",
     "abc",
     {open(OPEN_EXISTING, R), read(10, "abc"), read(10, ""), seek(1, FILE_BEGIN, 1), read(1, "b"),
      seek(100, FILE_BEGIN, 100), read(1, ""), close(), content("abc")}},
    {"ReadNeedsReadAccess",
     "abc",
     {open(OPEN_EXISTING, W), readFails(1, ERROR_ACCESS_DENIED), close(), content("abc")}},
    {"WriteNeedsWriteAccess",
     "abc",
     {open(OPEN_EXISTING, R), writeFails("x", ERROR_ACCESS_DENIED),
      truncate(false, ERROR_ACCESS_DENIED), flush(false, ERROR_ACCESS_DENIED), close(),
      content("abc")}},
    {"FlushKeepsWrittenData",
     std::nullopt,
     {open(CREATE_ALWAYS, W, FILE_SHARE_READ), write("data"), flush(), content("data"), close()}},
    // A sparse file: only a few bytes past 4 GiB are ever written.
    {"SeekPastFourGiBThroughHighPart",
     std::nullopt,
     {open(CREATE_ALWAYS, RW), seekHigh(0x10, 1, FILE_BEGIN, k4GiB + 0x10), write("tail"),
      seekHigh(0, 0, FILE_END, k4GiB + 0x14), seekHigh(-4, -1, FILE_CURRENT, k4GiB + 0x10),
      read(4, "tail"), seekFails(0, FILE_CURRENT, ERROR_INVALID_PARAMETER),
      seekHigh(-1, 0, FILE_BEGIN, 0xFFFFFFFF), seek(16, FILE_BEGIN, 16),
      read(1, std::string(1, '\0')), seekHighFails(-1, -1, FILE_BEGIN, ERROR_NEGATIVE_SEEK),
      close(), size(k4GiB + 0x14)}},
    {"WriteToFullDeviceFails",
     std::nullopt,
     {open(OPEN_EXISTING, W, SHARE_RW), writeFails(std::string(4096, 'x'), ERROR_DISK_FULL),
      close()},
     "/dev/full"},
};

// CTest shows the parameter in each test's name: the case name is enough.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// The plain TEST cases further down use the same suite name but take no parameter. The table runs
// under its own prefix, as Table/FileCalls.
class FileCalls : public ::testing::TestWithParam<FileCase> {};

// The handle comes by reference: Open stores it and Close resets it, so Sequence can tell what is
// still open. Failed checks do not end the sequence, so one run shows each step that goes wrong.
void runStep(const Step& s, const std::string& path, HANDLE& h, size_t index) {
    // Every row fails on the same source lines, so the index is what tells which step it was.
    SCOPED_TRACE("step " + std::to_string(index));
    SetLastError(kStaleError);
    switch (s.kind) {
    case Step::Open:
        h = CreateFileA(path.c_str(), s.access, s.share, nullptr, s.disposition,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.ok);
        // Checked on success as well: an open that works must replace the stale value, either with
        // NO_ERROR or with ERROR_ALREADY_EXISTS.
        EXPECT_EQ(GetLastError(), s.error);
        break;
    case Step::Write: {
        // A marker that no row expects, so a call that leaves the count unset is noticed, on
        // failure too.
        DWORD written = 12345;
        BOOL r = WriteFile(h, s.data.data(), static_cast<DWORD>(s.data.size()), &written, nullptr);
        EXPECT_EQ(r, s.ok ? TRUE : FALSE);
        EXPECT_EQ(written, s.ok ? s.data.size() : s.count);
        if (!s.ok) {
            EXPECT_EQ(GetLastError(), s.error);
        }
        break;
    }
    case Step::Read: {
        std::string buf(s.count, '?');
        DWORD got = 12345;
        BOOL r = ReadFile(h, buf.data(), s.count, &got, nullptr);
        EXPECT_EQ(r, s.ok ? TRUE : FALSE);
        if (s.ok) {
            // substr cuts an oversized length down to the string, so a count beyond the buffer
            // could pass the comparison below. The ASSERT leaves only runStep; the next step still
            // runs.
            ASSERT_LE(got, s.count);
            EXPECT_EQ(buf.substr(0, got), s.data);
        } else {
            EXPECT_EQ(got, 0u);
            EXPECT_EQ(GetLastError(), s.error);
        }
        break;
    }
    case Step::Seek: {
        LONG high = s.high.value_or(0);
        // Passing null is part of the case: it selects the 32-bit form, in which low is signed and
        // a position past 32 bits cannot be returned.
        DWORD low = SetFilePointer(h, s.low, s.high ? &high : nullptr, s.method);
        if (s.ok) {
            // Only the lower half comes back as the result: for 4 GiB + 0x10 that is 0x10, with 1
            // in high.
            EXPECT_EQ(low, static_cast<DWORD>(s.pos));
            // A position of 0xFFFFFFFF gives the same return value as a failure. Callers can tell
            // the two apart only by the last error, so success has to clear it.
            EXPECT_EQ(GetLastError(), NO_ERROR);
            if (s.high) {
                EXPECT_EQ(high, static_cast<LONG>(s.pos >> 32));
            }
        } else {
            EXPECT_EQ(low, INVALID_SET_FILE_POINTER);
            EXPECT_EQ(GetLastError(), s.error);
            EXPECT_EQ(high, s.high.value_or(0)); // untouched on failure
        }
        break;
    }
    case Step::Truncate:
        EXPECT_EQ(SetEndOfFile(h), s.ok ? TRUE : FALSE);
        if (!s.ok) {
            EXPECT_EQ(GetLastError(), s.error);
        }
        break;
    case Step::Flush:
        EXPECT_EQ(FlushFileBuffers(h), s.ok ? TRUE : FALSE);
        if (!s.ok) {
            EXPECT_EQ(GetLastError(), s.error);
        }
        break;
    case Step::Close:
        EXPECT_EQ(CloseHandle(h), TRUE);
        // Without this Sequence would close the same handle a second time.
        h = INVALID_HANDLE_VALUE;
        break;
    case Step::Content:
        EXPECT_EQ(testsupport::readFileBytes(path), s.data);
        break;
    case Step::Size:
        EXPECT_EQ(testsupport::fileSize(path), s.pos);
        break;
    case Step::Missing:
        // fileSize answers -1 for a path with no file, which keeps a missing file apart from an
        // empty one.
        EXPECT_EQ(testsupport::fileSize(path), -1);
        break;
    }
}

TEST_P(FileCalls, Sequence) {
    const FileCase& c = GetParam();
    TempDir dir;
    // An absolute path, such as the device in the last row, is used as it stands; others are
    // placed in the temporary folder.
    std::string path = c.path[0] == '/' ? c.path : dir.file(c.path);
    if (c.before)
        dir.writeFile(c.path, *c.before);
    HANDLE h = INVALID_HANDLE_VALUE;
    for (size_t i = 0; i < c.steps.size(); ++i)
        runStep(c.steps[i], path, h, i);
    // The rows close what they open. This catches a handle from an open that should have failed,
    // or from a row that leaves out its close.
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique, which binds the name field of every row.
INSTANTIATE_TEST_SUITE_P(Table, FileCalls, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sharing between two handles of this process on one existing file.
struct ShareCase {
    const char* name;
    // The first open always uses OPEN_EXISTING, so a disposition is given for the second one only.
    DWORD access1, share1;
    DWORD disposition2, access2, share2;
    // Whether the second open works while the first handle is still open. After that handle is
    // closed it must work in every row.
    bool allowed;
};

// An open passes when each side's share flags cover the other side's access. In ReaderBesideWriter
// the first shares reading and the second tolerates writing, so both fit. ReaderRefusingWriter
// fails because the second does not share writing, SecondWriter because the first does not, and
// ExclusiveReader because share 0 covers nothing.
const ShareCase kShareCases[] = {
    // A writer that lets others read, and a reader that tolerates the writer: both open.
    {"ReaderBesideWriter", W, FILE_SHARE_READ, OPEN_EXISTING, R, SHARE_RW, true},
    {"ReaderRefusingWriter", W, FILE_SHARE_READ, OPEN_EXISTING, R, FILE_SHARE_READ, false},
    {"SecondWriter", W, FILE_SHARE_READ, OPEN_EXISTING, W, SHARE_RW, false},
    {"TwoSharingReaders", R, FILE_SHARE_READ, OPEN_EXISTING, R, FILE_SHARE_READ, true},
    {"ExclusiveReader", R, 0, OPEN_EXISTING, R, SHARE_RW, false},
    // A refused truncating open leaves the file as it was.
    {"RefusedCreateAlwaysKeepsContent", R, FILE_SHARE_READ, CREATE_ALWAYS, W, SHARE_RW, false},
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}

class FileSharing : public ::testing::TestWithParam<ShareCase> {};

TEST_P(FileSharing, SecondOpen) {
    const ShareCase& c = GetParam();
    TempDir dir;
    // The file has to exist beforehand, since the first open never creates it.
    std::string path = dir.writeFile("f.bin", "abc");
    HANDLE first =
        CreateFileA(path.c_str(), c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second =
        CreateFileA(path.c_str(), c.access2, c.share2, nullptr, c.disposition2, 0, nullptr);
    if (c.allowed) {
        ASSERT_NE(second, INVALID_HANDLE_VALUE);
        // Closed at once, so that only the first handle is left to stand in the way below.
        EXPECT_EQ(CloseHandle(second), TRUE);
    } else {
        EXPECT_EQ(second, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Has to come before the final open, which for CREATE_ALWAYS really empties the file. Here it
    // shows that sharing was checked before anything was truncated.
    EXPECT_EQ(testsupport::readFileBytes(path), "abc");
    // Once the first handle is closed, nothing stands in the way.
    EXPECT_EQ(CloseHandle(first), TRUE);
    // The very same request as before, so a refusal above came from the first handle and not from
    // the flags themselves.
    second = CreateFileA(path.c_str(), c.access2, c.share2, nullptr, c.disposition2, 0, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(second), TRUE);
}

INSTANTIATE_TEST_SUITE_P(Table, FileSharing, ::testing::ValuesIn(kShareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Patching a file through a second handle while the first still writes to it.
TEST(FileCalls, SecondHandlePatchesOpenFile) {
    TempDir dir;
    std::string path = dir.file("out.bin");
    HANDLE out = CreateFileA(path.c_str(), W, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(out, "header..body", 12, &n, nullptr));
    // The writer's share flags admit a reader, and SHARE_RW here tolerates the writer. With
    // FILE_SHARE_READ alone this open would be refused.
    HANDLE in = CreateFileA(path.c_str(), R, SHARE_RW, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    char buf[16] = {};
    // The bytes must be visible through a second handle with no flush or close of the first.
    ASSERT_TRUE(ReadFile(in, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "header..body");
    // Each handle has its own file pointer.
    LONG high = 0;
    // The writing pointer stands at 12 after the first write. Offset 6 is just behind "header", so
    // the two bytes written next replace the two dots and leave "body" in place.
    ASSERT_EQ(SetFilePointer(out, 6, &high, FILE_BEGIN), 6u);
    ASSERT_TRUE(WriteFile(out, "::", 2, &n, nullptr));
    EXPECT_EQ(CloseHandle(in), TRUE);
    EXPECT_EQ(CloseHandle(out), TRUE);
    EXPECT_EQ(testsupport::readFileBytes(path), "header::body");
}

TEST(FileCalls, InvalidHandlesAreRefused) {
    TempDir dir;
    // A handle that was valid once, to see that its value is not accepted after the close.
    HANDLE closed = CreateFileA(dir.file("c").c_str(), W, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_EQ(CloseHandle(closed), TRUE);
    // Its address is a readable pointer that no open ever returned, so a plain null check is not
    // enough to refuse it.
    int notAHandle = 0;
    for (HANDLE h : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed, HANDLE{&notAHandle}}) {
        char buf[4] = {};
        DWORD n = 7;
        LONG high = 0;
        // Repeated before each call because all of them expect the same code; otherwise one call
        // could pass on the error left by the one before.
        SetLastError(kStaleError);
        EXPECT_EQ(WriteFile(h, buf, 4, &n, nullptr), FALSE);
        // The count is cleared even when the handle itself is refused.
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(kStaleError);
        EXPECT_EQ(ReadFile(h, buf, 4, &n, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(kStaleError);
        EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(kStaleError);
        EXPECT_EQ(FlushFileBuffers(h), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(kStaleError);
        EXPECT_EQ(SetEndOfFile(h), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(kStaleError);
        EXPECT_EQ(CloseHandle(h), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// A write that the file system accepts only in part: the part that landed is reported with
// the error that stopped the rest. The file-size limit makes the kernel write short.
TEST(FileCalls, ShortWriteReportsBytesWritten) {
    TempDir dir;
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process once a write starts at the limit. Ignored, the write
    // fails with an error that can be reported.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::string path = dir.file("limited.bin");
    // No ASSERT may stand between lowering the limit and restoring it: its early return would
    // leave the whole process limited. A failed open is therefore only remembered and checked at
    // the end.
    HANDLE h = CreateFileA(path.c_str(), W, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string data(3000, 'q');
    DWORD written = 0;
    BOOL r = h == INVALID_HANDLE_VALUE
                 ? TRUE
                 : WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    // Taken before the clean-up calls and the later checks, so that nothing in between can replace
    // it.
    DWORD err = GetLastError();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(r, FALSE);
    // Of the 3000 bytes the first 1000 fit under the limit. The call still fails as a whole, and
    // the file keeps those 1000.
    EXPECT_EQ(written, 1000u);
    EXPECT_EQ(err, ERROR_DISK_FULL);
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(testsupport::fileSize(path), 1000);
}

TEST(LastError, IsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // A value the new thread should not see, so the check below also fails if the thread never
    // stored anything.
    DWORD seenByOther = kStaleError;
    std::thread([&] {
        seenByOther = GetLastError();
        CloseHandle(nullptr); // fails, on this thread only
    }).join();
    EXPECT_EQ(seenByOther, NO_ERROR);
    // The join comes first, so the failing close has already set its own thread's error by now and
    // would show here if the value were shared.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace
