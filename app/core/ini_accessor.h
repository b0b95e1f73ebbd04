// The converter's access to its INI files: one file and one section per accessor, bare file
// names placed in the program folder, integers stored as "0x%x" text. Every use makes an
// accessor, sets file and section, reads or writes a few keys and releases it; nothing is
// cached. GUI thread only.
#pragma once

#include <string>

namespace zolvane {

// The operations in their fixed slot order; the destructor is the first.
class IIniAccessor {
  public:
    virtual ~IIniAccessor() = default;
    // Destroys and frees the accessor; every user calls it exactly once when done.
    virtual void Release() = 0;
    // Empties the file path and sets the section "INI"; true.
    virtual bool Init() = 0;
    // A diagnostic nothing in the program calls; true.
    virtual bool SelfTest() = 0;
    // A name starting with '/' is kept as it is; any other name is joined to the program
    // folder with '/'. Names of any length are taken; true.
    virtual bool SetFile(const char* name) = 0;
    // The key's text, or defaultValue, cut to size - 1 characters and zero-terminated; true.
    virtual bool ReadString(const char* key, const char* defaultValue, char* buffer, int size) = 0;
    // Whether the file could be written.
    virtual bool WriteString(const char* key, const char* value) = 0;
    // A key written as "0x" and hexadecimal digits gives its value (32-bit two's complement);
    // a missing key gives defaultValue; any other text gives 0.
    virtual int ReadInt(const char* key, int defaultValue) = 0;
    // Stores the value as "0x%x" text; whether the file could be written.
    virtual bool WriteInt(const char* key, int value) = 0;
    // Any length; true.
    virtual bool SetSection(const char* name) = 0;
};

class TIniAccessor : public IIniAccessor {
  public:
    ~TIniAccessor() override = default;
    void Release() override;
    bool Init() override;
    bool SelfTest() override;
    bool SetFile(const char* name) override;
    bool ReadString(const char* key, const char* defaultValue, char* buffer, int size) override;
    bool WriteString(const char* key, const char* value) override;
    int ReadInt(const char* key, int defaultValue) override;
    bool WriteInt(const char* key, int value) override;
    bool SetSection(const char* name) override;

    const std::string& FilePath() const { return path_; }
    const std::string& Section() const { return section_; }

  private:
    std::string path_;
    std::string section_ = "INI";
};

// A new initialised accessor that the caller releases, or null when it cannot be made.
IIniAccessor* NewIniAccessor();
// One accessor for the whole process, made on the first call; null when that failed. Never
// released.
IIniAccessor* SharedIniAccessor();

// The number in "0x" followed by hexadecimal digits (lower-case x only), 0 for other text.
int ParseHexText(const char* text);

} // namespace zolvane
