// Library core: processor probe and both level setters on made-up processors,
// the aligned allocators through the heap hook, and the registration list.
#include <gtest/gtest.h>

#include <cstring>

#include "dispatch/prim_dispatch.h"
#include "kernels/kern_core.h"
#include "kernels/prim_alloc.h"
#include "kernels/prim_cpu.h"
#include "kernels/prim_heap.h"

namespace {

// Runs the processor probe, the level setters, the aligned allocators and the dispatch list
// against tables of expected results. The code under test works on process-wide state: the current
// level, the processor it sees, the heap hook and the list head. Scoped guards and recorders stand
// in for the first three, and the registration test saves and restores the list head by hand. Keep
// that discipline in new tests, because the tests of the starting level and of the list contents
// read the state as they find it.
constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kHtt = 1u << 28;
// SSE3 is reported in ECX, while the four bits above are in EDX, so the rows below pass it in a
// different column.
constexpr uint32_t kSse3 = 1u << 0;
// The first field is the highest CPUID leaf; the other three carry the vendor text, four bytes
// each with the low byte first.
constexpr PrimCpuidRegs kIntel{2, 0x756e6547, 0x6c65746e, 0x49656e69};
constexpr PrimCpuidRegs kAmd{2, 0x68747541, 0x444d4163, 0x69746e65}; // "AuthenticAMD"

// The family sits in bits 8 to 11 of leaf 1 EAX, so family(15) is 0xf00.
uint32_t family(uint32_t f) {
    return f << 8;
}
// Extended family 0x0a and extended model 3 on top of the given family bits.
uint32_t withExtended(uint32_t f) {
    return (0x0au << 20) | (3u << 16) | family(f);
}
// Leaf 1 EBX holds the logical processor count in bits 16 to 23, so logical(2) is 0x20000.
uint32_t logical(uint32_t n) {
    return n << 16;
}

// One made-up processor: eax to edx are its leaf 1 registers, type is what primGetCpuType must
// report, and the last two fields are the level and status that primInitCpu must leave.
struct CpuRow {
    const char* what;
    bool hasCpuid;
    PrimCpuidRegs vendor;
    uint32_t eax, ebx, ecx, edx;
    PrimCpuType type;
    PrimCpuLevel initLevel;
    PrimStatus initStatus;
};

// Type 0 has two meanings here: without CPUID or with another vendor, initialisation returns 20,
// but family 4 returns 0. Family 7 yields type 16 and still initialises to level 1 with status 0,
// although primSetCpu(16) returns 21. In family 15, the HTT bit together with two logical
// processors gives type 7, either one without the other gives 6, and SSE3 gives 8 even when both
// are present.
const CpuRow kCpuRows[] = {
    {"no CPUID", false, kIntel, family(6), 0, 0, kMmx | kSse | kSse2, 0, 1, 20},
    {"other vendor", true, kAmd, family(6), 0, 0, kMmx | kSse | kSse2, 0, 1, 20},
    {"family 5", true, kIntel, family(5), 0, 0, 0, 1, 1, 0},
    {"family 5 MMX", true, kIntel, family(5), 0, 0, kMmx, 2, 1, 0},
    {"family 6", true, kIntel, family(6), 0, 0, 0, 3, 1, 0},
    {"family 6 MMX", true, kIntel, family(6), 0, 0, kMmx, 4, 1, 0},
    {"family 6 SSE", true, kIntel, family(6), 0, 0, kMmx | kSse, 5, 2, 0},
    {"family 6 SSE2", true, kIntel, family(6), 0, 0, kMmx | kSse | kSse2, 9, 3, 0},
    {"family 6 SSE2 SSE3", true, kIntel, family(6), 0, kSse3, kMmx | kSse | kSse2, 9, 3, 0},
    {"family 7", true, kIntel, family(7), 0, 0, kMmx | kSse | kSse2, 16, 1, 0},
    {"family 15 no SSE2", true, kIntel, family(15), 0, kSse3, kMmx | kSse | kHtt, 17, 1, 0},
    {"family 15 SSE2", true, kIntel, family(15), 0, 0, kMmx | kSse | kSse2, 6, 3, 0},
    {"family 15 HTT bit, one logical", true, kIntel, family(15), logical(1), 0,
     kMmx | kSse | kSse2 | kHtt, 6, 3, 0},
    {"family 15 HTT two logical", true, kIntel, family(15), logical(2), 0,
     kMmx | kSse | kSse2 | kHtt, 7, 3, 0},
    {"family 15 count without HTT bit", true, kIntel, family(15), logical(2), 0,
     kMmx | kSse | kSse2, 6, 3, 0},
    {"family 15 SSE3 wins over HTT", true, kIntel, family(15), logical(2), kSse3,
     kMmx | kSse | kSse2 | kHtt, 8, 4, 0},
    {"extended family over 15", true, kIntel, withExtended(15), 0, 0, kMmx | kSse | kSse2, 6, 3, 0},
    {"extended family over 6", true, kIntel, withExtended(6), 0, 0, kMmx | kSse, 5, 2, 0},
    {"family 4", true, kIntel, family(4), 0, 0, kMmx, 0, 1, 0},
};

TEST(Core, CpuTypeAndLevelOfEachProcessor) {
    for (const CpuRow& r : kCpuRows) {
        SCOPED_TRACE(r.what);
        PrimFakeCpu fake{r.hasCpuid, r.vendor, {r.eax, r.ebx, r.ecx, r.edx}, {}};
        PrimFakeCpuGuard cpu(&fake);
        // Starting from PRIM_LEVEL_NONE proves that primInitCpu stores level 1 even on the rows
        // where it returns status 20.
        PrimLevelGuard keep(PRIM_LEVEL_NONE);
        EXPECT_EQ(primGetCpuType(), r.type);
        EXPECT_EQ(primInitCpu(), r.initStatus);
        EXPECT_EQ(primCpuLevel.load(), r.initLevel);
    }
}

TEST(Core, SetCpuLevelFromType) {
    struct Row {
        PrimCpuType type;
        PrimStatus status;
        PrimCpuLevel level; // -9: unchanged
    };
    // Types -1 to 9 are accepted and everything outside is refused with 21, including 16 and 17,
    // which the probe itself can report. The level does not rise with the type: 8 gives level 4,
    // but 9 gives 3.
    const Row rows[] = {{-2, 21, -9}, {-1, 0, 0}, {0, 0, 1},    {1, 0, 1},    {2, 0, 1},
                        {3, 0, 1},    {4, 0, 1},  {5, 0, 2},    {6, 0, 3},    {7, 0, 3},
                        {8, 0, 4},    {9, 0, 3},  {10, 21, -9}, {16, 21, -9}, {17, 21, -9}};
    for (const Row& r : rows) {
        // Each row starts at the SSE3 level, so a refused type must leave exactly that level
        // behind.
        PrimLevelGuard keep(PRIM_LEVEL_SSE3);
        EXPECT_EQ(primSetCpu(r.type), r.status) << r.type;
        EXPECT_EQ(primCpuLevel.load(), r.level == -9 ? PRIM_LEVEL_SSE3 : r.level) << r.type;
    }
}

// The eax value works out to 0x0f3f265a: stepping 0xa, model 5, family 6 and, in bits 12 and 13,
// processor type 2. The bits from 16 up are set to show that they do not leak into family or
// model.
TEST(Core, CpuInfoFieldsAndSingleQueries) {
    // Stepping 0xa, model 5, family 6, processor type 2, extended bits set.
    const uint32_t eax = 0x0f3f2000u | (6u << 8) | (5u << 4) | 0xau;
    // Bit 4 is the time-stamp counter. SSE2 is left out so that one query must answer 0, and bits
    // 31 and 0 check that the features word is kept whole, sign bit included.
    const uint32_t edx = kMmx | kSse | kHtt | (1u << 4) | 0x80000001u;
    // The register sets are leaves 0, 1 and 2; the two descriptor fields checked below come from
    // the first and last registers of leaf 2.
    PrimFakeCpu fake{true,
                     {0x16, 0x756e6547, 0x6c65746e, 0x49656e69},
                     {eax, logical(4) | 0x1234, kSse3, edx},
                     {0x665b5001, 0, 0, 0x007a7000}};
    PrimFakeCpuGuard cpu(&fake);
    PrimCpuInfo info;
    // A nonzero fill keeps a field that primReadCpuInfo forgets to write from passing as 0.
    std::memset(&info, 0x5a, sizeof info);
    primReadCpuInfo(&info);
    EXPECT_EQ(info.family, 6);
    EXPECT_EQ(info.stepping, 0xa);
    EXPECT_EQ(info.model, 5);
    EXPECT_EQ(info.processorType, 2);
    EXPECT_EQ(uint32_t(info.features), edx);
    EXPECT_EQ(info.descriptors1, 0x665b5001);
    EXPECT_EQ(info.descriptors2, 0x007a7000);
    EXPECT_EQ(info.hasMmx, 1);
    EXPECT_EQ(info.hasSse, 1);
    EXPECT_EQ(info.hasSse2, 0);
    EXPECT_EQ(info.hasHtt, 1);
    EXPECT_EQ(info.hasSse3, 1);

    EXPECT_TRUE(primIsGenuineIntel());
    EXPECT_EQ(primCpuMaxLeaf(), 0x16);
    EXPECT_EQ(primCpuHasTsc(), 1);
    EXPECT_EQ(primCpuHasMmx(), 1);
    EXPECT_EQ(primCpuHasSse(), 1);
    EXPECT_EQ(primCpuHasSse2(), 0);
    EXPECT_EQ(primCpuHasHtt(), 1);
    EXPECT_EQ(primCpuHasSse3(), 1);

    // The guard was given the address of fake, so this change is seen at once. The HTT bit is
    // still set, but with one logical processor both queries must answer 0.
    fake.leaf1.ebx = logical(1);
    EXPECT_EQ(primCpuHasHtt(), 0);
    primReadCpuInfo(&info);
    EXPECT_EQ(info.hasHtt, 0);
}

TEST(Core, RealProcessorAnswers) {
    // Every x86-64 processor has CPUID, SSE2 and a time-stamp counter.
    EXPECT_TRUE(primHasCpuid());
    EXPECT_EQ(primCpuHasSse2(), 1);
    EXPECT_GE(primCpuMaxLeaf(), 1);
    uint64_t t0 = primReadTsc();
    EXPECT_GT(primReadTsc(), t0);
}

// The level is read without being set first, so this holds only if nothing raised it at start-up
// and each test run before it put the level back.
TEST(Core, LevelStartsGeneric) {
    EXPECT_EQ(primCpuLevel.load(), PRIM_LEVEL_GENERIC);
}

// One allocator call: request is the byte count the heap must be asked for, and cRuntime picks the
// matching free function in release().
struct AllocRow {
    const char* what;
    void* (*allocate)(int32_t);
    int32_t n;
    long long request; // -1: the heap is not asked
    uintptr_t align;
    PrimHeapSource source;
    bool cRuntime;
};

// The prim allocators ask for the element bytes plus 36: primMalloc32(3) wants 4 * 3 + 36 = 48 and
// primMalloc16(3) wants 2 * 3 + 36 = 42. kernAlloc16 adds 20, so 768 becomes 788. Zero separates
// the families: primMalloc(0) returns null without asking the heap, while kernAlloc16(0) still
// requests 20 bytes.
const AllocRow kAllocRows[] = {
    {"primMalloc(0)", primMalloc, 0, -1, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc(-5)", primMalloc, -5, -1, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc(1)", primMalloc, 1, 37, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc(1000)", primMalloc, 1000, 1036, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc32(3)", primMalloc32, 3, 48, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc32_Sse3(3)", primMalloc32_Sse3, 3, 48, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc16(3)", primMalloc16, 3, 42, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc16(0)", primMalloc16, 0, -1, 32, PrimHeapSource::CRuntime, true},
    {"primMalloc32(-1)", primMalloc32, -1, -1, 32, PrimHeapSource::CRuntime, true},
    {"kernAlloc16(0)", kernAlloc16, 0, 20, 16, PrimHeapSource::FreeStore, false},
    {"kernAlloc16(768)", kernAlloc16, 768, 788, 16, PrimHeapSource::FreeStore, false},
    {"kernAlloc16(-1)", kernAlloc16, -1, -1, 16, PrimHeapSource::FreeStore, false},
};

// The two families draw on different heap sources, so a block must go back through the free
// function of the family that made it.
void release(const AllocRow& r, void* block) {
    if (r.cRuntime) {
        primFree(block);
    } else {
        kernFree16(block);
    }
}

TEST(Core, AllocatorsRequestAlignAndKeepTheHeapPointer) {
    for (const AllocRow& r : kAllocRows) {
        SCOPED_TRACE(r.what);
        // A new recorder for each row keeps the counts below to that row's single request and
        // release.
        PrimHeapRecorder heap;
        void* block = r.allocate(r.n);
        if (r.request < 0) {
            EXPECT_EQ(block, nullptr);
            EXPECT_TRUE(heap.requests.empty());
            continue;
        }
        ASSERT_EQ(heap.requests.size(), 1u);
        const PrimHeapRecorder::Request& q = heap.requests[0];
        EXPECT_EQ(q.bytes, std::size_t(r.request));
        EXPECT_EQ(q.source, r.source);
        ASSERT_NE(block, nullptr);
        auto at = reinterpret_cast<uintptr_t>(block);
        auto raw = reinterpret_cast<uintptr_t>(q.result);
        EXPECT_EQ(at % r.align, 0u);
        void* header = nullptr;
        // The word just below the aligned block must hold the pointer the heap returned, since the
        // block itself may start further in.
        std::memcpy(&header, static_cast<char*>(block) - sizeof(void*), sizeof header);
        EXPECT_EQ(header, q.result);
        // The header and n usable bytes lie inside the heap block.
        EXPECT_GE(at - sizeof(void*), raw);
        EXPECT_LE(at + std::size_t(r.n), raw + q.bytes);
        // Filling all n bytes before the release shows that the usable area does not overlap the
        // saved pointer; otherwise the heap would get back the wrong address.
        std::memset(block, 0xcd, std::size_t(r.n));
        release(r, block);
        ASSERT_EQ(heap.releases.size(), 1u);
        EXPECT_EQ(heap.releases[0].block, q.result);
        EXPECT_EQ(heap.releases[0].source, r.source);
    }
}

TEST(Core, AllocatorsReturnNullWhenTheHeapRefuses) {
    for (const AllocRow& r : kAllocRows) {
        if (r.request < 0) {
            continue;
        }
        PrimHeapRecorder heap;
        // Requests are counted from 0, so this refuses the first one.
        heap.failRequest(0);
        EXPECT_EQ(r.allocate(r.n), nullptr) << r.what;
        EXPECT_EQ(heap.requests.size(), 1u) << r.what;
        // Only the refused request fails; the next is served.
        void* block = r.allocate(r.n);
        EXPECT_NE(block, nullptr) << r.what;
        release(r, block);
    }
}

TEST(Core, LargeCountsAreNotTruncated) {
    PrimHeapRecorder heap; // refuses requests above 4 GiB without touching the heap
    EXPECT_EQ(primMalloc32(0x40000000), nullptr);
    EXPECT_EQ(primMalloc16(0x7fffffff), nullptr);
    EXPECT_EQ(primMalloc32_Sse3(0x7fffffff), nullptr);
    ASSERT_EQ(heap.requests.size(), 3u);
    // 4 * 0x40000000 + 36 is 4294967332. In 32-bit arithmetic it would wrap to 36, and the caller
    // would get a tiny block for a billion elements.
    EXPECT_EQ(heap.requests[0].bytes, 4294967332ull);
    EXPECT_EQ(heap.requests[1].bytes, 2ull * 0x7fffffff + 36);
    EXPECT_EQ(heap.requests[2].bytes, 4ull * 0x7fffffff + 36);
}

TEST(Core, FreeOfNullDoesNothing) {
    PrimHeapRecorder heap;
    primFree(nullptr);
    kernFree16(nullptr);
    EXPECT_TRUE(heap.releases.empty());
}

TEST(Core, DispatchListRunsThroughSixteenRecordsFromResizeToFft) {
    // Newest first: the reverse of the registration order.
    const void* expected[] = {
        &primResize8uC3Table,      &primFft2dFree32fcTable,     &primFft2dInit32fcTable,
        &primFft2dInv32fcTable,    &primQuantIntraFloatTable,   &primSseBidir16x16Table,
        &primPredError8x8Table,    &primSadHalfPel16x16Table,   &primMcAddBidir8x8Table,
        &primMcAddBidir16x16Table, &primFreeRunLevelTableTable, &primBuildRunLevelTableTable,
        &primFftFree32fcTable,     &primFftFreeSplit64fTable,   &primFftInitSplit64fTable,
        &primFftInvSplit64fTable};
    const PrimDispatchRecord* r = primDispatchList;
    for (const void* table : expected) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->table, table);
        EXPECT_STREQ(r->name, "s");
        EXPECT_STREQ(r->description, "");
        r = r->next;
    }
    // Reaching null here shows that the list holds these sixteen records and no more.
    EXPECT_EQ(r, nullptr);
}

