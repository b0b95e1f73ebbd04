// The AVI task driver on fakes: set-up failures, the ways a run ends (where they differ from
// the MPEG driver), sizes and the buffers handed to AVIEncode, a stop and delete of a running
// task through a real worker. The driver runs on the test thread unless the worker is named
// (reports then run directly), and the fakes act in the middle of a run from inside PutFrame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/task_manager.h"
#include "app/core/task_messages.h"
#include "platform/com/com.h"
#include "platform/thread/messages.h"
#include "platform/thread/thread.h"
#include "tests/app/task_fixture.h"
#include "tests/support/encoder_fakes.h"
#include "tests/support/outside_fakes.h"

// Scripts are written with designated initializers that leave the other fields at their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace zolvane;
using tasktest::Act;
using tasktest::act;
using testsupport::EncoderScript;
using testsupport::FakeScript;
using testsupport::recorder;
using Events = std::vector<std::string>;

// Reverse of the creation order MediaData, MediaInfo, PICTUREUTL, AVIEncode. Both tables below
// append this list to the events they expect, so a run must release all four objects however it
// ends.
const Events kReleases = {"AVIEncode.release(com=1)", "PICTUREUTL.release(com=1)",
                          "MediaInfo.release(com=1)", "MediaData.release(com=1)"};

// run() calls the driver directly and returns its result, so a test sees the complete event stream
// and the final task state as soon as the call returns. addTask() prepares a task the driver will
// accept.
class AviDriverTest : public tasktest::DriverTest {
  protected:
    // Width and height 0 make the driver take the source size, cut down to multiples of 16. The
    // default codec shows up in the event log in decimal, as 1482049860.
    TTask* addTask(int32_t width = 0, int32_t height = 0, int32_t codec = 0x58564944,
                   std::string video = "clip.avi", std::string audio = "clip.wav") {
        TTask* t =
            manager_->AddTask(otAvi, video, audio, "out.avi", width, height, 25.0, 44100, false);
        t->CodecId = codec;
        // The driver works only on a task that is still tsQueued; with another status it would
        // return at once and the test would see no events.
        t->Status = tsQueued;
        // The row name "t" is what the view events carry, as in "avi.SetRowImage(t,2)".
        aviView_.addRow(t, "t");
        return t;
    }
    int run(TTask* task) { return TTaskManager::RunAviTask(task, manager_.get()); }
    // Cuts the event stream down to the given prefixes, with progress as "P n" and log lines as "L
    // text@status", the status being the task's at the moment of the line. With from set, the
    // digest leaves out what came before that event.
    static Events digest(const std::vector<std::string>& prefixes, const std::string& from = "") {
        return tasktest::driverDigest("avi", prefixes, from);
    }
};

