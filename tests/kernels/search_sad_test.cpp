// The motion search's own SADs against their plain references: random and extreme blocks,
// every row step and misalignment, and bounds around the points where the early exit turns.
#include <cstdint>
#include <limits>
#include <vector>

#include "encoder/video/motion_search.h"
#include "encoder/video/search_sad.h"
#include "tests/kernels/harness.h"

namespace {

using tarvik::SearchSad16x16Fn;
using tarvik::SearchSad4x4Fn;

// Row distances in bytes. 4 and 16 leave no gap after a block of that width, while 17 and 33 move
// each row one byte further against a 16-byte boundary than the row above.
constexpr int kSteps[] = {4, 16, 17, 33, 64};

// Pairs each pattern for a with four patterns for b at every step that is at least the width, and
// hands call() two freshly filled arrays each time. For a 16 wide block step 4 drops out, since
// its rows would overlap.
template <typename Call>
void ForEachInput(harness::CheckBase& c, int width, int rows, Call&& call) {
    for (harness::Pattern pa : harness::kPatterns) {
        for (harness::Pattern pb : {harness::Pattern::Random, harness::Pattern::Min,
                                    harness::Pattern::Max, harness::Pattern::Alternate}) {
            for (int step : kSteps) {
                if (step < width) {
                    continue;
                }
                // Both arrays get the same offset, so a and b are misaligned alike within one call
                // and differently from one call to the next.
                const size_t misalign = static_cast<size_t>(c.rng().range(0, 15));
                // The last row counts with its width and not with a whole step: 16 rows of 16 at
                // step 17 take 17 * 15 + 16 = 271 bytes. The guard band thus begins directly after
                // the last sample of the block.
                const size_t bytes = static_cast<size_t>(step) * (rows - 1) + width;
                harness::Guarded<uint8_t> a(bytes, misalign), b(bytes, misalign);
                harness::fill(c.rng(), a.data(), bytes, uint8_t{0}, uint8_t{255}, pa);
                harness::fill(c.rng(), b.data(), bytes, uint8_t{0}, uint8_t{255}, pb);
                call(a, b, step);
            }
        }
    }
}

void CheckSad4x4(harness::Check<SearchSad4x4Fn>& c) {
    ForEachInput(c, 4, 4,
                 [&](harness::Guarded<uint8_t>& a, harness::Guarded<uint8_t>& b, int step) {
                     const std::string size = "4x4_step" + std::to_string(step);
                     // The reference and the build read the same two arrays, so a difference can
                     // come from the build alone.
                     c.expectEqual(size, c.ref()(a.data(), b.data(), step),
                                   c.build()(a.data(), b.data(), step));
                     c.expect(a.guardsIntact() && b.guardsIntact(), size, "guard band overwritten");
                 });
}

void CheckSad16x16(harness::Check<SearchSad16x16Fn>& c) {
    ForEachInput(
        c, 16, 16, [&](harness::Guarded<uint8_t>& a, harness::Guarded<uint8_t>& b, int step) {
            // No sum can reach this bound: 256 samples differ by at most 255 each, 65280 in all.
            // The result is therefore the SAD of the whole block.
            const int32_t full =
                c.ref()(a.data(), b.data(), step, std::numeric_limits<int32_t>::max());
            // What the reference returns for a bound of 0. It serves below as a bound of its own,
            // together with the value one above it, to probe the first place where the sum is held
            // against the bound.
            const int32_t firstPair = c.ref()(a.data(), b.data(), step, 0);
            // The list mixes negative bounds, bounds around the two sums found above, and 65536,
            // which lies above the largest possible SAD. When a and b are equal, full is 0 and
            // full - 1 is simply -1, so the arithmetic cannot overflow.
            const std::vector<int32_t> bounds = {std::numeric_limits<int32_t>::min(),
                                                 -1,
                                                 0,
                                                 1,
                                                 firstPair,
                                                 firstPair + 1,
                                                 full / 2,
                                                 full - 1,
                                                 full,
                                                 full + 1,
                                                 65536,
                                                 std::numeric_limits<int32_t>::max(),
                                                 static_cast<int32_t>(c.rng().range(0, 65536))};
            for (int32_t bound : bounds) {
                const std::string size = "16x16_step" + std::to_string(step);
                // Equality is asked for at every bound, also where the reference stops early. A
                // build must return the same value in that case, not just some value on the same
                // side of the bound.
                c.expectEqual(size, c.ref()(a.data(), b.data(), step, bound),
                              c.build()(a.data(), b.data(), step, bound));
            }
            c.expect(a.guardsIntact() && b.guardsIntact(), "16x16", "guard band overwritten");
        });
}

// Runs of candidates: every length up to a ring side of the coarse search and beyond, costs
// and least cost compared, the costs written into a guarded array (so no cost is written past
// the run).
void CheckSad4x4Run(harness::Check<tarvik::SearchSad4x4RunFn>& c, bool row) {
    // Most lengths sit on or next to a multiple of 4, such as 7, 8, 9 and 27, 28, 29, so that runs
    // with and without a remainder after whole groups both occur.
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 27, 28, 29, 33, 64};
    for (harness::Pattern pa : harness::kPatterns) {
        for (harness::Pattern pb : {harness::Pattern::Random, harness::Pattern::Min,
                                    harness::Pattern::Max, harness::Pattern::Alternate}) {
            for (int n : lengths) {
                // Candidates lie one sample apart, so n of them cover n + 3 samples in the
                // direction of the run: for n = 5 the last block starts at 4 and ends at 7, which
                // makes 8. The other direction stays at 4.
                const int width = row ? n + 3 : 4;
                const int rows = row ? 4 : n + 3;
                // The factor of 0 or 1 leaves some runs with rows that touch and gives the others
                // a gap of up to 40 bytes.
                const int step =
                    width + static_cast<int>(c.rng().range(0, 1) * c.rng().range(1, 40));
                const size_t misalign = static_cast<size_t>(c.rng().range(0, 15));
                // The row build may read this far past the last covered sample.
                const size_t bytes = static_cast<size_t>(step) * (rows - 1) + width +
                                     (row ? tarvik::kSearchSad4x4RowOverread : 0);
                // The block shares the step of the reference, because the functions take one step
                // for both. Its four rows end with the fourth sample of the last one.
                harness::Guarded<uint8_t> block(static_cast<size_t>(step) * 3 + 4, misalign);
                harness::Guarded<uint8_t> ref(bytes, misalign);
                harness::fill(c.rng(), block.data(), block.size(), uint8_t{0}, uint8_t{255}, pa);
                harness::fill(c.rng(), ref.data(), bytes, uint8_t{0}, uint8_t{255}, pb);
                harness::Guarded<int32_t> want(static_cast<size_t>(n)), got(static_cast<size_t>(n));
                const std::string size = std::to_string(n) + (row ? "row" : "column");
                c.expectEqual(size, c.ref()(block.data(), ref.data(), step, n, want.data()),
                              c.build()(block.data(), ref.data(), step, n, got.data()));
                c.expectSame(size, want, got);
            }
        }
    }
}

