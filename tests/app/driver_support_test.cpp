// The routines both task drivers share: target size, frame total, time label, queue look.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/task_driver_support.h"
#include "app/core/task_messages.h"
#include "platform/thread/messages.h"

namespace {

using namespace zolvane;

// A zero on either axis takes both sizes from the source, so 0x240 on 642x480 gives 640x480 and
// the 240 is ignored. Cutting goes down per axis: 350x250 becomes 336x240 (21 and 15 times 16).
// There is no minimum, so 15x15 ends as 0x0.
TEST(DriverSupport, TargetSizeKeepsTheSourceForZeroAndCutsToMultiplesOf16) {
    struct Case {
        int32_t w, h, srcW, srcH, outW, outH;
    } cases[] = {
        {0, 0, 720, 480, 720, 480},   {0, 0, 320, 180, 320, 176}, {350, 250, 720, 480, 336, 240},
        {0, 240, 642, 480, 640, 480}, {352, 0, 100, 50, 96, 48},  {15, 15, 720, 480, 0, 0},
    };
    for (const Case& c : cases) {
        TTargetSize t = TargetSize(c.w, c.h, c.srcW, c.srcH);
        EXPECT_EQ(t.Width, c.outW) << c.w << "x" << c.h << " on " << c.srcW << "x" << c.srcH;
        EXPECT_EQ(t.Height, c.outH) << c.w << "x" << c.h << " on " << c.srcW << "x" << c.srcH;
    }
}

// The total is frames times target rate divided by source rate: 250 * 29.97 / 25 = 299.7, cut to
// 299.
TEST(DriverSupport, FrameTotalTruncatesTowardZero) {
    EXPECT_EQ(FrameTotal(250, 29.97, 25.0), 299); // 299.7
    EXPECT_EQ(FrameTotal(250, 25.0, 25.0), 250);
    // 1 * 23.976 / 30 is about 0.8, so a very short clip also gives 0, the same value as an
    // unknown rate.
    EXPECT_EQ(FrameTotal(1, 23.976, 30.0), 0);
    EXPECT_EQ(FrameTotal(250, 25.0, 0.0), 0) << "no source rate";
    EXPECT_EQ(FrameTotal(250, 25.0, -25.0), 0) << "a negative source rate is unknown too";
    EXPECT_EQ(FrameTotal(250, -25.0, 25.0), 0);
    // NaN compares false with any number, so a plain "rate <= 0" test would let it through.
    EXPECT_EQ(FrameTotal(250, 25.0, std::nan("")), 0);
    // The product is 6e10, far beyond int32_t, so the limit has to be applied before the
    // conversion to an integer.
    EXPECT_EQ(FrameTotal(2000000000, 30.0, 1.0), std::numeric_limits<int32_t>::max())
        << "clamped, not unknown";
}

TEST(DriverSupport, TimeLabelShowsTimeLeftThenEstimatedTotal) {
    // The estimate scales elapsed time by progress: 300 * 10 / 30 = 100 s in total, less the 10 s
    // spent leaves 90 s.
    EXPECT_EQ(TimeLabelText(300, 30, 10), "00:01:30 / 00:01:40");
    EXPECT_EQ(TimeLabelText(299, 30, 7), "00:01:02 / 00:01:09"); // 62.76 and 69.76 truncated
    // The hours neither wrap at a day nor stop at two digits: 90000 * 3600 / 30 is 10,800,000 s,
    // or 3000 hours.
    EXPECT_EQ(TimeLabelText(90000, 30, 3600), "2999:00:00 / 3000:00:00");
    EXPECT_EQ(TimeLabelText(60, 60, 5), "00:00:00 / 00:00:05");
    EXPECT_EQ(FormatClock(3 * 3600 + 25 * 60 + 7), "03:25:07");
    // The unsigned difference survives the wrap: 0x7D0 - 0xFFFFFC18 is 3000 ms, hence 3 s.
    EXPECT_EQ(ElapsedSeconds(0xFFFFFC18u, 0x000007D0u), 3u) << "across the counter's wrap";
    EXPECT_EQ(ElapsedSeconds(1000, 1999), 0u);
}

TEST(DriverSupport, QueueLookTakesOneMessageAndTellsItsKind) {
    // The table below copies the message ids by value, so registration has to come first.
    RegisterTaskMessages();
    TTask mine, other;
    DWORD self = GetCurrentThreadId();
    EXPECT_EQ(LookAtQueue(&mine), TQueueLook::Empty);
    // A cancel counts when its wParam is this task or 0; one that carries another task's pointer
    // is dropped.
    struct Case {
        UINT msg;
        WPARAM wParam;
        TQueueLook look;
    } cases[] = {
        {TaskCancelMsg, reinterpret_cast<WPARAM>(&mine), TQueueLook::Cancel},
        {TaskCancelMsg, 0, TQueueLook::Cancel},
        {TaskCancelMsg, reinterpret_cast<WPARAM>(&other), TQueueLook::Dropped},
        {TaskNextMsg, 0, TQueueLook::Dropped},
        {WM_USER, 0, TQueueLook::Dropped},
        {WM_QUIT, 0, TQueueLook::Quit},
    };
    // The messages are queued together and then read in the same order, one per look. A look that
    // took two would shift the later results and fail.
    for (const Case& c : cases)
        ASSERT_TRUE(PostThreadMessageA(self, c.msg, c.wParam, 0));
    for (const Case& c : cases)
        EXPECT_EQ(LookAtQueue(&mine), c.look) << c.msg << " " << c.wParam;
    EXPECT_EQ(LookAtQueue(&mine), TQueueLook::Empty);
}

TEST(DriverSupport, EndStatesOnlyFromRunning) {
    TTask t;
    // From any state but running, the three calls must return false and leave the status as it
    // was.
    for (uint8_t s : {tsStopped, tsQueued, tsFailed, tsFinished, tsDeleting}) {
        t.Status = s;
        EXPECT_FALSE(FinishIfRunning(&t));
        EXPECT_FALSE(FailIfRunning(&t));
        EXPECT_FALSE(StopIfRunning(&t));
        EXPECT_EQ(t.Status.load(), s);
    }
    t.Status = tsRunning;
    EXPECT_TRUE(FailIfRunning(&t));
    EXPECT_EQ(t.Status.load(), tsFailed);
}

} // namespace