TEST_F(AviDriverTest, RunsTheStepsInOrder) {
    // 40x20 is no multiple of 16 in either direction: 40 / 16 = 2 gives 32 and 20 / 16 = 1 gives
    // 16. Each frame therefore has to pass through ResizeDib, and the bitmap size is asked for
    // 32x16.
    outside_.setScript({.width = 40, .height = 20, .frameCount = 2});
    TTask* task = addTask();
    EXPECT_EQ(run(task), 1);
    const std::string log = "log: 02/01/2026 03:04:05 [ AVI Task] : ";
    // The three calls before each PutFrame. Audio is read ahead of video, so a source short of
    // sound ends the run before another picture is fetched.
    Events frame = {"MediaData.ReadAudioFrame", "MediaData.ReadVideoFrame",
                    "PICTUREUTL.ResizeDib(40x20->32x16)"};
    // The set-up part, up to the first frame. The sources are opened and measured before the
    // encoder gets its settings, because the output size follows from the source size; Initialize
    // comes after the last setting.
    Events expected = {log + "out.avi ,AVI Encode Begin ",
                       "avi.SetRowImage(t,2)",
                       "avi.SetProgress(0)",
                       "avi.SetRowText(t,%,0%)",
                       "MediaData.create",
                       "MediaInfo.create",
                       "PICTUREUTL.create",
                       "AVIEncode.create",
                       "MediaData.SetSampleRate(44100)",
                       "MediaData.SetFrameRate(25.000000)",
                       "MediaData.OpenVideo(clip.avi)",
                       "MediaData.OpenAudio(clip.wav)",
                       "MediaData.GetFrameBufferSize",
                       "MediaInfo.Open(clip.avi)",
                       "MediaInfo.GetFrameCount",
                       "MediaInfo.GetFrameRate",
                       "MediaInfo.GetWidth",
                       "MediaInfo.GetHeight",
                       "PICTUREUTL.GetDibSize(32x16,24)",
                       "AVIEncode.SetOutputFile(out.avi)",
                       "AVIEncode.SetCodec(1482049860)",
                       "AVIEncode.SetHeight(16)",
                       "AVIEncode.SetWidth(32)",
                       "AVIEncode.SetFrameRate(25.000000)",
                       "AVIEncode.SetSampleRate(44100)",
                       "AVIEncode.SetOption2(1)",
                       "AVIEncode.SetOption1(1)",
                       "AVIEncode.Initialize",
                       "avi.SetRowText(t,Brief,40x20)"};
    // In the PutFrame events that follow, 3528 is twice 1764, the number of samples one frame
    // spans at 44100 Hz and 25 fps. One frame of two makes 50%.
    expected.insert(expected.end(), frame.begin(), frame.end());
    // The preview gets the frame as read, at the source size.
    expected.insert(expected.end(), {"AVIEncode.PutFrame(0,3528,resized)", "PicShowObj.create",
                                     "PicShowObj.Attach(40x20)", "PicShowObj.DrawFrame(40x20x24)",
                                     "avi.SetProgress(50)", "avi.SetRowText(t,%,50%)"});
    // The second frame repeats the same reads, but the preview object is kept from the first frame
    // and not created again.
    expected.insert(expected.end(), frame.begin(), frame.end());
    // 100% is reported three times: after the last frame, after Close with the percentage reached,
    // and once more because the task finished. The image of the row changes only after the closing
    // log line.
    expected.insert(expected.end(),
                    {"AVIEncode.PutFrame(1,3528,resized)", "PicShowObj.DrawFrame(40x20x24)",
                     "avi.SetProgress(100)", "avi.SetRowText(t,%,100%)", "AVIEncode.Close",
                     "avi.SetProgress(100)", "avi.SetRowText(t,%,100%)", "avi.SetProgress(100)",
                     "avi.SetRowText(t,%,100%)", log + "AVI encode Finished !",
                     "avi.SetRowImage(t,4)"});
    // The objects go last, after the row already shows its final image.
    expected.insert(expected.end(), kReleases.begin(), kReleases.end());
    // Comparing the whole stream makes an extra, missing or reordered call fail the test, so a
    // change to the driver's steps has to be made here too.
    EXPECT_EQ(recorder().events(), expected);
    EXPECT_EQ(task->Status.load(), tsFinished);
    // The driver writes the size it really used back into the task, which was added with 0x0.
    EXPECT_EQ(task->Width, 32);
    EXPECT_EQ(task->Height, 16);
    EXPECT_EQ(encoder_.liveObjects(), 0);
}

// A task stopped while it waited in the queue: the driver returns 1 like an ordinary run, but
// writes no log line, creates no object and keeps the status as it found it.
TEST_F(AviDriverTest, TaskNoLongerQueuedIsLeftAlone) {
    TTask* task = addTask();
    task->Status = tsStopped;
    EXPECT_EQ(run(task), 1);
    EXPECT_TRUE(recorder().events().empty());
    EXPECT_EQ(task->Status.load(), tsStopped);
}

