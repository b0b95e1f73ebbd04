// Motion compensation with residual add: the generic kernels, the four builds of each entry,
// their dispatch tables and stubs, and the non-dispatched single-reference entry.
#include "kernels/families/mcadd.h"

#include <cstdint>

#include "kernels/families/mcadd_kernels.h"
#include "kernels/families/prim_check.h"

// Each build of a bidirectional entry rejects null pointers, folds the two mode words into a slot
// number and calls the kernel its level's table holds there. The 16x16 path also derives an
// alignment variant from addresses and steps, which selects among four slots for the same mode
// pair. The plain bidirectional entries reach a build through a dispatch table, while primMcAdd8x8
// goes straight to the SSE level's kernel table. The generic kernel tables are built at compile
// time, so they are ready before any dynamic initializer runs.
constinit const PrimMcAdd8x8Table primMcAdd8x8Table_Generic = mcadd::makeTable8x8<1>();
constinit const PrimMcAdd16x16Table primMcAdd16x16Table_Generic = mcadd::makeTable16x16<1>();

namespace {

// Only the low four bits count, so a step of 0 passes, and so does -16, whose unsigned form ends
// in hex F0.
bool multipleOf16(uintptr_t bits) {
    return (bits & 15) == 0;
}

// The pair index needs no range check, because primMcAddPair masks each mode to two bits and so
// stays within 0..15. Modes 4 and 12 give 1 + 4 * 3 = 13.
PrimStatus bidir8x8(const PrimMcAdd8x8Table& kernels, const uint8_t* ref1, int32_t step1,
                    int32_t mode1, const uint8_t* ref2, int32_t step2, int32_t mode2,
                    const int16_t* residual, int32_t resStep, uint8_t* dst, int32_t dstStep,
                    int32_t rounding) {
    if (PrimStatus s = primCheckPointers({ref1, ref2, residual, dst}); s != PRIM_STS_OK) {
        return s;
    }
    kernels.bidir[primMcAddPair(mode1, mode2)](ref1, step1, mode1, ref2, step2, mode2, residual,
                                               resStep, dst, dstStep, rounding);
    return PRIM_STS_OK;
}

PrimStatus bidir16x16(const PrimMcAdd16x16Table& kernels, const uint8_t* ref1, int32_t step1,
                      int32_t mode1, const uint8_t* ref2, int32_t step2, int32_t mode2,
                      const int16_t* residual, int32_t resStep, uint8_t* dst, int32_t dstStep,
                      int32_t rounding) {
    if (PrimStatus s = primCheckPointers({ref1, ref2, residual, dst}); s != PRIM_STS_OK) {
        return s;
    }
    // Four consecutive slots belong to one mode pair, and the variant selects among them. Modes 4
    // and 12 with variant 2 give 4 * 13 + 2 = 54; the largest possible slot is 4 * 15 + 3 = 63,
    // the last of the array.
    const int32_t slot =
        4 * primMcAddPair(mode1, mode2) +
        primMcAddBidir16x16Variant(ref1, step1, ref2, step2, residual, resStep, dst, dstStep);
    kernels.bidir[slot](ref1, step1, mode1, ref2, step2, mode2, residual, resStep, dst, dstStep,
                        rounding);
    return PRIM_STS_OK;
}

} // namespace

int32_t primMcAddBidir16x16Variant(const uint8_t* ref1, int32_t step1, const uint8_t* ref2,
                                   int32_t step2, const int16_t* residual, int32_t resStep,
                                   const uint8_t* dst, int32_t dstStep) {
    const auto bits = [](const void* p, int32_t step) {
        // The OR keeps every low bit set in either the address or the step, so one test covers
        // both. If both are multiples of 16, every row address, base plus y times step, is one
        // too.
        return reinterpret_cast<uintptr_t>(p) | static_cast<uint32_t>(step);
    };
    // Each kernel with a nonzero variant assumes aligned residual and destination rows, so one
    // misaligned address or step here forces variant 0, even when both references are aligned.
    if (!multipleOf16(bits(residual, resStep) | bits(dst, dstStep))) {
        return 0;
    }
    // With residual and destination aligned, an aligned first reference and an unaligned second
    // one give 2 * 1 + 0 = 2.
    return 2 * int32_t(multipleOf16(bits(ref1, step1))) + int32_t(multipleOf16(bits(ref2, step2)));
}

