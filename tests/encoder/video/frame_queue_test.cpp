// The picture queue and the macroblock records.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "encoder/video/frame_queue.h"
#include "encoder/video/macroblock.h"
#include "kernels/kern_core.h"

namespace tarvik::test {
namespace {

// Drives the picture queue and the macroblock records on tiny data whose results can be worked out
// by hand. The queue tests build source pictures, put them into a queue, take them out into
// separately allocated planes and compare the bytes, so the order of the put and get calls is
// itself what is tested. The record tests are tables of inputs with hand-computed answers and
// share nothing with the queue tests.
constexpr int32_t kW = 48;
constexpr int32_t kH = 32;

// Planes at an odd address inside a larger buffer, filled from a seed.
struct Picture {
    // The three planes lie back to back: 1536 luma bytes, then 384 for each chroma plane, 2304 in
    // all. The 64 spare bytes leave room for the shift, so misalign must not exceed 64. The frame
    // points into this object's own buffer, so a copied Picture would still refer to the
    // original's bytes.
    explicit Picture(uint8_t seed, size_t misalign = 1)
        : buffer(kW * kH * 3 / 2 + 64), frame{kW, kH, 1, nullptr, nullptr, nullptr} {
        uint8_t* base = buffer.data() + misalign;
        for (size_t i = 0; i < kW * kH * 3 / 2; ++i) {
            base[i] = static_cast<uint8_t>(seed + i * 13);
        }
        frame.y = base;
        frame.u = base + kW * kH;
        frame.v = base + kW * kH + kW * kH / 4;
    }
    std::vector<uint8_t> buffer;
    VideoFrameDesc frame;
};

// Owns its three planes and frees them in the destructor, so it must not be copied: both copies
// would free the same memory.
struct Store {
    Store() {
        store.y = static_cast<uint8_t*>(kernAlloc16(kW * kH));
        store.u = static_cast<uint8_t*>(kernAlloc16(kW * kH / 4));
        store.v = static_cast<uint8_t*>(kernAlloc16(kW * kH / 4));
    }
    ~Store() {
        kernFree16(store.y);
        kernFree16(store.u);
        kernFree16(store.v);
    }
    bool Holds(const Picture& p) const {
        return std::memcmp(store.y, p.frame.y, kW * kH) == 0 &&
               std::memcmp(store.u, p.frame.u, kW * kH / 4) == 0 &&
               std::memcmp(store.v, p.frame.v, kW * kH / 4) == 0;
    }
    FrameStore store;
};

TEST(FrameQueue, HoldsThreePicturesAndHandsThemOutByDisplayIndex) {
    FrameQueue queue;
    ASSERT_TRUE(queue.Init(1, kW, kH));
    const Picture p0(1), p1(2, 3), p2(3, 7), p3(4, 5), p4(5);
    Store out;

    ASSERT_TRUE(queue.Put(p0.frame, 0));
    queue.Get(out.store, 0); // slot 0, and the slot is free again
    EXPECT_TRUE(out.Holds(p0));
    EXPECT_EQ(queue.Count(), 0);

    ASSERT_TRUE(queue.Put(p1.frame, 1));
    ASSERT_TRUE(queue.Put(p2.frame, 2));
    ASSERT_TRUE(queue.Put(p3.frame, 3));
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_FALSE(queue.Put(p4.frame, 4)); // full
    EXPECT_EQ(queue.Count(), 3);

    // Picture 3 leaves before 1 and 2, as an anchor is coded ahead of the pictures shown before
    // it. The count drops to 0 here, yet the slots of 1 and 2 must stay readable until they too
    // are fetched.
    queue.Get(out.store, 3); // the anchor: slot 2, and the queue is free again
    EXPECT_TRUE(out.Holds(p3));
    EXPECT_EQ(queue.Count(), 0);
    queue.Get(out.store, 1); // slot 0
    EXPECT_TRUE(out.Holds(p1));
    queue.Get(out.store, 2); // slot 1
    EXPECT_TRUE(out.Holds(p2));
    queue.Get(out.store, 5); // index mod 3 = 2: slot 1 again
    EXPECT_TRUE(out.Holds(p2));
}

TEST(FrameQueue, SizesSlotsByChromaFormat) {
    // 4:4:4 slots take whole-size chroma planes from the client; the store receives
    // the 4:2:0 quarter.
    FrameQueue queue;
    ASSERT_TRUE(queue.Init(3, kW, kH));
    std::vector<uint8_t> y(kW * kH, 9), u(kW * kH), v(kW * kH);
    std::iota(u.begin(), u.end(), uint8_t{0});
    std::iota(v.begin(), v.end(), uint8_t{100});
    ASSERT_TRUE(queue.Put(VideoFrameDesc{kW, kH, 3, y.data(), u.data(), v.data()}, 0));
    Store out;
    queue.Get(out.store, 0);
    // The store must get the first 384 of the client's 1536 chroma bytes unchanged, not a
    // downsampled plane. The different starting values, 0 and 100, expose swapped planes.
    EXPECT_EQ(std::memcmp(out.store.u, u.data(), kW * kH / 4), 0);
    EXPECT_EQ(std::memcmp(out.store.v, v.data(), kW * kH / 4), 0);
    EXPECT_FALSE(queue.Init(1, 0, kH));
    EXPECT_FALSE(queue.Put(VideoFrameDesc{}, 0)); // nothing allocated
}

TEST(MacroblockRecords, SetForwardSplitsVectorsIntoFullPelAndHalfPelMode) {
    struct Row {
        int32_t vx, vy, fullX, fullY, mode;
    };
    // Full-pel parts round down, not toward zero: -3 gives -2 with half a sample left over, since
    // 2 * -2 + 1 = -3. The mode adds 8 for an odd x and 4 for an odd y, so (-3, 5) gives 12.
    const Row rows[] = {
        {-3, 5, -2, 2, 12}, {4, -1, 2, -1, 4},    {0, 0, 0, 0, 0},
        {1, 0, 0, 0, 8},    {-1, -1, -1, -1, 12},
    };
    for (const Row& r : rows) {
        MacroblockMotion m;
        m.backwardX = 7;
        m.SetForward(r.vx, r.vy);
        EXPECT_EQ(m.forwardFullX, r.fullX) << r.vx << "," << r.vy;
        EXPECT_EQ(m.forwardFullY, r.fullY) << r.vx << "," << r.vy;
        EXPECT_EQ(m.forwardHalfPel, r.mode) << r.vx << "," << r.vy;
        EXPECT_EQ(m.forwardX, r.vx);
        EXPECT_EQ(m.forwardY, r.vy);
        EXPECT_EQ(m.backwardX, 7); // the backward vector is not touched
    }
}

TEST(MacroblockRecords, BlockPositionsInTheirPlanes) {
    constexpr int32_t w = 352;
    struct Row {
        int32_t block, plane, offset;
    };
    // Luma blocks step 8 columns or 8 rows from the macroblock's corner, so block 3 is at 40 * 352
    // + 56 = 14136. Chroma halves both the position and the row step: 16 * 176 + 24 = 2840.
    const Row rows[] = {{0, 0, 32 * w + 48}, {1, 0, 32 * w + 56},       {2, 0, 40 * w + 48},
                        {3, 0, 40 * w + 56}, {4, 1, 16 * (w / 2) + 24}, {5, 2, 16 * (w / 2) + 24}};
    for (const Row& r : rows) {
        const BlockPosition p = BlockPositionOf(r.block, 48, 32, w);
        EXPECT_EQ(p.plane, r.plane) << r.block;
        EXPECT_EQ(p.offset, r.offset) << r.block;
    }
}

} // namespace
} // namespace tarvik::test
