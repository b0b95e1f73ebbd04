// The VLC family's slots in the kernel harness: every build of the table
// builder and of the block writers against the generic build.
#include <cstring>
#include <vector>

#include "kernels/vlc.h"
#include "tests/kernels/harness.h"
#include "tests/support/bit_reference.h"

namespace {

using testsupport::CursorBuffer;

// Runs each build of the run/level table builder and of the intra and inter block writers on the
// same input as the generic build, and demands equal status and equal output. Builders are
// compared byte by byte on the two fixed code lists and on random lists made to the same layout.
// Writers are compared on random blocks through the bits they leave, and intra writers also
// through the predictor they update. The writers take no table argument, so their checks hold the
// shared tables for the whole run. The slot objects at the end tie each function to its check.
constexpr int kTableBytes = 4 * 224 + 8 * 31 + 12;

// Copies the raw table out before freeing it, so two builds can be compared after both blocks are
// gone. The caller must pass a size no larger than the block, since nothing here checks it. A
// build that stores no table gives an empty vector.
std::vector<unsigned char> tableBytes(PrimBuildRunLevelTableFn* build, const PrimVlcCodeList* list,
                                      int bytes, PrimStatus* status) {
    PrimRunLevelTable* t = nullptr;
    *status = build(list, &t);
    if (!t)
        return {};
    auto* p = reinterpret_cast<const unsigned char*>(t);
    std::vector<unsigned char> out(p, p + bytes);
    primFreeRunLevelTable(&t);
    return out;
}

// A random list of the same form: runs 0..R with levels 1..k(run), codes
// arbitrary (the builder does not decode them), markers included.
std::vector<PrimVlcCodeList> randomList(harness::Rng& rng, int* bytes) {
    int runs = int(rng.range(0, 63));
    // The second word, 3, says how many words follow before the per-length groups, so the groups
    // start at index 5.
    std::vector<PrimVlcCodeList> list = {17, 3, 9, 5, 3};
    std::vector<std::array<int32_t, 3>> triples = {{1, 255, 255}, {2, 254, 254}};
    int largestRun = 0; // runs without codes after the last one do not count
    for (int r = 0; r <= runs; ++r) {
        int levels = int(rng.range(0, 6));
        if (levels)
            largestRun = r;
        for (int l = 1; l <= levels; ++l) {
            // Clearing bit 0 leaves it free for the sign: the positive level gets the even code
            // and the negative one the same code with bit 0 set.
            int32_t code = int32_t(rng.u32() & 0x7FFE);
            triples.push_back({code, r, l});
            triples.push_back({code | 1, r, -l});
        }
    }
    // A count of 0 for length 1, then all triples as length 2, whatever the size of their codes;
    // the -1 ends the list.
    list.push_back(0);
    list.push_back(int32_t(triples.size()));
    for (auto& t : triples)
        list.insert(list.end(), t.begin(), t.end());
    // Both markers are among the triples. With levels 2, 0, 1 for runs 0 to 2 and none after,
    // there are 2 + 6 = 8 triples and the largest run is 2, so the table takes 32 + 16 + 12 = 60
    // bytes.
    list.push_back(-1);
    *bytes = 4 * int(triples.size()) + 8 * largestRun + 12;
    return list;
}

void checkBuild(harness::Check<PrimBuildRunLevelTableFn>& c) {
    for (const auto* list : {&primDctCoefCodesB14, &primDctCoefCodesB15}) {
        PrimStatus s0, s1;
        auto want = tableBytes(c.ref(), list->data(), kTableBytes, &s0);
        auto got = tableBytes(c.build(), list->data(), kTableBytes, &s1);
        c.expectEqual("dct", s0, s1);
        c.expect(want == got, "dct", "table bytes differ");
    }
    for (int i = 0; i < 50; ++i) {
        int bytes = 0;
        std::vector<PrimVlcCodeList> list = randomList(c.rng(), &bytes);
        PrimStatus s0, s1;
        auto want = tableBytes(c.ref(), list.data(), bytes, &s0);
        auto got = tableBytes(c.build(), list.data(), bytes, &s1);
        c.expectEqual("random", s0, s1);
        c.expect(want == got, "random", "table bytes differ");
    }
    PrimRunLevelTable* t = nullptr;
    c.expectEqual("null", c.build()(nullptr, &t), PRIM_STS_NULL_PTR);
}

harness::PrimSlot<PrimBuildRunLevelTableFn> buildSlot("primBuildRunLevelTable",
                                                      primBuildRunLevelTableTable, checkBuild);

// Random blocks with hostile levels (table range and escapes), both tables.
void randomBlock(harness::Rng& rng, int16_t* b, int lo, int hi, harness::Pattern p) {
    std::memset(b, 0, 64 * sizeof(int16_t));
    int n = int(rng.range(1, 63));
    for (int k = 0; k < n; ++k) {
        int16_t v;
        // Draws may hit the same position twice, so the block can hold fewer than n coefficients.
        // Turning 0 into 1 guarantees at least one, and is why callers count afterwards.
        harness::fill(rng, &v, 1, int16_t(lo), int16_t(hi), p);
        b[rng.range(0, 63)] = v ? v : 1;
    }
}

// Intra callers start at 1 because the DC value is coded apart from the counted coefficients;
// inter callers start at 0.
int nonZero(const int16_t* b, int first) {
    int n = 0;
    for (int i = first; i < 64; ++i)
        n += b[i] != 0;
    return n;
}

template <typename Fn> void checkIntra(harness::Check<Fn>& c, int lo, int hi) {
    kernAcquireRunLevelTables();
    for (harness::Pattern p : harness::kPatterns)
        for (uint8_t format : {0, 1}) {
            int16_t b[64];
            randomBlock(c.rng(), b, lo, hi, p);
            // Replaces whatever the random fill left in the DC place, so the difference from the
            // predictor 128 stays within -128 to 127.
            b[0] = int16_t(c.rng().range(0, 255));
            CursorBuffer want(512, 1), got(512, 1);
            int32_t p0 = 128, p1 = 128;
            const int32_t* scan = format ? kernAlternateScan : kernZigzagScan;
            // The end-of-block code must match the format: length 4, code 6 (0110) for format 1,
            // and length 2, code 2 (10) for format 0.
            PrimStatus s0 = c.ref()(want.word(), want.freeBits(), b, &p0, kernDcSizeCodesLuma,
                                    format, scan, format ? 4 : 2, format ? 6 : 2, nonZero(b, 1));
            PrimStatus s1 = c.build()(got.word(), got.freeBits(), b, &p1, kernDcSizeCodesLuma,
                                      format, scan, format ? 4 : 2, format ? 6 : 2, nonZero(b, 1));
            c.expectEqual("8x8", s0, s1);
            c.expectEqual("8x8", p0, p1);
            c.expect(want.Bits() == got.Bits() && got.TailIsZero(), "8x8", "bits differ");
        }
    kernReleaseRunLevelTables();
}

template <typename Fn> void checkInter(harness::Check<Fn>& c, int lo, int hi) {
    kernAcquireRunLevelTables();
    for (harness::Pattern p : harness::kPatterns) {
        int16_t b[64];
        randomBlock(c.rng(), b, lo, hi, p);
        CursorBuffer want(512, 2), got(512, 2);
        PrimStatus s0 =
            c.ref()(want.word(), want.freeBits(), b, kernZigzagScan, 2, 2, nonZero(b, 0));
        PrimStatus s1 =
            c.build()(got.word(), got.freeBits(), b, kernZigzagScan, 2, 2, nonZero(b, 0));
        c.expectEqual("8x8", s0, s1);
        c.expect(want.Bits() == got.Bits() && got.TailIsZero(), "8x8", "bits differ");
    }
    kernReleaseRunLevelTables();
}

harness::KernSlot<KernPutIntraBlockFn>
    intra1("kernPutIntraBlockMpeg1", kernPutIntraBlockMpeg1Table, kernPutIntraBlockMpeg1_Generic,
           [](harness::Check<KernPutIntraBlockFn>& c) { checkIntra(c, -255, 255); });
// MPEG-2 escapes carry a 12-bit level, hence the wider range than the 255 used for MPEG-1.
harness::KernSlot<KernPutIntraBlockFn>
    intra2("kernPutIntraBlockMpeg2", kernPutIntraBlockMpeg2Table, kernPutIntraBlockMpeg2_Generic,
           [](harness::Check<KernPutIntraBlockFn>& c) { checkIntra(c, -2047, 2047); });
harness::KernSlot<KernPutInterBlockFn>
    inter1("kernPutInterBlockMpeg1", kernPutInterBlockMpeg1Table, kernPutInterBlockMpeg1_Generic,
           [](harness::Check<KernPutInterBlockFn>& c) { checkInter(c, -255, 255); });
harness::KernSlot<KernPutInterBlockFn>
    inter2("kernPutInterBlockMpeg2", kernPutInterBlockMpeg2Table, kernPutInterBlockMpeg2_Generic,
           [](harness::Check<KernPutInterBlockFn>& c) { checkInter(c, -2047, 2047); });

} // namespace
