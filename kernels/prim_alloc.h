// Aligned allocators of the library: 32-byte aligned blocks with the heap's
// pointer kept in the word before each block.
#pragma once

#include <cstdint>

// Blocks of at least n bytes (primMalloc), n 16-bit elements (primMalloc16) or
// n 32-bit elements (primMalloc32, and primMalloc32_Sse3, the SSE3 builds' own
// copy), aligned to 32 bytes, contents not cleared. Null when n is 0 or
// negative or the heap refuses. The heap request is n + 36, 2n + 36 or 4n + 36
// bytes, computed in size_t so that a large count cannot wrap to a short block.
void* primMalloc(int32_t n);
void* primMalloc16(int32_t n);
void* primMalloc32(int32_t n);
void* primMalloc32_Sse3(int32_t n);

// Returns a block of the allocators above to the heap; null is ignored.
void primFree(void* block);
