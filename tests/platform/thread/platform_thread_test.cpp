// Message queues, registered identifiers, events, the tick source and the thread object with
// Synchronize served by the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread/messages.h"
#include "platform/thread/sync_objects.h"
#include "platform/thread/thread.h"
#include "platform/thread/tick_count.h"
#include "platform/win/win_errors.h"

namespace {

// A thread that creates its queue, signals, then collects messages until WM_QUIT.
struct QueueOwner {
    // Written by the thread and read by the test only after join(), so it needs no lock; the same
    // holds for quitResult.
    std::vector<MSG> got;
    // A value GetMessageA does not return, so a loop that never ended cannot be taken for a normal
    // quit.
    BOOL quitResult = -2;
    std::atomic<DWORD> id{0};
    platform::AutoResetEvent ready;
    std::thread thread;

    // Returns only once the queue exists and id is set. Without this wait a test could post to id
    // 0 or to a thread that has no queue yet, and the post would fail.
    QueueOwner() {
        thread = std::thread([this] {
            MSG m;
            // The result is ignored: the call is made because a thread gets its message queue with
            // its first message call.
            PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
            id = GetCurrentThreadId();
            ready.set();
            BOOL r;
            // Stops on 0, which means WM_QUIT, and also on -1 for an error, which a plain test for
            // non-zero would loop on.
            while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0)
                got.push_back(m);
            quitResult = r;
        });
        ready.wait();
    }
    // Has to be called before the object goes away, and after WM_QUIT was posted: destroying a
    // std::thread that is still joinable ends the program.
    void join() { thread.join(); }
};

TEST(Messages, PostedMessagesArriveInOrderAndQuitEndsGetMessage) {
    QueueOwner owner;
    // The cast comes before the minus sign. For i = 5 it gives -5, while negating the unsigned
    // value would give 4294967291.
    for (UINT i = 0; i < 100; ++i)
        ASSERT_TRUE(PostThreadMessageA(owner.id, WM_USER + i, i, -static_cast<LPARAM>(i)));
    ASSERT_TRUE(PostThreadMessageA(owner.id, WM_QUIT, 0, 0));
    owner.join();
    EXPECT_EQ(owner.quitResult, 0);
    // WM_QUIT ends the loop without being collected, so exactly the 100 posted messages remain.
    ASSERT_EQ(owner.got.size(), 100u);
    for (UINT i = 0; i < 100; ++i) {
        EXPECT_EQ(owner.got[i].message, WM_USER + i);
        EXPECT_EQ(owner.got[i].wParam, i);
        EXPECT_EQ(owner.got[i].lParam, -static_cast<LPARAM>(i));
    }
}

// The two events fix the order: the thread publishes its id, the test posts while no queue exists,
// and only then does the thread create one and end.
TEST(Messages, PostFailsBeforeTheQueueExistsAndAfterItsThreadEnded) {
    std::atomic<DWORD> id{0};
    platform::AutoResetEvent idKnown, postTried;
    std::atomic<BOOL> earlyPost{TRUE};
    std::atomic<DWORD> earlyError{0};
    std::thread t([&] {
        id = GetCurrentThreadId();
        idKnown.set();
        postTried.wait();
        MSG m;
        // Creates the queue after the early post was tried, so the later post is refused because
        // the thread has ended and not because it never had a queue.
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    });
    idKnown.wait();
    earlyPost = PostThreadMessageA(id, WM_USER, 0, 0);
    // Read straight after the post, since another call could replace the thread's last error.
    earlyError = GetLastError();
    postTried.set();
    t.join();
    EXPECT_FALSE(earlyPost);
    EXPECT_EQ(earlyError, ERROR_INVALID_THREAD_ID);
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0)) << "queue of an ended thread";
    EXPECT_FALSE(PostThreadMessageA(0, WM_USER, 0, 0));
}