// The flag passed to CheckSad4x4Run has to match the function: true lays the candidates along a
// row and adds the bytes the row build may read beyond them.
harness::Slot<tarvik::SearchSad4x4RunFn>
    sad4x4Row("SearchSad4x4Row", tarvik::SearchSad4x4Row_Generic,
              {{"sse2", harness::Isa::Sse2, -1, tarvik::SearchSad4x4Row}},
              [](harness::Check<tarvik::SearchSad4x4RunFn>& c) { CheckSad4x4Run(c, true); });
// With false the reference is 4 samples wide and n + 3 rows high, and has no spare bytes at its
// end.
harness::Slot<tarvik::SearchSad4x4RunFn>
    sad4x4Column("SearchSad4x4Column", tarvik::SearchSad4x4Column_Generic,
                 {{"sse2", harness::Isa::Sse2, -1, tarvik::SearchSad4x4Column}},
                 [](harness::Check<tarvik::SearchSad4x4RunFn>& c) { CheckSad4x4Run(c, false); });

// The ring search from starts whose four rings lie inside the reference: random blocks, blocks
// copied from a ring position (a zero cost ends the search there), blocks a little off one, few
// grey levels, and references that repeat along x or y, where one block matches at several
// positions of a side and the first in the ring's order must win.
void CheckSpiral(harness::Check<tarvik::KernSpiralSearchFn>& c) {
    constexpr int kSide = 48;
    for (harness::Pattern pattern : harness::kPatterns) {
        // Kind 0 is an unrelated block, 1 an exact copy, 2 a copy with small changes, 3 an
        // unrelated block with levels 0 to 2, and 4 and 5 are copies out of periodic references.
        for (int kind = 0; kind < 6; ++kind) {
            for (int rep = 0; rep < 8; ++rep) {
                const int step = kSide + static_cast<int>(c.rng().range(0, 20));
                harness::Guarded<uint8_t> ref(static_cast<size_t>(step) * kSide,
                                              static_cast<size_t>(c.rng().range(0, 15)));
                const uint8_t hi = kind == 3 ? uint8_t{2} : uint8_t{255};
                harness::fill(c.rng(), ref.data(), ref.size(), uint8_t{0}, hi, pattern);
                if (kind >= 4) {
                    // Period d along x (kind 4) or y (kind 5).
                    const int d = static_cast<int>(c.rng().range(1, 7));
                    for (int y = 0; y < kSide; ++y) {
                        // Copying in place works because the source comes before the target or is
                        // the target itself, so it already holds its final value. With d = 3,
                        // column 7 takes column 1, and columns 0 to 2 keep their own samples.
                        for (int x = 0; x < step; ++x) {
                            const int from = kind == 4 ? y * step + x % d : (y % d) * step + x;
                            ref[static_cast<size_t>(y * step + x)] = ref[static_cast<size_t>(from)];
                        }
                    }
                }
                // Starts run from 4 to 28. A position 4 away in either direction still fits: 4 - 4
                // = 0 at one edge, and 28 + 4 + 16 = 48 = kSide at the other.
                const int sx = static_cast<int>(c.rng().range(4, kSide - 20));
                const int sy = static_cast<int>(c.rng().range(4, kSide - 20));
                std::vector<uint8_t> cur(static_cast<size_t>(step) * 16);
                harness::fill(c.rng(), cur.data(), cur.size(), uint8_t{0}, hi);
                if (kind != 0 && kind != 3) {
                    // The copied position is at most 4 away from the start in x and y, so the
                    // planted match lies among the positions the rings can reach.
                    const int mx = sx + static_cast<int>(c.rng().range(-4, 4));
                    const int my = sy + static_cast<int>(c.rng().range(-4, 4));
                    for (int r = 0; r < 16; ++r) {
                        for (int x = 0; x < 16; ++x) {
                            const uint8_t v = ref[static_cast<size_t>((my + r) * step + mx + x)];
                            // Kind 2 flips the lowest bit on the diagonal, one sample per row. The
                            // SAD at the planted position becomes 16 instead of 0, so no zero cost
                            // ends the search there.
                            cur[static_cast<size_t>(r * step + x)] =
                                kind == 2 && x == r ? static_cast<uint8_t>(v ^ 1) : v;
                        }
                    }
                }
                // The two pairs start out different, so a build that leaves its outputs unwritten
                // cannot pass by chance.
                int32_t wantX = -1, wantY = -1, gotX = -2, gotY = -2;
                c.ref()(4, sx, sy, ref.data(), step, cur.data(), &wantX, &wantY);
                c.build()(4, sx, sy, ref.data(), step, cur.data(), &gotX, &gotY);
                c.expectEqual("16x16x", wantX, gotX);
                c.expectEqual("16x16y", wantY, gotY);
            }
        }
    }
}

// The builds come from the table kernSpiralSearchTable here, where the other slots list theirs by
// hand.
harness::KernSlot<tarvik::KernSpiralSearchFn> spiral("kernSpiralSearch",
                                                     tarvik::kernSpiralSearchTable,
                                                     tarvik::kernSpiralSearch_Generic, CheckSpiral);

harness::Slot<SearchSad4x4Fn> sad4x4("SearchSad4x4", tarvik::SearchSad4x4_Generic,
                                     {{"sse2", harness::Isa::Sse2, -1, tarvik::SearchSad4x4}},
                                     CheckSad4x4);
harness::Slot<SearchSad16x16Fn> sad16x16("SearchSad16x16", tarvik::SearchSad16x16_Generic,
                                         {{"sse2", harness::Isa::Sse2, -1, tarvik::SearchSad16x16}},
                                         CheckSad16x16);

} // namespace