TEST_F(AviDriverTest, SetUpFailuresFailTheTaskAndReleaseInReverse) {
    const std::string noSource =
        "The source file Can not Open! You should install the video code for this media file!";
    const std::string noObject = "Create COM Object failed! Encode stopped";
    const std::string noBuffer = "Frame buffer failed! Encode stopped";
    const std::string tooLarge = "Output size too large! Encode stopped";
    // One way for the set-up to fail. The two scripts configure the two sets of fakes, taskW and
    // taskH are the size asked of the task (0 for the source size), and line is the log text the
    // user must see.
    struct Case {
        const char* name;
        FakeScript outside;
        EncoderScript pictures;
        int32_t taskW, taskH;
        std::string video, audio;
        std::string line;
    };
    const std::string video = "clip.avi", audio = "clip.wav";
    // The rows follow the order of the set-up: creating objects, opening video and audio, checking
    // the source size, the upper size limit, the two buffer sizes, then Initialize. The 16x16
    // tasks differ from the 32x16 source, so resizing is needed and GetDibSize is asked at all.
    // The short buffer has 1575 bytes where 40 + 96 x 16 = 1576 are needed, one byte too few.
    std::vector<Case> cases = {
        {"no MediaData", {.unavailable = {"MediaData"}}, {}, 0, 0, video, audio, noObject},
        {"no MediaInfo", {.unavailable = {"MediaInfo"}}, {}, 0, 0, video, audio, noObject},
        {"no PICTUREUTL", {}, {.unavailable = {"PICTUREUTL"}}, 0, 0, video, audio, noObject},
        {"no AVIEncode", {.unavailable = {"AVIEncode"}}, {}, 0, 0, video, audio, noObject},
        {"video",
         {},
         {},
         0,
         0,
         "nonexistent.avi",
         audio,
         "Source video file Can not Open!You should install the video code for this media "
         "file!"},
        {"audio",
         {},
         {},
         0,
         0,
         video,
         "nonexistent.wav",
         "Source audio file Can not Open!You should install the audio code for this media "
         "file!"},
        {"width 0", {.width = 0}, {}, 0, 0, video, audio, noSource},
        {"height 0", {.height = 0}, {}, 0, 0, video, audio, noSource},
        {"negative width", {.width = -64}, {}, 0, 0, video, audio, noSource},
        {"4096 wide", {.width = 4096}, {}, 0, 0, video, audio, tooLarge},
        {"4096 high task", {}, {}, 64, 4096, video, audio, tooLarge},
        {"buffer size fails", {.frameBufferSizeFails = true}, {}, 0, 0, video, audio, noBuffer},
        // 32x16: 40 + 96 x 16 bytes
        {"buffer too small",
         {.frameBufferBytes = 40 + 96 * 16 - 1},
         {},
         0,
         0,
         video,
         audio,
         noBuffer},
        {"bitmap size fails", {}, {.dibSizeFails = true}, 16, 16, video, audio, noBuffer},
        {"bitmap size too small", {}, {.dibSizeDelta = -1}, 16, 16, video, audio, noBuffer},
        {"initialize",
         {.aviInitializeFails = true},
         {},
         16,
         16,
         video,
         audio,
         "AVI Encoder can not be inistalized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        // Both scripts are replaced for each row, so a failure set up for one row does not carry
        // over to the next.
        outside_.setScript(c.outside);
        encoder_.setScript(c.pictures);
        TTask* task = addTask(c.taskW, c.taskH, 0x58564944, c.video, c.audio);
        // The result is 1 even though the task failed; the failure shows in the status and the log
        // line, not in the return value.
        EXPECT_EQ(run(task), 1);
        EXPECT_EQ(task->Status.load(), tsFailed);

        // The unavailable objects are split over two scripts, PICTUREUTL in the pictures and the
        // other three in the outside fakes, so the names are merged to work out which objects a
        // row cannot create.
        std::set<std::string> missing = c.outside.unavailable;
        missing.insert(c.pictures.unavailable.begin(), c.pictures.unavailable.end());
        Events expected = tasktest::setUpFailureDigest(
            "L out.avi ,AVI Encode Begin @running",
            {"MediaData", "MediaInfo", "PICTUREUTL", "AVIEncode"}, missing, c.line, kReleases);
        // Close, PutFrame and ReadVideoFrame are in the filter so that a call to one of them after
        // a failed set-up would show up as an extra event.
        EXPECT_EQ(digest({"MediaData.create", "MediaInfo.create", "PICTUREUTL.create",
                          "AVIEncode.create", "release", "AVIEncode.Close", "AVIEncode.PutFrame",
                          "MediaData.ReadVideoFrame"}),
                  expected);
        // Objects created before the failing step must be gone too, not only those of a complete
        // set-up.
        EXPECT_EQ(encoder_.liveObjects(), 0);
    }
}

// Each row is the whole stream from Initialize on. Where the AVI driver differs from the MPEG
// driver: a cancel stops the task; a video end fails it when nothing was written; the status
// is settled before the log line of an audio or video end, and after the line of a refused
// frame; the closing percentages come before "AVI encode Finished !".
TEST_F(AviDriverTest, EveryWayOutClosesTheOutputOnce) {
    // act is carried out from inside PutFrame of frame 1, the second of four. expected starts
    // after the set-up and leaves out the releases, which the loop appends. result is what the
    // driver returns, 0 only for the quit row.
    struct Case {
        const char* name;
        Act act;
        FakeScript outside;
        EncoderScript pictures;
        Events expected;
        TTaskStatus status;
        int result;
    };
    // The closing line has the same text whether the task finished, stopped or failed; each row
    // adds the status that tells them apart.
    const std::string closed = "L AVI encode Finished !@";
    const std::string close = "AVIEncode.Close", size = "AVIEncode.GetOutputSize";
    // Four frames give steps of 25%. The two 100s after Close are the percentage reached,
    // repeated, and the one a finished task adds. A task that stops halfway shows a single "P 50"
    // there instead.
    const Events ok = {"P 25", "P 50",  "P 75",  "P 100",
                       close,  "P 100", "P 100", closed + "finished"};
    // The status is left off because it depends on the row: failed when the first read already
    // gives nothing, still running when frames were written before.
    const std::string audio = "L Get Audio Frame Failed ,encode stopped!@";
    const std::string video = "L Get Video Frame Failed ,encode stopped!@";
    // Here the status is already failed when the line is written, and the usual closing line still
    // follows it.
    const std::string closeFailed =
        "L AVI encode close failed! The output file is incomplete.@failed";
    // An act at frame 1 does not undo that frame: "P 50" is still reported and the loop ends
    // before the third. GetOutputSize appears just in the rows where audio or video runs out,
    // where the outcome depends on whether anything was written. With two audio frames the run
    // reaches 50%, is counted as finished and jumps to 100. A refused or unresized frame fails the
    // task even when, as with the refusal at frame 1, an earlier frame was written.
    std::vector<Case> cases = {
        {"all frames", Act::None, {}, {}, ok, tsFinished, 1},
        {"stop",
         Act::Stop,
         {},
         {},
         {"P 25", "P 50", "L AVI encode be closed!@stopped", close, "P 50", closed + "stopped"},
         tsStopped,
         1},
        {"quit",
         Act::Quit,
         {},
         {},
         {"P 25", "P 50", "L AIV encode be closed by user!@running", close, "P 50", "P 100",
          closed + "finished"},
         tsFinished,
         0},
        {"cancel any",
         Act::CancelAny,
         {},
         {},
         {"P 25", "P 50", "L AVI encode be canceled by user!@stopped", close, "P 50",
          closed + "stopped"},
         tsStopped,
         1},
        {"cancel this",
         Act::CancelThis,
         {},
         {},
         {"P 25", "P 50", "L AVI encode be canceled by user!@stopped", close, "P 50",
          closed + "stopped"},
         tsStopped,
         1},
        {"delete",
         Act::Delete,
         {},
         {},
         {"P 25", "P 50", "L AVI encode be canceled by user!@deleting", close, "P 50",
          closed + "deleting"},
         tsDeleting,
         1},
        {"cancel other", Act::CancelOther, {}, {}, ok, tsFinished, 1},
        {"next task", Act::Next, {}, {}, ok, tsFinished, 1},
        {"audio ends at once",
         Act::None,
         {.audioFrames = 0},
         {},
         {size, audio + "failed", close, "P 0", closed + "failed"},
         tsFailed,
         1},
        {"audio ends after a write",
         Act::None,
         {.audioFrames = 2},
         {},
         {"P 25", "P 50", size, audio + "running", close, "P 50", "P 100", closed + "finished"},
         tsFinished,
         1},
        {"video ends at once",
         Act::None,
         {.videoFrames = 0},
         {},
         {size, video + "failed", close, "P 0", closed + "failed"},
         tsFailed,
         1},
        {"video ends after a write",
         Act::None,
         {.videoFrames = 2},
         {},
         {"P 25", "P 50", size, video + "running", close, "P 50", "P 100", closed + "finished"},
         tsFinished,
         1},
        {"refused frame",
         Act::None,
         {.aviPutFrameFailsAt = 1},
         {},
         {"P 25", "L Avi encode put frame failed!@running", close, "P 25", closed + "failed"},
         tsFailed,
         1},
        {"frame not resized",
         Act::None,
         {},
         {.resizeDibFailsAt = 0},
         {"L Avi encode resize frame failed!@running", close, "P 0", closed + "failed"},
         tsFailed,
         1},
        // An output whose end could not be written fails a finished task, and only that.
        {"close fails after all frames",
         Act::None,
         {.aviCloseFails = true},
         {},
         {"P 25", "P 50", "P 75", "P 100", close, closeFailed, "P 100", closed + "failed"},
         tsFailed,
         1},
        {"close fails after a stop",
         Act::Stop,
         {.aviCloseFails = true},
         {},
         {"P 25", "P 50", "L AVI encode be closed!@stopped", close, "P 50", closed + "stopped"},
         tsStopped,
         1},
        {"close fails after a failure",
         Act::None,
         {.audioFrames = 0, .aviCloseFails = true},
         {},
         {size, audio + "failed", close, "P 0", closed + "failed"},
         tsFailed,
         1},
    };
    // A second task for the rows that name another one: cancelling it must leave the running task
    // to finish all its frames.
    TTask other;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        // These three values are set for every row. The size makes every frame go through
        // ResizeDib, which the "frame not resized" row relies on, and four frames give the 25%
        // steps in the table.
        c.outside.width = 40; // resized to 32x16
        c.outside.height = 20;
        c.outside.frameCount = 4;
        TTask* task = addTask();
        // The hook needs the task pointer, so the task is added first. It does nothing in the rows
        // that end before the second PutFrame.
        c.outside.onAviPutFrame = [task, what = c.act, &other](int frame) {
            if (frame == 1)
                act(what, task, &other);
        };
        outside_.setScript(c.outside);
        encoder_.setScript(c.pictures);
        EXPECT_EQ(run(task), c.result);
        EXPECT_EQ(task->Status.load(), c.status);
        Events expected = c.expected;
        expected.insert(expected.end(), kReleases.begin(), kReleases.end());
        // Starting at Initialize drops the opening log line and the set-up events, which are the
        // same in every row.
        EXPECT_EQ(digest({close, size, "release"}, "AVIEncode.Initialize"), expected);
        EXPECT_EQ(recorder().count(close), 1u);
        EXPECT_EQ(encoder_.liveObjects(), 0);
        drain();
    }
}

