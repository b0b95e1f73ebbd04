// Block copy and clear of the encoder's kernel set. Every slot of both stubs
// names one build, so they behave the same at every kernel level.
#pragma once

#include <cstdint>

#include "kernels/kern_dispatch.h"

// (destination, source, byte count) -> byte count. The buffers do not overlap.
// Counts above 64 are moved in 64-byte blocks with aligned 16-byte loads and
// stores, so both addresses must then be 16-byte aligned (callers copy planes
// and blocks whose sizes are multiples of 16). Counts of 64 or less are copied
// as 4-byte words then single bytes, at any alignment. A count below 1 copies
// nothing.
using KernCopyAlignedFn = int32_t(void* dst, const void* src, int32_t count);
KernCopyAlignedFn kernCopyAligned, kernCopyAligned_Sse2;
extern const KernDispatchTable<KernCopyAlignedFn> kernCopyAlignedTable;

// (destination, byte count) -> 0. Clears count / 4 words, then count % 4
// bytes; any alignment.
using KernZeroFn = int32_t(void* dst, uint32_t count);
KernZeroFn kernZero, kernZero_Generic;
extern const KernDispatchTable<KernZeroFn> kernZeroTable;
