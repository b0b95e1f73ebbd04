// BSTR allocation and the UTF-8 / UTF-16 conversions.
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Builds BSTRs as single malloc blocks and converts text between UTF-8 and UTF-16. The pointer
// handed out lies just past the byte-count prefix, so freeing and measuring step back through
// prefixOf. Going to UTF-16, sequenceLength validates and decodes one sequence at a time, and a
// byte it rejects is stored as a lone surrogate. utf8FromUtf16 recognises those surrogates and
// restores the bytes, so both directions must agree on kEscapeBase.
constexpr size_t kPrefixBytes = sizeof(uint32_t);
// The prefix holds the byte count, so at most this many characters fit.
constexpr UINT kMaxChars = std::numeric_limits<uint32_t>::max() / sizeof(OLECHAR);

char* prefixOf(BSTR s) {
    return reinterpret_cast<char*>(s) - kPrefixBytes;
}

// Lone surrogates U+DC80..U+DCFF carry bytes of ill-formed UTF-8 through UTF-16.
constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when it is ill-formed.
size_t sequenceLength(std::string_view s, size_t i, char32_t& cp) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char b0 = at(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of characters below
    // 0x80.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // After E0, a second byte below A0 would be an overlong form of something under U+0800;
        // after ED, one above 9F would encode a surrogate.
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first so that at(1) and the loop below never read past the end of the
    // view.
    if (i + len > s.size() || at(1) < lo || at(1) > hi)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if (!isContinuation(at(k)))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (at(k) & 0x3F);
    }
    return len;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

extern "C" {

BSTR SysAllocStringLen(const OLECHAR* s, UINT length) {
    if (length > kMaxChars)
        return nullptr;
    size_t bytes = size_t{length} * sizeof(OLECHAR);
    // Room for prefix, characters and terminator; the stored count covers the characters alone, so
    // "ab" has prefix 4 in a 10-byte block.
    char* block = static_cast<char*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    uint32_t prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, kPrefixBytes);
    BSTR text = reinterpret_cast<BSTR>(block + kPrefixBytes);
    if (s)
        std::memcpy(text, s, bytes);
    else
        std::memset(text, 0, bytes);
    text[length] = 0;
    return text;
}

BSTR SysAllocString(const OLECHAR* s) {
    if (!s)
        return nullptr;
    size_t length = std::char_traits<char16_t>::length(s);
    if (length > kMaxChars)
        return nullptr;
    return SysAllocStringLen(s, static_cast<UINT>(length));
}

void SysFreeString(BSTR s) {
    if (s)
        std::free(prefixOf(s));
}

UINT SysStringLen(BSTR s) {
    if (!s)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, prefixOf(s), kPrefixBytes);
    return bytes / sizeof(OLECHAR);
}

} // extern "C"

namespace platform {

std::u16string utf16FromUtf8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        size_t len = sequenceLength(utf8, i, cp);
        if (len == 0) {
            // Only bytes from 0x80 up get here, since lower ones are valid alone, so the result
            // lies in U+DC80 to U+DCFF. Just one byte is consumed, and the next is tried as a
            // fresh start.
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        // U+1F600 becomes 0xF600 after the subtraction; its upper ten bits give D83D and its lower
        // ten DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char16_t c = utf16[i];
        // Pairs must be tested before escapes: the low half of a real pair can also fall in DC80
        // to DCFF and would otherwise be written as a raw byte.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - kEscapeBase);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

BSTR bstrFromUtf8(std::string_view utf8) {
    try {
        std::u16string wide = utf16FromUtf8(utf8);
        // Checked while the length is still a size_t, as the cast to UINT below could cut a larger
        // value down to one that passes.
        if (wide.size() > kMaxChars)
            return nullptr;
        return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string utf8FromBstr(BSTR s) {
    return utf8FromUtf16(bstrView(s));
}

} // namespace platform