TEST_F(AviDriverTest, TargetSizeAndFrameBuffers) {
    struct Case {
        // Source size, size asked of the task, and size the encoder must get.
        int32_t srcW, srcH, taskW, taskH, outW, outH;
    };
    // Each side is rounded down on its own: 642 becomes 40 x 16 = 640, 350 becomes 21 x 16 = 336
    // and 250 becomes 15 x 16 = 240. A task size of 0 starts from the source size.
    const Case cases[] = {
        {640, 480, 0, 0, 640, 480}, // frames go to the encoder as read
        {642, 480, 0, 0, 640, 480}, // cut to 16: every frame resized
        {640, 480, 350, 250, 336, 240},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        const std::string src = std::to_string(c.srcW) + "x" + std::to_string(c.srcH);
        const std::string out = std::to_string(c.outW) + "x" + std::to_string(c.outH);
        SCOPED_TRACE(src);
        recorder().clear();
        outside_.setScript({.width = c.srcW, .height = c.srcH, .frameCount = kFrames});
        // The fake keeps the pixel addresses of earlier rows, so their number is noted here and
        // that many are dropped below.
        size_t before = outside_.aviPixels().size();
        TTask* task = addTask(c.taskW, c.taskH);
        EXPECT_EQ(run(task), 1);
        EXPECT_EQ(task->Status.load(), tsFinished);
        EXPECT_EQ(task->Width, c.outW);
        EXPECT_EQ(task->Height, c.outH);
        EXPECT_EQ(recorder().count("AVIEncode.SetWidth(" + std::to_string(c.outW) + ")"), 1u);
        EXPECT_EQ(recorder().count("AVIEncode.SetHeight(" + std::to_string(c.outH) + ")"), 1u);
        bool resized = c.outW != c.srcW || c.outH != c.srcH;
        // The target bitmap is measured once per run, and only when the sizes differ; a frame that
        // already fits needs no second buffer.
        EXPECT_EQ(recorder().count("PICTUREUTL.GetDibSize("), resized ? 1u : 0u);
        EXPECT_EQ(recorder().count("PICTUREUTL.ResizeDib(" + src + "->" + out + ")"),
                  resized ? size_t{kFrames} : 0u);
        // The preview is drawn from the frame as read, whether or not the encoder gets a resized
        // one.
        EXPECT_EQ(recorder().count("PicShowObj.DrawFrame(" + src + "x24)"), size_t{kFrames});
        Events puts = recorder().matching("AVIEncode.PutFrame(");
        ASSERT_EQ(puts.size(), size_t{kFrames});
        for (const auto& e : puts)
            EXPECT_NE(e.find(resized ? ",resized)" : ",source)"), std::string::npos) << e;

        // One buffer of each kind for the whole run; without resizing the encoder gets the
        // pixels of the buffer MediaData filled.
        auto pixels = outside_.aviPixels();
        pixels.erase(pixels.begin(), pixels.begin() + static_cast<ptrdiff_t>(before));
        auto reads = outside_.videoBuffers();
        // Only the addresses of this run's three reads are kept, so that they line up with its
        // three PutFrame calls.
        reads.erase(reads.begin(), reads.end() - kFrames);
        ASSERT_EQ(pixels.size(), size_t{kFrames});
        // An address that changed from frame to frame would mean a buffer allocated per frame
        // instead of one kept for the run.
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(reads[static_cast<size_t>(i)], reads[0]);
            EXPECT_EQ(pixels[static_cast<size_t>(i)], pixels[0]);
        }
        // The pixels start 40 bytes into the buffer MediaData fills, the same 40 that is added to
        // the picture bytes in the buffer size check. Equal addresses therefore prove that the
        // frame reached the encoder without a copy.
        if (resized)
            EXPECT_NE(pixels[0], reads[0] + 40);
        else
            EXPECT_EQ(pixels[0], reads[0] + 40);
    }
}

