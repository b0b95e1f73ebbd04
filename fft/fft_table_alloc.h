// Table blocks whose size is counted in 64 bits: a block whose byte count does
// not fit a positive 32-bit int is refused without asking the heap.
#pragma once

#include <climits>
#include <cstdint>

#include "kernels/prim_alloc.h"

inline void* primFftAllocTable(int64_t bytes) {
    return bytes > 0 && bytes <= INT_MAX ? primMalloc(int32_t(bytes)) : nullptr;
}
