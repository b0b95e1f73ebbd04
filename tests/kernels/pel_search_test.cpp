// The windowed full-pel search and the exhaustive half-pel search against brute-force models of
// their visiting order: costs summed here over the even rows, ring positions walked round the
// square's edge, ties decided by the order alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/video/pel_search.h"
#include "tests/kernels/harness.h"

namespace {

using tarvik::MotionSearchWindow;

// The width doubles as the row step of both planes. The searches take a single step for reference
// and block, so cur has to be laid out with the same 96 samples per row as ref.
constexpr int32_t kW = 96;
constexpr int32_t kH = 80;
constexpr KernCpuLevel kLevels[] = {KERN_LEVEL_SSE2, KERN_LEVEL_MMX};

struct Planes {
    std::vector<uint8_t> ref = std::vector<uint8_t>(kW * kH);
    // Only the first 16 samples of each of these 16 rows belong to the block; the rest is filler
    // that keeps the shared step.
    std::vector<uint8_t> cur = std::vector<uint8_t>(kW * 16);
};

// Small sample values make many costs equal, so the order of the visits decides the result.
Planes makePlanes(harness::Rng& rng, int maxValue) {
    Planes p;
    for (uint8_t& v : p.ref) {
        v = uint8_t(rng.range(0, maxValue));
    }
    for (uint8_t& v : p.cur) {
        v = uint8_t(rng.range(0, maxValue));
    }
    return p;
}

// Sum over the even rows of |p - cur|, p the exact half-pel prediction at half-pel (hx, hy); its
// vertical tap is the next even row.
int32_t evenRowSad(const Planes& p, int32_t hx, int32_t hy) {
    // The low bit of each coordinate says whether that axis is interpolated, and the shift gives
    // the whole position: hx = 79 means x = 39 with h set, the average of columns 39 and 40.
    const bool h = hx & 1, v = hy & 1;
    int32_t sum = 0;
    // Eight rows of 16 samples are summed, so the result is at most 8 * 16 * 255 = 32640.
    for (int32_t r = 0; r < 16; r += 2) {
        for (int32_t c = 0; c < 16; ++c) {
            const int32_t x = (hx >> 1) + c, y = (hy >> 1) + r;
            const auto at = [&](int32_t dx, int32_t dy) {
                return int32_t(p.ref[(y + dy) * kW + x + dx]);
            };
            int32_t pred = at(0, 0);
            if (h && v) {
                // The four taps are summed before a single rounding. Taps 0, 1, 0, 0 give (1 + 2)
                // >> 2 = 0, where averaging in two rounded steps would give 1.
                pred = (at(0, 0) + at(1, 0) + at(0, 2) + at(1, 2) + 2) >> 2;
            } else if (h) {
                pred = (at(0, 0) + at(1, 0) + 1) >> 1;
            } else if (v) {
                pred = (at(0, 0) + at(0, 2) + 1) >> 1;
            }
            sum += std::abs(pred - p.cur[r * kW + c]);
        }
    }
    return sum;
}

// Positions are in full pels when modelFullPel fills this and in half pels when modelHalfPel does.
struct Found {
    int32_t x, y, sad;
};

// The rings walked round their edge: from the top-left corner right, down, left and up, 2k
// steps each.
Found modelFullPel(const Planes& p, int32_t rings, int32_t x, int32_t y,
                   const MotionSearchWindow& w) {
    // The centre is measured before the window is looked at, so it can win even when it lies
    // outside. Doubling the coordinates leaves both half-pel bits clear, which makes evenRowSad a
    // plain difference sum.
    Found best{x, y, evenRowSad(p, 2 * x, 2 * y)};
    const int32_t dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    // A cost of zero ends all three loops. No sum is negative, so nothing later could replace it.
    for (int32_t k = 1; k <= rings && best.sad != 0; ++k) {
        int32_t px = x - k, py = y - k;
        for (int side = 0; side < 4 && best.sad != 0; ++side) {
            // Each side covers its starting corner and stops short of the next, so ring k visits
            // 8k positions with no corner repeated. Ring 1 starts at (x - 1, y - 1), visits (x, y
            // - 1), then turns down at (x + 1, y - 1).
            for (int32_t i = 0; i < 2 * k && best.sad != 0; ++i, px += dx[side], py += dy[side]) {
                // Both ends of the window are inclusive. The step to the next position sits in the
                // loop header, so a skipped position still advances the walk and the corners stay
                // in place.
                if (px < w.xmin || px > w.xmax || py < w.ymin || py > w.ymax) {
                    continue;
                }
                const int32_t cost = evenRowSad(p, 2 * px, 2 * py);
                // The strict comparison keeps the earliest of equal costs; with <= the last tie
                // would win and the order under test would be reversed.
                if (cost < best.sad) {
                    best = {px, py, cost};
                }
            }
        }
    }
    return best;
}

Found modelHalfPel(const Planes& p, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    // 65536 is above the largest possible cost of 32640, so the first candidate is always taken.
    // The -1 position survives only for an empty rectangle, which the tables below never pass.
    Found best{-1, -1, 65536};
    for (int32_t hy = ymin; hy <= ymax; ++hy) {
        for (int32_t hx = xmin; hx <= xmax; ++hx) {
            const int32_t cost = evenRowSad(p, hx, hy);
            if (cost < best.sad) {
                best = {hx, hy, cost};
                if (cost == 0) {
                    return best;
                }
            }
        }
    }
    return best;
}

MotionSearchWindow window(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    MotionSearchWindow w;
    w.xmin = xmin;
    w.xmax = xmax;
    w.ymin = ymin;
    w.ymax = ymax;
    return w;
}

TEST(PelSearch, FullPelFollowsTheRingOrderWithinTheWindow) {
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "PelSearch.fullPel"));
    struct Row {
        const char* what;
        int32_t rings, x, y;
        MotionSearchWindow w;
        int maxValue;
    };
    // The cut windows also keep the reads inside the plane: four rings around (3, 2) would reach
    // (-1, -2). In the last row, ring 2 around (10, 10) meets the window starting at 12 only in
    // its corner (12, 12), so the result is either that position or the centre.
    const Row rows[] = {
        {"open window, ties", 4, 40, 30, window(0, kW - 17, 0, kH - 32), 1},
        {"open window, random", 4, 40, 30, window(0, kW - 17, 0, kH - 32), 255},
        {"window cuts the rings left and above", 4, 3, 2, window(1, kW - 17, 1, kH - 32), 2},
        {"window cuts the rings right and below", 3, 70, 40, window(20, 72, 20, 41), 1},
        {"no rings: the centre only", 0, 40, 30, window(0, kW - 17, 0, kH - 32), 3},
        {"centre outside the window is still measured", 2, 10, 10, window(12, 30, 12, 30), 1},
    };
    for (KernCpuLevel level : kLevels) {
        KernLevelGuard guard(level);
        for (const Row& r : rows) {
            for (int trial = 0; trial < 20; ++trial) {
                const Planes p = makePlanes(rng, r.maxValue);
                const Found want = modelFullPel(p, r.rings, r.x, r.y, r.w);
                // Neither a position nor a cost can be -7 here, so an output the search fails to
                // write shows up as a mismatch.
                Found got{-7, -7, -7};
                tarvik::kernFullPelSearch(r.rings, r.x, r.y, p.ref.data(), kW, p.cur.data(), &got.x,
                                          &got.y, &got.sad, &r.w);
                EXPECT_EQ(got.x, want.x) << r.what << ", level " << level << ", trial " << trial;
                EXPECT_EQ(got.y, want.y) << r.what << ", level " << level << ", trial " << trial;
                EXPECT_EQ(got.sad, want.sad)
                    << r.what << ", level " << level << ", trial " << trial;
            }
        }
    }
}