TEST(Core, RegisterDispatchReturnsThePreviousHead) {
    // The real head must be put back before the test ends, because a and b are locals and the list
    // would otherwise point into a dead stack frame. The checks are EXPECT, not ASSERT, so a
    // failure cannot skip the restore.
    PrimDispatchRecord* saved = primDispatchList;
    static const PrimDispatchTable<int()> table = {};
    PrimDispatchRecord a = primDispatchRecordOf(table);
    PrimDispatchRecord b = primDispatchRecordOf(table);
    primDispatchList = nullptr;
    EXPECT_EQ(primRegisterDispatch(&a), nullptr);
    primDispatchRegistrar(&b);
    EXPECT_EQ(primDispatchList, &b);
    EXPECT_EQ(b.next, &a);
    primDispatchList = saved;
}

// Families not built yet fail after their pointer checks and never report
// success.
TEST(Core, PlaceholderEntriesFailAfterTheirPointerChecks) {
    int16_t coef[64] = {};
    float recip[64] = {};
    int32_t out = 0;
    // The array merely lends storage for the output pointer: d[0] still being 0.0 shows that order
    // 31 was refused before anything was written there.
    double d[4] = {};
    PrimFftSpecSplit64f* split = nullptr;
    EXPECT_EQ(primQuantIntraFloat(coef, 0, recip, &out), PRIM_STS_ZERO_SCALE);
    EXPECT_EQ(primFftInitSplit64f(reinterpret_cast<PrimFftSpecSplit64f**>(d), 31, 1, 0),
              PRIM_STS_FFT_ORDER);
    EXPECT_EQ(split, nullptr);
    EXPECT_EQ(d[0], 0.0);
}

} // namespace
