// The allocators' path to the heap, through the test hook when one is set.
#include "kernels/prim_heap.h"

#include <atomic>

namespace {
// Routes heap requests to the installed hook, or else to the heap that source names. The hook is
// read afresh on each call, so a block must be released with the same source and under a
// compatible hook.
std::atomic<PrimHeapHook*> heapHook{nullptr};
}

PrimHeapHook* primSetHeapHook(PrimHeapHook* hook) {
    return heapHook.exchange(hook, std::memory_order_acq_rel);
}

void* primHeapAllocate(std::size_t bytes, PrimHeapSource source) {
    if (PrimHeapHook* hook = heapHook.load(std::memory_order_acquire)) {
        return hook->allocate(bytes, source);
    }
    if (source == PrimHeapSource::CRuntime) {
        return std::malloc(bytes);
    }
    // The nothrow form reports failure as null, just as malloc does.
    return ::operator new(bytes, std::nothrow);
}

void primHeapRelease(void* block, PrimHeapSource source) {
    if (PrimHeapHook* hook = heapHook.load(std::memory_order_acquire)) {
        hook->release(block, source);
        return;
    }
    if (source == PrimHeapSource::CRuntime) {
        std::free(block);
    } else {
        ::operator delete(block);
    }
}