// Both the function name and the table name are pasted from size and isa, so a build is tied to
// its level's table at compile time. A new level needs a table of the matching name.
#define MCADD_BUILD(size, isa)                                                                     \
    PrimStatus primMcAddBidir##size##_##isa(const uint8_t* ref1, int32_t step1, int32_t mode1,     \
                                            const uint8_t* ref2, int32_t step2, int32_t mode2,     \
                                            const int16_t* residual, int32_t resStep,              \
                                            uint8_t* dst, int32_t dstStep, int32_t rounding) {     \
        return bidir##size(primMcAdd##size##Table_##isa, ref1, step1, mode1, ref2, step2, mode2,   \
                           residual, resStep, dst, dstStep, rounding);                             \
    }

MCADD_BUILD(8x8, Generic)
MCADD_BUILD(8x8, Sse)
MCADD_BUILD(8x8, Sse2)
MCADD_BUILD(8x8, Sse3)
MCADD_BUILD(16x16, Generic)
MCADD_BUILD(16x16, Sse)
MCADD_BUILD(16x16, Sse2)
MCADD_BUILD(16x16, Sse3)

#undef MCADD_BUILD

const PrimDispatchTable<PrimMcAddBidir8x8Fn> primMcAddBidir8x8Table = {
    {nullptr, primMcAddBidir8x8_Generic, primMcAddBidir8x8_Sse, primMcAddBidir8x8_Sse2,
     primMcAddBidir8x8_Sse3, nullptr}};

// The index is the level number, 1 for generic up to 4 for SSE3; the null ends hold no build and
// must not be called.
const PrimDispatchTable<PrimMcAddBidir16x16Fn> primMcAddBidir16x16Table = {
    {nullptr, primMcAddBidir16x16_Generic, primMcAddBidir16x16_Sse, primMcAddBidir16x16_Sse2,
     primMcAddBidir16x16_Sse3, nullptr}};

PrimStatus primMcAddBidir8x8(const uint8_t* ref1, int32_t step1, int32_t mode1, const uint8_t* ref2,
                             int32_t step2, int32_t mode2, const int16_t* residual, int32_t resStep,
                             uint8_t* dst, int32_t dstStep, int32_t rounding) {
    return primPick(primMcAddBidir8x8Table)(ref1, step1, mode1, ref2, step2, mode2, residual,
                                            resStep, dst, dstStep, rounding);
}

PrimStatus primMcAddBidir16x16(const uint8_t* ref1, int32_t step1, int32_t mode1,
                               const uint8_t* ref2, int32_t step2, int32_t mode2,
                               const int16_t* residual, int32_t resStep, uint8_t* dst,
                               int32_t dstStep, int32_t rounding) {
    return primPick(primMcAddBidir16x16Table)(ref1, step1, mode1, ref2, step2, mode2, residual,
                                              resStep, dst, dstStep, rounding);
}

// Here mode comes after the destination, next to rounding, unlike in the bidirectional entries.
// Both are int32_t, so the compiler won't notice if they are swapped.
PrimStatus primMcAdd8x8(const uint8_t* ref, int32_t refStep, const int16_t* residual,
                        int32_t resStep, uint8_t* dst, int32_t dstStep, int32_t mode,
                        int32_t rounding) {
    if (PrimStatus s = primCheckPointers({ref, residual, dst}); s != PRIM_STS_OK) {
        return s;
    }
    // The four slots of a mode hold the same kernel, so the first one is taken: mode 8 gives m = 2
    // and slot 8. Masking keeps the slot at 12 or below for any mode word.
    primMcAdd8x8Table_Sse.single[4 * ((mode >> 2) & 3)](ref, refStep, residual, resStep, dst,
                                                        dstStep, rounding);
    return PRIM_STS_OK;
}
