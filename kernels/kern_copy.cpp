// Stubs of the block copy and clear, and the plain clear.
#include "kernels/kern_copy.h"

#include <cstring>

// Both operations reach their build through a table that kernPick indexes with the shared
// kernCpuLevel on each call. Slots 5 to 7 are null and the index is not checked, so the level must
// stay within 0 to 4.
const KernDispatchTable<KernCopyAlignedFn> kernCopyAlignedTable = {
    {kernCopyAligned_Sse2, kernCopyAligned_Sse2, kernCopyAligned_Sse2, kernCopyAligned_Sse2,
     kernCopyAligned_Sse2, nullptr, nullptr, nullptr}};

int32_t kernCopyAligned(void* dst, const void* src, int32_t count) {
    return kernPick(kernCopyAlignedTable)(dst, src, count);
}

const KernDispatchTable<KernZeroFn> kernZeroTable = {{kernZero_Generic, kernZero_Generic,
                                                      kernZero_Generic, kernZero_Generic,
                                                      kernZero_Generic, nullptr, nullptr, nullptr}};

int32_t kernZero(void* dst, uint32_t count) {
    return kernPick(kernZeroTable)(dst, count);
}

int32_t kernZero_Generic(void* dst, uint32_t count) {
    auto* p = static_cast<unsigned char*>(dst);
    const uint32_t zero = 0;
    // memcpy stores each word without requiring an aligned p: count 7 clears one word here and
    // three bytes below.
    for (uint32_t i = 0; i < count / 4; ++i, p += 4) {
        std::memcpy(p, &zero, 4);
    }
    for (uint32_t i = 0; i < count % 4; ++i) {
        *p++ = 0;
    }
    return 0;
}
