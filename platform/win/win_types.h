// Basic Windows data types as the system's code spells them, with their Windows widths.
#pragma once

#include <cstdint>

// Windows BOOL is an int whose only meaningful values are TRUE and FALSE.
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
// LONG is 32 bits on Windows, unlike long on x86-64 Linux.
using LONG = int32_t;
using PLONG = LONG*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
using LPSTR = char*;
using HANDLE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque records that the file calls take but never read: security descriptors and
// asynchronous I/O are not supported, so callers pass null.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Exported from the shared platform library, so that last-error state and open handles are
// one per process however many components use them.
#define PLATFORM_WIN_API __attribute__((visibility("default")))

// Returned by CreateFileA on failure. Never the address of a live object.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
