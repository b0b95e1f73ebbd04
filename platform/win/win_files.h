// File calls with Windows semantics over POSIX file descriptors. Paths use '/'.
//
// Handles are process-wide: one opened by one component may be used and closed by another.
// Every call is a plain function whose address can be stored in a call table; the aliases
// below declare each signature once, so a replacement with a drifted signature fails to
// compile.
#pragma once

#include "platform/win/win_errors.h"
#include "platform/win/win_types.h"

// Access rights (dwDesiredAccess). Either, both or none (no reading or writing).
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

// Sharing (dwShareMode): what other opens of the same file may do while this handle is open.
// Enforced between handles of this process; other processes are not constrained.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;        // fails with ERROR_FILE_EXISTS when the file exists
constexpr DWORD CREATE_ALWAYS = 2;     // truncates; ERROR_ALREADY_EXISTS as success note
constexpr DWORD OPEN_EXISTING = 3;     // fails with ERROR_FILE_NOT_FOUND when missing
constexpr DWORD OPEN_ALWAYS = 4;       // creates when missing; ERROR_ALREADY_EXISTS otherwise
constexpr DWORD TRUNCATE_EXISTING = 5; // needs GENERIC_WRITE; fails when missing

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// SetFilePointer move methods and its failure value.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

using CreateFileAFn = HANDLE(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
using WriteFileFn = BOOL(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                         LPOVERLAPPED overlapped);
using ReadFileFn = BOOL(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,
                        LPOVERLAPPED overlapped);
using SetFilePointerFn = DWORD(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
using FlushFileBuffersFn = BOOL(HANDLE file);
using SetEndOfFileFn = BOOL(HANDLE file);
using CloseHandleFn = BOOL(HANDLE object);
using DeleteFileAFn = BOOL(LPCSTR name);

extern "C" {
// Opens or creates a file. Returns INVALID_HANDLE_VALUE with the last error set on failure
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION, ERROR_INVALID_PARAMETER...). On success the last error is
// ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the file, else NO_ERROR.
// Directories are refused with ERROR_ACCESS_DENIED. security and templateFile are ignored.
PLATFORM_WIN_API CreateFileAFn CreateFileA;

// Writes all count bytes at the file pointer, retrying short writes. On failure returns FALSE
// with *written the bytes that did reach the file (ERROR_DISK_FULL when the device is full).
// overlapped must be null (ERROR_INVALID_PARAMETER otherwise); written may be null.
PLATFORM_WIN_API WriteFileFn WriteFile;

// Reads up to count bytes at the file pointer; fewer only at the end of the file, and a read
// at the end succeeds with *read = 0. overlapped must be null; read may be null.
PLATFORM_WIN_API ReadFileFn ReadFile;

// Moves the file pointer. With distanceHigh null, distance is a signed 32-bit offset and the
// new position must fit in 32 bits; otherwise *distanceHigh:distance is a signed 64-bit offset
// and *distanceHigh receives the high part of the new position. Returns the low part of the
// new position, or INVALID_SET_FILE_POINTER with a non-zero last error on failure (a position
// whose low part is 0xFFFFFFFF also returns that value, with NO_ERROR). A move before the
// start fails with ERROR_NEGATIVE_SEEK and leaves the pointer where it was.
PLATFORM_WIN_API SetFilePointerFn SetFilePointer;

// Forces written data to the device; needs GENERIC_WRITE. A device error is reported.
PLATFORM_WIN_API FlushFileBuffersFn FlushFileBuffers;

// Sets the file size to the current file pointer (shrinks or extends); needs GENERIC_WRITE.
PLATFORM_WIN_API SetEndOfFileFn SetEndOfFile;

// Closes a handle; FALSE with ERROR_INVALID_HANDLE for one that is not open. A close error
// reported by the system (delayed write failure) is returned as FALSE, the handle is gone.
PLATFORM_WIN_API CloseHandleFn CloseHandle;

// Removes a file (not a folder: ERROR_ACCESS_DENIED). FALSE with the last error set on
// failure (ERROR_FILE_NOT_FOUND when it does not exist). Open handles on it stay usable.
PLATFORM_WIN_API DeleteFileAFn DeleteFileA;
}
