// GUID text form, BSTR length and terminator rules, and the UTF-8 conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com.h"

namespace {

constexpr GUID kSample = platform::makeGuid("{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}");

TEST(Guid, BracedFormRoundTripsAndFieldsLandInPlace) {
    EXPECT_EQ(kSample.Data1, 0x62DC9C4Cu);
    EXPECT_EQ(kSample.Data2, 0x6C81u);
    EXPECT_EQ(kSample.Data3, 0x4694u);
    const uint8_t data4[8] = {0x9D, 0x1E, 0xA8, 0x6A, 0x7B, 0x7C, 0x89, 0x0C};
    EXPECT_EQ(std::memcmp(kSample.Data4, data4, 8), 0);
    EXPECT_EQ(platform::guidToString(kSample), "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}");
    // Lower case parses to the same value and formats upper case, as the registry keeps it.
    std::optional<GUID> lower = platform::parseGuid("{62dc9c4c-6c81-4694-9d1e-a86a7b7c890c}");
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, kSample);
    EXPECT_EQ(platform::guidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, MalformedTextIsRejected) {
    const char* cases[] = {
        "",
        "62DC9C4C-6C81-4694-9D1E-A86A7B7C890C",    // no braces
        "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C",   // no closing brace
        "{62DC9C4C-6C81-4694-9D1EA86A7B7C890C0}",  // dash misplaced
        "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890G}",  // not hex
        "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C} ", // trailing text
        "{+2DC9C4C-6C81-4694-9D1E-A86A7B7C890C}",  // sign
        "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C0}", // too long
    };
    for (const char* text : cases)
        EXPECT_FALSE(platform::parseGuid(text)) << text;
}

TEST(Bstr, LengthPrefixAndTerminator) {
    // Embedded zeros count; the terminator follows the counted characters.
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[3], 0);
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(bytes, 6u) << "the prefix holds the byte count";
    SysFreeString(s);

    // SysAllocString stops at the first zero.
    s = SysAllocString(u"path");
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(s[4], 0);
    SysFreeString(s);

    // A null source gives zeroed characters; zero length is a valid empty string.
    s = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(s[i], 0);
    SysFreeString(s);
    s = SysAllocStringLen(u"x", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    EXPECT_EQ(s[0], 0);
    SysFreeString(s);

    // Null is the empty string everywhere.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(platform::utf8FromBstr(nullptr), "");
    // A length whose byte count does not fit the prefix is refused, not wrapped.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16; // empty: ill-formed input, only the round trip is checked
};

TEST(Bstr, Utf8PathsRoundTripByteExact) {
    const Utf8Case cases[] = {
        {"ascii", "/home/user/clip.avi", u"/home/user/clip.avi"},
        {"latin", "/home/jörg/Vidéos/Übung.mpg", u"/home/jörg/Vidéos/Übung.mpg"},
        {"cjk", "/data/映画/クリップ.mov", u"/data/映画/クリップ.mov"},
        {"astral", "/tmp/\xF0\x9F\x8E\xAC.mpg", u"/tmp/\U0001F3AC.mpg"},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"latin-1 byte", "/tmp/caf\xE9.avi", {}},
        {"lone continuation", "\x80x", {}},
        {"overlong slash", "\xC0\xAF", {}},
        {"encoded surrogate", "\xED\xA0\x80", {}},
        {"cut sequence at end", "clip\xE2\x82", {}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {}},
        {"every byte 1-255",
         [] {
             std::string all;
             for (int b = 1; b < 256; ++b)
                 all += static_cast<char>(b);
             return all;
         }(),
         {}},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Bstr s(c.utf8);
        ASSERT_NE(s.get(), nullptr);
        if (!c.utf16.empty()) {
            EXPECT_EQ(platform::bstrView(s.get()), c.utf16);
        }
        EXPECT_EQ(s.get()[s.length()], 0);
        EXPECT_EQ(s.utf8(), c.utf8);
    }
}

TEST(Bstr, LoneSurrogatesFromUtf16BecomeReplacementCharacters) {
    // Not produced by the conversion from UTF-8 except as escapes U+DC80..U+DCFF.
    EXPECT_EQ(platform::utf8FromUtf16(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(platform::utf8FromUtf16(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_EQ(platform::utf8FromUtf16(u"\xDC80"), "\x80");
}

} // namespace
