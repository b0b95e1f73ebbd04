// Block copy and clear: harness slots against plain models, and the stubs at
// the two kernel levels the encoder selects.
#include <gtest/gtest.h>

#include <cstring>

#include "kernels/kern_copy.h"
#include "tests/kernels/harness.h"

namespace {

// Compares block copy and clear with plain models, then checks the public stubs. The two KernSlot
// objects tie each table to its model and check function; the check runs model and build on
// identical guarded buffers and compares results and bytes. The TEST bodies instead call the stubs
// with the level pinned by a KernLevelGuard. The copy model returns its count even when negative,
// but skips memcpy then, since the cast to size_t would turn -1 into a huge length.
int32_t copyModel(void* dst, const void* src, int32_t count) {
    if (count > 0) {
        std::memcpy(dst, src, std::size_t(count));
    }
    return count;
}

int32_t zeroModel(void* dst, uint32_t count) {
    std::memset(dst, 0, count);
    return 0;
}

// Counts above 64 need 16-byte aligned buffers; smaller ones any alignment.
void checkCopy(harness::Check<KernCopyAlignedFn>& c) {
    auto run = [&](int32_t count, std::size_t misalign) {
        // A count of -1 gets empty buffers, yet the calls below still receive -1, so the build
        // must return it unchanged and write nothing.
        std::size_t n = std::size_t(count > 0 ? count : 0);
        harness::Guarded<uint8_t> src(n, misalign);
        harness::Guarded<uint8_t> want(n, misalign), got(n, misalign);
        harness::fill(c.rng(), src.data(), n, uint8_t(0), uint8_t(255));
        // Both destinations start with the same random bytes, so a byte the build fails to copy
        // differs from the model's result.
        harness::fill(c.rng(), want.data(), n, uint8_t(0), uint8_t(255));
        got.copyFrom(want);
        std::string size = harness::dims(count, 1) + "_a" + std::to_string(misalign);
        c.expectEqual(size, c.ref()(want.data(), src.data(), count),
                      c.build()(got.data(), src.data(), count));
        c.expectSame(size, want, got);
    };
    // Steps of 5 give offsets 0, 5, 10 and 15, and 64 is the last count that may be unaligned.
    for (int32_t count = -1; count <= 64; ++count) {
        for (std::size_t misalign = 0; misalign < 16; misalign += 5) {
            run(count, misalign);
        }
    }
    // These sizes sit on and around multiples of 64; 4096 + 48 is 64 whole blocks with 48 bytes
    // left over.
    for (int32_t count : {65, 100, 127, 128, 129, 191, 192, 720, 4096 + 48}) {
        run(count, 0);
        run(count, 16);
    }
    // Offsets stay multiples of 16 because counts from 65 up need aligned buffers.
    for (int i = 0; i < 20; ++i) {
        run(int32_t(c.rng().range(65, 5000)), 16 * std::size_t(c.rng().range(0, 3)));
    }
}

void checkZero(harness::Check<KernZeroFn>& c) {
    auto run = [&](uint32_t count, std::size_t misalign) {
        harness::Guarded<uint8_t> want(count, misalign), got(count, misalign);
        harness::fill(c.rng(), want.data(), count, uint8_t(0), uint8_t(255));
        got.copyFrom(want);
        std::string size = harness::dims(int(count), 1) + "_a" + std::to_string(misalign);
        c.expectEqual(size, c.ref()(want.data(), count), c.build()(got.data(), count));
        c.expectSame(size, want, got);
    };
    // Every remainder modulo 4 meets each of the offsets 0 to 3, and counts above 64 leave a tail
    // after one whole 64-byte block.
    for (uint32_t count = 0; count <= 70; ++count) {
        for (std::size_t misalign = 0; misalign < 4; ++misalign) {
            run(count, misalign);
        }
    }
    for (int i = 0; i < 20; ++i) {
        run(uint32_t(c.rng().range(71, 5000)), std::size_t(c.rng().range(0, 15)));
    }
}

// Entries follow the table's word order, so entry 5 describes word 5.
constexpr std::array<harness::SlotIsa, kKernTableWords> kAllSse2 = {{{"sse2", harness::Isa::Sse2},
                                                                     {"sse2", harness::Isa::Sse2},
                                                                     {"sse2", harness::Isa::Sse2},
                                                                     {"sse2", harness::Isa::Sse2},
                                                                     {"sse2", harness::Isa::Sse2},
                                                                     {"w5", harness::Isa::Sse2},
                                                                     {"w6", harness::Isa::Sse2},
                                                                     {"w7", harness::Isa::Sse2}}};
constexpr std::array<harness::SlotIsa, kKernTableWords> kAllGeneric = {
    {{"generic", harness::Isa::None},
     {"generic", harness::Isa::None},
     {"generic", harness::Isa::None},
     {"generic", harness::Isa::None},
     {"generic", harness::Isa::None},
     {"w5", harness::Isa::None},
     {"w6", harness::Isa::None},
     {"w7", harness::Isa::None}}};

harness::KernSlot<KernCopyAlignedFn> copySlot("kernCopyAligned", kernCopyAlignedTable, copyModel,
                                              checkCopy, kAllSse2);
harness::KernSlot<KernZeroFn> zeroSlot("kernZero", kernZeroTable, zeroModel, checkZero,
                                       kAllGeneric);

// The stubs at the two levels that kernSelectCpu produces, with guard bands:
// the byte counts of the copy and clear rules (whole words, 64-byte blocks,
// single bytes).
constexpr KernCpuLevel kSelectedLevels[] = {KERN_LEVEL_SSE2, KERN_LEVEL_MMX};

TEST(KernDispatch, CopyAlignedCopiesExactlyTheCountAndReturnsIt) {
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (int32_t count : {0, 3, 6, 64, 65, 100, 128}) {
            // An offset of 16 keeps both buffers on a 16-byte boundary, which the counts 65, 100
            // and 128 need.
            harness::Guarded<uint8_t> src(std::size_t(count), 16), dst(std::size_t(count), 16);
            for (int32_t i = 0; i < count; ++i) {
                // Multiplying by 7 gives no repeated byte within 256 positions, so a block copied
                // from the wrong offset is noticed.
                src[std::size_t(i)] = uint8_t(i * 7 + 1);
            }
            EXPECT_EQ(kernCopyAligned(dst.data(), src.data(), count), count);
            EXPECT_EQ(std::memcmp(dst.data(), src.data(), std::size_t(count)), 0)
                << "level " << lv << " count " << count;
            EXPECT_TRUE(dst.guardsIntact()) << "level " << lv << " count " << count;
        }
    }
}

TEST(KernDispatch, ZeroClearsExactlyTheCountAndReturnsZero) {
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (uint32_t count : {0u, 1u, 4u, 7u, 33u}) {
            // Offset 1 puts the buffer on an odd address, so the clear cannot count on word
            // alignment.
            harness::Guarded<uint8_t> dst(count, 1);
            // The buffer must start nonzero, or a byte that kernZero skipped would still read as
            // cleared.
            std::memset(dst.data(), 0xee, count);
            EXPECT_EQ(kernZero(dst.data(), count), 0);
            for (uint32_t i = 0; i < count; ++i) {
                EXPECT_EQ(dst[i], 0) << "level " << lv << " count " << count << " at " << i;
            }
            EXPECT_TRUE(dst.guardsIntact()) << "level " << lv << " count " << count;
        }
    }
}

} // namespace
