// The per-thread last error and the mapping of errno values onto Windows error codes.
#include "platform/win/last_error.h"

#include <cerrno>

namespace {
// Keeps one error code for each thread, starting at NO_ERROR; SetLastError overwrites it and
// GetLastError reads it without clearing it. errorFromErrno only translates a number and touches
// no state, while setLastErrorFromErrno translates and stores in one step. The errno value comes
// in as an argument, so a caller can save it before a cleanup call changes errno.
thread_local DWORD lastError = NO_ERROR;
}

extern "C" DWORD GetLastError() {
    return lastError;
}

extern "C" void SetLastError(DWORD code) {
    lastError = code;
}

namespace platform {

DWORD errorFromErrno(int err) {
    switch (err) {
    case 0:
        return NO_ERROR;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
    case EOVERFLOW:
        return ERROR_INVALID_PARAMETER;
    case ESPIPE:
        return ERROR_SEEK;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// An err of 0 stores NO_ERROR, which wipes an earlier error.
void setLastErrorFromErrno(int err) {
    SetLastError(errorFromErrno(err));
}

} // namespace platform
