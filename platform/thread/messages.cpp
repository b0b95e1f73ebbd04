// Thread message queues and registered message identifiers.
#include "platform/thread/messages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/thread/thread_ids.h"
#include "platform/thread/tick_count.h"
#include "platform/win/win_errors.h"

namespace platform {
namespace {

// The owning thread takes messages out and other threads append them, so messages is touched only
// with mutex held; arrived wakes the owner after an append.
struct MessageQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<MSG> messages;
};

// Queues by thread identifier. Never destroyed: threads may end (and drop their queue) while
// static destructors run.
class QueueTable {
  public:
    void add(DWORD id, std::shared_ptr<MessageQueue> queue) {
        std::lock_guard lock(mutex_);
        queues_[id] = std::move(queue);
    }
    void remove(DWORD id) {
        std::lock_guard lock(mutex_);
        queues_.erase(id);
    }
    // Returns a counted reference because the table's lock is released on return: the owner may
    // end and remove its entry while a poster still uses the queue. The message then lands in a
    // queue nobody reads, freed with the last reference.
    std::shared_ptr<MessageQueue> find(DWORD id) {
        std::lock_guard lock(mutex_);
        auto it = queues_.find(id);
        return it == queues_.end() ? nullptr : it->second;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues_;
};

QueueTable& queueTable() {
    static QueueTable* table = new QueueTable;
    return *table;
}

// Starts at 1 because 0 in currentThreadId means that no identifier has been assigned yet.
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;

// The calling thread's own queue, unregistered when the thread ends so that later posts fail.
struct OwnQueue {
    std::shared_ptr<MessageQueue> queue;
    DWORD id = 0;
    ~OwnQueue() {
        if (queue)
            queueTable().remove(id);
    }
};
thread_local OwnQueue ownQueue;

// The first call on a thread registers its queue, and only from then on can posts find it. The
// identifier is kept beside the queue so that the thread's end removes the same entry that was
// added.
MessageQueue& myQueue() {
    if (!ownQueue.queue) {
        ownQueue.queue = std::make_shared<MessageQueue>();
        ownQueue.id = GetCurrentThreadId();
        queueTable().add(ownQueue.id, ownQueue.queue);
    }
    return *ownQueue.queue;
}

bool matches(const MSG& m, UINT filterMin, UINT filterMax) {
    // Only two zeros switch the filter off. With 0 and 0x12 it is an ordinary range, and a minimum
    // above the maximum matches nothing.
    if (filterMin == 0 && filterMax == 0)
        return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// Position of the first message in the filter range; caller holds the queue's mutex.
std::deque<MSG>::iterator firstMatch(MessageQueue& q, UINT filterMin, UINT filterMax) {
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it)
        if (matches(*it, filterMin, filterMax))
            return it;
    return q.messages.end();
}

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

DWORD allocateThreadId() {
    // Relaxed order is enough: the atomic increment alone makes the values distinct, and no other
    // data is published through it.
    return nextThreadId.fetch_add(1, std::memory_order_relaxed);
}

// Affects the calling thread only, and has to come before its queue is created, which is
// registered under the identifier current at that moment.
void adoptThreadId(DWORD id) {
    currentThreadId = id;
}

} // namespace platform

extern "C" DWORD GetCurrentThreadId() {
    if (platform::currentThreadId == 0)
        platform::currentThreadId = platform::allocateThreadId();
    return platform::currentThreadId;
}

extern "C" BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto queue = platform::queueTable().find(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    {
        std::lock_guard lock(queue->mutex);
        queue->messages.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount()});
    }
    // Notifying after the lock is released spares the woken thread a wait for the mutex. One
    // wake-up suffices, since only the owner waits on its queue.
    queue->arrived.notify_one();
    return TRUE;
}

extern "C" BOOL GetMessageA(LPMSG msg, HWND, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto& q = platform::myQueue();
    std::unique_lock lock(q.mutex);
    auto it = q.messages.end();
    // Each wake-up searches again from the front, so a message outside the filter stays queued and
    // the wait goes on; this holds for WM_QUIT too. The lock is held from the successful search to
    // the erase, which keeps the iterator valid.
    q.arrived.wait(lock, [&] {
        it = platform::firstMatch(q, filterMin, filterMax);
        return it != q.messages.end();
    });
    *msg = *it;
    q.messages.erase(it);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL PeekMessageA(LPMSG msg, HWND, UINT filterMin, UINT filterMax, UINT removeMsg) {
    // Comes before the null check, so even a call that fails on a null msg leaves the thread with
    // a queue.
    auto& q = platform::myQueue();
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(q.mutex);
    auto it = platform::firstMatch(q, filterMin, filterMax);
    if (it == q.messages.end())
        return FALSE;
    *msg = *it;
    if (removeMsg & PM_REMOVE)
        q.messages.erase(it);
    return TRUE;
}

extern "C" UINT RegisterWindowMessageA(LPCSTR text) {
    constexpr UINT kFirstId = 0xC000;
    constexpr UINT kLastId = 0xFFFF;
    if (!text || !*text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key(text);
    for (char& c : key)
        c = platform::foldAscii(c);

    static std::mutex mutex;
    static auto* ids = new std::unordered_map<std::string, UINT>;
    std::lock_guard lock(mutex);
    if (auto it = ids->find(key); it != ids->end())
        return it->second;
    // Entries are never erased, so the count gives the next free identifier: the first text gets
    // 0xC000, the third 0xC002. After 16384 texts the result would be 0x10000, past kLastId, and
    // new texts fail while known ones are still found above.
    UINT id = kFirstId + static_cast<UINT>(ids->size());
    if (id > kLastId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ids->emplace(std::move(key), id);
    return id;
}
