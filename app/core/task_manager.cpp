// Task list operations, the worker loop, the preview and the report bridge.
#include "app/core/task_manager.h"

#include <cstdio>
#include <mutex>

#include "app/core/task_driver_support.h"
#include "app/core/task_messages.h"
#include "outside/include/media_info.h"
#include "outside/include/pic_show_obj.h"
#include "platform/com/com.h"
#include "platform/thread/messages.h"

namespace zolvane {

namespace {

// Keeps one window's tasks in a locked list and converts the queued ones, one at a time, on a
// worker thread. GUI calls such as QueueTask change a status and post a message; the worker loop
// wakes, picks the first queued task into held_, hands it to a driver and lets go of it in EndRun.
// While held_ points to a task, deleting only marks it, and the worker frees it later. Reports
// travel back through Synchronize to the static Sync methods, which look up the view and row
// afresh. Shutdown ends the thread before the remaining tasks are freed.
constexpr const char* kNoMediaInfoText = "Can not create media information object!";

// GetCommonStatus's fold of one more selected row's status s into the common value c;
// 0 when they cannot be shown as one.
int foldStatus(int c, int s) {
    // The merged value is itself a status, so folding can go on: running, queued, running gives
    // queued, while stopped, finished gives 0.
    if ((c == tsRunning && s == tsQueued) || (c == tsQueued && s == tsRunning))
        return tsQueued;
    if ((c == tsFailed && s == tsStopped) || (c == tsStopped && s == tsFailed))
        return tsStopped;
    return s == c ? c : 0;
}

WPARAM taskParam(const TTask* task) {
    return reinterpret_cast<WPARAM>(task);
}

} // namespace

// The base is told to start suspended whatever the argument says, so Execute cannot run before the
// members exist.
TTaskManager::TTaskManager(bool createSuspended)
    : TThread(true), queueReady_(std::make_unique<platform::AutoResetEvent>()),
      drivers_(DefaultTaskDrivers()) {
    RegisterTaskMessages();
    if (!createSuspended)
        StartWorker(nullptr);
}

TTaskManager::~TTaskManager() {
    // The worker uses this object's members and its Execute override, so it has to end before they
    // are destroyed.
    Shutdown();
    ReleasePreview(); // the worker releases it when its loop ends; this only catches a leftover
}

bool TTaskManager::StartWorker(HWND previewWindow) {
    if (started_ || shutDown_)
        return true;
    started_ = true;
    previewWindow_ = previewWindow; // before Resume: the thread start orders it for the worker
    Resume();
    // WorkerLoop sets the event right after the PeekMessageA that creates its queue; posting to a
    // thread without a queue fails.
    queueReady_->wait();
    return true;
}

TTask* TTaskManager::AddTask(TOutputType outputType, const std::string& videoFile,
                             const std::string& audioFile, const std::string& outputFile,
                             int32_t width, int32_t height, double frameRate, int32_t sampleRate,
                             bool startQueued) {
    // Until push_back links it, no other thread can see the task, so its fields are filled without
    // the lock.
    auto task = std::make_unique<TTask>();
    task->OutputType = outputType;
    task->VideoFile = videoFile;
    task->AudioFile = audioFile;
    task->OutputFile = outputFile;
    task->Width = width;
    task->Height = height;
    task->FrameRate = frameRate;
    task->SampleRate = sampleRate;
    task->Status = startQueued ? tsQueued : tsStopped;
    TTask* result = task.get();
    std::lock_guard lock(lock_);
    tasks_.push_back(std::move(task));
    return result;
}

void TTaskManager::QueueTask(TTask* task) {
    uint8_t s = task->Status.load();
    // Queuing a task the worker runs or is freeing would let it run twice or be lost.
    while (s != tsQueued && s != tsRunning && s != tsDeleting) {
        // A failed exchange reloads s, and the loop condition then judges the new value: if the
        // worker has just made the task running, nothing is changed.
        if (task->Status.compare_exchange_weak(s, tsQueued)) {
            if (TTaskView* view = TaskViewFor(task)) {
                int row = view->FindRow(task);
                if (row >= 0)
                    view->SetRowText(row, TTaskColumn::Percent, "0%");
            }
            break;
        }
    }
    // Posted for an already queued task as well, which is how one added with startQueued gets the
    // worker's attention.
    PostThreadMessageA(ThreadID(), TaskNextMsg, 0, 0);
}

void TTaskManager::StopTask(TTask* task) {
    // Queued is tried first because the worker moves tasks from queued to running. In the other
    // order, a task taken between the two tries would escape both.
    if (!ChangeStatus(task, tsQueued, tsStopped))
        ChangeStatus(task, tsRunning, tsStopped);
    PostThreadMessageA(ThreadID(), TaskCancelMsg, taskParam(task), 0);
}

TTaskManager::TaskList::iterator TTaskManager::find(TTask* task) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
        if (it->get() == task)
            return it;
    return tasks_.end();
}

