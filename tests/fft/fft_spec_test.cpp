// Spec records: scaling, the work-memory rule, destruction and the frees of
// every build.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

// Checks that a scaling flag stores its exact factor and marks, that work memory comes from the
// caller's buffer or an owned block, and that frees and destroys give back a whole record. The
// release tests build records out of separate heap blocks with filledRecord and filled2d, then
// hand them to the function under test, which is their only release. A PrimHeapRecorder is set up
// before those blocks are made, so it sees each request, and no live block may remain at the end.
TEST(FftSpec, ScalingFlagsStoreTheirFactor) {
    struct Row {
        int32_t flag;
        int32_t order;
        bool ok;
        int32_t fwd, inv;
        double factor;
    };
    // With N = 2^order, the first two flags store 1/N and the third 1/sqrt(N): order 3 gives 1/8,
    // and order 4 gives 1/sqrt(16) = 0.25. Refused flags expect zeros, the values the records
    // start with, so a refusal that still wrote a factor would show.
    const Row rows[] = {
        {PRIM_FFT_SCALE_FWD, 3, true, 1, 0, 0.125},
        {PRIM_FFT_SCALE_INV, 30, true, 0, 1, 0x1p-30},
        {PRIM_FFT_SCALE_SQRT, 4, true, 1, 1, 0.25},
        {PRIM_FFT_SCALE_SQRT, 1, true, 1, 1, 0.7071067811865475}, // 1 ulp below 1/sqrt(2)
        {PRIM_FFT_SCALE_NONE, 5, true, 0, 0, 0.0},
        {3, 5, false, 0, 0, 0.0},
        {0, 5, false, 0, 0, 0.0},
        {16, 5, false, 0, 0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("flag " + std::to_string(r.flag) + " order " + std::to_string(r.order));
        PrimFftSpecSplit64f split{};
        PrimFftSpec single{};
        split.order = single.order = r.order;
        split.factor = 0.0;
        EXPECT_EQ(primFftSetScale(&split, r.flag), r.ok ? PRIM_STS_OK : PRIM_STS_FFT_FLAG);
        EXPECT_EQ(primFftSetScale(&single, r.flag), r.ok ? PRIM_STS_OK : PRIM_STS_FFT_FLAG);
        EXPECT_EQ(split.fwdScaled, r.fwd);
        EXPECT_EQ(split.invScaled, r.inv);
        // Comparing bits makes a factor one ulp off, or a negative zero, fail where a tolerance
        // would let it pass.
        EXPECT_EQ(bitsOf(split.factor), bitsOf(r.factor));
        EXPECT_EQ(single.invScaled, r.inv);
        EXPECT_EQ(bitsOf(single.factor), bitsOf(float(r.factor)));
    }
    EXPECT_NE(0.7071067811865475, 1.0 / std::sqrt(2.0L)); // the double rule, not the true value
}

TEST(FftSpec, WorkMemoryIsTheAlignedCallerBufferOrAnOwnedBlock) {
    // The fixed alignment makes both expected addresses certain. The shifted case uses bytes 16 to
    // 47, which still fit in the 64.
    alignas(16) uint8_t buffer[64];
    {
        PrimHeapRecorder heap;
        PrimFftWork aligned, offset, none;
        EXPECT_EQ(aligned.take(32, buffer), PRIM_STS_OK);
        EXPECT_EQ(aligned.data(), buffer);
        EXPECT_EQ(offset.take(32, buffer + 4), PRIM_STS_OK);
        EXPECT_EQ(offset.data(), buffer + 16); // 12 bytes further on
        // A size of zero gives null even when a buffer is offered.
        EXPECT_EQ(none.take(0, buffer), PRIM_STS_OK);
        EXPECT_EQ(none.data(), nullptr);
        EXPECT_TRUE(heap.requests.empty());
    }
    // A fresh recorder, so that the owned block is request number one.
    PrimHeapRecorder heap;
    {
        PrimFftWork owned;
        EXPECT_EQ(owned.take(100, nullptr), PRIM_STS_OK);
        ASSERT_NE(owned.data(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(owned.data()) % 16, 0u);
        ASSERT_EQ(heap.requests.size(), 1u);
        // The block is 36 bytes larger than the 100 asked for.
        EXPECT_EQ(heap.requests[0].bytes, 136u);
    }
    EXPECT_EQ(liveBlocks(heap), 0u); // released when the transform's scope ends
    heap.failAll(true);
    PrimFftWork refused;
    EXPECT_EQ(refused.take(100, nullptr), PRIM_STS_NO_MEMORY);
    EXPECT_EQ(refused.data(), nullptr);
}

// Records built the way an init builds them, every table slot filled.
template <typename Spec> Spec* filledRecord(PrimFftSpecId id) {
    Spec* spec = static_cast<Spec*>(primMalloc(sizeof(Spec)));
    // The raw block has no defined contents, so this zeroing is what makes the fields not set
    // below read as zero.
    std::memset(spec, 0, sizeof(Spec));
    spec->id = id;
    // The loop takes each slot by reference, so the new pointer lands in the record itself. Twelve
    // slots plus the record make 13 blocks.
    for (void*& slot : spec->tables) {
        slot = primMalloc(64);
    }
    return spec;
}

// The row record is always made. Column and auxiliary pointers stay null from the zeroing unless
// asked for, which gives the frees partly filled records to handle.
PrimFft2dSpec* filled2d(bool withCol, bool withAux) {
    auto* spec = static_cast<PrimFft2dSpec*>(primMalloc(sizeof(PrimFft2dSpec)));
    std::memset(spec, 0, sizeof(PrimFft2dSpec));
    spec->id = PRIM_FFT_ID_2D32F;
    spec->rowSpec = filledRecord<PrimFftSpec>(PRIM_FFT_ID_C32F);
    if (withCol) {
        spec->colSpec = filledRecord<PrimFftSpec>(PRIM_FFT_ID_C32F);
    }
    if (withAux) {
        spec->auxSpec[0] = filledRecord<PrimFftSpec>(PRIM_FFT_ID_AUX32F);
        spec->auxSpec[1] = filledRecord<PrimFftSpec>(PRIM_FFT_ID_AUX32F);
    }
    return spec;
}

// The four frees of each build, as one table: what kind each expects and how
// to call it on any record.
struct FreeRow {
    const char* name;
    PrimFftSpecId kind;
    PrimStatus (*call)(void* spec);
};

// The three wrappers take the free as a template argument and cast from void*, so functions with
// different record types fit one pointer type in the table.
template <PrimFftFreeSplit64fFn* F> PrimStatus callSplit(void* s) {
    return F(static_cast<PrimFftSpecSplit64f*>(s));
}
template <PrimFftFree32fcFn* F> PrimStatus call32(void* s) {
    return F(static_cast<PrimFftSpec*>(s));
}
template <PrimFft2dFree32fcFn* F> PrimStatus call2d(void* s) {
    return F(static_cast<PrimFft2dSpec*>(s));
}

// Kinds 4 and 6 share the PrimFftSpec type, so only the id tells their records apart and the
// compiler cannot catch a mix-up.
const FreeRow kFrees[] = {
    {"split_generic", 8, callSplit<primFftFreeSplit64f_Generic>},
    {"split_sse", 8, callSplit<primFftFreeSplit64f_Sse>},
    {"split_sse2", 8, callSplit<primFftFreeSplit64f_Sse2>},
    {"split_sse3", 8, callSplit<primFftFreeSplit64f_Sse3>},
    {"32fc_generic", 4, call32<primFftFree32fc_Generic>},
    {"32fc_sse", 4, call32<primFftFree32fc_Sse>},
    {"32fc_sse2", 4, call32<primFftFree32fc_Sse2>},
    {"32fc_sse3", 4, call32<primFftFree32fc_Sse3>},
    {"aux_generic", 6, call32<primFftFreeAux32f_Generic>},
    {"aux_sse", 6, call32<primFftFreeAux32f_Sse>},
    {"aux_sse2", 6, call32<primFftFreeAux32f_Sse2>},
    {"aux_sse3", 6, call32<primFftFreeAux32f_Sse3>},
    {"2d_generic", 25, call2d<primFft2dFree32fc_Generic>},
    {"2d_sse", 25, call2d<primFft2dFree32fc_Sse>},
    {"2d_sse2", 25, call2d<primFft2dFree32fc_Sse2>},
    {"2d_sse3", 25, call2d<primFft2dFree32fc_Sse3>},
};

TEST(FftFree, EveryBuildRefusesNullAndOtherKindsWithoutFreeing) {
    // A record big enough for any kind, so each free reads only its id.
    alignas(32) unsigned char record[sizeof(PrimFftSpecSplit64f)] = {};
    for (const FreeRow& f : kFrees) {
        PrimHeapRecorder heap;
        EXPECT_EQ(f.call(nullptr), PRIM_STS_NULL_PTR) << f.name;
        // The list holds all four kinds of the table plus 0 and -1, which no row expects. Each
        // free skips its own kind and must refuse the other five.
        for (PrimFftSpecId other : {0, 4, 6, 8, 25, -1}) {
            if (other == f.kind) {
                continue;
            }
            // The id sits at the start of every record type, so one copy to offset 0 turns the
            // same bytes into any kind.
            std::memcpy(record, &other, sizeof other);
            EXPECT_EQ(f.call(record), PRIM_STS_BAD_SPEC) << f.name << " kind " << other;
            // The id is read back because a refused record must keep it unchanged.
            PrimFftSpecId id;
            std::memcpy(&id, record, sizeof id);
            EXPECT_EQ(id, other) << f.name;
        }
        EXPECT_TRUE(heap.releases.empty()) << f.name;
    }
}

TEST(FftFree, EveryBuildReleasesARecordWithEverySlotFilled) {
    for (const FreeRow& f : kFrees) {
        // The recorder has to exist before the record is built, or the request count below would
        // miss its blocks.
        PrimHeapRecorder heap;
        void* spec = nullptr;
        std::size_t blocks = 0;
        switch (f.kind) {
        case 8:
            spec = filledRecord<PrimFftSpecSplit64f>(8);
            blocks = 13;
            break;
        case 25:
            spec = filled2d(true, true);
            // One block for the outer record and 13 for each of the row, column and two auxiliary
            // records, 53 in all.
            blocks = 1 + 4 * 13;
            break;
        default:
            spec = filledRecord<PrimFftSpec>(f.kind);
            blocks = 13;
            break;
        }
        EXPECT_EQ(f.call(spec), PRIM_STS_OK) << f.name;
        // An exact count also shows that the free itself requests no memory.
        EXPECT_EQ(heap.requests.size(), blocks) << f.name;
        EXPECT_EQ(liveBlocks(heap), 0u) << f.name;
    }
}

// The destroys return no status to check, so the proof is in the heap: each 2D record here is 1 +
// 13 = 14 blocks, and all 28 must be gone. The null calls must simply do nothing.
TEST(FftFree, TwoDimensionalDestroyTakesWhatExists) {
    PrimHeapRecorder heap;
    primFft2dDestroy32fc(nullptr);
    primFft2dDestroy32fc(filled2d(false, false), PRIM_LEVEL_SSE2); // row spec serves columns
    PrimFft2dSpec* wrongKind = filled2d(false, false);
    wrongKind->id = 7; // the destructor checks no id
    primFft2dDestroy32fc(wrongKind);
    primFftDestroySplit64f(nullptr);
    primFftDestroy32f(nullptr);
    EXPECT_EQ(liveBlocks(heap), 0u);
}

TEST(FftFree, StubsReachTheirBuildAtEachForcedLevel) {
    // Ordered by level, starting at generic, because the loop below indexes with level - 1.
    PrimFftFreeSplit64fFn* split[] = {primFftFreeSplit64f_Generic, primFftFreeSplit64f_Sse,
                                      primFftFreeSplit64f_Sse2, primFftFreeSplit64f_Sse3};
    PrimFftFree32fcFn* single[] = {primFftFree32fc_Generic, primFftFree32fc_Sse,
                                   primFftFree32fc_Sse2, primFftFree32fc_Sse3};
    PrimFft2dFree32fcFn* twoD[] = {primFft2dFree32fc_Generic, primFft2dFree32fc_Sse,
                                   primFft2dFree32fc_Sse2, primFft2dFree32fc_Sse3};
    for (PrimCpuLevel level = PRIM_LEVEL_GENERIC; level <= PRIM_LEVEL_SSE3; ++level) {
        PrimLevelGuard guard(level);
        EXPECT_EQ(primPick(primFftFreeSplit64fTable), split[level - 1]);
        EXPECT_EQ(primPick(primFftFree32fcTable), single[level - 1]);
        EXPECT_EQ(primPick(primFft2dFree32fcTable), twoD[level - 1]);
        PrimHeapRecorder heap;
        EXPECT_EQ(primFftFreeSplit64f(filledRecord<PrimFftSpecSplit64f>(8)), PRIM_STS_OK);
        EXPECT_EQ(primFftFree32fc(filledRecord<PrimFftSpec>(4)), PRIM_STS_OK);
        // A column record without auxiliary ones, the mix that the other tests leave out: 1 + 2 *
        // 13 = 27 blocks.
        EXPECT_EQ(primFft2dFree32fc(filled2d(true, false)), PRIM_STS_OK);
        EXPECT_EQ(primFftFreeSplit64f(nullptr), PRIM_STS_NULL_PTR);
        EXPECT_EQ(liveBlocks(heap), 0u) << level;
    }
    // Levels 1 to 4 use the slots of the same number, so the slots on either side, 0 and 5, must
    // stay null.
    for (const auto* table :
         {&primFftFreeSplit64fTable.slot[0], &primFftFreeSplit64fTable.slot[5]}) {
        EXPECT_EQ(*table, nullptr);
    }
}

} // namespace
