// Per-thread message queues with Windows semantics, for thread messages only (no windows).
//
// A thread gets its queue on its first PeekMessageA or GetMessageA; before that, a post to it
// fails. The queue lives until the thread ends. Messages are delivered in posting order.
#pragma once

#include "platform/thread/thread_types.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;

// PeekMessageA removal flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// No thread with this identifier has a message queue.
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // GetTickCount when posted
};
using LPMSG = MSG*;

extern "C" {
// The calling thread's identifier: never 0, unique for the process's lifetime.
PLATFORM_THREAD_API DWORD GetCurrentThreadId();

// Appends a message to the queue of thread threadId. FALSE with ERROR_INVALID_THREAD_ID when
// that thread has no queue (it has not called PeekMessageA or GetMessageA yet, or has ended).
PLATFORM_THREAD_API BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);

// Takes the first message whose identifier lies in [filterMin, filterMax] (both 0: any) from
// the calling thread's queue, waiting until there is one. Returns 0 for WM_QUIT, -1 for a null
// msg, otherwise nonzero. hwnd is ignored: there are only thread messages.
PLATFORM_THREAD_API BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);

// Like GetMessageA without waiting: TRUE and *msg filled when a message is there, removed with
// PM_REMOVE and left in place with PM_NOREMOVE; FALSE when none. Creates the queue.
PLATFORM_THREAD_API BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax,
                                      UINT removeMsg);

// A process-wide message identifier in 0xC000..0xFFFF for a text: the same text (compared
// without regard to ASCII letter case, as Windows does) always gives the same identifier.
// 0 with ERROR_INVALID_PARAMETER for a null or empty text, or when the range is used up.
PLATFORM_THREAD_API UINT RegisterWindowMessageA(LPCSTR text);
}
