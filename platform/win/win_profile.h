// The INI profile calls over plain text files, with the behaviour Windows documents for them.
//
// A file is lines ending in LF or CRLF. "[name]" opens a section; "key=value" is an entry of
// the section above it; a line whose first non-blank character is ';' is a comment. Section
// names and keys are compared without regard to ASCII case, and the first match wins: a
// repeated section or key is never consulted. Blanks (space, tab) around names, keys and
// values are ignored. Nothing is cached; every call reads or rewrites the file.
#pragma once

#include "platform/win/win_errors.h"
#include "platform/win/win_types.h"

using GetPrivateProfileStringAFn = DWORD(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                                         LPSTR buffer, DWORD size, LPCSTR fileName);
using WritePrivateProfileStringAFn = BOOL(LPCSTR section, LPCSTR key, LPCSTR value,
                                          LPCSTR fileName);
using GetPrivateProfileSectionAFn = DWORD(LPCSTR section, LPSTR buffer, DWORD size,
                                          LPCSTR fileName);

extern "C" {
// The value of key in section. A value enclosed in a matching pair of quotes (' or ") comes
// without them. A missing file, section or key gives defaultValue (null: empty) without its
// trailing blanks. The result is cut to size - 1 characters and always zero-terminated;
// returns the number of characters copied without the zero.
// A null section lists the file's section names, a null key the section's keys: each name
// zero-terminated, the list ending with an extra zero; a cut list returns size - 2.
// A missing file sets ERROR_FILE_NOT_FOUND. size 0 writes nothing and returns 0.
PLATFORM_WIN_API GetPrivateProfileStringAFn GetPrivateProfileStringA;

// Sets key in section to value: the key's first line is replaced in place, or a new line is
// added after the section's last entry; a missing section is added at the end of the file,
// and a missing file is created. A null value removes the key's first line, a null key the
// whole first section. Every other byte of the file stays as it was; lines written end in
// CRLF. Returns FALSE with the last error set when the file cannot be read or written; a
// null section fails with ERROR_INVALID_PARAMETER (all three null succeed: nothing is cached
// that would need flushing).
PLATFORM_WIN_API WritePrivateProfileStringAFn WritePrivateProfileStringA;

// The entries of section as zero-terminated lines "key=value" (blanks around key and value
// dropped, comments left out), followed by an empty line. A list that does not fit is cut
// at size - 2 characters and still ends with two zeros; the result then is size - 2.
// Otherwise returns the characters copied without the final zero.
PLATFORM_WIN_API GetPrivateProfileSectionAFn GetPrivateProfileSectionA;
}
