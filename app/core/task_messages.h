// The two registered thread messages between the GUI thread and a worker.
#pragma once

#include "platform/thread/thread_types.h"

namespace zolvane {

// Asks the worker to look for the next queued task; wParam and lParam 0.
extern UINT TaskNextMsg;
// Cancels a task: wParam is the TTask pointer (a running driver also takes 0 as its own
// task), lParam 0.
extern UINT TaskCancelMsg;

// Registers both identifiers (process-wide, the same in every library); safe to call again
// and from any thread. The program calls it at start-up, and every TTaskManager on
// construction.
void RegisterTaskMessages();

} // namespace zolvane