void TTaskManager::DeleteTask(TTask* task) {
    std::unique_ptr<TTask> doomed; // freed after the lock is let go
    {
        std::lock_guard lock(lock_);
        auto it = find(task);
        if (it == tasks_.end())
            return;
        // held_ covers what the status does not show: the moment between FindQueuedTask and
        // TakeTask, and the time after a driver has set an end status but still uses the task.
        // EndRun works under the same lock, so it either sees the mark set here or has already let
        // go.
        if (task == held_ || task->Status.load() == tsRunning) {
            // If the task was picked but not yet taken, TakeTask now fails and it is never
            // converted.
            task->Status = tsDeleting;
            PostThreadMessageA(ThreadID(), TaskCancelMsg, taskParam(task), 0);
            return;
        }
        doomed = std::move(*it);
        tasks_.erase(it);
    }
}

// A task whose deletion waits for the worker is no longer in the window's list, so the moves
// step over it: the order of the tasks the window shows stays the order the worker takes them.
void TTaskManager::MoveTaskUp(TTask* task) {
    if (!task)
        return;
    std::lock_guard lock(lock_);
    auto it = find(task);
    if (it == tasks_.end())
        return;
    for (auto other = it; other != tasks_.begin();) {
        --other;
        if ((*other)->Status.load() != tsDeleting) {
            // Only the owning pointers trade places; the tasks keep their addresses, so the
            // pointers in list rows stay valid. With A, B being deleted, and C, moving C up gives
            // C, B, A.
            std::iter_swap(other, it);
            return;
        }
    }
}

void TTaskManager::MoveTaskDown(TTask* task) {
    if (!task)
        return;
    std::lock_guard lock(lock_);
    auto it = find(task);
    if (it == tasks_.end())
        return;
    // When only tasks being deleted follow, the loop runs out and the order stays as it was.
    for (auto other = std::next(it); other != tasks_.end(); ++other) {
        if ((*other)->Status.load() != tsDeleting) {
            std::iter_swap(it, other);
            return;
        }
    }
}

bool TTaskManager::IsOutputInUse(const std::string& outputFile) {
    std::lock_guard lock(lock_);
    // Tasks of every status count, stopped, finished and tsDeleting ones included.
    for (const auto& t : tasks_)
        if (t->OutputFile == outputFile)
            return true;
    return false;
}

int TTaskManager::GetCommonStatus(TTaskView& view) {
    // No status has the value -1 or 0, so -1 can mean no row seen yet and 0 a disagreement, which
    // ends the search at once.
    int common = -1;
    for (TTask* task : view.SelectedTasks()) {
        if (!task)
            continue;
        int s = task->Status.load();
        if (common == -1) {
            common = s;
            continue;
        }
        common = foldStatus(common, s);
        if (common == 0)
            return 0;
    }
    return common;
}

std::string TTaskManager::GetMediaInfoText(TTask* task) {
    // Empty text stands for not fetched yet, so an empty result is asked for again on the next
    // call.
    if (!task->InfoText.empty())
        return task->InfoText;
    IMediaInfo* info = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MediaInfo, nullptr, CLSCTX_ALL, IID_IMediaInfo,
                                reinterpret_cast<void**>(&info))) ||
        !info) {
        task->InfoText = kNoMediaInfoText;
        return task->InfoText;
    }
    platform::Bstr path(task->VideoFile);
    info->Open(path.get());
    BSTR text = nullptr;
    info->GetInfoText(&text);
    task->InfoText = platform::utf8FromBstr(text);
    // The caller owns the returned string; SysFreeString accepts null, which text still is if the
    // call set nothing.
    SysFreeString(text);
    info->Release();
    return task->InfoText;
}

