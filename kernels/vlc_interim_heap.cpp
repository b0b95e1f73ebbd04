// Interim 32-byte aligned allocator with the raw pointer in the word before the
// block; replaced by the library core's allocators.
#include <cstdint>
#include <cstdlib>

void* primMalloc(int32_t bytes) {
    if (bytes <= 0)
        return nullptr;
    void* raw = std::malloc(static_cast<size_t>(bytes) + 32 + sizeof(void*));
    if (!raw)
        return nullptr;
    auto at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 31) & ~uintptr_t(31);
    reinterpret_cast<void**>(at)[-1] = raw;
    return reinterpret_cast<void*>(at);
}

void primFree(void* block) {
    if (block)
        std::free(static_cast<void**>(block)[-1]);
}