TEST_F(AviDriverTest, CodecIdGoesToSetCodecAsGiven) {
    // 0 and -1 are included to show that no value is replaced by a default or turned away. The
    // event prints the number as signed decimal, so -1 appears as "SetCodec(-1)".
    for (int32_t codec : {0, 0x58564944, 0x47504A4D, -1}) {
        SCOPED_TRACE(codec);
        recorder().clear();
        outside_.setScript({.frameCount = 1});
        EXPECT_EQ(run(addTask(0, 0, codec)), 1);
        // Comparing the list of matches, not just searching for one, also proves that SetCodec is
        // called a single time.
        EXPECT_EQ(recorder().matching("AVIEncode.SetCodec("),
                  Events{"AVIEncode.SetCodec(" + std::to_string(codec) + ")"});
    }
}

// The user stops the running task and deletes it before its next frame: the cancel keeps
// tsDeleting, and the worker frees the task after the run (under AddressSanitizer a use after
// the free shows).
TEST_F(AviDriverTest, StopThenDeleteOfTheRunningTaskDeletesItAfterTheRun) {
    // This test needs a manager with a running worker, so it gives up the fixture's manager and
    // builds its own.
    manager_.reset();
    auto manager = std::make_unique<TTaskManager>(true);
    ASSERT_TRUE(manager->StartWorker(tasktest::kPreviewWindow));
    // Shared between the worker, which sits in the PutFrame hook, and the test thread, hence
    // atomic. inFrame tells that the worker has arrived, go lets it continue.
    std::atomic<bool> inFrame{false}, go{false};
    // Five frames leave three unwritten after frame 1, so a run that ignored the stop would show
    // more than two PutFrame calls.
    FakeScript script{.frameCount = 5};
    script.onAviPutFrame = [&](int frame) {
        // Frame 0 passes straight through; the worker is held in frame 1, so the task is surely
        // running when it is stopped and deleted.
        if (frame != 1)
            return;
        inFrame = true;
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    outside_.setScript(script);
    TTask* task =
        manager->AddTask(otAvi, "clip.avi", "clip.wav", "out.avi", 0, 0, 25.0, 44100, false);
    aviView_.addRow(task, "t");
    manager->QueueTask(task);
    ASSERT_TRUE(tasktest::serveUntil([&] { return inFrame.load(); }));
    // Both calls are made while the worker is held in PutFrame. Were go set earlier, the driver
    // could see the stop alone, or write another frame, and the log below would differ.
    manager->StopTask(task);
    manager->DeleteTask(task);
    aviView_.removeRow(task);
    go = true;
    // From here on the task may be freed at any moment, so the wait looks at the manager's list
    // and at the release of MediaData, the last object a run lets go, and not at the task pointer.
    ASSERT_TRUE(tasktest::serveUntil(
        [&] { return manager->Tasks().empty() && recorder().count("MediaData.release") == 1; }));
    // Frames 0 and 1. The frame in progress completes, and no further one is started.
    EXPECT_EQ(recorder().count("AVIEncode.PutFrame("), 2u);
    EXPECT_EQ(recorder().count("AVIEncode.Close"), 1u);
    Events logs;
    // Cuts off the time and the "[ AVI Task] : " part: the text starts 4 characters after the
    // position of "] : ".
    for (const auto& e : recorder().matching("log:"))
        logs.push_back(e.substr(e.find("] : ") + 4));
    // The line is the cancel one and not "AVI encode be closed!", the line of a plain stop,
    // because the delete had replaced the stopped status before the driver looked.
    EXPECT_EQ(logs, (Events{"out.avi ,AVI Encode Begin ", "AVI encode be canceled by user!",
                            "AVI encode Finished !"}));
    manager->Shutdown();
}

} // namespace
