// Heap access of the library's allocators, with a seam through which tests see
// every request and can make the heap refuse.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

// Where a block comes from: primMalloc and friends use the C run-time heap,
// kernAlloc16 the global allocation operator; each block goes back where it
// came from.
enum class PrimHeapSource { CRuntime, FreeStore };

// Installed by tests; while one is installed, every allocation and release of
// the library goes through it instead of the heap.
class PrimHeapHook {
  public:
    virtual void* allocate(std::size_t bytes, PrimHeapSource source) = 0;
    virtual void release(void* block, PrimHeapSource source) = 0;

  protected:
    ~PrimHeapHook() = default;
};

// Installs hook (null restores the heap) and returns the previous one. Not
// thread-safe against running allocations: install before the code under test.
PrimHeapHook* primSetHeapHook(PrimHeapHook* hook);

// The allocators' only way to the heap.
void* primHeapAllocate(std::size_t bytes, PrimHeapSource source);
void primHeapRelease(void* block, PrimHeapSource source);

// A hook for tests: records every request and release, passes them on to the
// real heap, and refuses requests on demand. Installs itself for its lifetime.
class PrimHeapRecorder final : public PrimHeapHook {
  public:
    struct Request {
        std::size_t bytes;
        PrimHeapSource source;
        void* result; // null when refused
    };
    struct Release {
        void* block;
        PrimHeapSource source;
    };

    PrimHeapRecorder() : previous_(primSetHeapHook(this)) {}
    ~PrimHeapRecorder() { primSetHeapHook(previous_); }
    PrimHeapRecorder(const PrimHeapRecorder&) = delete;
    PrimHeapRecorder& operator=(const PrimHeapRecorder&) = delete;

    // Refuse every request from now on (true) or serve them again (false).
    void failAll(bool fail) { failAll_ = fail; }
    // Refuse only the request with this index (0 = the next one after the
    // ones already recorded); -1 turns it off.
    void failRequest(long index) { failIndex_ = index < 0 ? -1 : long(requests.size()) + index; }
    // Refuse requests larger than this many bytes without touching the heap,
    // so a test can ask for huge blocks safely.
    void refuseAbove(std::size_t bytes) { refuseAbove_ = bytes; }

    void* allocate(std::size_t bytes, PrimHeapSource source) override {
        bool fail = failAll_ || long(requests.size()) == failIndex_ || bytes > refuseAbove_;
        void* p = nullptr;
        if (!fail) {
            p = source == PrimHeapSource::CRuntime ? std::malloc(bytes)
                                                   : ::operator new(bytes, std::nothrow);
        }
        requests.push_back({bytes, source, p});
        return p;
    }
    void release(void* block, PrimHeapSource source) override {
        releases.push_back({block, source});
        if (source == PrimHeapSource::CRuntime) {
            std::free(block);
        } else {
            ::operator delete(block);
        }
    }

    std::vector<Request> requests;
    std::vector<Release> releases;

  private:
    PrimHeapHook* previous_;
    bool failAll_ = false;
    long failIndex_ = -1;
    std::size_t refuseAbove_ = std::size_t(1) << 32;
};
