// MessageBoxA without a display: the text goes to a replaceable sink and the call never
// blocks. The default sink writes one line to stderr.
#pragma once

#include "platform/win/win_types.h"

using HWND = void*;
using UINT = uint32_t;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;

// Receives every message box: text, caption and the MB_* flags.
using MessageBoxSinkFn = void(const char* text, const char* caption, UINT type);

extern "C" {
// Hands the box to the sink and answers IDOK at once. owner is ignored; null texts are empty.
PLATFORM_WIN_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Replaces the sink (null restores the default) and answers the one it replaced.
PLATFORM_WIN_API MessageBoxSinkFn* SetMessageBoxSink(MessageBoxSinkFn* sink);
}
