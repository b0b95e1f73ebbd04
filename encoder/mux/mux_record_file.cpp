// Creating the SVCD record file under a fresh name beside the output.
#include "encoder/mux/mux_record_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "encoder/mux/mux_file_calls.h"

namespace tarvik {
namespace {

constexpr char kTailChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTailLength = 6;
// Names taken by other files before one is free: far more than chance gives with 62^6
// tails, so only a folder filled on purpose runs out.
constexpr int kNameAttempts = 64;

uint64_t Seed() {
    uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (uint64_t(::getpid()) << 32);
    try {
        std::random_device device;
        seed ^= (uint64_t(device()) << 32) | device();
    } catch (...) {
        // No entropy source: the clock and the process id still differ between runs.
    }
    return seed;
}

std::FILE* CreateExclusive(const std::string& name, int& error) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = errno;
        ::close(fd);
        ::unlink(name.c_str());
    }
    return file;
}

} // namespace

std::string RandomRecordTail() {
    thread_local std::mt19937_64 generator{Seed()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kTailChars - 2);
    std::string tail(kTailLength, ' ');
    for (char& c : tail) {
        c = kTailChars[pick(generator)];
    }
    return tail;
}

std::FILE* CreateRecordFile(const std::string& outputPath, std::string& name) {
    const size_t slash = outputPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : outputPath.substr(0, slash + 1);
    std::string stem = outputPath + "svcd.";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = stem + MuxFileHook().recordNameTail();
        int error = 0;
        if (std::FILE* file = CreateExclusive(name, error)) {
            return file;
        }
        if (error == ENAMETOOLONG && stem != folder + "svcd.") {
            stem = folder + "svcd.";
        } else if (error != EEXIST) {
            break;
        }
    }
    name.clear();
    return nullptr;
}

} // namespace tarvik
