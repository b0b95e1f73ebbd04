// BSTR: length-prefixed UTF-16 strings, and their conversion to and from the "ANSI code
// page", which is UTF-8 here.
//
// Layout: a 32-bit byte count, then the characters, then one zero character that the count
// does not include. A BSTR points at the first character, so it can be read as a terminated
// string, while SysStringLen gives the true length (embedded zeros allowed). A null BSTR is
// the empty string.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com_interfaces.h"

extern "C" {
// A copy of the terminated string s; null for a null s or when memory runs out.
ZOLVANE_COM_API BSTR SysAllocString(const OLECHAR* s);
// length characters copied from s (zeros when s is null), then the terminator; null when
// memory runs out or the byte count would not fit the 32-bit prefix.
ZOLVANE_COM_API BSTR SysAllocStringLen(const OLECHAR* s, UINT length);
// Null is ignored.
ZOLVANE_COM_API void SysFreeString(BSTR s);
// Characters, without the terminator; 0 for null.
ZOLVANE_COM_API UINT SysStringLen(BSTR s);
}

namespace platform {

// UTF-8 to UTF-16 and back, lossless for every byte string: well-formed UTF-8 converts as
// such, and each byte of an ill-formed sequence becomes the lone surrogate U+DC00 + byte, which
// converts back to that byte. So a path that the file system accepts, whatever its bytes, comes
// back byte for byte. Other lone surrogates in UTF-16 text become U+FFFD.
ZOLVANE_COM_API std::u16string utf16FromUtf8(std::string_view utf8);
ZOLVANE_COM_API std::string utf8FromUtf16(std::u16string_view utf16);

// A new BSTR from UTF-8 text (null only when memory runs out); the caller frees it.
ZOLVANE_COM_API BSTR bstrFromUtf8(std::string_view utf8);
// The whole BSTR (its prefix length) as UTF-8; empty for null.
ZOLVANE_COM_API std::string utf8FromBstr(BSTR s);

inline std::u16string_view bstrView(BSTR s) {
    return {s ? s : u"", SysStringLen(s)};
}

// Owns one BSTR and frees it.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8) : s_(bstrFromUtf8(utf8)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        reset(std::exchange(other.s_, nullptr));
        return *this;
    }
    ~Bstr() { SysFreeString(s_); }

    BSTR get() const { return s_; }
    // For an out argument: frees the current string first.
    BSTR* out() {
        reset();
        return &s_;
    }
    BSTR release() { return std::exchange(s_, nullptr); }
    void reset(BSTR s = nullptr) { SysFreeString(std::exchange(s_, s)); }

    UINT length() const { return SysStringLen(s_); }
    std::string utf8() const { return utf8FromBstr(s_); }

  private:
    BSTR s_ = nullptr;
};

} // namespace platform
