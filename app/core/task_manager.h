// The task manager of one task-list window: the list of tasks, the worker thread that
// converts the queued ones in list order, and the bridge through which the worker reports to
// the GUI thread.
//
// Threads: the GUI thread calls the list operations; the worker runs Execute. The list lock
// guards the list's structure, the task the worker holds, the hand-over of a task's settings
// to its driver and the write-back of its size; it is never held while a task runs or while a
// report waits for the GUI thread. Status bytes change by compare-and-swap, so the two threads
// cannot undo each other's transitions, and tsDeleting is never overwritten.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_view.h"
#include "platform/thread/sync_objects.h"
#include "platform/thread/thread.h"

struct IPicShowObj;

namespace zolvane {

class TTaskManager;

// A task driver: converts one task on the worker thread; returns 1, or 0 when it took
// WM_QUIT from the worker's queue.
using TTaskDriver = std::function<int(TTask* task, TTaskManager* manager)>;
struct TTaskDrivers {
    TTaskDriver RunMpegTask; // otMpeg1 to otDvd
    TTaskDriver RunAviTask;  // otAvi
};
// The drivers a new manager runs.
TTaskDrivers DefaultTaskDrivers();

class TTaskManager : public TThread {
  public:
    // The windows pass true and start the worker with StartWorker.
    explicit TTaskManager(bool createSuspended);
    // Shuts the worker down if Shutdown has not run, frees the tasks.
    ~TTaskManager() override;

    // Stores the preview window, resumes the worker and returns once its message queue
    // exists, so no message posted afterwards is lost. Further calls only return true.
    bool StartWorker(HWND previewWindow);

    // A new task, queued when startQueued, else stopped, appended at the end. Posts nothing.
    TTask* AddTask(TOutputType outputType, const std::string& videoFile,
                   const std::string& audioFile, const std::string& outputFile, int32_t width,
                   int32_t height, double frameRate, int32_t sampleRate, bool startQueued);
    // Queues a stopped, failed or finished task and writes "0%" in its row; a task that is
    // queued, running or being deleted keeps its status. Wakes the worker in every case.
    void QueueTask(TTask* task);
    // Stops a queued or running task, then posts TaskCancelMsg for it in every case.
    void StopTask(TTask* task);
    // Unlinks and frees the task at once, unless the worker holds it (picked, running or
    // finishing): then it becomes tsDeleting, TaskCancelMsg is posted and the worker frees it
    // when its run is over. A task not in the list is ignored.
    void DeleteTask(TTask* task);
    // Swap with the neighbour; nothing for null, the first (last) task, or one not listed.
    void MoveTaskUp(TTask* task);
    void MoveTaskDown(TTask* task);
    // Whether some task writes to exactly this path (byte for byte; letter case matters).
    bool IsOutputInUse(const std::string& outputFile);
    // The common status of the view's selected rows: -1 with none selected, 0 when they
    // disagree; queued and running count as queued, stopped and failed as stopped.
    int GetCommonStatus(TTaskView& view);
    // The task's media-information text, fetched from MediaInfo on the first call (GUI
    // thread, which has called CoInitialize) and kept, a failure text included.
    std::string GetMediaInfoText(TTask* task);
    // Frees every task. A task the worker still holds is marked tsDeleting and freed by it.
    void ClearTasks();
    // Posts WM_QUIT, waits for the worker (serving its reports meanwhile), then frees the
    // tasks. Safe to call again and when the worker never started.
    void Shutdown();

    // Applies edit to a task under the list lock, unless the task is running or being
    // deleted (false then). The option dialogs rewrite tasks through it, so a worker taking
    // the task at that moment sees either the old or the new settings, never a mixture.
    bool RewriteTask(TTask* task, const std::function<void(TTask&)>& edit);
    // The tasks in list order (GUI thread).
    std::vector<TTask*> Tasks();

    // Replaces the task drivers (tests); call before StartWorker.
    void SetDrivers(TTaskDrivers drivers);

    // --- Worker side, for the task drivers ---

    // Converts an MPEG task (otMpeg1 to otDvd) through MediaData, MediaInfo, PICTUREUTL and
    // Tarvikoder, created on the calling worker thread and released before it returns. Every
    // outcome ends in a status and a log line of kind "MPEG Task". Returns 1, or 0 when it took
    // WM_QUIT from the worker's queue.
    static int RunMpegTask(TTask* task, TTaskManager* manager);
    // Converts an AVI task (otAvi) through MediaData, MediaInfo, PICTUREUTL and AVIEncode with
    // the task's codec, created on the calling worker thread and released before it returns.
    // Every outcome ends in a status and a log line of kind "AVI Task". Returns 1, or 0 when it
    // took WM_QUIT from the worker's queue.
    static int RunAviTask(TTask* task, TTaskManager* manager);

    // Runs the task's driver: RunAviTask for otAvi, RunMpegTask otherwise.
    int RunTask(TTask* task);
    // Takes a queued task for its driver: tsQueued -> tsRunning and a copy of its settings,
    // in one locked step. False (and nothing changed) when the task is no longer queued.
    bool TakeTask(TTask* task, TTaskSettings& settings);
    // Stores the size a driver really uses in the task (locked).
    void StoreTargetSize(TTask* task, int32_t width, int32_t height);
    // Draws one frame (bottom-up 24-bit rows padded to 4 bytes, no header) into the preview
    // window, making the renderer when there is none or the size changed. False when it
    // cannot be made or attached; the next frame tries again.
    bool ShowPreview(const BYTE* pixels, int width, int height);

    // Reports to the GUI thread; each waits until the GUI side has run with its own copies.
    void ReportProgress(int percent, TTask* task);
    void ReportLog(TTask* task, const std::string& kind, const std::string& message);
    void ReportBrief(const std::string& text, TTask* task);
    void ReportTime(const std::string& text, TTask* task);

    // --- GUI side of the reports (run on the GUI thread) ---
    static void SyncProgress(int percent, TTask* task);
    static void SyncLog(TTask* task, const std::string& kind, const std::string& message);
    static void SyncBrief(const std::string& text, TTask* task);
    static void SyncTime(const std::string& text, TTask* task);

  protected:
    void Execute() override;
    void WorkerLoop();
    // The first queued task in list order, now held by the worker; null when none.
    TTask* FindQueuedTask();

  private:
    using TaskList = std::list<std::unique_ptr<TTask>>;
    TaskList::iterator find(TTask* task); // caller holds the lock
    // Loop step after a run: lets go of the task and frees it when it was deleted meanwhile.
    void EndRun(TTask* task);
    void ReleasePreview();

    std::unique_ptr<platform::AutoResetEvent> queueReady_;
    TaskList tasks_;
    TCriticalSection lock_;
    // Worker thread only.
    IPicShowObj* renderer_ = nullptr;
    int rendererWidth_ = 0;
    int rendererHeight_ = 0;
    HWND previewWindow_ = nullptr;

    TTask* held_ = nullptr; // the task the worker picked, until its run is over; under lock_
    TTaskDrivers drivers_;
    bool started_ = false;  // GUI thread
    bool shutDown_ = false; // GUI thread
};

} // namespace zolvane