// Only the even rows count: a block that matches there and nowhere else is found, however far
// its odd rows are off, and a match at the centre ends the search at once.
TEST(PelSearch, FullPelMeasuresEvenRowsOnly) {
    harness::Rng rng(5);
    Planes p = makePlanes(rng, 255);
    const int32_t mx = 42, my = 31; // a position of ring 2 around (40, 30)
    for (int32_t r = 0; r < 16; ++r) {
        for (int32_t c = 0; c < 16; ++c) {
            const uint8_t v = p.ref[(my + r) * kW + mx + c];
            // The inverted sample differs from v by |255 - 2v|, which is odd and so at least 1. A
            // search that counted any odd row could not report a cost of 0 here.
            p.cur[r * kW + c] = (r % 2 == 0) ? v : uint8_t(255 - v);
        }
    }
    const MotionSearchWindow w = window(0, kW - 17, 0, kH - 32);
    Found got{};
    tarvik::kernFullPelSearch(4, 40, 30, p.ref.data(), kW, p.cur.data(), &got.x, &got.y, &got.sad,
                              &w);
    EXPECT_EQ(got.x, mx);
    EXPECT_EQ(got.y, my);
    EXPECT_EQ(got.sad, 0);
    tarvik::kernFullPelSearch(4, mx, my, p.ref.data(), kW, p.cur.data(), &got.x, &got.y, &got.sad,
                              &w);
    EXPECT_EQ(got.x, mx);
    EXPECT_EQ(got.y, my);
    EXPECT_EQ(got.sad, 0);
}

