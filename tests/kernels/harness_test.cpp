// The harness itself: which builds it runs, how it names failures, and that
// it catches writes into the guard bands.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <map>

#include "tests/kernels/harness.h"

namespace {

using FillFn = void(uint8_t* dst, int n);

void fillRef(uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = uint8_t(i);
    }
}
// Writes the same bytes as fillRef through a different function, so a slot can differ from the
// reference by pointer and still pass the comparison.
void fillSame(uint8_t* dst, int n) {
    fillRef(dst, n);
}
void fillOther(uint8_t* dst, int n) {
    fillRef(dst, n);
}
// Flips the lowest bit of the middle element: with n = 16, dst[8] becomes 9 instead of 8, hence
// "element 8" in the expected message.
void fillWrong(uint8_t* dst, int n) {
    fillRef(dst, n);
    dst[n / 2] ^= 1;
}
void fillOverrun(uint8_t* dst, int n) {
    fillRef(dst, n);
    dst[n] = 0; // one byte into the back guard band
}

// Counts checkFill runs per isa name. It is shared by the tests in this file, so a test that reads
// it must clear it first.
std::map<std::string, int> calls;

void checkFill(harness::Check<FillFn>& c) {
    ++calls[c.isa()];
    harness::Guarded<uint8_t> want(16), got(16);
    c.ref()(want.data(), 16);
    c.build()(got.data(), 16);
    c.expectSame(harness::dims(16, 1), want, got);
}

// The label and level do not decide whether a build can run here; passing Isa::None as needs keeps
// a case independent of the host processor.
harness::Candidate<FillFn> at(const char* isa, harness::Isa needs, int level, FillFn* fn) {
    return {isa, needs, level, fn};
}

TEST(HarnessSelf, RunsOnlyBuildsThatDifferFromThePreviousSlotAndTheReference) {
    calls.clear();
    using harness::Isa;
    // "none" has no function, "generic" is the reference itself and "sse2" repeats "sse". "w5" is
    // also expected not to run: its fillSame already ran as "sse".
    harness::RunSummary s = harness::runSlot<FillFn>(
        "fill", fillRef,
        {at("none", Isa::None, 0, nullptr), at("generic", Isa::None, 1, fillRef),
         at("sse", Isa::None, 2, fillSame), at("sse2", Isa::None, 3, fillSame),
         at("sse3", Isa::None, 4, fillOther), at("w5", Isa::None, 5, fillSame)},
        checkFill, 1);
    EXPECT_EQ(s.tested, (std::vector<std::string>{"sse", "sse3"}));
    EXPECT_EQ(s.failures, 0);
    EXPECT_EQ(calls["sse"], 1);
    EXPECT_EQ(calls["sse3"], 1);
    // Checked after the lookups, since operator[] inserts missing keys; a size of 2 shows that no
    // other build reached checkFill.
    EXPECT_EQ(calls.size(), 2u);
}

TEST(HarnessSelf, NamesAFailureBySlotSizeAndIsa) {
    // The macro passes only if the statement yields exactly one non-fatal failure containing this
    // text, so a second report would break the test.
    EXPECT_NONFATAL_FAILURE(harness::runSlot<FillFn>("fill", fillRef,
                                                     {at("sse2", harness::Isa::None, 3, fillWrong)},
                                                     checkFill, 1),
                            "fill_16x1_sse2: element 8");
}

TEST(HarnessSelf, AWriteIntoTheGuardBandFails) {
    EXPECT_NONFATAL_FAILURE(
        harness::runSlot<FillFn>("fill", fillRef, {at("mmx", harness::Isa::None, 3, fillOverrun)},
                                 checkFill, 1),
        "fill_16x1_mmx: guard band differs at byte 16");
}

TEST(HarnessSelf, SkipsBuildsThatNeedWhatTheProcessorLacks) {
    harness::IsaCapGuard cap(harness::Isa::Sse);
    // The sse2 candidate is fillWrong on purpose: if the cap failed to hold it back, its mismatch
    // would show up as a failure.
    harness::RunSummary s = harness::runSlot<FillFn>(
        "fill", fillRef,
        {at("sse", harness::Isa::Sse, 2, fillSame), at("sse2", harness::Isa::Sse2, 3, fillWrong)},
        checkFill, 1);
    EXPECT_EQ(s.tested, (std::vector<std::string>{"sse"}));
    EXPECT_EQ(s.skipped, (std::vector<std::string>{"sse2"}));
    EXPECT_EQ(s.failures, 0);
}

TEST(HarnessSelf, EveryBuildOfASlotSeesTheSameInputs) {
    std::vector<uint64_t> first;
    std::function<void(harness::Check<FillFn>&)> record = [&](harness::Check<FillFn>& c) {
        // Keeps the first draw of each build; equal values mean the second build's generator did
        // not continue from the first's.
        first.push_back(c.rng().next());
    };
    harness::runSlot<FillFn>(
        "fill", fillRef,
        {at("a", harness::Isa::None, 1, fillSame), at("b", harness::Isa::None, 2, fillOther)},
        record, 42);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], first[1]);
    // Another slot, or another run seed, draws other inputs.
    EXPECT_NE(harness::slotSeed(42, "fill"), harness::slotSeed(42, "fill2"));
    EXPECT_NE(harness::slotSeed(42, "fill"), harness::slotSeed(43, "fill"));
}

TEST(HarnessSelf, RegistryHoldsTheSlotsOfThisBinary) {
    // Neither name is registered in this file, so the test depends on the code that registers them
    // being linked into the same binary.
    std::vector<std::string> names = harness::registeredSlots();
    EXPECT_NE(std::find(names.begin(), names.end(), "kernCopyAligned"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "kernZero"), names.end());
}

} // namespace
