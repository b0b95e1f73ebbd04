// Shared driver routines and the drivers a new manager runs.
#include "app/core/task_driver_support.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/core/task_manager.h"
#include "app/core/task_messages.h"
#include "platform/thread/messages.h"

namespace zolvane {

// Holds the small decisions a conversion repeats for each frame or run: what waits in the worker's
// queue, whether a status may still change, and the size, frame and time arithmetic. The queue
// look peeks first, because GetMessageA on an empty queue would block the conversion. WM_QUIT
// taken here is gone from the queue, so the driver has to pass it on through its return value.
TQueueLook LookAtQueue(const TTask* task) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return TQueueLook::Empty;
    if (GetMessageA(&msg, nullptr, 0, 0) == 0)
        return TQueueLook::Quit;
    if (msg.message == TaskCancelMsg &&
        (msg.wParam == 0 || msg.wParam == reinterpret_cast<WPARAM>(task)))
        return TQueueLook::Cancel;
    return TQueueLook::Dropped;
}

bool ChangeStatus(TTask* task, TTaskStatus from, TTaskStatus to) {
    uint8_t expected = from;
    // The strong form does not fail spuriously, so one false result means the status really was
    // something else.
    return task->Status.compare_exchange_strong(expected, to);
}

TTargetSize TargetSize(int32_t taskWidth, int32_t taskHeight, int32_t sourceWidth,
                       int32_t sourceHeight) {
    if (taskWidth == 0 || taskHeight == 0) {
        taskWidth = sourceWidth;
        taskHeight = sourceHeight;
    }
    // The shift drops the low four bits: 1920x1080 becomes 1920x1072.
    return {(taskWidth >> 4) << 4, (taskHeight >> 4) << 4};
}

int32_t FrameTotal(int32_t sourceFrames, double frameRate, double sourceFrameRate) {
    // Zero means unknown: no usable rate, or a result that is not a count of frames.
    if (!(sourceFrameRate > 0.0) || !(frameRate > 0.0))
        return 0;
    // 250 source frames at 25 per second, written at 30, give 300.
    double total = std::trunc(static_cast<double>(sourceFrames) * frameRate / sourceFrameRate);
    // Negated so that NaN gives 0 too.
    if (!(total >= 1.0))
        return 0;
    if (total > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(total);
}

DWORD ElapsedSeconds(DWORD startTick, DWORD nowTick) {
    return static_cast<DWORD>(nowTick - startTick) / 1000u;
}

std::string FormatClock(uint32_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>((seconds % 3600) / 60), static_cast<int>(seconds % 60));
    return text;
}

std::string TimeLabelText(int32_t total, int32_t done, DWORD elapsedSeconds) {
    double elapsed = static_cast<double>(elapsedSeconds);
    // Clamps first, since converting an out-of-range double to uint32_t is undefined.
    auto wholeSeconds = [](double v) {
        v = std::trunc(v);
        return v <= 0.0 ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
    };
    uint32_t estimated = wholeSeconds(static_cast<double>(total) * elapsed / done);
    // With 100 of 300 frames done in 20 seconds, 40 are left of 60: "00:00:40 / 00:01:00".
    uint32_t left = wholeSeconds(static_cast<double>(total - done) * elapsed / done);
    return FormatClock(left) + " / " + FormatClock(estimated);
}

TTaskDrivers DefaultTaskDrivers() {
    return {&TTaskManager::RunMpegTask, &TTaskManager::RunAviTask};
}

} // namespace zolvane