void TTaskManager::ClearTasks() {
    // Declared outside the locked block, so the tasks are destroyed after the lock is released.
    TaskList doomed;
    {
        std::lock_guard lock(lock_);
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            // The held task stays linked, because EndRun has to find it in the list to free it.
            if (it->get() == held_) {
                (*it)->Status = tsDeleting;
                ++it;
            } else {
                doomed.push_back(std::move(*it));
                it = tasks_.erase(it);
            }
        }
    }
}

void TTaskManager::Shutdown() {
    if (shutDown_)
        return;
    // Set before the wait: WaitFor serves reports on this thread, and a nested Shutdown call must
    // return instead of waiting again.
    shutDown_ = true;
    if (started_) {
        // The quit ends either GetMessageA in WorkerLoop or, during a run, the driver's
        // LookAtQueue, whose 0 result then breaks the loop.
        PostThreadMessageA(ThreadID(), WM_QUIT, 0, 0);
        WaitFor();
    }
    queueReady_.reset();
    // With the worker over, held_ is null, so this frees every task, including one whose run was
    // broken off.
    ClearTasks();
}

bool TTaskManager::RewriteTask(TTask* task, const std::function<void(TTask&)>& edit) {
    std::lock_guard lock(lock_);
    // The pointer is only compared here, so a task no longer listed is not dereferenced.
    if (find(task) == tasks_.end())
        return false;
    uint8_t s = task->Status.load();
    if (s == tsRunning || s == tsDeleting)
        return false;
    // Runs with the lock held, the one TakeTask needs, so the task cannot start halfway through;
    // the worker waits meanwhile, so edit should be short.
    edit(*task);
    return true;
}

std::vector<TTask*> TTaskManager::Tasks() {
    std::lock_guard lock(lock_);
    // A snapshot that includes tsDeleting tasks; ownership stays with the list.
    std::vector<TTask*> result;
    for (const auto& t : tasks_)
        result.push_back(t.get());
    return result;
}

void TTaskManager::SetDrivers(TTaskDrivers drivers) {
    drivers_ = std::move(drivers);
}

// --- Worker --------------------------------------------------------------------------------

void TTaskManager::Execute() {
    CoInitialize(nullptr);
    // The loop releases the preview renderer before it returns, so that happens while COM is still
    // initialized on this thread.
    WorkerLoop();
    CoUninitialize();
}

void TTaskManager::WorkerLoop() {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // creates this thread's queue
    queueReady_->set();
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Whatever woke the worker, look for work.
        TTask* task = FindQueuedTask();
        if (!task)
            continue;
        if (RunTask(task) == 0) {
            // The driver took WM_QUIT: leave at once. The task stays listed for ClearTasks.
            std::lock_guard lock(lock_);
            held_ = nullptr;
            break;
        }
        // May free the task, so it must not be touched after this.
        EndRun(task);
        // The driver may have taken and dropped a TaskNextMsg during the run. Without a new one,
        // the remaining queued tasks could wait until something else woke the worker.
        PostThreadMessageA(GetCurrentThreadId(), TaskNextMsg, 0, 0);
    }
    ReleasePreview();
}

TTask* TTaskManager::FindQueuedTask() {
    std::lock_guard lock(lock_);
    for (const auto& t : tasks_)
        if (t->Status.load() == tsQueued) {
            // Set in the same locked step as the check, so DeleteTask either removes the task
            // before it is picked or finds it held.
            held_ = t.get();
            return held_;
        }
    return nullptr;
}

void TTaskManager::EndRun(TTask* task) {
    // Declared before the lock guard and therefore destroyed after it, so the task is freed
    // unlocked.
    std::unique_ptr<TTask> doomed;
    std::lock_guard lock(lock_);
    held_ = nullptr;
    if (task->Status.load() != tsDeleting)
        return;
    auto it = find(task);
    if (it != tasks_.end()) {
        doomed = std::move(*it);
        tasks_.erase(it);
    }
}

int TTaskManager::RunTask(TTask* task) {
    TOutputType type;
    {
        // The type may be rewritten by the option dialog while the task is only queued.
        std::lock_guard lock(lock_);
        type = task->OutputType;
    }
    const TTaskDriver& driver = type == otAvi ? drivers_.RunAviTask : drivers_.RunMpegTask;
    return driver ? driver(task, this) : 1;
}