TEST(Messages, PeekWithoutRemovingLeavesTheMessageAndFiltersSelect) {
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "fresh queue is empty";
    DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessageA(self, WM_USER + 1, 11, 0));
    ASSERT_TRUE(PostThreadMessageA(self, WM_USER + 2, 22, 0));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 11u);
    // The range has WM_USER + 2 at both ends, so the second message is taken ahead of the first.
    // The first is still queued, because the peek before it used PM_NOREMOVE.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(m.wParam, 22u);
    // Returns at once as one message is left; on an empty queue this call would block the test.
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 11u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(Messages, RegisteredIdentifiersAreStablePerText) {
    UINT a = RegisterWindowMessageA("{557767DB-CB48-4c4f-AC2D-3928FBB5FE16}");
    UINT b = RegisterWindowMessageA("{16386ED7-E82C-4ee7-82A8-695BD5143879}");
    // Registered messages start at 0xC000, clear of the WM_USER range that programs number
    // themselves.
    EXPECT_GE(a, 0xC000u);
    EXPECT_GE(b, 0xC000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessageA("{557767DB-CB48-4c4f-AC2D-3928FBB5FE16}"), a);
    EXPECT_EQ(RegisterWindowMessageA("{557767db-cb48-4C4F-ac2d-3928fbb5fe16}"), a)
        << "letter case does not make another message";
    UINT fromThread = 0;
    std::thread([&] {
        fromThread = RegisterWindowMessageA("{16386ED7-E82C-4ee7-82A8-695BD5143879}");
    }).join();
    EXPECT_EQ(fromThread, b);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST(Events, AutoResetReleasesOneWaitPerSet) {
    platform::AutoResetEvent e;
    EXPECT_FALSE(e.wait(0)) << "created unsignalled";
    e.set();
    e.set(); // not counted: still one release
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));

    std::atomic<int> woken{0};
    std::thread a([&] {
        e.wait();
        ++woken;
    }),
        b([&] {
            e.wait();
            ++woken;
        });
    e.set();
    // Waits until one thread has been released. Which of the two it is does not matter.
    while (woken.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(e.wait(20)) << "the set was used up by one waiter";
    // The second set releases the remaining thread; without it one of the joins below would hang.
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    TCriticalSection cs;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            // Acquire and Enter take the same lock, so each round enters twice and has to leave
            // twice before the other thread can get in.
            cs.Acquire();
            cs.Enter(); // the owner may enter again
            ++counter;
            cs.Leave();
            cs.Release();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // 2 threads x 10000 rounds. The counter is a plain long, so without exclusion some additions
    // could be lost.
    EXPECT_EQ(counter, 20000);
}

DWORD fakeTicks;
DWORD readFakeTicks() {
    return fakeTicks;
}

TEST(TickCount, SourceIsSettableAndIntervalsSurviveTheWrap) {
    platform::setTickCountSource(&readFakeTicks);
    fakeTicks = 0xFFFFFC18u; // one second before the wrap
    DWORD start = GetTickCount();
    fakeTicks = 0x000007D0u; // two seconds after it
    // Unsigned subtraction carries across the wrap: the start is 1000 ticks before 2^32 and the
    // end is at 2000, so the difference is 3000 and the result 3. Comparing the two readings
    // directly would put the end before the start.
    EXPECT_EQ((GetTickCount() - start) / 1000u, 3u);
    // A null source brings the real clock back, for the rest of this test and for later ones.
    platform::setTickCountSource(nullptr);
    DWORD t0 = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DWORD dt = GetTickCount() - t0;
    // The lower bound leaves room for a coarse clock. The upper one also catches a clock that ran
    // backwards, as the unsigned difference would then be huge.
    EXPECT_GE(dt, 15u);
    EXPECT_LT(dt, 60000u);
}

class ProbeThread : public TThread {
  public:
    // Created suspended, so a test can set body before Resume without racing with Execute.
    ProbeThread() : TThread(true) {}
    // The wait must happen here and not only in the base class: once this destructor is done, body
    // and the other members are gone while Execute might still be using them.
    ~ProbeThread() override { WaitFor(); }
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};
    std::function<void(ProbeThread&)> body;
    using TThread::Synchronize;

  protected:
    void Execute() override {
        seenId = GetCurrentThreadId();
        ran = true;
        if (body)
            body(*this);
        // What WaitFor returns. Not reached when body throws.
        ReturnValue = 7;
    }
};

