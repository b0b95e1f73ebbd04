// Types shared by the thread calls: message parameters, window handles and the export mark.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
// An opaque window identifier. Thread messages carry none; the preview uses it to name the
// frame sink it draws into.
using HWND = void*;

// Exported from the shared thread library: queues, thread identifiers and pending
// Synchronize requests are one per process.
#define PLATFORM_THREAD_API __attribute__((visibility("default")))

// Wait without time limit.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
