// Motion estimation: the coarse and fine searches, the mode decisions and the prediction, on
// small fixture pictures, and the whole search on pictures moved by known vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "encoder/components.h"
#include "encoder/video/motion_search.h"
#include "encoder/video/search_sad.h"
#include "encoder/video/video_state.h"
#include "tests/encoder/video/video_rig.h"

namespace {

using namespace tarvik;
using Plane = std::vector<uint8_t>;

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

Plane Noise(size_t count, uint32_t seed, int lo = 0, int hi = 255) {
    Plane p(count);
    for (uint8_t& v : p) {
        v = static_cast<uint8_t>(lo + static_cast<int>(NextRandom(seed) % uint32_t(hi - lo + 1)));
    }
    return p;
}

// ---- Probing costs: record where a search looked ----------------------------------------

struct Probe {
    Probe() = default;
    Probe(const uint8_t* plane, int32_t rowStep) : origin(plane), step(rowStep) {}
    const uint8_t* origin = nullptr; // the reference plane
    int32_t step = 0;
    std::vector<std::pair<int32_t, int32_t>> visits;
    int32_t (*answer)(Probe&, const uint8_t*, const uint8_t*, int32_t) = nullptr;
    int32_t counter = 0;

    void Record(const uint8_t* at) {
        const auto offset = static_cast<int32_t>(at - origin);
        visits.emplace_back(offset % step, offset / step);
    }
};
Probe* g_probe = nullptr;

int32_t Probe4x4(const uint8_t* a, const uint8_t* b, int32_t step) {
    g_probe->Record(b);
    return g_probe->answer(*g_probe, a, b, step);
}

int32_t Probe16x16(const uint8_t* ref, const uint8_t*, int32_t, int32_t) {
    g_probe->Record(ref);
    return g_probe->answer(*g_probe, nullptr, ref, 0);
}

// The ring at distance k around (cx, cy) as the searches must walk it: clockwise from the
// top-left corner, each side 2k positions.
std::vector<std::pair<int32_t, int32_t>> ExpectedRing(int32_t k, int32_t cx, int32_t cy) {
    std::vector<std::pair<int32_t, int32_t>> ring;
    for (int32_t i = 0; i < 2 * k; ++i)
        ring.emplace_back(cx - k + i, cy - k);
    for (int32_t i = 0; i < 2 * k; ++i)
        ring.emplace_back(cx + k, cy - k + i);
    for (int32_t i = 0; i < 2 * k; ++i)
        ring.emplace_back(cx + k - i, cy + k);
    for (int32_t i = 0; i < 2 * k; ++i)
        ring.emplace_back(cx - k, cy + k - i);
    return ring;
}

TEST(MotionEstimation, RingsAreWalkedClockwiseFromTheTopLeftCorner) {
    // A cost that falls at every position keeps the search going through all four rings.
    constexpr int32_t kW = 64;
    // The start costs 256 (every sample differs by 1), each ring position a little less.
    const Plane reference(kW * kW, 1), current(kW * kW, 0);
    Probe probe{reference.data(), kW};
    probe.answer = [](Probe& p, const uint8_t*, const uint8_t*, int32_t) {
        return 250 - p.counter++;
    };
    g_probe = &probe;
    MotionSearchWindow window = SetSearchWindow(24, 24, kW, kW, 24, 24);
    window.inside = false;
    int32_t x = 0, y = 0;
    RingSearchClipped(window, reference.data(), kW, current.data(), &x, &y, Probe16x16);
    size_t at = 0;
    for (int32_t k = 1; k <= 4; ++k) {
        const auto ring = ExpectedRing(k, 24, 24);
        ASSERT_LE(at + ring.size(), probe.visits.size()) << "ring " << k;
        for (size_t i = 0; i < ring.size(); ++i, ++at) {
            EXPECT_EQ(probe.visits[at], ring[i]) << "ring " << k << " position " << i;
        }
    }
    EXPECT_EQ(at, probe.visits.size());
    // The last position visited had the lowest cost.
    EXPECT_EQ(std::make_pair(x, y), probe.visits.back());
}

// ---- Coarse search ------------------------------------------------------------------------

constexpr int32_t kDw = 32; // decimated 128 x 128 picture
constexpr int32_t kRange = 14;
constexpr int32_t kMbAt = (kDw / 4) * 2 + 2; // macroblock (2, 2): decimated (8, 8)

struct CoarseRun {
    Probe probe;
    std::vector<int32_t> startX, startY;
};

// The coarse search of the macroblock at decimated (8, 8); visits counted for it only.
void RunCoarse(const Plane& current, const Plane& reference, int32_t busyMode,
               int32_t (*answer)(Probe&, const uint8_t*, const uint8_t*, int32_t), CoarseRun& run) {
    run.probe = Probe{reference.data(), kDw};
    run.probe.answer = answer;
    run.startX.assign(64, -1);
    run.startY.assign(64, -1);
    g_probe = &run.probe;
    CoarseSearch(current.data(), reference.data(), kDw, kDw, kRange, busyMode, run.startX.data(),
                 run.startY.data(), Probe4x4);
}

int32_t RealCost(Probe&, const uint8_t* a, const uint8_t* b, int32_t step) {
    return SearchSad4x4(a, b, step);
}

TEST(MotionEstimation, CoarseSearchStopsAtTheBusyModesCheckpoint) {
    // A cost that never improves on the centre: mode 1 gives up after ring 2, mode 2 after
    // ring 4 (stall counted at rings 1, 2 and 4).
    struct Row {
        int32_t busyMode;
        int32_t lastRing;
    };
    for (const Row row : {Row{1, 2}, Row{2, 4}}) {
        const Plane picture(kDw * kDw, 7);
        CoarseRun run;
        RunCoarse(
            picture, picture, row.busyMode,
            [](Probe&, const uint8_t*, const uint8_t*, int32_t) { return 100; }, run);
        // Every macroblock walks the same rings, each clipped to its own window.
        size_t expected = 0;
        for (int32_t my = 0; my < kDw / 4; ++my) {
            for (int32_t mx = 0; mx < kDw / 4; ++mx) {
                const int32_t cx = 4 * mx, cy = 4 * my;
                ++expected; // the centre
                for (int32_t k = 1; k <= row.lastRing; ++k) {
                    for (const auto& [px, py] : ExpectedRing(k, cx, cy)) {
                        expected += px >= std::max(0, cx - kRange) &&
                                    px <= std::min(kDw - 4, cx + kRange - 1) &&
                                    py >= std::max(0, cy - kRange) &&
                                    py <= std::min(kDw - 4, cy + kRange - 1);
                    }
                }
            }
        }
        EXPECT_EQ(run.probe.visits.size(), expected) << "busy mode " << row.busyMode;
        EXPECT_EQ(run.startX[kMbAt], 4 * 8);
        EXPECT_EQ(run.startY[kMbAt], 4 * 8);
    }
}

TEST(MotionEstimation, IdenticalBlockEndsTheCoarseSearchAfterRingOne) {
    const Plane picture = Noise(kDw * kDw, 11);
    CoarseRun run;
    RunCoarse(picture, picture, 2, RealCost, run);
    // Every macroblock: its centre and the in-window part of ring 1, nothing more.
    size_t expected = 0;
    for (int32_t my = 0; my < kDw / 4; ++my) {
        for (int32_t mx = 0; mx < kDw / 4; ++mx) {
            const int32_t cx = 4 * mx, cy = 4 * my;
            ++expected;
            for (const auto& [px, py] : ExpectedRing(1, cx, cy)) {
                expected += px >= 0 && px <= kDw - 4 && py >= 0 && py <= kDw - 4;
            }
        }
    }
    EXPECT_EQ(run.probe.visits.size(), expected);
    for (int32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(run.startX[i], 16 * (i % 8));
        EXPECT_EQ(run.startY[i], 16 * (i / 8));
    }
}

TEST(MotionEstimation, CoarseCostsTakenSeveralAtATimeGiveTheStartsOfOneAtATime) {
    // The same starts whether the rings are costed a side at a time (and only rings with a
    // smaller cost walked) or position by position: ties among few grey levels, exact matches
    // that end a search mid-ring, flat pictures, and plain noise; every window clipping.
    constexpr int32_t dw = 44, dh = 36;
    struct Row {
        const char* name;
        Plane current, reference;
    };
    Plane planted = Noise(dw * dh, 3);
    const Plane plantedRef = Noise(dw * dh, 4);
    for (int32_t y = 0; y < dh; y += 5) {
        for (int32_t x = 0; x < dw; x += 7) {
            planted[y * dw + x] = plantedRef[y * dw + x];
        }
    }
    const Row rows[] = {
        {"FewLevels", Noise(dw * dh, 1, 0, 2), Noise(dw * dh, 2, 0, 2)},
        {"Planted", Noise(dw * dh, 5), Noise(dw * dh, 5)},
        {"Flat", Plane(dw * dh, 9), Plane(dw * dh, 9)},
        {"Noise", Noise(dw * dh, 6), Noise(dw * dh, 7)},
        {"NearMatches", planted, plantedRef},
    };
    const size_t mbs = (dw / 4) * (dh / 4);
    for (const Row& row : rows) {
        for (int32_t range : {14, 10, 3}) {
            for (int32_t busy : {1, 2}) {
                std::vector<int32_t> wantX(mbs), wantY(mbs), gotX(mbs), gotY(mbs);
                CoarseSearch(row.current.data(), row.reference.data(), dw, dh, range, busy,
                             wantX.data(), wantY.data(), SearchSad4x4_Generic);
                CoarseSearch(row.current.data(), row.reference.data(), dw, dh, range, busy,
                             gotX.data(), gotY.data());
                EXPECT_EQ(gotX, wantX) << row.name << " range " << range << " busy " << busy;
                EXPECT_EQ(gotY, wantY) << row.name << " range " << range << " busy " << busy;
            }
        }
    }
}

TEST(MotionEstimation, CoarseStartIsTheBestDecimatedMatchInFullPels) {
    // The current decimated picture is the reference moved so that the block at (cx, cy)
    // matches the reference at (cx + 2, cy - 3).
    const Plane reference = Noise(kDw * kDw, 5);
    Plane current(kDw * kDw, 0);
    for (int32_t y = 0; y < kDw; ++y) {
        for (int32_t x = 0; x < kDw; ++x) {
            const int32_t rx = std::clamp(x + 2, 0, kDw - 1);
            const int32_t ry = std::clamp(y - 3, 0, kDw - 1);
            current[y * kDw + x] = reference[ry * kDw + rx];
        }
    }
    CoarseRun run;
    RunCoarse(current, reference, 2, RealCost, run);
    EXPECT_EQ(run.startX[kMbAt], 4 * (8 + 2));
    EXPECT_EQ(run.startY[kMbAt], 4 * (8 - 3));
}

// ---- Full-pel and half-pel search ---------------------------------------------------------

TEST(MotionEstimation, IdenticalMacroblockEndsAtTheFirstCostAndTheHalfPelCentre) {
    constexpr int32_t kW = 64;
    const Plane picture = Noise(kW * kW, 3);
    const uint8_t* mb = picture.data() + 24 * kW + 24;
    Probe probe{picture.data(), kW};
    probe.answer = [](Probe&, const uint8_t*, const uint8_t*, int32_t) { return 1; };
    g_probe = &probe;
    MotionSearchWindow window = SetSearchWindow(24, 24, kW, kW, 24, 24);
    int32_t x = -1, y = -1;
    RingSearchClipped(window, picture.data(), kW, mb, &x, &y, Probe16x16);
    EXPECT_TRUE(probe.visits.empty()) << "rings searched after a zero first cost";
    EXPECT_EQ(x, 24);
    EXPECT_EQ(y, 24);
    kernSpiralSearch(4, 24, 24, picture.data(), kW, mb, &x, &y);
    EXPECT_EQ(x, 24);
    EXPECT_EQ(y, 24);
    // On noise only the centre costs 0, and the refinement takes it.
    int32_t hx = 0, hy = 0;
    RefineHalfPel(picture.data(), kW, mb, 24, 24, kW, kW, &hx, &hy);
    EXPECT_EQ(hx, 48);
    EXPECT_EQ(hy, 48);
}

TEST(MotionEstimation, WindowAndHalfPelCandidatesStayInsideThePicture) {
    constexpr int32_t kW = 64, kH = 48;
    struct Row {
        int32_t x, y;
        int32_t xmin, xmax, ymin, ymax;
    };
    for (const Row r :
         {Row{0, 0, 0, kW - 16, 0, kH - 16}, Row{kW - 16, 16, 0, kW - 16, 0, kH - 16}}) {
        const MotionSearchWindow w = SetSearchWindow(r.x, r.y, kW, kH, r.x, r.y);
        EXPECT_EQ(w.xmin, r.xmin);
        EXPECT_EQ(w.xmax, r.xmax);
        EXPECT_EQ(w.ymin, r.ymin);
        EXPECT_EQ(w.ymax, r.ymax);
        EXPECT_FALSE(w.inside);
    }
    EXPECT_TRUE(SetSearchWindow(80, 80, 240, 240, 80, 80).inside);

    // The picture sits in a wider buffer whose columns outside it hold the block's true
    // half-pel match: the refinement must not take it.
    constexpr int32_t kMargin = 16, kStep = kW + 2 * kMargin;
    const Plane buffer = Noise(static_cast<size_t>(kStep) * kH, 9);
    const uint8_t* picture = buffer.data() + kMargin;
    struct Edge {
        int32_t fx;
        int32_t matchColumn; // left column of the two averaged for the current block
        int32_t lowest, highest;
    };
    for (const Edge e :
         {Edge{0, -1, 0, 1}, Edge{kW - 16, kW - 16, 2 * (kW - 16) - 1, 2 * (kW - 16)}}) {
        Plane current(static_cast<size_t>(kStep) * 16);
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 16; ++x) {
                const uint8_t* p = picture + (16 + y) * kStep + e.matchColumn + x;
                current[y * kStep + x] = static_cast<uint8_t>((p[0] + p[1] + 1) >> 1);
            }
        }
        int32_t hx = 0, hy = 0;
        RefineHalfPel(picture, kStep, current.data(), e.fx, 16, kW, kH, &hx, &hy);
        EXPECT_GE(hx, e.lowest) << "fx " << e.fx;
        EXPECT_LE(hx, e.highest) << "fx " << e.fx;
    }
}

