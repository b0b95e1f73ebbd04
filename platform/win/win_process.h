// The process's command line and the debugger output, as the plug-ins ask for them.
#pragma once

#include "platform/win/win_types.h"

// Receives every text sent to the debugger output.
using DebugOutputSinkFn = void(const char* text);

extern "C" {
// The process's command line, read once from /proc/self/cmdline with the NULs between the
// arguments turned into blanks (no trailing blank). Empty when it cannot be read. The text
// lives as long as the process.
PLATFORM_WIN_API LPSTR GetCommandLineA();
// Hands text to the debug output sink; without a sink (the default) it goes nowhere.
PLATFORM_WIN_API void OutputDebugStringA(LPCSTR text);
// Replaces the sink (null silences it again) and answers the one it replaced.
PLATFORM_WIN_API DebugOutputSinkFn* SetDebugOutputSink(DebugOutputSinkFn* sink);
}
