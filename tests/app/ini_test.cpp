// INI profile calls and the INI accessor on real files, each case in a fresh folder that
// stands in for the program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/ini_accessor.h"
#include "app/core/program_folder.h"
#include "platform/win/win_profile.h"
#include "tests/support/temp_files.h"

namespace {

using testsupport::readFileBytes;
using testsupport::TempDir;

// --- Reading ---------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    const char* text; // null: no file
    const char* section;
    const char* key;
    const char* defaultValue;
    DWORD size;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. The suite
// has no name generator, so cases are numbered, and this text tells which one failed.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

// The buffer is filled with a marker instead of zeros, so the closing zero that EXPECT_STREQ needs
// has to come from the call.
TEST_P(ProfileRead, GivesWindowsResult) {
    const ReadCase& c = GetParam();
    TempDir dir;
    std::string path = c.text ? dir.writeFile("a.ini", c.text) : dir.file("a.ini");
    // Eight spare bytes lie beyond the size the call is told. With size 16 the vector holds 24
    // bytes, and buffer[16] must still be '#' afterwards.
    std::vector<char> buffer(c.size + 8, '#');
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.defaultValue, buffer.data(), c.size,
                                       path.c_str());
    EXPECT_STREQ(buffer.data(), c.expected);
    // The count leaves out the closing zero and covers what was stored, not what the file holds:
    // "123456789" read with size 5 gives "1234" and 4.
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
}