TEST(Thread, SuspendedUntilResumedWithItsIdKnownBefore) {
    ProbeThread t;
    DWORD id = t.ThreadID();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(t.ran.load());
    EXPECT_TRUE(t.Suspended());
    t.Resume();
    // A second Resume on a running thread must do no harm.
    t.Resume();
    EXPECT_EQ(t.WaitFor(), 7);
    EXPECT_TRUE(t.ran.load());
    EXPECT_EQ(t.seenId.load(), id);
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.WaitFor(), 7) << "a second wait returns at once";

    ProbeThread never; // destroyed without ever running
    // Execute never ran, so the result is 0 and not 7. The wait must return all the same, as the
    // destructor waits too.
    EXPECT_EQ(never.WaitFor(), 0);
}

TEST(Thread, EachSynchronizeSeesItsOwnValuesOnTheMainThread) {
    constexpr int kThreads = 3, kCalls = 300;
    // Filled only by the synchronized calls. They run on the main thread one after another, so
    // neither this nor allOnMain needs a lock.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> wakes{0};
    bool allOnMain = true;
    platform::setSynchronizeWakeHook([&] { ++wakes; });
    std::vector<std::unique_ptr<ProbeThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        auto p = std::make_unique<ProbeThread>();
        p->body = [&, t](ProbeThread& self) {
            for (int i = 0; i < kCalls; ++i) {
                // Encodes the thread and the call: thread 2, call 5 gives 200005, so a value that
                // reached the wrong list or came out of order is noticed.
                int value = t * 100000 + i; // copied into the request
                self.Synchronize([&, t, value] {
                    allOnMain = allOnMain && GetCurrentThreadId() == platform::mainThreadId();
                    seen[t].push_back(value);
                });
            }
        };
        threads.push_back(std::move(p));
    }
    for (auto& p : threads)
        p->Resume();
    auto done = [&] {
        for (auto& p : threads)
            if (!p->Finished())
                return false;
        return true;
    };
    // Each Synchronize holds its thread until the main thread has run the request. Waiting here
    // without serving would therefore never end.
    while (!done())
        CheckSynchronize(10);
    // The hook refers to the local wakes and must not outlive this test.
    platform::setSynchronizeWakeHook(nullptr);
    EXPECT_TRUE(allOnMain);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kCalls));
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(seen[t][i], t * 100000 + i);
    }
    // One wake for each request, 3 x 300 = 900, with none merged or lost.
    EXPECT_EQ(wakes.load(), kThreads * kCalls);
}

TEST(Thread, WaitForOnTheMainThreadServesPendingRequests) {
    ProbeThread t;
    std::vector<int> served;
    t.body = [&](ProbeThread& self) {
        for (int i = 0; i < 5; ++i)
            self.Synchronize([&served, i] { served.push_back(i); });
    };
    t.Resume();
    EXPECT_EQ(t.WaitFor(), 7); // would hang if WaitFor did not serve
    // Each request finishes before the thread makes the next one, so the values arrive in loop
    // order.
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Thread, ExceptionsCrossBackFromSynchronizeAndOutOfExecute) {
    ProbeThread t;
    std::atomic<bool> caught{false};
    t.body = [&](ProbeThread& self) {
        try {
            // Thrown on the main thread while it serves the request, then handed to the thread
            // that asked, where the catch below receives it.
            self.Synchronize([] { throw std::runtime_error("gui side"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        // Leaves Execute before ReturnValue is set. The thread object keeps the exception for
        // FatalException, and the program goes on.
        throw std::logic_error("escaped");
    };
    t.Resume();
    // Also serves the request made in body, as this is the main thread; the result is not checked
    // because Execute did not finish.
    t.WaitFor();
    EXPECT_TRUE(caught.load());
    EXPECT_TRUE(t.FatalException() != nullptr);
    // No request is left behind by the one that threw.
    EXPECT_EQ(CheckSynchronize(0), false);
}

} // namespace
