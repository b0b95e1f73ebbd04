// The worker pool: its size from the setting, every task of a batch run once into its own slot,
// a failing task failing only its batch, the side thread, and work left queued at destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "encoder/workers/worker_pool.h"

namespace {

using tarvik::WorkerPool;

TEST(WorkerPool, ThreadCountFromTheSetting) {
    struct Row {
        const char* text;
        int32_t processors;
        int32_t threads;
    };
    // A number in the text wins over the processor count, so "7" on 2 processors gives 7, but both
    // sources are capped at 16: "40" gives 16, and so does an unset text with 64 processors. Text
    // that is unset, empty, zero, negative or not wholly a number falls back to the processor
    // count, which itself counts as at least 1. A leading blank is accepted.
    const Row rows[] = {
        {"1", 8, 1},     {"2", 8, 2},     {"7", 2, 7},       {"16", 8, 16}, {"40", 8, 16},
        {nullptr, 8, 8}, {"", 12, 12},    {"0", 4, 4},       {"-3", 4, 4},  {"4x", 4, 4},
        {"two", 3, 3},   {nullptr, 0, 1}, {nullptr, 64, 16}, {" 2", 5, 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tarvik::ParseEncoderThreads(row.text, row.processors), row.threads)
            << (row.text ? row.text : "(unset)") << " with " << row.processors << " processors";
    }
}

// Each task adds one to its own slot, from whichever thread runs it.
void ExpectEachTaskOnce(WorkerPool& pool, int32_t count) {
    // The slots need no lock because each index belongs to one task and Run returns only when the
    // batch is done. A skipped task would leave 0 and a repeated one 2, so comparing with all ones
    // catches both.
    std::vector<int> slots(static_cast<size_t>(count), 0);
    EXPECT_TRUE(pool.Run(count, [&](int32_t i) { ++slots[static_cast<size_t>(i)]; }));
    EXPECT_EQ(slots, std::vector<int>(static_cast<size_t>(count), 1));
}

TEST(WorkerPool, BatchesOfEverySizeRunEachTaskOnce) {
    for (int32_t threads : {1, 2, 7}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.Threads(), threads);
        EXPECT_EQ(pool.HasSideThread(), threads > 1);
        // An empty batch must succeed too; the other sizes fall below and above the thread counts.
        for (int32_t count : {0, 1, 3, 64, 1000}) {
            ExpectEachTaskOnce(pool, count);
        }
    }
}

TEST(WorkerPool, OneThreadRunsEveryTaskHereInOrderAtTheWait) {
    WorkerPool pool(1);
    std::vector<int32_t> order;
    std::vector<std::thread::id> ran;
    // With one thread, Start only queues the batch and Wait runs it on the calling thread, which
    // is why the two vectors can grow without a lock.
    const WorkerPool::BatchHandle later = pool.Start(
        5,
        [&](int32_t i) {
            order.push_back(i);
            ran.push_back(std::this_thread::get_id());
        },
        WorkerPool::Priority::Later);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(pool.Wait(later));
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ran, std::vector<std::thread::id>(5, std::this_thread::get_id()));
}

TEST(WorkerPool, LaterAndNowBatchesRunSideBySide) {
    WorkerPool pool(4);
    std::vector<int> ahead(200, 0), now(50, 0);
    const WorkerPool::BatchHandle later = pool.Start(
        200, [&](int32_t i) { ++ahead[static_cast<size_t>(i)]; }, WorkerPool::Priority::Later);
    EXPECT_TRUE(pool.Run(50, [&](int32_t i) { ++now[static_cast<size_t>(i)]; }));
    EXPECT_EQ(now, std::vector<int>(50, 1));
    // Run waits for its own batch only, so the slots of the later batch may still be changing
    // until this Wait returns.
    EXPECT_TRUE(pool.Wait(later));
    EXPECT_EQ(ahead, std::vector<int>(200, 1));
}

TEST(WorkerPool, ATaskThatThrowsFailsOnlyItsBatch) {
    for (int32_t threads : {1, 3}) {
        WorkerPool pool(threads);
        // Tasks on several threads raise this one counter, so unlike the per-task slots it has to
        // be atomic.
        std::atomic<int> ran{0};
        EXPECT_FALSE(pool.Run(20,
                              [&](int32_t i) {
                                  ++ran;
                                  if (i == 7) {
                                      throw std::runtime_error("task 7");
                                  }
                              }))
            << threads << " threads";
        EXPECT_EQ(ran.load(), 20) << "the other tasks still run";
        // The same pool must take a new batch after the failure and report success for it.
        ExpectEachTaskOnce(pool, 20);
        // Without a pool, an exception in a task still has to come back as false instead of
        // reaching the caller.
        EXPECT_FALSE(tarvik::RunTasks(nullptr, 3, [](int32_t i) {
            if (i == 1) {
                throw std::runtime_error("task 1");
            }
        }));
    }
}

TEST(WorkerPool, SideJobRunsOnItsOwnThreadAndReportsAFailureOnce) {
    for (int32_t threads : {1, 2}) {
        WorkerPool pool(threads);
        std::thread::id where;
        pool.StartSide([&] { where = std::this_thread::get_id(); });
        EXPECT_TRUE(pool.WaitSide());
        // A pool of one thread has no side thread, so the job runs on the caller; with two the ids
        // must differ.
        EXPECT_EQ(where == std::this_thread::get_id(), threads == 1) << threads << " threads";
        pool.StartSide([] { throw std::runtime_error("side"); });
        EXPECT_FALSE(pool.WaitSide());
        // The wait that reports the failure also clears it, so a second wait with no new job
        // succeeds.
        EXPECT_TRUE(pool.WaitSide());
    }
}

TEST(WorkerPool, DestructionRunsWhatIsStillQueued) {
    for (int32_t threads : {1, 3}) {
        // The slots and the flag are declared outside the inner block because the pool's
        // destructor may still run tasks that write to them.
        std::vector<int> slots(100, 0);
        bool sideRan = false;
        {
            WorkerPool pool(threads);
            // The handle is dropped and nothing waits, so whatever has not run by the closing
            // brace is left to the destructor.
            pool.Start(
                100, [&](int32_t i) { ++slots[static_cast<size_t>(i)]; },
                WorkerPool::Priority::Later);
            pool.StartSide([&] { sideRan = true; });
        }
        EXPECT_EQ(slots, std::vector<int>(100, 1)) << threads << " threads";
        EXPECT_TRUE(sideRan);
    }
}

} // namespace