// ---- Mode decisions -----------------------------------------------------------------------

// A textured macroblock (variance far above any sum used here) and blocks that differ from
// it by an exact sum of squared differences.
Plane Textured(uint32_t seed) {
    return Noise(256, seed, 60, 190);
}

Plane WithSse(const Plane& block, int64_t target) {
    Plane out = block;
    int64_t left = target;
    for (size_t i = 0; i < out.size() && left > 0; ++i) {
        int32_t d = 15;
        while (d * d > left) {
            --d;
        }
        out[i] = static_cast<uint8_t>(out[i] + d);
        left -= d * d;
    }
    EXPECT_EQ(left, 0) << "sum " << target << " does not fit one block";
    return out;
}

// Copies a 16x16 block into plane (row step step) at (x, y).
void Put(Plane& plane, int32_t step, int32_t x, int32_t y, const Plane& block) {
    for (int32_t r = 0; r < 16; ++r) {
        std::copy_n(block.begin() + r * 16, 16, plane.begin() + (y + r) * step + x);
    }
}

// The fixture's search answers with a fixed full-pel vector in each direction.
int32_t g_vector[2][2] = {{0, 0}, {0, 0}};
void FixedSearch(MotionSearch& search, const uint8_t*, const uint8_t*, const uint8_t*, int32_t x,
                 int32_t y, int32_t, int32_t, int32_t, int32_t, int32_t* hx, int32_t* hy) {
    *hx = 2 * (x + g_vector[search.direction][0]);
    *hy = 2 * (y + g_vector[search.direction][1]);
}

