// The program folder from /proc/self/exe.
#include "app/core/program_folder.h"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

namespace zolvane {
namespace {

// Finds the directory of the running executable on first use and hands out copies of it. gMutex
// guards gFolder, where an unset optional means not yet computed; a failed lookup is stored as an
// empty string and so is not retried.
std::mutex gMutex;
std::optional<std::string> gFolder;

std::string computeFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink neither terminates the text nor reports truncation, so a result that fills the
        // buffer counts as cut off.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2); // a longer path than the buffer: try again
    }
}

} // namespace

std::string GetProgramFolder() {
    std::lock_guard lock(gMutex);
    if (!gFolder)
        gFolder = computeFolder();
    return *gFolder;
}

void SetProgramFolderForTesting(const std::string& folder) {
    std::lock_guard lock(gMutex);
    if (folder.empty())
        gFolder.reset();
    else
        gFolder = folder;
}

} // namespace zolvane
