// Basic COM types: integer aliases, GUIDs with their braced text form, and HRESULT codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Exported from the shared COM library: error information, BSTRs, the thread counts and the
// loaded server modules are one per process, whichever component touches them.
#define ZOLVANE_COM_API __attribute__((visibility("default")))

// Windows widths (LONG and ULONG are 32 bits, unlike long on x86-64 Linux). The aliases are
// the same as the file-call layer's, so both headers can be included together.
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using LCID = DWORD;
using DISPID = LONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Wide text is UTF-16.
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// -------------------------------------------------------------------------------------------
// GUID

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace platform {

namespace detail {
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
constexpr bool parseHex(std::string_view s, size_t pos, size_t digits, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = hexDigit(s[pos + i]);
        if (d < 0)
            return false;
        out = out * 16 + static_cast<uint64_t>(d);
    }
    return true;
}
} // namespace detail

// Parses the braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in
// either case, nothing around it). Returns nothing for any other text.
constexpr std::optional<GUID> parseGuid(std::string_view s) {
    constexpr size_t kLength = 38;
    if (s.size() != kLength || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
        s[19] != '-' || s[24] != '-')
        return std::nullopt;
    GUID g{};
    uint64_t v = 0;
    if (!detail::parseHex(s, 1, 8, v))
        return std::nullopt;
    g.Data1 = static_cast<uint32_t>(v);
    if (!detail::parseHex(s, 10, 4, v))
        return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!detail::parseHex(s, 15, 4, v))
        return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    // Data4: two bytes before the last dash, six after it.
    constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!detail::parseHex(s, kBytePos[i], 2, v))
            return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

// A GUID constant from its braced text, checked at compile time:
//   constexpr CLSID CLSID_Foo = platform::makeGuid("{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}");
consteval GUID makeGuid(const char* text) {
    std::optional<GUID> g = parseGuid(std::string_view(text));
    if (!g)
        throw "malformed GUID text"; // not a constant expression: compile error
    return *g;
}

// The braced form with upper-case digits, as the registry stores it.
ZOLVANE_COM_API std::string guidToString(const GUID& g);

} // namespace platform

// -------------------------------------------------------------------------------------------
// HRESULT: negative values are failures.

using HRESULT = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

namespace platform {
constexpr HRESULT hresult(uint32_t bits) {
    return static_cast<HRESULT>(bits);
}
} // namespace platform

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = platform::hresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = platform::hresult(0x80004002u);
constexpr HRESULT E_POINTER = platform::hresult(0x80004003u);
constexpr HRESULT E_FAIL = platform::hresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = platform::hresult(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = platform::hresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = platform::hresult(0x80070057u);
constexpr HRESULT DISP_E_EXCEPTION = platform::hresult(0x80020009u);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = platform::hresult(0x8002801Du);
constexpr HRESULT CLASS_E_NOAGGREGATION = platform::hresult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = platform::hresult(0x80040111u);
// The registry file could not be read (missing is fine, corrupt is not) or written.
constexpr HRESULT REGDB_E_READREGDB = platform::hresult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = platform::hresult(0x80040151u);
constexpr HRESULT REGDB_E_CLASSNOTREG = platform::hresult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = platform::hresult(0x800401F0u);
// The module a class is registered with cannot be loaded, or lacks DllGetClassObject.
constexpr HRESULT CO_E_DLLNOTFOUND = platform::hresult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = platform::hresult(0x800401F9u);