class DecisionRig {
  public:
    DecisionRig() : rig(Options()) {
        started = rig.Start();
        rig.state().search = FixedSearch;
    }
    static test::RigOptions Options() {
        test::RigOptions o;
        o.width = 64;
        o.height = 32;
        o.constantBitRate = 0;
        return o;
    }
    static constexpr int32_t kW = 64;
    test::VideoRig rig;
    bool started = false;
};

TEST(MotionEstimation, PDecisionComparesWithTheZeroVectorAndTheVariance) {
    // Macroblock 1 at (16, 0); the search answers (+32, 0): the prediction at (48, 0) has
    // sum D, the zero-vector one at (16, 0) sum D0.
    struct Row {
        const char* name;
        bool flat; // a current macroblock of variance 0
        int64_t d, d0;
        MacroblockFlags flags;
    };
    const Row rows[] = {
        {"4 D0 = 5 D: no motion compensation", false, 4096, 5120, 0},
        {"4 D0 > 5 D: forward", false, 4096, 5121, MB_FORWARD},
        {"D0 below the floor: no motion compensation", false, 0, 2303, 0},
        {"D0 at the floor: forward", false, 0, 2304, MB_FORWARD},
        {"D below the floor is never intra", true, 2303, 9000, MB_FORWARD},
        {"D at the floor above half the variance: intra", true, 2304, 9000, MB_INTRA},
    };
    for (const Row& row : rows) {
        DecisionRig d;
        ASSERT_TRUE(d.started);
        const Plane mb = row.flat ? Plane(256, 120) : Textured(21);
        Plane current(DecisionRig::kW * 32, 0), reference(DecisionRig::kW * 32, 0);
        Put(current, DecisionRig::kW, 16, 0, mb);
        Put(reference, DecisionRig::kW, 16, 0, WithSse(mb, row.d0));
        Put(reference, DecisionRig::kW, 48, 0, WithSse(mb, row.d));
        g_vector[0][0] = 32;
        g_vector[0][1] = 0;
        VideoState& s = d.rig.state();
        s.picture.type = PICTURE_P;
        d.rig.encoder->DecideMacroblockP(1, 16, 0, reference.data(), reference.data(),
                                         current.data(), 18, 18);
        const MacroblockRecord& r = s.records[1];
        EXPECT_EQ(r.flags, row.flags) << row.name;
        EXPECT_EQ(r.motionType, 2) << row.name;
        EXPECT_EQ(r.motion.forwardX, row.flags == MB_FORWARD ? 64 : 0) << row.name;
        EXPECT_EQ(r.motion.forwardY, 0) << row.name;
    }
}

