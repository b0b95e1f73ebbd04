// The temp folder and the canonical form of a path, as the system asks for them. Paths use '/'.
#pragma once

#include "platform/win/win_errors.h"
#include "platform/win/win_types.h"

using GetTempPathAFn = DWORD(DWORD bufferLength, LPSTR buffer);
using GetShortPathNameAFn = DWORD(LPCSTR longPath, LPSTR shortPath, DWORD bufferLength);
using GetCurrentDirectoryAFn = DWORD(DWORD bufferLength, LPSTR buffer);

extern "C" {
// The temp folder: $TMPDIR when set and not empty, else "/tmp/", always ending in '/'.
// Returns the length copied (without the terminating zero); when bufferLength is too small
// the buffer is left alone and the size needed (with the zero) is returned.
PLATFORM_WIN_API GetTempPathAFn GetTempPathA;

// The canonical path (symbolic links, "." and ".." and repeated '/' resolved) of an existing
// folder, keeping a trailing '/' when longPath has one; any other text is copied unchanged.
// shortPath may be longPath itself. Returns the length copied (without the zero), or the size
// needed (with the zero) when bufferLength is too small, leaving the buffer alone. A null
// longPath fails with ERROR_INVALID_PARAMETER and returns 0.
PLATFORM_WIN_API GetShortPathNameAFn GetShortPathNameA;

// The process's current working folder, without a trailing '/' (except for "/" itself).
// Returns the length copied (without the terminating zero); when bufferLength is too small
// the buffer is left alone and the size needed (with the zero) is returned. 0 with the last
// error set when the folder cannot be found (it was removed).
PLATFORM_WIN_API GetCurrentDirectoryAFn GetCurrentDirectoryA;
}
