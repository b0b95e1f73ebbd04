// Routines both task drivers share: the per-frame look at the worker's queue, the status
// transitions, the target size, the frame total and the time label.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/task.h"
#include "platform/thread/thread_types.h"

namespace zolvane {

// What the once-per-frame look at the worker's queue found.
enum class TQueueLook {
    Empty,   // nothing waiting
    Quit,    // WM_QUIT was taken: the program is closing
    Cancel,  // TaskCancelMsg for this task (or for any task: wParam 0) was taken
    Dropped, // some other message (a TaskNextMsg, a cancel of another task) was taken
};
// Takes at most one message from the calling worker's queue, when one is waiting.
TQueueLook LookAtQueue(const TTask* task);

// Compare-and-swap of the status: true when it was from and is now to.
bool ChangeStatus(TTask* task, TTaskStatus from, TTaskStatus to);
// The driver's end states, each only from tsRunning, so a stop or a deletion that came
// first is kept.
inline bool FinishIfRunning(TTask* task) {
    return ChangeStatus(task, tsRunning, tsFinished);
}
inline bool FailIfRunning(TTask* task) {
    return ChangeStatus(task, tsRunning, tsFailed);
}
inline bool StopIfRunning(TTask* task) {
    return ChangeStatus(task, tsRunning, tsStopped);
}
// A finished run whose output could not be completed fails after all; a task that ended
// otherwise keeps its status.
inline bool FailIfFinished(TTask* task) {
    return ChangeStatus(task, tsFinished, tsFailed);
}

// The size a run encodes: a task width or height of 0 takes the source's size for both; each
// is then cut down to a multiple of 16.
struct TTargetSize {
    int32_t Width;
    int32_t Height;
};
TTargetSize TargetSize(int32_t taskWidth, int32_t taskHeight, int32_t sourceWidth,
                       int32_t sourceHeight);

// Output frames: source frames x output rate / source rate, truncated toward zero; 0 (unknown)
// for a rate that is not positive or a result below 1, INT32_MAX for a larger result.
int32_t FrameTotal(int32_t sourceFrames, double frameRate, double sourceFrameRate);

// Whole seconds between two tick counts, in unsigned 32-bit arithmetic, so the counter's
// wrap does not matter.
DWORD ElapsedSeconds(DWORD startTick, DWORD nowTick);
// "HH:MM:SS" of whole seconds.
std::string FormatClock(uint32_t seconds);
// The time label after done of total frames: time left, " / ", the estimated total time.
// done must be positive.
std::string TimeLabelText(int32_t total, int32_t done, DWORD elapsedSeconds);

} // namespace zolvane
