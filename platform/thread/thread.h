// The thread object: a class whose Execute runs on a thread of its own, started suspended or
// at once, with Synchronize to run a piece of work on the GUI thread.
//
// The GUI thread is the process's main thread (the one that loaded this library). Synchronize
// from another thread queues a request holding its own copy of the work (a callable with its
// captured values) and blocks until the GUI thread has run it. The GUI thread runs pending
// requests in CheckSynchronize: the GUI toolkit calls it when the wake hook tells it to, and
// TThread::WaitFor on the GUI thread calls it while it waits, so a worker that reports while
// it is being shut down cannot deadlock.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "platform/thread/thread_types.h"

class PLATFORM_THREAD_API TThread {
  public:
    // A suspended thread starts with Resume. One created running starts when its most derived
    // constructor calls Resume (the base cannot start it: Execute would run on an object not
    // yet built), so derived classes taking false call Resume at the end of their constructor.
    explicit TThread(bool createSuspended);
    // Waits for a started thread to end; Execute must be able to finish by then (derived
    // classes stop it in their own destructor). A thread never resumed never runs.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread; further calls do nothing.
    void Resume();
    // Waits until Execute has returned and gives ReturnValue. On the GUI thread it serves
    // Synchronize requests meanwhile. A thread never resumed returns at once.
    int WaitFor();
    // Asks Execute to end; Execute polls Terminated().
    void Terminate();
    bool Terminated() const;

    // Known from construction, before the thread runs.
    DWORD ThreadID() const;
    bool Suspended() const;
    bool Finished() const;
    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const;

  protected:
    virtual void Execute() = 0;
    // Runs method on the GUI thread and returns when it has run; an exception it throws is
    // rethrown here. Called on the GUI thread it runs method directly.
    void Synchronize(std::function<void()> method);

    int ReturnValue = 0;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs every pending Synchronize request on the GUI thread, waiting up to timeoutMs for the
// first one when none is pending. True when any ran. Does nothing on other threads.
PLATFORM_THREAD_API bool CheckSynchronize(DWORD timeoutMs = 0);

namespace platform {

// The GUI thread's identifier.
PLATFORM_THREAD_API DWORD mainThreadId();
// Called (on the requesting thread) whenever a Synchronize request is queued, so the GUI
// toolkit can wake its event loop to call CheckSynchronize. Empty: no hook.
PLATFORM_THREAD_API void setSynchronizeWakeHook(std::function<void()> hook);

} // namespace platform
