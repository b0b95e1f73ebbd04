// The motion search's own SADs against their plain references: random and extreme blocks,
// every row step and misalignment, and bounds around the points where the early exit turns.
#include <cstdint>
#include <limits>
#include <vector>

#include "encoder/video/search_sad.h"
#include "tests/kernels/harness.h"

namespace {

using tarvik::SearchSad16x16Fn;
using tarvik::SearchSad4x4Fn;

constexpr int kSteps[] = {4, 16, 17, 33, 64};

template <typename Call>
void ForEachInput(harness::CheckBase& c, int width, int rows, Call&& call) {
    for (harness::Pattern pa : harness::kPatterns) {
        for (harness::Pattern pb : {harness::Pattern::Random, harness::Pattern::Min,
                                    harness::Pattern::Max, harness::Pattern::Alternate}) {
            for (int step : kSteps) {
                if (step < width) {
                    continue;
                }
                const size_t misalign = static_cast<size_t>(c.rng().range(0, 15));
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
                     c.expectEqual(size, c.ref()(a.data(), b.data(), step),
                                   c.build()(a.data(), b.data(), step));
                     c.expect(a.guardsIntact() && b.guardsIntact(), size, "guard band overwritten");
                 });
}

void CheckSad16x16(harness::Check<SearchSad16x16Fn>& c) {
    ForEachInput(
        c, 16, 16, [&](harness::Guarded<uint8_t>& a, harness::Guarded<uint8_t>& b, int step) {
            const int32_t full =
                c.ref()(a.data(), b.data(), step, std::numeric_limits<int32_t>::max());
            const int32_t firstPair = c.ref()(a.data(), b.data(), step, 0);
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
                c.expectEqual(size, c.ref()(a.data(), b.data(), step, bound),
                              c.build()(a.data(), b.data(), step, bound));
            }
            c.expect(a.guardsIntact() && b.guardsIntact(), "16x16", "guard band overwritten");
        });
}

harness::Slot<SearchSad4x4Fn> sad4x4("SearchSad4x4", tarvik::SearchSad4x4_Generic,
                                     {{"sse2", harness::Isa::Sse2, -1, tarvik::SearchSad4x4}},
                                     CheckSad4x4);
harness::Slot<SearchSad16x16Fn> sad16x16("SearchSad16x16", tarvik::SearchSad16x16_Generic,
                                         {{"sse2", harness::Isa::Sse2, -1, tarvik::SearchSad16x16}},
                                         CheckSad16x16);

} // namespace
