// The millisecond tick counter: 32 bits, so it wraps about every 49.7 days; callers measure
// intervals with unsigned subtraction.
#pragma once

#include "platform/thread/thread_types.h"

extern "C" PLATFORM_THREAD_API DWORD GetTickCount();

namespace platform {

using TickSourceFn = DWORD();
// Replaces the counter's source, for tests that need chosen values (near the wrap, or a fixed
// elapsed time); null restores the monotonic clock.
PLATFORM_THREAD_API void setTickCountSource(TickSourceFn* source);

} // namespace platform
