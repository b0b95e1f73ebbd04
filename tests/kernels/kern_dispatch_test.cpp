// Kernel-set dispatch: the selection, the completeness of the tables, the
// library entries at level none, and the FFT teardown hook.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dispatch/kern_fft_specs.h"
#include "dispatch/prim_dispatch.h"
#include "kernels/dct.h"
#include "kernels/kern_copy.h"
#include "kernels/kern_core.h"
#include "kernels/predict.h"
#include "kernels/prim_cpu.h"
#include "kernels/prim_heap.h"

namespace {

constexpr uint32_t kSse2 = 1u << 26;

PrimFakeCpu fakeWithEdx(uint32_t edx, bool hasCpuid = true) {
    return {hasCpuid, {1, 0x756e6547, 0x6c65746e, 0x49656e69}, {0x0f00, 0, 0, edx}, {}};
}

TEST(KernDispatch, LevelIsSse2UntilSelection) {
    EXPECT_EQ(kernCpuLevel.load(), KERN_LEVEL_SSE2);
}

TEST(KernDispatch, SelectionFollowsTheSse2FlagOnly) {
    KernLevelGuard keep(KERN_LEVEL_LIBRARY);
    kernSelectCpu(); // the real processor: every x86-64 has SSE2
    EXPECT_EQ(kernHasSse2(), 1);
    EXPECT_EQ(kernCpuLevel.load(), KERN_LEVEL_SSE2);

    struct Row {
        const char* what;
        PrimFakeCpu cpu;
        uint8_t hasSse2;
        KernCpuLevel level;
    };
    const Row rows[] = {
        {"without SSE2", fakeWithEdx((1u << 23) | (1u << 25)), 0, KERN_LEVEL_MMX},
        {"with SSE2", fakeWithEdx(kSse2), 1, KERN_LEVEL_SSE2},
        // The selection runs CPUID without asking whether it exists.
        {"SSE2 flag, ID test failing", fakeWithEdx(kSse2, false), 1, KERN_LEVEL_SSE2},
    };
    for (const Row& r : rows) {
        PrimFakeCpuGuard cpu(&r.cpu);
        EXPECT_EQ(kernHasSse2(), r.hasSse2) << r.what;
        kernSelectCpu();
        EXPECT_EQ(kernCpuLevel.load(), r.level) << r.what;
        kernSelectCpu(); // the same answer every time
        EXPECT_EQ(kernCpuLevel.load(), r.level) << r.what;
    }
}

// A processor without SSE2, made up through the CPUID seam, selects level 3, and the stubs whose
// slot-3 build is an MMX build of its own give the results of that build's model.
TEST(KernDispatch, SelectionWithoutSse2RunsTheMmxBuilds) {
    KernLevelGuard keep(KERN_LEVEL_SSE2);
    const PrimFakeCpu noSse2 = fakeWithEdx((1u << 23) | (1u << 25));
    PrimFakeCpuGuard cpu(&noSse2);
    kernSelectCpu();
    ASSERT_EQ(kernCpuLevel.load(), KERN_LEVEL_MMX);

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pixel(0, 255), coefficient(-2048, 2047), sample(-256, 255);
    for (int n = 0; n < 200; ++n) {
        int16_t fdct[64], fdctWant[64], idct[64], idctWant[64];
        for (int i = 0; i < 64; ++i) {
            fdct[i] = static_cast<int16_t>(sample(rng));
            idct[i] = static_cast<int16_t>(coefficient(rng) >> (n % 8));
        }
        kernFdct8x8Mmx_Generic(fdct, fdctWant);
        primIdctBlock16s_Generic(idct, idctWant);
        ASSERT_EQ(kernFdct8x8(fdct), PRIM_STS_OK);
        ASSERT_EQ(kernIdct8x8(idct), PRIM_STS_OK);
        EXPECT_EQ(0, std::memcmp(fdct, fdctWant, sizeof fdct)) << "forward, block " << n;
        EXPECT_EQ(0, std::memcmp(idct, idctWant, sizeof idct)) << "inverse, block " << n;

        uint8_t block[16 * 20];
        for (uint8_t& v : block) {
            v = static_cast<uint8_t>(n % 3 == 0 ? 255 - n % 2 : pixel(rng));
        }
        EXPECT_EQ(kernVar16x16(block, 20), kernVar16x16Mmx_Generic(block, 20)) << "block " << n;
    }
}

TEST(KernDispatch, NoRunningSlotIsEmpty) {
    for (int i = 0; i < kKernLevels; ++i) {
        EXPECT_NE(kernCopyAlignedTable.slot[i], nullptr) << i;
        EXPECT_NE(kernZeroTable.slot[i], nullptr) << i;
    }
    int records = 0;
    for (const PrimDispatchRecord* r = primDispatchList; r != nullptr; r = r->next, ++records) {
        // Every table has six pointer words; read them without naming the type.
        void* words[kPrimTableSlots];
        static_assert(sizeof(PrimDispatchTable<void()>) == sizeof words);
        std::memcpy(words, r->table, sizeof words);
        EXPECT_EQ(words[0], nullptr) << records;
        EXPECT_EQ(words[5], nullptr) << records;
        for (int i = PRIM_LEVEL_GENERIC; i <= PRIM_LEVEL_SSE3; ++i) {
            EXPECT_NE(words[i], nullptr) << records << " slot " << i;
        }
    }
    EXPECT_EQ(records, 16);
}

int build1() {
    return 1;
}
int build2() {
    return 2;
}
int build4() {
    return 4;
}

TEST(KernDispatch, LevelNoneAndEmptySlotsRunTheGenericBuild) {
    const PrimDispatchTable<int()> table = {{nullptr, build1, build2, nullptr, build4, nullptr}};
    struct Row {
        PrimCpuType type;
        int build;
    };
    // -1 sets level 0, whose slot is empty; 6 sets level 3, empty in this table.
    const Row rows[] = {{-1, 1}, {0, 1}, {5, 2}, {6, 1}, {8, 4}};
    for (const Row& r : rows) {
        PrimLevelGuard keep(PRIM_LEVEL_GENERIC);
        ASSERT_EQ(primSetCpu(r.type), PRIM_STS_OK);
        EXPECT_EQ(primPick(table)(), r.build) << r.type;
    }
    // A real entry at level none answers as its generic build.
    PrimLevelGuard keep(PRIM_LEVEL_GENERIC);
    ASSERT_EQ(primSetCpu(-1), PRIM_STS_OK);
    EXPECT_EQ(primCpuLevel.load(), PRIM_LEVEL_NONE);
    int32_t count = 0;
    int16_t coef[64] = {};
    EXPECT_EQ(primQuantIntraFloat(coef, 0, nullptr, &count),
              primQuantIntraFloatTable.slot[PRIM_LEVEL_GENERIC](coef, 0, nullptr, &count));
}

TEST(KernDispatch, FreeFftSpecsChangesNothing) {
    PrimHeapRecorder heap;
    for (int i = 0; i < 3; ++i) {
        kernFreeFftSpecs();
    }
    EXPECT_EQ(kernFftSpecsHeld, 0);
    EXPECT_EQ(kernFft2dSpec, nullptr);
    EXPECT_EQ(kernFftSplitSpec, nullptr);
    EXPECT_TRUE(heap.requests.empty());
    EXPECT_TRUE(heap.releases.empty());
}

TEST(KernDispatch, FreeFftSpecsClearsTheFlagAndTheTwoDimensionalSlot) {
    // Only reachable by setting the flag by hand: both frees run (null specs
    // are rejected by the entries), then the flag and the 2-D slot are cleared.
    kernFftSpecsHeld = 1;
    kernFreeFftSpecs();
    EXPECT_EQ(kernFftSpecsHeld, 0);
    EXPECT_EQ(kernFft2dSpec, nullptr);
    kernFreeFftSpecs();
    EXPECT_EQ(kernFftSpecsHeld, 0);
}

} // namespace
