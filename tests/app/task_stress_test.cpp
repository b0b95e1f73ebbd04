// Two managers under a random mix of the windows' operations while their workers convert.
// Every final status is allowed; what must hold is that nothing crashes, hangs, races (run
// under ThreadSanitizer and AddressSanitizer) or leaves a task half-deleted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/thread/thread.h"
#include "tests/app/task_fixture.h"

namespace tasktest {
namespace {

uint32_t stressSeed() {
    if (const char* s = std::getenv("ZOLVANE_TEST_SEED"))
        return static_cast<uint32_t>(std::strtoul(s, nullptr, 0));
    return std::random_device{}();
}

TEST_F(TaskManagerTest, RandomOperationsOnTwoManagers) {
    const uint32_t seed = stressSeed();
    std::printf("stress seed %u (set ZOLVANE_TEST_SEED to repeat)\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };

    auto m1 = startManager();
    auto m2 = startManager();
    struct Side {
        TTaskManager* m;
        FakeTaskView* view;
        TOutputType type;
        std::vector<TTask*> rows; // as the window's list holds them
    } sides[] = {{m1.get(), &mpegView_, otDvd, {}}, {m2.get(), &aviView_, otAvi, {}}};

    int made = 0;
    for (int step = 0; step < 600; ++step) {
        Side& side = sides[pick(2)];
        unsigned op = static_cast<unsigned>(pick(6));
        if (op == 0 || side.rows.empty()) {
            std::string name = "t" + std::to_string(made++);
            driver_.setSource(
                name, {static_cast<int>(1 + pick(6)), 16 * static_cast<int>(1 + pick(2)), 16});
            TTask* t = add(*side.m, name, side.type, pick(2) == 0);
            side.rows.push_back(t);
            continue;
        }
        size_t i = pick(side.rows.size());
        TTask* t = side.rows[i];
        uint8_t s = t->Status.load();
        switch (op) {
        case 1: // Start, as the windows allow it
            if (s == tsStopped)
                side.m->QueueTask(t);
            break;
        case 2: // Stop
            if (s == tsQueued || s == tsRunning)
                side.m->StopTask(t);
            break;
        case 3: // Delete: the status read may be stale by now, as in the window
            if (s == tsStopped || s == tsFailed || s == tsFinished) {
                side.view->removeRow(t);
                side.m->DeleteTask(t);
                side.rows.erase(side.rows.begin() + static_cast<long>(i));
            }
            break;
        case 4:
            if (i > 0) {
                side.m->MoveTaskUp(t);
                std::swap(side.rows[i - 1], side.rows[i]);
            }
            break;
        case 5:
            if (i + 1 < side.rows.size()) {
                side.m->MoveTaskDown(t);
                std::swap(side.rows[i], side.rows[i + 1]);
            }
            break;
        }
        CheckSynchronize(pick(3) == 0 ? 1 : 0);
    }
    // Let the queues drain a little, then close while work may still be running.
    serveUntil([&] {
        for (Side& side : sides)
            for (TTask* t : side.m->Tasks())
                if (t->Status.load() == tsQueued || t->Status.load() == tsRunning ||
                    t->Status.load() == tsDeleting)
                    return false;
        return true;
    });
    for (Side& side : sides) {
        std::vector<TTask*> listed = side.m->Tasks();
        for (TTask* t : listed) {
            uint8_t s = t->Status.load();
            EXPECT_TRUE(s >= tsStopped && s <= tsFinished) << int(s);
        }
        // Every task the window still shows is listed, in the window's order: tasks the worker
        // deleted late were removed from the rows first.
        EXPECT_EQ(listed, side.rows);
    }
    m1->Shutdown();
    m2->Shutdown();
    EXPECT_TRUE(m1->Tasks().empty());
    EXPECT_TRUE(m2->Tasks().empty());
}

} // namespace
} // namespace tasktest
