// The encoder's threads: a pool of workers that share batches of per-macroblock tasks with the
// thread that starts them, and one side thread for a long job (the audio encoder).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvik {

// The largest pool the encoder makes by default; rows of 16 lines leave little to share
// beyond it.
inline constexpr int32_t kMaxEncoderThreads = 16;

// The threads of one engine's pool, the calling thread included: text (the TARVIK_THREADS
// setting) when it is a whole number from 1 (larger than kMaxEncoderThreads counts as that),
// else processors (the online processors) limited to 1..kMaxEncoderThreads.
int32_t ParseEncoderThreads(const char* text, int32_t processors);
// The same from the environment and the processors online now.
int32_t EncoderThreadCount();

// A pool of threads - 1 workers (none for 1) and, with workers, one side thread.
//
// Work comes in batches of tasks 0..count-1. Each task writes only results of its own,
// in places fixed before the batch starts, so what a batch computes never depends on which
// thread ran which task or in what order. The thread that waits for a batch runs that batch's
// unclaimed tasks itself; with 1 thread every task runs there, in index order, at the wait.
// One owner: the pool is made and destroyed by the object it serves; its destructor runs
// whatever is still queued and joins every thread.
class WorkerPool {
  public:
    using Task = std::function<void(int32_t index)>;
    // Now: the caller waits for it at once. Later: work ahead of need, taken only when no
    // Now batch has a task left to claim.
    enum class Priority { Now, Later };

    class Batch;
    using BatchHandle = std::shared_ptr<Batch>;

    // threads - 1 workers, fewer when the system refuses one.
    explicit WorkerPool(int32_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int32_t Threads() const { return threads_; }
    bool HasSideThread() const { return side_.joinable(); }

    // Queues the tasks of a batch (none for count <= 0) and returns at once.
    BatchHandle Start(int32_t count, Task task, Priority priority);
    // Runs the batch's unclaimed tasks on this thread, then waits for the rest. True when
    // every task returned; a task that throws fails its batch (the other tasks still run).
    // A null handle is a finished batch.
    bool Wait(const BatchHandle& batch);
    // Start and Wait.
    bool Run(int32_t count, Task task);

    // Hands job to the side thread after waiting for the previous one; without a side
    // thread it runs here and now. A job that throws is a failed job.
    void StartSide(std::function<void()> job);
    // Waits for the side job; true when it returned (also when there was none).
    bool WaitSide();

  private:
    void WorkerLoop();
    void SideLoop();
    // The first batch with a task left to claim, Now batches before Later ones; null if none.
    BatchHandle NextBatch();
    // Claims and runs one task of batch, then accounts for it; lock is held on entry and exit.
    void RunOne(const BatchHandle& batch, std::unique_lock<std::mutex>& lock);

    int32_t threads_ = 1;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable batchDone_;
    std::deque<BatchHandle> now_, later_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;

    std::mutex sideMutex_;
    std::condition_variable sideChanged_;
    std::function<void()> sideJob_;
    bool sideBusy_ = false;
    bool sideFailed_ = false;
    bool sideStopping_ = false;
    std::thread side_;
};

// task(0), ..., task(count - 1) on pool, or in that order on this thread when pool is null;
// false when a task threw.
bool RunTasks(WorkerPool* pool, int32_t count, const WorkerPool::Task& task);

} // namespace tarvik
