// The temp folder and canonical folder paths over POSIX.
#include "platform/win/win_paths.h"

#include "platform/win/last_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies text with its zero when it fits; the Windows length convention either way.
DWORD copyOut(const std::string& text, LPSTR buffer, DWORD bufferLength) {
    // The + 1 counts the zero. "/tmp/" has 5 characters: a bufferLength of 6 copies it and returns
    // 5, while 5 copies nothing and returns 6, so a result below bufferLength means success.
    if (text.size() + 1 > bufferLength)
        return DWORD(text.size() + 1);
    std::memmove(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

} // namespace

extern "C" DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp/";
    if (path.back() != '/')
        path += '/';
    return copyOut(path, buffer, bufferLength);
}

extern "C" DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD bufferLength) {
    if (!longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Working on a copy lets shortPath be the same buffer as longPath.
    std::string path = longPath;
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // With a null second argument realpath allocates its result, hence the free; if it fails,
        // path stays as given.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            const bool trailing = path.back() == '/';
            path = real;
            std::free(real);
            // The second test keeps "/" from becoming "//".
            if (trailing && path.back() != '/')
                path += '/';
        }
    }
    return copyOut(path, shortPath, bufferLength);
}

extern "C" DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    // Given null and 0, glibc allocates a buffer of the length needed.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
        platform::setLastErrorFromErrno(errno);
        return 0;
    }
    const std::string path = cwd;
    std::free(cwd);
    return copyOut(path, buffer, bufferLength);
}