bool TTaskManager::TakeTask(TTask* task, TTaskSettings& settings) {
    std::lock_guard lock(lock_);
    // Can fail although the worker picked the task as queued: the GUI thread may have stopped or
    // deleted it since.
    if (!ChangeStatus(task, tsQueued, tsRunning))
        return false;
    settings.OutputType = task->OutputType;
    settings.CodecId = task->CodecId;
    settings.VideoFile = task->VideoFile;
    settings.AudioFile = task->AudioFile;
    settings.OutputFile = task->OutputFile;
    settings.FrameRate = task->FrameRate;
    settings.Width = task->Width;
    settings.Height = task->Height;
    settings.SampleRate = task->SampleRate;
    return true;
}

void TTaskManager::StoreTargetSize(TTask* task, int32_t width, int32_t height) {
    // A later run of the task starts from this size: 0x0 with a 1920x1080 source is stored as
    // 1920x1072.
    std::lock_guard lock(lock_);
    task->Width = width;
    task->Height = height;
}

bool TTaskManager::ShowPreview(const BYTE* pixels, int width, int height) {
    if (!renderer_ || width != rendererWidth_ || height != rendererHeight_) {
        ReleasePreview();
        if (FAILED(CoCreateInstance(CLSID_PicShowObj, nullptr, CLSCTX_ALL, IID_IPicShowObj,
                                    reinterpret_cast<void**>(&renderer_))) ||
            !renderer_) {
            renderer_ = nullptr;
            return false;
        }
        if (FAILED(renderer_->Attach(previewWindow_, width, height))) {
            // Dropped, not kept half-made: the next frame makes a new one even when its size
            // equals the remembered one.
            ReleasePreview();
            return false;
        }
    }
    renderer_->DrawFrame(previewWindow_, width, height, 24, const_cast<BYTE*>(pixels));
    // Remembered only after a successful attach; without a renderer the two values are not
    // consulted.
    rendererWidth_ = width;
    rendererHeight_ = height;
    return true;
}

void TTaskManager::ReleasePreview() {
    // The null check and reset allow repeated calls: on a size change, at the loop's end and from
    // the destructor.
    if (renderer_) {
        renderer_->Release();
        renderer_ = nullptr;
    }
}

// --- Bridge --------------------------------------------------------------------------------

void TTaskManager::ReportProgress(int percent, TTask* task) {
    // The task cannot be freed while the worker waits here, because it is still held. Never call a
    // report with lock_ held: the GUI thread may be waiting for that lock, and neither would go
    // on.
    Synchronize([percent, task] { SyncProgress(percent, task); });
}

void TTaskManager::ReportLog(TTask* task, const std::string& kind, const std::string& message) {
    Synchronize([task, kind, message] { SyncLog(task, kind, message); });
}

void TTaskManager::ReportBrief(const std::string& text, TTask* task) {
    Synchronize([text, task] { SyncBrief(text, task); });
}

void TTaskManager::ReportTime(const std::string& text, TTask* task) {
    Synchronize([text, task] { SyncTime(text, task); });
}

void TTaskManager::SyncProgress(int percent, TTask* task) {
    TTaskView* view = TaskViewFor(task);
    if (!view)
        return;
    // Set before the row lookup, so it is updated even when the task has no row.
    view->SetProgress(percent);
    int row = view->FindRow(task);
    if (row < 0)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    view->SetRowText(row, TTaskColumn::Percent, text);
}

void TTaskManager::SyncLog(TTask* task, const std::string& kind, const std::string& message) {
    // The log gets its line whether or not a view or row still exists.
    if (TLogSink* sink = LogSink())
        sink->AppendLine(FormatLogLine(kind, message));
    TTaskView* view = TaskViewFor(task);
    if (!view)
        return;
    int row = view->FindRow(task);
    if (row < 0)
        return;
    // The status is read now, not when the report was made; drivers therefore change it before
    // they log, and this call shows the new state.
    view->SetRowImage(row, task->Status.load() - 1);
    if (view->IsRowSelected(row))
        view->TaskViewSelectItem(row, true);
}

void TTaskManager::SyncBrief(const std::string& text, TTask* task) {
    TTaskView* view = TaskViewFor(task);
    if (!view)
        return;
    int row = view->FindRow(task);
    if (row >= 0)
        view->SetRowText(row, TTaskColumn::Brief, text);
}

void TTaskManager::SyncTime(const std::string& text, TTask* task) {
    // The caption belongs to the view as a whole, so no row is looked up.
    if (TTaskView* view = TaskViewFor(task))
        view->SetTimeCaption(text);
}

} // namespace zolvane
