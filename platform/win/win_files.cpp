// Windows file calls over POSIX descriptors, with a process-wide table of open handles.
#include "platform/win/win_files.h"

#include "platform/win/last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

struct OpenFile {
    int fd = -1;
    DWORD access = 0; // GENERIC_READ / GENERIC_WRITE as granted at open
    DWORD share = 0;
    dev_t dev = 0;
    ino_t ino = 0;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A handle is the address of its OpenFile, so it never equals the address of any other live
// object (callers that mix handles with their own pseudo-handles rely on this). Calls hold a
// shared reference while they use the descriptor, so a CloseHandle on another thread cannot
// close it under them.
class HandleTable {
  public:
    // Caller holds mutex(), so the sharing check and the insertion are one step.
    HANDLE insert(std::shared_ptr<OpenFile> file) {
        HANDLE h = file.get();
        open_.emplace(h, std::move(file));
        return h;
    }

    std::shared_ptr<OpenFile> find(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(h);
        return it == open_.end() ? nullptr : it->second;
    }

    std::shared_ptr<OpenFile> remove(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(h);
        if (it == open_.end())
            return nullptr;
        auto file = std::move(it->second);
        open_.erase(it);
        return file;
    }

    // Whether an open with this access and sharing is compatible with every handle already
    // open on the same file, both ways round. Caller holds mutex().
    bool sharingAllows(const OpenFile& wanted) const {
        for (const auto& [h, other] : open_) {
            if (other->dev != wanted.dev || other->ino != wanted.ino)
                continue;
            if (!compatible(wanted.access, other->share) ||
                !compatible(other->access, wanted.share))
                return false;
        }
        return true;
    }

    std::mutex& mutex() { return mutex_; }

  private:
    static bool compatible(DWORD access, DWORD share) {
        return (!(access & GENERIC_READ) || (share & FILE_SHARE_READ)) &&
               (!(access & GENERIC_WRITE) || (share & FILE_SHARE_WRITE));
    }