TEST(MotionEstimation, BDecisionPrefersForwardThenBackwardOnTies) {
    struct Row {
        const char* name;
        int forwardOffset, backwardOffset; // added to every sample of the predictions
        MacroblockFlags flags;
    };
    const Row rows[] = {
        // Df = Db = Di.
        {"all equal: forward", 2, 2, MB_FORWARD},
        // Db = Di = 0 < Df = 256: the average of c - 1 and c rounds up to c.
        {"Db = Di below Df: backward", -1, 0, MB_BACKWARD},
        // Di = 0 below Df = Db = 256.
        {"bidirectional best", -1, 1, MB_FORWARD | MB_BACKWARD},
    };
    for (const Row& row : rows) {
        DecisionRig d;
        ASSERT_TRUE(d.started);
        const Plane mb = Textured(33);
        Plane current(DecisionRig::kW * 32, 0), forward(current), backward(current);
        Plane f = mb, b = mb;
        for (size_t i = 0; i < mb.size(); ++i) {
            f[i] = static_cast<uint8_t>(mb[i] + row.forwardOffset);
            b[i] = static_cast<uint8_t>(mb[i] + row.backwardOffset);
        }
        Put(current, DecisionRig::kW, 16, 16, mb);
        Put(forward, DecisionRig::kW, 0, 16, f);  // forward vector (-16, 0)
        Put(backward, DecisionRig::kW, 32, 0, b); // backward vector (+16, -16)
        g_vector[0][0] = -16;
        g_vector[0][1] = 0;
        g_vector[1][0] = 16;
        g_vector[1][1] = -16;
        VideoState& s = d.rig.state();
        s.picture.type = PICTURE_B;
        const int32_t ranges[4] = {6, 6, 12, 12};
        d.rig.encoder->DecideMacroblockB(5, 16, 16, forward.data(), backward.data(), forward.data(),
                                         backward.data(), current.data(), ranges);
        const MacroblockRecord& r = s.records[5];
        EXPECT_EQ(r.flags, row.flags) << row.name;
        EXPECT_EQ(r.motionType, 2) << row.name;
        // Both vectors are kept whatever the direction chosen.
        EXPECT_EQ(r.motion.forwardX, -32) << row.name;
        EXPECT_EQ(r.motion.forwardY, 0) << row.name;
        EXPECT_EQ(r.motion.backwardX, 32) << row.name;
        EXPECT_EQ(r.motion.backwardY, -32) << row.name;
    }
}

