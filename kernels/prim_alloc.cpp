// Aligned allocators of the library and of the kernel set.
#include "kernels/prim_alloc.h"

#include <cstddef>
#include <cstring>

#include "kernels/kern_core.h"
#include "kernels/prim_heap.h"

namespace {

constexpr std::size_t kPrimAlign = 32;
// Room for the alignment and the header word: the heap's blocks are 16-byte
// aligned, so rounding raw + 35 down to 32 leaves 16 or 32 bytes in front, and
// at least n + 4 behind.
constexpr std::size_t kPrimSlack = 36;
constexpr std::size_t kKernAlign = 16;
constexpr std::size_t kKernSlack = 20;

static_assert(sizeof(void*) == 8, "the header word holds an 8-byte pointer");

// The rule of both allocators: raw + offset with the low bits cleared, the
// raw pointer stored in front (the offset leaves at least 8 bytes there for a
// heap that aligns to 8 or more).
void* placeBlock(void* raw, std::size_t offset, std::size_t align) {
    auto at = (reinterpret_cast<uintptr_t>(raw) + offset) & ~uintptr_t(align - 1);
    auto* block = reinterpret_cast<unsigned char*>(at);
    std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
    return block;
}

void* rawOf(void* block) {
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - sizeof(void*), sizeof(void*));
    return raw;
}

void* primAllocate(int32_t n, std::size_t elementBytes) {
    if (n <= 0) {
        return nullptr;
    }
    void* raw =
        primHeapAllocate(std::size_t(n) * elementBytes + kPrimSlack, PrimHeapSource::CRuntime);
    return raw ? placeBlock(raw, kPrimAlign + 3, kPrimAlign) : nullptr;
}

} // namespace

void* primMalloc(int32_t n) {
    return primAllocate(n, 1);
}
void* primMalloc16(int32_t n) {
    return primAllocate(n, 2);
}
void* primMalloc32(int32_t n) {
    return primAllocate(n, 4);
}
void* primMalloc32_Sse3(int32_t n) {
    return primAllocate(n, 4);
}

void primFree(void* block) {
    if (block != nullptr) {
        primHeapRelease(rawOf(block), PrimHeapSource::CRuntime);
    }
}

void* kernAlloc16(int32_t n) {
    if (n < 0) {
        return nullptr;
    }
    void* raw = primHeapAllocate(std::size_t(n) + kKernSlack, PrimHeapSource::FreeStore);
    return raw ? placeBlock(raw, kKernAlign, kKernAlign) : nullptr;
}

void kernFree16(void* block) {
    if (block != nullptr) {
        primHeapRelease(rawOf(block), PrimHeapSource::FreeStore);
    }
}
