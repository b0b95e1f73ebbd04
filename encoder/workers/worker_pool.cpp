// The encoder's worker pool: batches of tasks shared with the waiting thread, and the side
// thread.
#include "encoder/workers/worker_pool.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tarvik {

// Splits work into numbered tasks that the workers and the waiting thread claim from a shared
// batch, one index at a time. Start queues a batch, NextBatch picks the front one, and RunOne
// claims, runs and counts a task for WorkerLoop, Wait or the destructor alike. One mutex guards
// both queues and the batch counters, and RunOne lets it go while a task runs. The side thread is
// separate: StartSide, SideLoop and WaitSide share a single job slot under sideMutex_.
class WorkerPool::Batch {
  public:
    Batch(int32_t count, Task task) : count_(count), task_(std::move(task)) {}

  private:
    friend class WorkerPool;
    const int32_t count_;
    const Task task_;
    // Guarded by the pool's mutex.
    int32_t next_ = 0;
    // Counts finished tasks, not claimed ones: next_ can reach count_ while tasks still run, so
    // only done_ tells that the results are complete.
    int32_t done_ = 0;
    bool failed_ = false;
};

int32_t ParseEncoderThreads(const char* text, int32_t processors) {
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // strtol stops at the first character it cannot use, so "8x" misses the terminator and
        // falls back to processors, as do "0" and "-2". A number too large for long comes back as
        // LONG_MAX and ends as 16.
        if (*end == '\0' && value >= 1) {
            return static_cast<int32_t>(std::min<long>(value, kMaxEncoderThreads));
        }
    }
    return std::clamp(processors, 1, kMaxEncoderThreads);
}

int32_t EncoderThreadCount() {
    // hardware_concurrency counts the processors online; 0 when it cannot tell.
    const auto online = static_cast<int32_t>(std::thread::hardware_concurrency());
    return ParseEncoderThreads(std::getenv("TARVIK_THREADS"), online);
}

WorkerPool::WorkerPool(int32_t threads) {
    // A thread the system refuses leaves a smaller pool, which computes the same results.
    try {
        workers_.reserve(static_cast<size_t>(std::max(threads, 1) - 1));
        for (int32_t i = 1; i < threads; ++i) {
            workers_.emplace_back([this] { WorkerLoop(); });
        }
        // A refused worker throws out of the loop and skips this step too; the pool then keeps the
        // workers it has, and StartSide runs jobs on its caller.
        if (!workers_.empty()) {
            side_ = std::thread([this] { SideLoop(); });
        }
    } catch (const std::exception&) {
    }
    threads_ = static_cast<int32_t>(workers_.size()) + 1;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a worker cannot read the old flag, miss the notification and
        // then sleep for good.
        stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
    // Batches started but never waited for still run, on this thread when there are no
    // workers.
    std::unique_lock<std::mutex> lock(mutex_);
    while (const BatchHandle b = NextBatch()) {
        RunOne(b, lock);
    }
    lock.unlock();
    if (side_.joinable()) {
        WaitSide();
        {
            std::lock_guard<std::mutex> sideLock(sideMutex_);
            sideStopping_ = true;
        }
        sideChanged_.notify_all();
        side_.join();
    }
}

WorkerPool::BatchHandle WorkerPool::NextBatch() {
    for (std::deque<BatchHandle>* queue : {&now_, &later_}) {
        if (!queue->empty()) {
            return queue->front();
        }
    }
    return nullptr;
}

