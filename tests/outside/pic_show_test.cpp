// PicShowObj drawing into frame sinks: a top-down copy of the frame, a draw that never waits
// for the window's thread, and a sink that may go while a worker draws.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/framesink/frame_sink.h"
#include "tests/outside/outside_test_support.h"

namespace {

using namespace outsidetest;

std::vector<uint8_t> numberedBottomUp(int32_t w, int32_t h, int seed) {
    std::vector<uint8_t> px(size_t(dibStride(w)) * h);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>(i * 7 + seed);
    return px;
}

TEST(FrameSink, DrawFrameLeavesATopDownCopyAndAsksForARepaint) {
    std::atomic<int> repaints{0};
    HWND sink = platform::registerFrameSink([&] { ++repaints; });
    ASSERT_NE(sink, nullptr);
    auto show = make<IPicShowObj>(CLSID_PicShowObj);
    constexpr LONG kW = 33, kH = 7; // rows padded by 1 byte
    ASSERT_EQ(show->Attach(sink, kW, kH), S_OK);
    EXPECT_EQ(platform::latestSinkFrame(sink), nullptr);

    std::vector<uint8_t> px = numberedBottomUp(kW, kH, 3);
    ASSERT_EQ(show->DrawFrame(sink, kW, kH, 24, px.data()), S_OK);
    px.assign(px.size(), 0); // the sink holds its own copy
    auto frame = platform::latestSinkFrame(sink);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, kW);
    EXPECT_EQ(frame->height, kH);
    EXPECT_EQ(frame->serial, 1u);
    const std::vector<uint8_t> original = numberedBottomUp(kW, kH, 3);
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(std::memcmp(&frame->pixels[size_t(y) * kW * 3],
                              &original[size_t(kH - 1 - y) * dibStride(kW)], kW * 3),
                  0)
            << y;
    EXPECT_EQ(repaints.load(), 1);
    platform::unregisterFrameSink(sink);
}

TEST(FrameSink, AttachAndDrawRefuseWhatDoesNotFit) {
    HWND sink = platform::registerFrameSink({});
    auto show = make<IPicShowObj>(CLSID_PicShowObj);
    std::vector<uint8_t> px(size_t(dibStride(16)) * 8);
    EXPECT_EQ(show->DrawFrame(sink, 16, 8, 24, px.data()), E_UNEXPECTED) << "not attached";
    EXPECT_EQ(show->Attach(reinterpret_cast<HWND>(0x51), 16, 8), E_INVALIDARG) << "no such sink";
    EXPECT_EQ(show->Attach(sink, 0, 8), E_INVALIDARG);
    EXPECT_EQ(show->Attach(sink, 40000, 40000), E_FAIL) << "bytes exceed int";
    ASSERT_EQ(show->Attach(sink, 16, 8), S_OK);
    EXPECT_EQ(show->DrawFrame(sink, 16, 8, 24, nullptr), E_POINTER);
    EXPECT_EQ(show->DrawFrame(sink, 16, 8, 32, px.data()), E_INVALIDARG);
    EXPECT_EQ(show->DrawFrame(sink, 32, 8, 24, px.data()), E_INVALIDARG) << "not the attached size";
    EXPECT_EQ(platform::latestSinkFrame(sink), nullptr);
    platform::unregisterFrameSink(sink);
    EXPECT_EQ(show->DrawFrame(sink, 16, 8, 24, px.data()), E_FAIL) << "the sink has gone";
    EXPECT_FALSE(platform::isFrameSink(sink));
}

// The window's thread is blocked (say, in a modal wait) and cannot take anything; draws from
// the worker still return, and the sink keeps only the latest frame.
TEST(FrameSink, DrawingNeverWaitsForTheWindowThread) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> posted{0};
    HWND sink = platform::registerFrameSink([&] { ++posted; }); // posts, never waits
    std::thread gui([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        auto frame = platform::latestSinkFrame(sink);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->serial, 20u);
    });
    {
        auto show = make<IPicShowObj>(CLSID_PicShowObj);
        ASSERT_EQ(show->Attach(sink, 64, 48), S_OK);
        for (int i = 0; i < 20; ++i) {
            std::vector<uint8_t> px = numberedBottomUp(64, 48, i);
            ASSERT_EQ(show->DrawFrame(sink, 64, 48, 24, px.data()), S_OK);
        }
    }
    EXPECT_EQ(posted.load(), 20);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_one();
    gui.join();
    platform::unregisterFrameSink(sink);
}

// The preview panel goes while a worker draws: drawing turns into a refusal, no repaint
// request runs after unregistration returns, and a painter's frame stays valid.
TEST(FrameSink, UnregisteringWhileAWorkerDrawsIsSafe) {
    for (int round = 0; round < 20; ++round) {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        std::atomic<int> lateRequests{0};
        HWND sink = platform::registerFrameSink([alive, &lateRequests] {
            if (!alive->load())
                ++lateRequests;
        });
        std::atomic<bool> started{false};
        std::thread worker([&] {
            auto show = make<IPicShowObj>(CLSID_PicShowObj);
            ASSERT_EQ(show->Attach(sink, 32, 24), S_OK);
            std::vector<uint8_t> px = numberedBottomUp(32, 24, round);
            while (SUCCEEDED(show->DrawFrame(sink, 32, 24, 24, px.data())))
                started = true;
        });
        while (!started)
            std::this_thread::yield();
        auto held = platform::latestSinkFrame(sink);
        platform::unregisterFrameSink(sink);
        alive->store(false);
        worker.join();
        EXPECT_EQ(lateRequests.load(), 0);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->pixels.size(), 32u * 24 * 3);
    }
}

} // namespace
