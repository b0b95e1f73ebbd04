// Temporary folders and files for tests.
#include "tests/support/temp_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace testsupport {

// mkdtemp writes the unique name over the six X characters in place, so it needs a writable,
// null-terminated buffer rather than the string's constant data. An unset and an empty TMPDIR both
// fall back to /tmp.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zolvane-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot create a temporary folder from " + templ);
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor; the result is ignored, so a folder that cannot be removed stays behind.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::string TempDir::writeFile(std::string_view name, std::string_view bytes) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out errors of buffered writes, and a failed write above
    // leaves the stream failed as well, so one check covers both.
    if (!out.flush())
        throw std::runtime_error("cannot write " + p);
    return p;
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string readFileOrEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A stream that failed to open supplies no characters, so the result is the empty string
    // without a separate check.
    s << in.rdbuf();
    return s.str();
}

int64_t fileSize(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    // An empty file gives 0, so -1 stays distinct; it stands for whatever error file_size reports.
    return ec ? -1 : static_cast<int64_t>(n);
}

} // namespace testsupport
