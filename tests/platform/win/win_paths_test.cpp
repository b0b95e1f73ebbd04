// The temp folder and canonical folder paths.
#include "platform/win/win_paths.h"

#include "platform/win/win_files.h"

#include "tests/support/temp_files.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Restores $TMPDIR when it goes.
class TmpDirSetting {
  public:
    TmpDirSetting() {
        if (const char* v = std::getenv("TMPDIR")) {
            had_ = true;
            // Copied, because the pointer from getenv may no longer hold once setenv changes the
            // variable.
            old_ = v;
        }
    }
    ~TmpDirSetting() {
        // An unset variable and an empty one are different states, so an unset one is removed
        // again and not set to "".
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    void set(const char* value) {
        if (value)
            setenv("TMPDIR", value, 1);
        else
            unsetenv("TMPDIR");
    }

  private:
    bool had_ = false;
    std::string old_;
};

// The returned length leaves out the terminating zero, and each use checks that. The buffer is
// large enough for every path set here.
std::string tempPath() {
    char buffer[1024];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    EXPECT_EQ(n, std::strlen(buffer));
    return buffer;
}

std::string shortPath(const std::string& path) {
    char buffer[1024];
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    EXPECT_EQ(n, std::strlen(buffer));
    return buffer;
}

TEST(WinPaths, TempPathIsTmpdirOrTmpWithATrailingSlash) {
    TmpDirSetting tmp;
    struct Case {
        const char* tmpdir;
        const char* path;
    } cases[] = {
        {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {nullptr, "/tmp/"}, {"", "/tmp/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
        tmp.set(c.tmpdir);
        EXPECT_EQ(tempPath(), c.path);
    }
    // Too small: the size needed with its zero, the buffer left alone.
    tmp.set("/var/tmp");
    // One byte short on purpose: "/var/tmp/" has 9 characters and needs 10 with its zero.
    char small[9] = "untouch";
    EXPECT_EQ(GetTempPathA(sizeof small, small), 10u);
    EXPECT_STREQ(small, "untouch");
    // A size of 0 with no buffer is the way to ask for the length needed.
    EXPECT_EQ(GetTempPathA(0, nullptr), 10u);
}

TEST(WinPaths, ShortPathIsTheCanonicalFolderOrTheTextUnchanged) {
    testsupport::TempDir dir;
    // The temporary folder may itself lie behind a link, so the expected text has to be resolved
    // too. realpath allocates the string, hence the free below.
    char* realDir = realpath(dir.path().c_str(), nullptr);
    const std::string canonical = realDir;
    std::free(realDir);
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(canonical.c_str(), link.c_str()), 0);
    const std::string file = dir.writeFile("file.bin", "x");

    // A trailing slash is kept if the input had one and not added if it did not, as the next line
    // shows.
    EXPECT_EQ(shortPath(link + "/"), canonical + "/");
    EXPECT_EQ(shortPath(link), canonical);
    EXPECT_EQ(shortPath(dir.path() + "//./"), canonical + "/");
    EXPECT_EQ(shortPath(dir.path() + "/sub/../"), dir.path() + "/sub/../"); // sub is missing
    EXPECT_EQ(shortPath(dir.file("missing/")), dir.file("missing/"));
    EXPECT_EQ(shortPath(file), file); // not a folder
    EXPECT_EQ(shortPath(""), "");

    // In place, as callers convert their own buffer.
    char inPlace[1024];
    std::strcpy(inPlace, (link + "/").c_str());
    // Input and output are the same memory, so the result must be complete before the first byte
    // is written. The 1 is the trailing slash.
    EXPECT_EQ(GetShortPathNameA(inPlace, inPlace, sizeof inPlace), canonical.size() + 1);
    EXPECT_EQ(std::string(inPlace), canonical + "/");

    char small[4] = "abc";
    // A buffer that is too small gives the size needed: the canonical path, its slash and the
    // terminating zero, hence 2 more.
    EXPECT_EQ(GetShortPathNameA((link + "/").c_str(), small, sizeof small), canonical.size() + 2);
    EXPECT_STREQ(small, "abc");

    SetLastError(NO_ERROR);
    EXPECT_EQ(GetShortPathNameA(nullptr, small, sizeof small), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The working folder as the process has it, and file removal beside it.
TEST(WinPaths, CurrentFolderAndDeleteFile) {
    testsupport::TempDir dir;
    char* realDir = realpath(dir.path().c_str(), nullptr);
    const std::string canonical = realDir;
    std::free(realDir);
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(canonical.c_str()), 0);
    char buffer[4096];
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), canonical.size());
    EXPECT_EQ(std::string(buffer), canonical);
    char small[4] = "abc";
    // The zero is counted only when the buffer is too small; the successful call above returns the
    // bare length.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), canonical.size() + 1);
    EXPECT_STREQ(small, "abc");

    dir.writeFile("gone.wav", "x");
    EXPECT_TRUE(DeleteFileA("gone.wav")); // relative to the working folder
    // Checked by absolute path, which shows that the relative name was resolved against the
    // working folder.
    EXPECT_EQ(testsupport::fileSize(dir.file("gone.wav")), -1);
    SetLastError(NO_ERROR);
    EXPECT_FALSE(DeleteFileA("gone.wav"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    EXPECT_FALSE(DeleteFileA(dir.file("sub").c_str())); // folders stay
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileA(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(chdir("/"), 0);
    // The root is its own slash: one character, with no second slash added.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 1u);
    EXPECT_STREQ(buffer, "/");
    ASSERT_EQ(chdir(old), 0);
}

} // namespace