// Rules worth knowing before changing a row: one matching pair of quotes is removed and the blanks
// inside it stay, while an unmatched quote is kept. A key that exists with nothing after '=' gives
// an empty string, not the default. When a section name occurs twice only the first is searched,
// so b under the second [S] gives "d". Defaults are cut to size like values and lose their
// trailing blanks.
INSTANTIATE_TEST_SUITE_P(
    Ini, ProfileRead,
    ::testing::Values(
        ReadCase{"Crlf", "[INI]\r\nIndex=3\r\n", "INI", "Index", "0", 16, "3"},
        ReadCase{"Lf", "[INI]\nIndex=3\n", "INI", "Index", "0", 16, "3"},
        ReadCase{"NoFinalBreak", "[INI]\r\nIndex=3", "INI", "Index", "0", 16, "3"},
        ReadCase{"CaseOfSectionAndKey", "[mpegI]\r\nWIDTH=0x160\r\n", "MPEGI", "Width", "", 16,
                 "0x160"},
        ReadCase{"BlanksTrimmed", " [ VCD ] \r\n \tFrameRate \t=  0x3 \t\r\n", "VCD", "FrameRate",
                 "", 16, "0x3"},
        ReadCase{"DoubleQuotes", "[s]\r\nk=\" a b \"\r\n", "s", "k", "", 16, " a b "},
        ReadCase{"SingleQuotes", "[s]\r\nk='x'\r\n", "s", "k", "", 16, "x"},
        ReadCase{"UnmatchedQuotes", "[s]\r\nk=\"x'\r\n", "s", "k", "", 16, "\"x'"},
        ReadCase{"LoneQuote", "[s]\r\nk=\"\r\n", "s", "k", "", 16, "\""},
        ReadCase{"FirstDuplicateKeyWins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "", 16, "1"},
        ReadCase{"FirstDuplicateSectionWins", "[s]\r\na=1\r\n[S]\r\nb=2\r\n", "s", "b", "d", 16,
                 "d"},
        ReadCase{"KeyOfAnotherSection", "[a]\r\nk=1\r\n[b]\r\nj=2\r\n", "b", "k", "d", 16, "d"},
        ReadCase{"KeyBeforeAnySection", "k=1\r\n[s]\r\n", "s", "k", "d", 16, "d"},
        ReadCase{"CommentIsNoKey", "[s]\r\n;k=1\r\n", "s", ";k", "d", 16, "d"},
        ReadCase{"EmptyValue", "[s]\r\nk=\r\n", "s", "k", "d", 16, ""},
        ReadCase{"ValueWithEquals", "[s]\r\nk=a=b\r\n", "s", "k", "", 16, "a=b"},
        ReadCase{"MissingFile", nullptr, "s", "k", "dflt", 16, "dflt"},
        ReadCase{"MissingSection", "[t]\r\nk=1\r\n", "s", "k", "dflt", 16, "dflt"},
        ReadCase{"MissingKey", "[s]\r\nj=1\r\n", "s", "k", "dflt", 16, "dflt"},
        ReadCase{"DefaultTrailingBlanksDropped", "", "s", "k", "ab  ", 16, "ab"},
        ReadCase{"NullDefault", "", "s", "k", nullptr, 16, ""},
        ReadCase{"CutToSizeMinusOne", "[s]\r\nk=123456789\r\n", "s", "k", "", 5, "1234"},
        ReadCase{"DefaultCut", "", "s", "k", "123456789", 4, "123"},
        ReadCase{"SizeOne", "[s]\r\nk=abc\r\n", "s", "k", "", 1, ""}));

// With size 0 there is no room even for the closing zero, so the call must return 0 and leave the
// first byte alone.
TEST(IniProfile, SizeZeroWritesNothing) {
    TempDir dir;
    std::string path = dir.writeFile("a.ini", "[s]\r\nk=abc\r\n");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 0, path.c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
}

// Three folder names of 120 characters, each with its slash, add 363 characters to the path. That
// is beyond the classic Windows limit of 260, so a fixed buffer of that size inside the profile
// calls would show here. Each single name stays below the usual 255-byte limit for one path
// component.
TEST(IniProfile, LongPathReadsAndWrites) {
    TempDir dir;
    std::string folder = dir.path();
    for (int i = 0; i < 3; ++i) {
        folder += "/" + std::string(120, static_cast<char>('a' + i));
        // The parent must exist before the next level can be made, and nothing after this makes
        // sense without the folders, hence ASSERT.
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    std::string path = folder + "/config.ini";
    // Guards the premise of the test: shorter names above would otherwise let it pass without
    // trying a long path.
    ASSERT_GT(path.size(), 300u);
    ASSERT_TRUE(WritePrivateProfileStringA("INI", "Index", "2", path.c_str()));
    char buffer[9] = {};
    GetPrivateProfileStringA("INI", "Index", "0", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "2");
}

// --- Lists -------------------------------------------------------------------------------

// The list with its final zero.
std::string listOf(const char* buffer, DWORD n) {
    // n does not count the last zero, so n + 1 characters are taken. The explicit length keeps the
    // zeros between entries, at which a plain C string would stop.
    return std::string(buffer, n + 1);
}

// The header matches in any case. Comment and blank lines are dropped, blanks around key and value
// go, so " 1 = 10,20 " becomes "1=10,20", and the second [Controls] adds nothing.
TEST(IniProfile, SectionReadGivesEntriesEndingWithEmptyLine) {
    TempDir dir;
    std::string path =
        dir.writeFile("skin.ini", "[Other]\r\n1=9,9\r\n[controls]\n ;note\n 1 = 10,20 \n\n2=30,40"
                                  "\n[Controls]\n3=0,0\n");
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    DWORD n = GetPrivateProfileSectionA("Controls", buffer, sizeof buffer, path.c_str());
    // Two entries of 7 characters with a zero each make 16, and the zero that ends the list makes
    // 17. The literal is split after the first \0 because "\02" would be read as one octal escape.
    EXPECT_EQ(listOf(buffer, n), std::string("1=10,20\0"
                                             "2=30,40\0\0",
                                             17));
    EXPECT_EQ(buffer[n], '\0');
}

// Told a size of 10, the call may store 8 characters and must keep the last two for zeros.
// "1=10,20" and its own zero use up those 8, so nothing of the second entry appears and the result
// is 8.
TEST(IniProfile, SectionReadCutKeepsTwoZerosInsideBuffer) {
    TempDir dir;
    std::string path = dir.writeFile("skin.ini", "[Controls]\r\n1=10,20\r\n2=30,40\r\n");
    // Four bytes more than the size passed below, so that a write past the tenth byte hits a
    // marker.
    char buffer[14];
    std::memset(buffer, '#', sizeof buffer);
    DWORD n = GetPrivateProfileSectionA("Controls", buffer, 10, path.c_str());
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buffer, 10), std::string("1=10,20\0\0\0", 10));
    EXPECT_EQ(buffer[10], '#');
}