TEST(MotionEstimation, ChromaVectorIsHalvedTowardZero) {
    // Luminance vector -3 half-pels: chroma -1 (half a sample left), not -2.
    DecisionRig d;
    ASSERT_TRUE(d.started);
    VideoState& s = d.rig.state();
    s.picture.type = PICTURE_P;
    constexpr int32_t kCw = DecisionRig::kW / 2;
    const Plane luma = Noise(DecisionRig::kW * 32, 1), cb = Noise(kCw * 16, 2),
                cr = Noise(kCw * 16, 3);
    Plane pl(luma.size()), pu(cb.size()), pv(cr.size());
    FrameStore reference{const_cast<uint8_t*>(luma.data()), const_cast<uint8_t*>(cb.data()),
                         const_cast<uint8_t*>(cr.data())};
    FrameStore prediction{pl.data(), pu.data(), pv.data()};
    MacroblockRecord r;
    r.flags = MB_FORWARD;
    r.motionType = 2;
    r.motion.SetForward(-3, 0);
    d.rig.encoder->PredictMacroblock(reference, reference, prediction, 16, 16, r);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t at = (8 + y) * kCw + 8 + x;
            EXPECT_EQ(pu[at], (cb[at - 1] + cb[at] + 1) >> 1) << x << "," << y;
            EXPECT_EQ(pv[at], (cr[at - 1] + cr[at] + 1) >> 1) << x << "," << y;
        }
    }
}