TEST(PelSearch, HalfPelVisitsRowsOuterColumnsInner) {
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "PelSearch.halfPel"));
    struct Row {
        const char* what;
        int32_t xmin, xmax, ymin, ymax;
        int maxValue;
    };
    // The 3 x 3 rectangles surround half-pel (80, 60), which is full-pel (40, 30). The last row's
    // xmax is 159: x = 79 with a horizontal tap, so column 15 of the block reads reference column
    // 79 + 15 + 1 = 95, the last one.
    const Row rows[] = {
        {"3 x 3 around a full-pel position, ties", 79, 81, 59, 61, 1},
        {"3 x 3, random", 79, 81, 59, 61, 255},
        {"wide rectangle, ties", 10, 40, 20, 26, 2},
        {"one position, odd both ways", 31, 31, 17, 17, 9},
        {"the plane's last half-pel row and column", 2 * (kW - 17), 2 * (kW - 17) + 1,
         2 * (kH - 33), 2 * (kH - 33) + 1, 3},
    };
    for (KernCpuLevel level : kLevels) {
        KernLevelGuard guard(level);
        for (const Row& r : rows) {
            for (int trial = 0; trial < 20; ++trial) {
                const Planes p = makePlanes(rng, r.maxValue);
                const Found want = modelHalfPel(p, r.xmin, r.xmax, r.ymin, r.ymax);
                // The half-pel search reports a position only, so there is no cost to compare with
                // the model's.
                int32_t got[2] = {-7, -7};
                tarvik::kernHalfPelSearch(r.xmin, r.xmax, r.ymin, r.ymax, p.ref.data(),
                                          p.cur.data(), kW, got);
                EXPECT_EQ(got[0], want.x) << r.what << ", level " << level << ", trial " << trial;
                EXPECT_EQ(got[1], want.y) << r.what << ", level " << level << ", trial " << trial;
            }
        }
    }
}

TEST(PelSearch, HalfPelStopsAtTheFirstZeroAndLeavesAnEmptyRectangleAlone) {
    Planes p;
    // A flat plane: every candidate costs 0 against a flat block of the same value, so the first
    // one is kept.
    std::fill(p.ref.begin(), p.ref.end(), uint8_t(9));
    std::fill(p.cur.begin(), p.cur.end(), uint8_t(9));
    int32_t got[2] = {-7, -7};
    // The first candidate is odd both ways and predicts (4 * 9 + 2) >> 2 = 9, a cost of 0. A
    // search that let later ties win would end at (15, 9) instead.
    tarvik::kernHalfPelSearch(11, 15, 7, 9, p.ref.data(), p.cur.data(), kW, got);
    EXPECT_EQ(got[0], 11);
    EXPECT_EQ(got[1], 7);
    // The marker is restored so that a write by either of the next two calls is visible. The first
    // has no columns (12 > 11), the second no rows (9 > 8).
    got[0] = got[1] = -7;
    tarvik::kernHalfPelSearch(12, 11, 7, 9, p.ref.data(), p.cur.data(), kW, got);
    tarvik::kernHalfPelSearch(11, 15, 9, 8, p.ref.data(), p.cur.data(), kW, got);
    EXPECT_EQ(got[0], -7);
    EXPECT_EQ(got[1], -7);
}

TEST(PelSearch, StubsRunOneBuildAtEveryLevel) {
    for (int s = 0; s < kKernLevels; ++s) {
        EXPECT_EQ(tarvik::kernFullPelSearchTable.slot[s], tarvik::kernFullPelSearch_Generic) << s;
        EXPECT_EQ(tarvik::kernHalfPelSearchTable.slot[s], tarvik::kernHalfPelSearch_Generic) << s;
    }
    // The table has more words than there are levels, and the spare ones must stay null.
    for (int s = kKernLevels; s < kKernTableWords; ++s) {
        EXPECT_EQ(tarvik::kernFullPelSearchTable.slot[s], nullptr) << s;
        EXPECT_EQ(tarvik::kernHalfPelSearchTable.slot[s], nullptr) << s;
    }
}

} // namespace