// A missing file and a missing section look the same to the caller: count 0 and an empty first
// string.
TEST(IniProfile, SectionReadOfMissingFileOrSectionIsEmpty) {
    TempDir dir;
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(GetPrivateProfileSectionA("Controls", buffer, 8, dir.file("none.ini").c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    std::string path = dir.writeFile("a.ini", "[Other]\r\n1=1\r\n");
    EXPECT_EQ(GetPrivateProfileSectionA("Controls", buffer, 8, path.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

// A null section asks for the section names, and a null key for the key names of one section. Both
// come as zero-ended strings with one more zero at the end: "a", "b" gives 4 as the count and 5
// bytes with the last zero. The default "d" is not used, since there are names to list.
TEST(IniProfile, NullSectionAndKeyListNames) {
    TempDir dir;
    std::string path = dir.writeFile("a.ini", "[a]\r\nx=1\r\ny=2\r\n[b]\r\n");
    char buffer[32];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(listOf(buffer, n), std::string("a\0b\0\0", 5));
    n = GetPrivateProfileStringA("A", nullptr, "d", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(listOf(buffer, n), std::string("x\0y\0\0", 5));
}

// --- Writing -----------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    const char* before; // null: no file
    const char* section;
    // Null removes the whole section, header included.
    const char* key;
    // Null removes the key's line.
    const char* value;
    // The complete file contents expected afterwards, line breaks included.
    const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

// The whole file is compared byte by byte, so a case also proves that the lines it does not touch
// keep their comments, blanks and line breaks.
TEST_P(ProfileWrite, GivesGoldenFile) {
    const WriteCase& c = GetParam();
    TempDir dir;
    std::string path = c.before ? dir.writeFile("a.ini", c.before) : dir.file("a.ini");
    EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(readFileBytes(path), c.after);
}

// A replaced line is written anew with the caller's spelling and no blanks: "width = 0x10 "
// becomes "Width=0x140". A new key goes right after the section's last entry, before any comment
// or blank lines that follow. Written lines end in CRLF even in an LF file, whose other lines stay
// LF, and a last line without a break gets one before anything is added.
INSTANTIATE_TEST_SUITE_P(
    Ini, ProfileWrite,
    ::testing::Values(
        WriteCase{"CreatesFile", nullptr, "MPEGI", "Width", "0x140", "[MPEGI]\r\nWidth=0x140\r\n"},
        WriteCase{"ReplacesInPlace", "; mine\r\n[MPEGI]\r\nwidth = 0x10 \r\nHeight=0x20\r\n",
                  "mpegi", "Width", "0x140", "; mine\r\n[MPEGI]\r\nWidth=0x140\r\nHeight=0x20\r\n"},
        WriteCase{"ReplacesFirstDuplicateOnly", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "3",
                  "[s]\r\nk=3\r\nk=2\r\n"},
        WriteCase{"AppendsAfterLastEntryOfSection", "[a]\r\nx=1\r\n;c\r\n\r\n[b]\r\ny=2\r\n", "a",
                  "z", "9", "[a]\r\nx=1\r\nz=9\r\n;c\r\n\r\n[b]\r\ny=2\r\n"},
        WriteCase{"AppendsAfterHeaderOfEmptySection", "[a]\r\n\r\n[b]\r\n", "a", "z", "9",
                  "[a]\r\nz=9\r\n\r\n[b]\r\n"},
        WriteCase{"AppendsSectionAtEnd", "[a]\r\nx=1\r\n", "b", "y", "2",
                  "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
        WriteCase{"LastLineWithoutBreak", "[a]\r\nx=1", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"SectionAfterLastLineWithoutBreak", "[a]\nx=1", "b", "y", "2",
                  "[a]\nx=1\r\n[b]\r\ny=2\r\n"},
        WriteCase{"LfFileKeepsItsOtherLines", "[a]\nx=1\ny=2\n", "a", "x", "5",
                  "[a]\nx=5\r\ny=2\n"},
        WriteCase{"NullValueRemovesKey", "[a]\r\nx=1\r\ny=2\r\n", "a", "X", nullptr,
                  "[a]\r\ny=2\r\n"},
        WriteCase{"NullKeyRemovesSection", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n", "A", nullptr, nullptr,
                  "[b]\r\ny=2\r\n"}));

// The write creates a missing file but not missing folders. It must return false and leave an
// error code for the caller.
TEST(IniProfile, WriteIntoMissingFolderFails) {
    TempDir dir;
    std::string path = dir.path() + "/no/such/a.ini";
    EXPECT_FALSE(WritePrivateProfileStringA("a", "k", "v", path.c_str()));
    EXPECT_NE(GetLastError(), 0u);
}

// The file is replaced between the calls without their knowledge. The second read must see 2, and
// the write after it must build on the new text; a kept copy would bring k=1 back.
TEST(IniProfile, NothingIsCached) {
    TempDir dir;
    std::string path = dir.writeFile("a.ini", "[a]\r\nk=1\r\n");
    char buffer[8];
    GetPrivateProfileStringA("a", "k", "", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "1");
    dir.writeFile("a.ini", "[a]\r\nk=2\r\n");
    GetPrivateProfileStringA("a", "k", "", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "2");
    ASSERT_TRUE(WritePrivateProfileStringA("a", "j", "3", path.c_str()));
    EXPECT_EQ(readFileBytes(path), "[a]\r\nk=2\r\nj=3\r\n");
}

// --- The accessor -------------------------------------------------------------------------

class IniAccessorTest : public ::testing::Test {
  protected:
    // dir_ is a member, so it is already built when this body runs, and it is destroyed only after
    // the destructor body below.
    IniAccessorTest() { zolvane::SetProgramFolderForTesting(dir_.path()); }
    // The program folder is state shared by the whole process, so this fixture's path must not
    // outlive the fixture.
    ~IniAccessorTest() override { zolvane::SetProgramFolderForTesting(""); }

    // The caller owns the accessor and ends its use with Release. No section is chosen here, so
    // calls work on [INI] until SetSection.
    zolvane::IIniAccessor* open(const char* file = "config.ini") {
        zolvane::IIniAccessor* ini = zolvane::NewIniAccessor();
        EXPECT_NE(ini, nullptr);
        ini->SetFile(file);
        return ini;
    }

    TempDir dir_;
};

// A relative name is joined to the program folder even when it has a subfolder. The absolute path
// is 407 characters long and must come back whole.
TEST_F(IniAccessorTest, BareNameGoesToProgramFolderAbsoluteStays) {
    // The concrete class is used because the checks need FilePath.
    auto* ini = new zolvane::TIniAccessor;
    ini->SetFile("config.ini");
    EXPECT_EQ(ini->FilePath(), dir_.path() + "/config.ini");
    ini->SetFile("sub/p.ini");
    EXPECT_EQ(ini->FilePath(), dir_.path() + "/sub/p.ini");
    std::string longPath = "/" + std::string(400, 'x') + "/p.ini";
    ini->SetFile(longPath.c_str());
    EXPECT_EQ(ini->FilePath(), longPath);
    ini->Release();
}

// 352 is 1 * 256 + 6 * 16, hence 0x160. A negative number is stored as its 32-bit pattern, so -1
// becomes 0xffffffff and must read back as -1.
TEST_F(IniAccessorTest, WriteIntIsHexUnderIniAndReadsBack) {
    zolvane::IIniAccessor* ini = open();
    EXPECT_TRUE(ini->WriteInt("Width", 352));
    EXPECT_EQ(readFileBytes(dir_.file("config.ini")), "[INI]\r\nWidth=0x160\r\n");
    EXPECT_EQ(ini->ReadInt("Width", 7), 352);
    EXPECT_EQ(ini->ReadInt("Height", 7), 7);
    EXPECT_TRUE(ini->WriteInt("Minus", -1));
    EXPECT_EQ(ini->ReadInt("Minus", 0), -1);
    EXPECT_EQ(readFileBytes(dir_.file("config.ini")),
              "[INI]\r\nWidth=0x160\r\nMinus=0xffffffff\r\n");
    ini->Release();
}

// The prefix must be a lower-case "0x", though the digits may be capitals: 0xFF gives 255. Text
// that is present but not in this form gives 0, and only a missing key gives the default, here -5.
TEST_F(IniAccessorTest, OnlyLowerCaseHexTextIsANumber) {
    dir_.writeFile("config.ini", "[MPEGI]\r\ndec=352\r\nupper=0X160\r\ncaps=0xFF\r\n"
                                 "empty=\r\nbare=0x\r\nneg=-0x1\r\n");
    zolvane::IIniAccessor* ini = open();
    ini->SetSection("MPEGI");
    const std::vector<std::pair<const char*, int>> cases = {
        {"dec", 0},  {"upper", 0}, {"caps", 255},  {"empty", 0},
        {"bare", 0}, {"neg", 0},   {"missing", -5}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ini->ReadInt(key, -5), expected) << key;
    ini->Release();
}

// Size 9 leaves 8 characters and the closing zero, so the 12 digits are cut when read, while the
// file keeps all of them. SetSection affects the calls after it, and the new section lands after
// [INI].
TEST_F(IniAccessorTest, StringsAndSections) {
    zolvane::IIniAccessor* ini = open();
    char buffer[9] = {};
    ini->ReadString("Index", "0", buffer, 9);
    EXPECT_STREQ(buffer, "0");
    ini->WriteString("Index", "123456789012");
    ini->ReadString("Index", "0", buffer, 9);
    EXPECT_STREQ(buffer, "12345678");
    ini->SetSection("VCD");
    ini->WriteInt("FrameRate", 3);
    ini->Release();
    EXPECT_EQ(readFileBytes(dir_.file("config.ini")),
              "[INI]\r\nIndex=123456789012\r\n[VCD]\r\nFrameRate=0x3\r\n");
}

// Choosing a file in a missing folder goes unnoticed until the first write, which must pass the
// failure on as false.
TEST_F(IniAccessorTest, FailedWriteReportsFalse) {
    zolvane::IIniAccessor* ini = open("missing/folder/x.ini");
    EXPECT_FALSE(ini->WriteInt("Width", 1));
    EXPECT_FALSE(ini->WriteString("Width", "1"));
    ini->Release();
}

// Repeated calls must hand out the same object, which starts with section "INI" and no file, so a
// user has to call SetFile first.
TEST(IniAccessor, SharedIsOneInitialisedAccessor) {
    zolvane::IIniAccessor* a = zolvane::SharedIniAccessor();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, zolvane::SharedIniAccessor());
    EXPECT_EQ(static_cast<zolvane::TIniAccessor*>(a)->Section(), "INI");
    EXPECT_TRUE(static_cast<zolvane::TIniAccessor*>(a)->FilePath().empty());
}

} // namespace