// ---- Synthetic motion ---------------------------------------------------------------------

// A smooth texture with fine noise on top, defined everywhere, so a moved picture has no
// borders: large blobs steer the coarse search, the fine noise pins the exact position.
int32_t Texture(int32_t x, int32_t y) {
    const auto lattice = [](int32_t i, int32_t j, uint32_t salt) {
        uint32_t h = uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u ^ salt;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<int32_t>(h % 256);
    };
    const auto smooth = [&](int32_t cell, uint32_t salt) {
        const int32_t i = (x + 4096) / cell, j = (y + 4096) / cell;
        const int32_t fx = (x + 4096) % cell, fy = (y + 4096) % cell;
        const int32_t top = lattice(i, j, salt) * (cell - fx) + lattice(i + 1, j, salt) * fx;
        const int32_t bottom =
            lattice(i, j + 1, salt) * (cell - fx) + lattice(i + 1, j + 1, salt) * fx;
        return (top * (cell - fy) + bottom * fy) / (cell * cell);
    };
    const int32_t v = smooth(24, 1) / 2 + smooth(8, 2) / 4 + lattice(x, y, 3) / 4;
    return std::clamp(v, 0, 255);
}

TEST(MotionEstimation, MovedPictureGetsTheTrueVectorInEveryInteriorMacroblock) {
    struct Move {
        int32_t hx, hy; // the picture's motion in half-pels
    };
    const Move moves[] = {{0, 0}, {6, -4}, {-14, 10}, {40, 0}, {1, 0}, {0, -1}, {7, -5}, {-13, 9}};
    test::RigOptions o;
    o.width = 352;
    o.height = 288;
    o.constantBitRate = 0;
    const int32_t w = o.width, h = o.height;
    Plane reference(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            reference[y * w + x] = static_cast<uint8_t>(Texture(x, y));
        }
    }
    // The texture at a half-pel position, as the search's half-pel costs form it.
    const auto sample = [](int32_t x2, int32_t y2) {
        const int32_t x = x2 >> 1, y = y2 >> 1;
        const auto avg = [](int32_t a, int32_t b) { return (a + b + 1) >> 1; };
        const int32_t a = Texture(x, y), b = Texture(x + 1, y), c = Texture(x, y + 1),
                      d = Texture(x + 1, y + 1);
        if ((x2 & 1) && (y2 & 1)) {
            return avg(avg(a, c), avg(b, d));
        }
        if (x2 & 1) {
            return avg(a, b);
        }
        if (y2 & 1) {
            return avg(a, c);
        }
        return a;
    };
    for (const Move m : moves) {
        test::VideoRig rig(o);
        ASSERT_TRUE(rig.Start());
        VideoState& s = rig.state();
        // Content moved by m: the sample now at (x, y) was at (x, y) - m.
        Plane current(reference.size());
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                current[y * w + x] = static_cast<uint8_t>(sample(2 * x - m.hx, 2 * y - m.hy));
            }
        }
        s.picture.type = PICTURE_I;
        rig.encoder->DecimateForSearch(reference.data());
        s.picture.type = PICTURE_P;
        rig.encoder->EstimateMotionP(reference.data(), reference.data(), current.data(), 18, 18);
        const int32_t vx = -m.hx, vy = -m.hy;
        int32_t checked = 0;
        int32_t misled = 0;
        for (int32_t row = 0; row < s.sizes.mbPerColumn; ++row) {
            for (int32_t column = 0; column < s.sizes.mbPerRow; ++column) {
                // Interior: the matching block and its half-pel neighbours lie inside.
                const int32_t mx = 32 * column + vx, my = 32 * row + vy;
                if (mx < 2 || my < 2 || mx > 2 * (w - 17) || my > 2 * (h - 17)) {
                    continue;
                }
                const MacroblockRecord& r = s.records[row * s.sizes.mbPerRow + column];
                ++checked;
                // Where the coarse start lets the fine rings reach both full-pel neighbours
                // of the true position, the vector must be exact; a random texture can
                // mislead the decimated search elsewhere, and that must stay rare.
                const int32_t i = row * s.sizes.mbPerRow + column;
                const auto reaches = [](int32_t start, int32_t halfPel) {
                    return std::abs((halfPel >> 1) - start) <= kFineSearchRings &&
                           std::abs(((halfPel + 1) >> 1) - start) <= kFineSearchRings;
                };
                if (!reaches(s.motion.coarse.forwardX[i], mx) ||
                    !reaches(s.motion.coarse.forwardY[i], my)) {
                    ++misled;
                    continue;
                }
                if (vx == 0 && vy == 0) {
                    EXPECT_EQ(r.flags, 0u) << "macroblock " << column << "," << row;
                    continue;
                }
                EXPECT_EQ(r.flags, MB_FORWARD) << "macroblock " << column << "," << row;
                EXPECT_EQ(r.motion.forwardX, vx) << "macroblock " << column << "," << row;
                EXPECT_EQ(r.motion.forwardY, vy) << "macroblock " << column << "," << row;
            }
        }
        EXPECT_GT(checked, 200) << "move " << m.hx << "," << m.hy;
        EXPECT_LE(misled * 10, checked) << "move " << m.hx << "," << m.hy;
    }
}

} // namespace
