// Thread object and the Synchronize request queue served by the GUI thread.
#include "platform/thread/thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/thread/messages.h"
#include "platform/thread/thread_ids.h"

namespace platform {
namespace {

// The main thread loads this library, so static initialisation runs on it.
const DWORD guiThreadId = GetCurrentThreadId();

struct SyncRequest {
    std::function<void()> method;
    std::exception_ptr error;
    bool done = false;
};

// One mutex for the pending requests and for the thread-ended flags, so the GUI thread in
// WaitFor can wait for either with one condition variable. Never destroyed: workers may still
// report while static destructors run.
struct SyncQueue {
    std::mutex mutex;
    std::condition_variable guiWake; // a request arrived or a thread ended
    std::condition_variable served;  // a request was run
    std::deque<SyncRequest*> pending;
    std::function<void()> wakeHook;
};

SyncQueue& syncQueue() {
    static SyncQueue* queue = new SyncQueue;
    return *queue;
}

bool onGuiThread() {
    return GetCurrentThreadId() == guiThreadId;
}

} // namespace

DWORD mainThreadId() {
    return guiThreadId;
}

void setSynchronizeWakeHook(std::function<void()> hook) {
    auto& q = syncQueue();
    std::lock_guard lock(q.mutex);
    q.wakeHook = std::move(hook);
}

} // namespace platform

bool CheckSynchronize(DWORD timeoutMs) {
    using namespace platform;
    if (!onGuiThread())
        return false;
    auto& q = syncQueue();
    std::deque<SyncRequest*> batch;
    {
        std::unique_lock lock(q.mutex);
        if (q.pending.empty() && timeoutMs != 0) {
            auto ready = [&] { return !q.pending.empty(); };
            if (timeoutMs == INFINITE)
                q.guiWake.wait(lock, ready);
            else
                q.guiWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        batch.swap(q.pending);
    }
    for (SyncRequest* r : batch) {
        try {
            r->method();
        } catch (...) {
            r->error = std::current_exception();
        }
        // The request lives on the waiting worker's stack: after done is set under the lock
        // the worker may return, so nothing touches r afterwards.
        std::lock_guard lock(q.mutex);
        r->done = true;
    }
    if (!batch.empty())
        q.served.notify_all();
    return !batch.empty();
}

struct TThread::State {
    DWORD id = platform::allocateThreadId();
    bool suspended = true;
    std::atomic<bool> terminated{false};
    bool finished = false; // under the sync queue's mutex
    std::exception_ptr fatal;
    std::thread thread;
    std::once_flag joined;
    std::mutex startMutex;
};

TThread::TThread(bool /*createSuspended*/) : state_(std::make_unique<State>()) {}

TThread::~TThread() {
    WaitFor();
}

void TThread::Resume() {
    std::lock_guard lock(state_->startMutex);
    if (!state_->suspended)
        return;
    state_->suspended = false;
    state_->thread = std::thread([this] {
        platform::adoptThreadId(state_->id);
        try {
            Execute();
        } catch (...) {
            state_->fatal = std::current_exception();
        }
        auto& q = platform::syncQueue();
        {
            std::lock_guard qlock(q.mutex);
            state_->finished = true;
        }
        q.guiWake.notify_all();
    });
}

int TThread::WaitFor() {
    {
        std::lock_guard lock(state_->startMutex);
        if (state_->suspended)
            return ReturnValue;
    }
    if (platform::onGuiThread()) {
        auto& q = platform::syncQueue();
        for (;;) {
            {
                std::unique_lock lock(q.mutex);
                q.guiWake.wait(lock, [&] { return state_->finished || !q.pending.empty(); });
                if (state_->finished && q.pending.empty())
                    break;
            }
            CheckSynchronize(0);
        }
    }
    std::call_once(state_->joined, [&] { state_->thread.join(); });
    return ReturnValue;
}

void TThread::Terminate() {
    state_->terminated.store(true);
}

bool TThread::Terminated() const {
    return state_->terminated.load();
}

DWORD TThread::ThreadID() const {
    return state_->id;
}

bool TThread::Suspended() const {
    std::lock_guard lock(state_->startMutex);
    return state_->suspended;
}

bool TThread::Finished() const {
    auto& q = platform::syncQueue();
    std::lock_guard lock(q.mutex);
    return state_->finished;
}

std::exception_ptr TThread::FatalException() const {
    return state_->fatal;
}

void TThread::Synchronize(std::function<void()> method) {
    using namespace platform;
    if (onGuiThread()) {
        method();
        return;
    }
    auto& q = syncQueue();
    SyncRequest request{std::move(method), nullptr, false};
    std::function<void()> hook;
    {
        std::lock_guard lock(q.mutex);
        q.pending.push_back(&request);
        hook = q.wakeHook;
    }
    q.guiWake.notify_all();
    if (hook)
        hook();
    {
        std::unique_lock lock(q.mutex);
        q.served.wait(lock, [&] { return request.done; });
    }
    if (request.error)
        std::rethrow_exception(request.error);
}
