// The INI accessor over the profile calls.
#include "app/core/ini_accessor.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "app/core/program_folder.h"
#include "platform/win/win_profile.h"

namespace zolvane {
namespace {

// "0x" and eight hexadecimal digits, the zero, and room to spare.
constexpr int kIntTextSize = 20;

// Gives -1 for any non-digit, including the terminating zero, which is what ends the loop in
// ParseHexText.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int ParseHexText(const char* text) {
    // The tests run left to right, so an empty string fails at text[0] and text[1] is not read
    // past its end.
    if (!text || text[0] != '0' || text[1] != 'x')
        return 0;
    uint32_t value = 0;
    // Stops at the first non-digit: "0x1fz" gives 1 * 16 + 15 = 31, and a bare "0x" gives 0.
    for (const char* p = text + 2; hexDigit(*p) >= 0; ++p)
        value = value * 16u + static_cast<uint32_t>(hexDigit(*p)); // wraps like an unsigned int
    return static_cast<int>(value);
}

void TIniAccessor::Release() {
    // Needs an object made with new, as NewIniAccessor does; the pointer is dead afterwards.
    delete this;
}

bool TIniAccessor::Init() {
    path_.clear();
    section_ = "INI";
    return true;
}

bool TIniAccessor::SelfTest() {
    return true;
}

bool TIniAccessor::SetFile(const char* name) {
    std::string n = name ? name : "";
    path_ = (!n.empty() && n.front() == '/') ? n : GetProgramFolder() + "/" + n;
    return true;
}

bool TIniAccessor::ReadString(const char* key, const char* defaultValue, char* buffer, int size) {
    // DWORD is unsigned, so a negative size would turn into a huge one; it is passed as 0 instead.
    GetPrivateProfileStringA(section_.c_str(), key, defaultValue, buffer,
                             size > 0 ? static_cast<DWORD>(size) : 0, path_.c_str());
    return true;
}

bool TIniAccessor::WriteString(const char* key, const char* value) {
    return WritePrivateProfileStringA(section_.c_str(), key, value, path_.c_str()) != FALSE;
}

int TIniAccessor::ReadInt(const char* key, int defaultValue) {
    char fallback[kIntTextSize];
    // The default takes the same route as stored text, so it must be in hex form: -1 becomes
    // "0xffffffff" and parses back to -1.
    std::snprintf(fallback, sizeof fallback, "0x%x", static_cast<unsigned>(defaultValue));
    char text[kIntTextSize] = {};
    ReadString(key, fallback, text, kIntTextSize);
    return ParseHexText(text);
}

bool TIniAccessor::WriteInt(const char* key, int value) {
    char text[kIntTextSize];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return WriteString(key, text);
}

bool TIniAccessor::SetSection(const char* name) {
    section_ = name ? name : "";
    return true;
}

IIniAccessor* NewIniAccessor() {
    TIniAccessor* accessor = new (std::nothrow) TIniAccessor;
    if (!accessor)
        return nullptr;
    if (!accessor->Init()) {
        accessor->Release();
        return nullptr;
    }
    return accessor;
}

IIniAccessor* SharedIniAccessor() {
    // Initialised once even if first calls race; a null from a failed attempt is kept, not
    // retried.
    static IIniAccessor* const shared = NewIniAccessor();
    return shared;
}

} // namespace zolvane
