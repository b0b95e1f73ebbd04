// Internal: thread identifiers handed out before a thread runs.
#pragma once

#include "platform/thread/thread_types.h"

namespace platform {

// A fresh identifier, for a thread object that must know its thread's identifier before the
// thread starts.
DWORD allocateThreadId();
// Makes id the calling thread's identifier. Called first thing on a new thread.
void adoptThreadId(DWORD id);

} // namespace platform
