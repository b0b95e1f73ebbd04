// Temporary folders and files for tests: each TempDir is a fresh folder removed with its
// contents when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
  public:
    // Creates a new folder under $TMPDIR (or /tmp); throws std::runtime_error on failure.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file in the folder; the file itself is not created.
    std::string file(std::string_view name) const;
    // Writes a file in the folder with exactly these bytes and returns its path.
    std::string writeFile(std::string_view name, std::string_view bytes) const;

  private:
    std::string path_;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string readFileBytes(const std::string& path);
// The whole content of a file, empty when it cannot be read (a tool that failed may have
// written nothing).
std::string readFileOrEmpty(const std::string& path);
// The size of a file, or -1 when it does not exist.
int64_t fileSize(const std::string& path);

} // namespace testsupport