void WorkerPool::RunOne(const BatchHandle& batch, std::unique_lock<std::mutex>& lock) {
    // The caller's handle keeps the batch alive while its task runs, also when nobody waits
    // for it and its last task has left the queue.
    const int32_t index = batch->next_++;
    // Claiming the last index takes the batch out of its queue, so every queued batch has a task
    // left and NextBatch can return the front unchecked.
    if (batch->next_ == batch->count_) {
        for (std::deque<BatchHandle>* queue : {&now_, &later_}) {
            const auto it = std::find(queue->begin(), queue->end(), batch);
            if (it != queue->end()) {
                queue->erase(it);
                break;
            }
        }
    }
    lock.unlock();
    bool ok = true;
    try {
        batch->task_(index);
    } catch (...) {
        ok = false;
    }
    lock.lock();
    batch->failed_ = batch->failed_ || !ok;
    if (++batch->done_ == batch->count_) {
        batchDone_.notify_all();
    }
}

void WorkerPool::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Queued work is looked for before stopping_, so a stopping pool still drains its queues.
        if (const BatchHandle b = NextBatch()) {
            RunOne(b, lock);
            continue;
        }
        if (stopping_) {
            return;
        }
        workAvailable_.wait(lock);
    }
}

WorkerPool::BatchHandle WorkerPool::Start(int32_t count, Task task, Priority priority) {
    auto batch = std::make_shared<Batch>(std::max(count, 0), std::move(task));
    // An empty batch must stay out of the queues: no last claim would ever remove it, and
    // NextBatch would hand out index 0. Wait finds 0 of 0 done and returns true.
    if (batch->count_ == 0) {
        return batch;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        (priority == Priority::Now ? now_ : later_).push_back(batch);
    }
    if (!workers_.empty()) {
        workAvailable_.notify_all();
    }
    return batch;
}

bool WorkerPool::Wait(const BatchHandle& batch) {
    if (batch == nullptr) {
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // RunOne drops the lock during the task, so workers may claim from the same batch meanwhile;
    // next_ is read afresh each round.
    while (batch->next_ < batch->count_) {
        RunOne(batch, lock);
    }
    batchDone_.wait(lock, [&] { return batch->done_ == batch->count_; });
    return !batch->failed_;
}

bool WorkerPool::Run(int32_t count, Task task) {
    return Wait(Start(count, std::move(task), Priority::Now));
}

void WorkerPool::StartSide(std::function<void()> job) {
    if (!side_.joinable()) {
        bool ok = true;
        try {
            job();
        } catch (...) {
            ok = false;
        }
        std::lock_guard<std::mutex> lock(sideMutex_);
        sideFailed_ = sideFailed_ || !ok;
        return;
    }
    std::unique_lock<std::mutex> lock(sideMutex_);
    sideChanged_.wait(lock, [&] { return !sideBusy_; });
    sideJob_ = std::move(job);
    sideBusy_ = true;
    lock.unlock();
    sideChanged_.notify_all();
}

bool WorkerPool::WaitSide() {
    std::unique_lock<std::mutex> lock(sideMutex_);
    sideChanged_.wait(lock, [&] { return !sideBusy_; });
    const bool ok = !sideFailed_;
    // A failure stays set across later StartSide calls until this read clears it, so it can come
    // from any job since the last WaitSide.
    sideFailed_ = false;
    return ok;
}

void WorkerPool::SideLoop() {
    std::unique_lock<std::mutex> lock(sideMutex_);
    for (;;) {
        sideChanged_.wait(lock, [&] { return sideBusy_ || sideStopping_; });
        if (!sideBusy_) {
            return;
        }
        std::function<void()> job = std::move(sideJob_);
        lock.unlock();
        bool ok = true;
        try {
            job();
        } catch (...) {
            ok = false;
        }
        // Destroys what the job captured before sideBusy_ drops, so those captures are gone when
        // WaitSide returns.
        job = nullptr;
        lock.lock();
        sideFailed_ = sideFailed_ || !ok;
        sideBusy_ = false;
        sideChanged_.notify_all();
    }
}

bool RunTasks(WorkerPool* pool, int32_t count, const WorkerPool::Task& task) {
    if (pool != nullptr) {
        return pool->Run(count, task);
    }
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        try {
            task(i);
        } catch (...) {
            ok = false;
        }
    }
    return ok;
}

} // namespace tarvik