    std::mutex mutex_;
    std::unordered_map<HANDLE, std::shared_ptr<OpenFile>> open_;
};

// Never destroyed: components may close files from their own static destructors.
HandleTable& handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

std::shared_ptr<OpenFile> findOrFail(HANDLE h) {
    auto file = handles().find(h);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

int openRetrying(const char* name, int flags) {
    int fd;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A missing file is ERROR_FILE_NOT_FOUND only when its folder exists; otherwise the path is
// what is missing.
DWORD missingFileError(const std::string& name) {
    auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return ERROR_FILE_NOT_FOUND;
    std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                   : ERROR_PATH_NOT_FOUND;
}

// Bound on create/open retries when the file keeps appearing and vanishing under us.
constexpr int kOpenRaceRetries = 16;

struct Opened {
    int fd = -1;
    bool existed = false;
    int err = 0;
};

Opened openForDisposition(const char* name, int flags, DWORD disposition) {
    Opened r;
    switch (disposition) {
    case CREATE_NEW:
        r.fd = openRetrying(name, flags | O_CREAT | O_EXCL);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // Exclusive create first, so that whether the file existed is known exactly.
        for (int i = 0; i < kOpenRaceRetries; ++i) {
            r.fd = openRetrying(name, flags | O_CREAT | O_EXCL);
            if (r.fd >= 0 || errno != EEXIST)
                break;
            r.fd = openRetrying(name, flags);
            if (r.fd >= 0 || errno != ENOENT) {
                r.existed = r.fd >= 0;
                break;
            }
        }
        break;
    default: // OPEN_EXISTING, TRUNCATE_EXISTING
        r.fd = openRetrying(name, flags);
        r.existed = r.fd >= 0;
        break;
    }
    if (r.fd < 0)
        r.err = errno;
    return r;
}

} // namespace
} // namespace platform

using namespace platform;

extern "C" HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                              DWORD disposition, DWORD, HANDLE) {
    if (!name || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (*name == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    const bool reads = access & GENERIC_READ;
    const bool writes = (access & GENERIC_WRITE) || truncates;
    int flags = O_CLOEXEC | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);

    // Truncation waits until sharing has been checked, so a refused open changes nothing.
    Opened o = openForDisposition(name, flags, disposition);
    if (o.fd < 0) {
        if (o.err == ENOENT)
            SetLastError(disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING
                             ? missingFileError(name)
                             : ERROR_PATH_NOT_FOUND);
        else
            setLastErrorFromErrno(o.err);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<OpenFile>();
    file->fd = o.fd;
    file->access = access & (GENERIC_READ | GENERIC_WRITE);
    file->share = share & (FILE_SHARE_READ | FILE_SHARE_WRITE);

    struct stat st;
    if (::fstat(o.fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    file->dev = st.st_dev;
    file->ino = st.st_ino;

    HandleTable& table = handles();
    std::lock_guard lock(table.mutex());
    if (!table.sharingAllows(*file)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // Only regular files have a length to cut; devices and pipes ignore truncation, as they
    // do for O_TRUNC.
    if (truncates && o.existed && S_ISREG(st.st_mode) && ::ftruncate(o.fd, 0) != 0) {
        setLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = table.insert(std::move(file));
    SetLastError(o.existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : NO_ERROR);
    return h;
}

extern "C" BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    if (written)
        *written = 0;
    auto file = findOrFail(h);
    if (!file)
        return FALSE;
    if (overlapped || (count && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A short write (device filling up, signal, size limit) is continued; the error that ends
    // the loop is reported with the count that did reach the file.
    const auto* p = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    while (done < count) {
        ssize_t n = ::write(file->fd, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setLastErrorFromErrno(n == 0 ? ENOSPC : errno);
            if (written)
                *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written)
        *written = done;
    return TRUE;
}

extern "C" BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read,
                         LPOVERLAPPED overlapped) {
    if (read)
        *read = 0;
    auto file = findOrFail(h);
    if (!file)
        return FALSE;
    if (overlapped || (count && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* p = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    while (done < count) {
        ssize_t n = ::read(file->fd, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setLastErrorFromErrno(errno);
            if (read)
                *read = done;
            return FALSE;
        }
        if (n == 0)
            break; // end of file
        done += static_cast<DWORD>(n);
    }
    if (read)
        *read = done;
    return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
    auto file = findOrFail(h);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form one signed 64-bit offset; the low half is then
    // unsigned. Without one, the low half alone is signed.
    int64_t offset = distance;
    if (distanceHigh)
        offset = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
            static_cast<uint32_t>(distance));

    int64_t base = 0;
    if (method == FILE_CURRENT) {
        off_t cur = ::lseek(file->fd, 0, SEEK_CUR);
        if (cur < 0) {
            setLastErrorFromErrno(errno);
            return INVALID_SET_FILE_POINTER;
        }
        base = cur;
    } else if (method == FILE_END) {
        struct stat st;
        if (::fstat(file->fd, &st) != 0) {
            setLastErrorFromErrno(errno);
            return INVALID_SET_FILE_POINTER;
        }
        base = st.st_size;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // A caller without a high part could not tell where a position past 4 GiB really is.
    if (!distanceHigh && target > int64_t{0xFFFFFFFF}) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        setLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    // Callers tell a low part of 0xFFFFFFFF from a failure by the last error.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(target);
}

extern "C" BOOL FlushFileBuffers(HANDLE h) {
    auto file = findOrFail(h);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int rc;
    do {
        rc = ::fsync(file->fd);
    } while (rc != 0 && errno == EINTR);
    // EINVAL and EROFS mean the file is a device without write-back caching: there is nothing
    // buffered to lose. Any other error is data that did not reach the device.
    if (rc != 0 && errno != EINVAL && errno != EROFS) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL SetEndOfFile(HANDLE h) {
    auto file = findOrFail(h);
    if (!file)
        return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = ::lseek(file->fd, 0, SEEK_CUR);
    int rc = pos < 0 ? -1 : ::ftruncate(file->fd, pos);
    if (rc != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL CloseHandle(HANDLE h) {
    auto file = handles().remove(h);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Another thread still inside a call on this handle closes the descriptor when it is done;
    // otherwise close now and report what the system says (a failed delayed write shows here).
    if (file.use_count() == 1) {
        int fd = file->fd;
        file->fd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            setLastErrorFromErrno(errno);
            return FALSE;
        }
    }
    return TRUE;
}

extern "C" BOOL DeleteFileA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (::lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(name) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
