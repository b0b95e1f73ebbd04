// The MPEG task driver on fakes: set-up failures, the ways a run ends, sizes, totals, the time
// label and the buffers handed to the encoder. The driver runs on the test thread (reports
// then run directly), and the fakes act in the middle of a run from inside PutFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/task_manager.h"
#include "app/core/task_messages.h"
#include "platform/com/com.h"
#include "platform/thread/messages.h"
#include "platform/thread/thread.h"
#include "platform/thread/tick_count.h"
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

// The counter sits at namespace scope because the tick source is a plain function pointer, which
// cannot carry state of its own. A test moves time by writing here, and as DWORD is unsigned,
// adding past 0xFFFFFFFF wraps to 0 without undefined behaviour.
std::atomic<DWORD> gTick{0};
DWORD fakeTick() {
    return gTick.load();
}

// Reverse of the creation order MediaData, MediaInfo, PICTUREUTL, Tarvikoder. The com=1 part
// records that COM is still initialised on the releasing thread, so a release after COM has been
// shut down there breaks the comparison.
const Events kReleases = {"Tarvikoder.release(com=1)", "PICTUREUTL.release(com=1)",
                          "MediaInfo.release(com=1)", "MediaData.release(com=1)"};

// A test sets outside_ and encoder_ scripts first, then adds a task and runs it, and reads the
// outcome from recorder() and the task. The recorder keeps adding to one list, so a test with
// several runs has to clear it before each of them.
class MpegDriverTest : public tasktest::DriverTest {
  protected:
    // Passing nullptr takes the fake clock out again. Without it a test that installed fakeTick
    // would leave later tests with a time that stands still.
    void TearDown() override {
        platform::setTickCountSource(nullptr);
        DriverTest::TearDown();
    }

    // A width and height of 0 make the driver take the size from the source. The row is named "t",
    // which is the name seen in the SetRowText and SetRowImage events. These tasks can go straight
    // to run(), while the worker test passes false as the last argument and calls QueueTask
    // itself.
    TTask* addTask(int32_t width = 0, int32_t height = 0, double fps = 25.0,
                   TOutputType type = otMpeg1, std::string video = "clip.avi",
                   std::string audio = "clip.wav") {
        TTask* t =
            manager_->AddTask(type, video, audio, "out.mpg", width, height, fps, 44100, true);
        mpegView_.addRow(t, "t");
        return t;
    }
    // The result does not tell success from failure: a failed set-up gives 1 as well, and in the
    // table of ways out only the quit case gives 0. The outcome has to be read from the task's
    // Status.
    int run(TTask* task) { return TTaskManager::RunMpegTask(task, manager_.get()); }

    // Shortens the record to what a table can hold: "P 25" is a progress report, and "L
    // text@running" is a log line with the task's status at that moment. Prefixes name the further
    // events to keep, and from is the event at which the digest starts.
    static Events digest(const std::vector<std::string>& prefixes, const std::string& from = "") {
        return tasktest::driverDigest("mpeg", prefixes, from);
    }
};

// The whole record is compared, so an added, dropped or moved call fails here. A source of 40x20
// is no multiple of 16 and is cut to 32x16, which brings the resize step into each frame; two
// frames give the progress steps 50 and 100.
TEST_F(MpegDriverTest, RunsTheStepsInOrder) {
    outside_.setScript({.width = 40, .height = 20, .frameCount = 2});
    TTask* task = addTask();
    EXPECT_EQ(run(task), 1);
    const std::string begin = "log: 02/01/2026 03:04:05 [ MPEG Task] : out.mpg ,MPEG Encode Begin";
    const std::string finished = "log: 02/01/2026 03:04:05 [ MPEG Task] : Mpeg encode Finished !";
    // Sound is read before the picture, so when both run out on the same frame it is the sound
    // that ends the run. The lower case yuv marks the resized planes; a picture kept at its own
    // size is expected as YUV.
    Events frame = {"MediaData.ReadAudioFrame", "MediaData.ReadVideoFrame",
                    "PICTUREUTL.DibToYuv420(40x20)", "PICTUREUTL.ResizeYuv420(40x20->32x16)",
                    "Tarvikoder.PutFrame(40x20,3528,yuv)"};
    // The encoder's properties are set before Initialize, and the source facts before that,
    // because the target size depends on them. Plane sizes are asked for twice, for the source and
    // for the target, as the resize needs both sets.
    Events expected = {begin,
                       "mpeg.SetRowImage(t,2)",
                       "mpeg.SetProgress(0)",
                       "mpeg.SetRowText(t,%,0%)",
                       "MediaData.create",
                       "MediaInfo.create",
                       "PICTUREUTL.create",
                       "Tarvikoder.create",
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
                       "PICTUREUTL.GetYuv420Sizes(40x20)",
                       "PICTUREUTL.GetYuv420Sizes(32x16)",
                       "Tarvikoder.put_OutputFile(out.mpg)",
                       "Tarvikoder.put_Format(5)",
                       "Tarvikoder.put_Height(16)",
                       "Tarvikoder.put_Width(32)",
                       "Tarvikoder.put_FrameRate(25)",
                       "Tarvikoder.put_SampleRate(44100)",
                       "Tarvikoder.put_ReservedLong2(2600)",
                       "Tarvikoder.put_ReservedDouble(1.4)",
                       "Tarvikoder.Initialize",
                       "mpeg.SetRowText(t,Brief,40x20)"};
    expected.insert(expected.end(), frame.begin(), frame.end());
    // The preview object is made only after the first frame has gone to the encoder, so a run that
    // fails earlier creates none. The second frame reuses it and just draws.
    expected.insert(expected.end(), {"PicShowObj.create", "PicShowObj.Attach(40x20)",
                                     "PicShowObj.DrawFrame(40x20x24)", "mpeg.SetProgress(50)",
                                     "mpeg.SetRowText(t,%,50%)"});
    expected.insert(expected.end(), frame.begin(), frame.end());
    // Progress 100 shows up three times: for the last frame, then twice after Close. The first
    // report after Close repeats the last percentage and the second is the 100 of a finished task,
    // which is why a stopped run in the table below has only one.
    expected.insert(expected.end(),
                    {"PicShowObj.DrawFrame(40x20x24)", "mpeg.SetProgress(100)",
                     "mpeg.SetRowText(t,%,100%)", "Tarvikoder.Close", finished,
                     "mpeg.SetRowImage(t,4)", "mpeg.SetProgress(100)", "mpeg.SetRowText(t,%,100%)",
                     "mpeg.SetProgress(100)", "mpeg.SetRowText(t,%,100%)"});
    expected.insert(expected.end(), kReleases.begin(), kReleases.end());
    EXPECT_EQ(recorder().events(), expected);
    EXPECT_EQ(task->Status.load(), tsFinished);
    // The task was made with 0 x 0, so these values show that the driver writes the size it
    // settled on back into the task.
    EXPECT_EQ(task->Width, 32);
    EXPECT_EQ(task->Height, 16);
    EXPECT_EQ(encoder_.liveObjects(), 0);
}

// The status is changed between adding and running, as when a user stops a waiting task. The
// driver must notice before its first log line or row update, hence the empty record.
TEST_F(MpegDriverTest, TaskNoLongerQueuedIsLeftAlone) {
    TTask* task = addTask();
    task->Status = tsStopped;
    EXPECT_EQ(run(task), 1);
    EXPECT_TRUE(recorder().events().empty());
    EXPECT_EQ(task->Status.load(), tsStopped);
}

// Each case breaks one step of the set-up. Whatever was created before that step must be released,
// the task must end as failed, and no frame may be read or written.
TEST_F(MpegDriverTest, SetUpFailuresFailTheTaskAndReleaseInReverse) {
    // Shared by two kinds of failure: a video that cannot be opened logs it after its own
    // sentence, and a source with a width or height of 0 or less logs it alone.
    const std::string noSource =
        "The source file Can not Open! You should install the video code for this media file!";
    // The two scripts are separate because the fakes are: MediaData and MediaInfo are made
    // unavailable through outside, PICTUREUTL and Tarvikoder through encoder. The line field is
    // the log text that the failure must leave.
    struct Case {
        const char* name;
        FakeScript outside;
        EncoderScript encoder;
        std::string video, audio;
        std::string line;
    };
    const std::string video = "clip.avi", audio = "clip.wav";
    const std::string noObject = "Create COM Object failed! Encode stopped";
    // Fields left out of a script keep their defaults, which give a 32x16 source. For that size
    // the frame buffer needs 40 + 1536 = 1576 bytes, and the case offers 1575 to hit the exact
    // limit. A height of 4100 cut to a multiple of 16 is 4096, so both large cases meet the same
    // refusal.
    std::vector<Case> cases = {
        {"no MediaData", {.unavailable = {"MediaData"}}, {}, video, audio, noObject},
        {"no MediaInfo", {.unavailable = {"MediaInfo"}}, {}, video, audio, noObject},
        {"no PICTUREUTL", {}, {.unavailable = {"PICTUREUTL"}}, video, audio, noObject},
        {"no Tarvikoder", {}, {.unavailable = {"Tarvikoder"}}, video, audio, noObject},
        {"video", {}, {}, "nonexistent.avi", audio, "Source video file Can not Open!" + noSource},
        {"audio",
         {},
         {},
         video,
         "nonexistent.wav",
         "Source audio file Can not Open!The source file Can not Open! You should install the "
         "audio code for this media file!"},
        {"width 0", {.width = 0}, {}, video, audio, noSource},
        {"height 0", {.height = 0}, {}, video, audio, noSource},
        {"negative width", {.width = -64}, {}, video, audio, noSource},
        {"4096 wide", {.width = 4096}, {}, video, audio, "Output size too large! Encode stopped"},
        {"4096 high", {.height = 4100}, {}, video, audio, "Output size too large! Encode stopped"},
        {"buffer size fails",
         {.frameBufferSizeFails = true},
         {},
         video,
         audio,
         "Frame buffer failed! Encode stopped"},
        // 32x16: 40 + 96 x 16 bytes
        {"buffer too small",
         {.frameBufferBytes = 40 + 96 * 16 - 1},
         {},
         video,
         audio,
         "Frame buffer failed! Encode stopped"},
        {"plane sizes fail",
         {},
         {.sizesFail = true},
         video,
         audio,
         "Get YUV420 sizes failed! Encode stopped"},
        {"initialize",
         {},
         {.initializeFails = true},
         video,
         audio,
         "Mpeg encode initialize failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        outside_.setScript(c.outside);
        encoder_.setScript(c.encoder);
        // A fresh task is needed for each case, since the run before has left its task as failed
        // and the driver leaves a task alone once it is no longer queued.
        TTask* task = addTask(0, 0, 25.0, otMpeg1, c.video, c.audio);
        EXPECT_EQ(run(task), 1);
        EXPECT_EQ(task->Status.load(), tsFailed);

        // Joins the names from both scripts, so that the expected creations and releases can allow
        // for an object that could not be made, whichever fake withheld it.
        std::set<std::string> missing = c.outside.unavailable;
        missing.insert(c.encoder.unavailable.begin(), c.encoder.unavailable.end());
        Events expected = tasktest::setUpFailureDigest(
            "L out.mpg ,MPEG Encode Begin@running",
            {"MediaData", "MediaInfo", "PICTUREUTL", "Tarvikoder"}, missing, c.line, kReleases);
        // Close, PutFrame and ReadVideoFrame are kept in the digest although the expectation is
        // not given them. That makes a stray call visible: even after a failed Initialize, the
        // output is not closed.
        EXPECT_EQ(digest({"MediaData.create", "MediaInfo.create", "PICTUREUTL.create",
                          "Tarvikoder.create", "release", "Tarvikoder.Close", "Tarvikoder.PutFrame",
                          "MediaData.ReadVideoFrame"}),
                  expected);
        EXPECT_EQ(encoder_.liveObjects(), 0);
    }
}

// Each case runs four frames at most and leaves the loop in its own way. Whatever the reason, the
// output is closed once, before the objects are released, and the final status depends on who
// ended the run and on whether anything had been written.
TEST_F(MpegDriverTest, EveryWayOutClosesTheOutputOnce) {
    // The expected list stops before the releases, which are the same for every case and are
    // appended in the loop. The act field is carried out from inside PutFrame, so it lands while
    // the frame loop is running.
    struct Case {
        const char* name;
        Act act;
        FakeScript outside;
        EncoderScript encoder;
        Events expected; // from Initialize on
        TTaskStatus status;
        int result;
    };
    // This line is logged on every way out, after a stop or a failure too, so it is no sign of
    // success. Only the status behind the @ tells the cases apart.
    const std::string closed = "L Mpeg encode Finished !@";
    const Events ok = {"P 25",  "P 50", "P 75", "P 100", "Tarvikoder.Close", closed + "finished",
                       "P 100", "P 100"};
    // The status is still running when this is logged, because the end of the sound is not yet a
    // failure. The driver asks GetOutputSize next: with nothing written the task fails, otherwise
    // it finishes with a shorter file.
    const std::string audio = "L Get Audio Frame Failed ,encode stopped!@running";
    const std::string closeFailed =
        "L Mpeg encode close failed! The output file is incomplete.@failed";
    // Acts happen in PutFrame for frame 1, the second one, so that frame still reports P 50 and
    // the loop ends before the third. Stop and delete set a status of their own, which is kept;
    // quit and cancel leave it running, so the task counts as finished and gets the extra P 100. A
    // message about another task must not end the run. Failures at index 1 come after P 25, and
    // one at index 0 comes before any frame's report.
    std::vector<Case> cases = {
        {"all frames", Act::None, {}, {}, ok, tsFinished, 1},
        {"stop",
         Act::Stop,
         {},
         {},
         {"P 25", "P 50", "L Mpeg encode be closed!@stopped", "Tarvikoder.Close",
          closed + "stopped", "P 50"},
         tsStopped,
         1},
        {"quit",
         Act::Quit,
         {},
         {},
         {"P 25", "P 50", "L Mpeg encode be closed by user!@running", "Tarvikoder.Close",
          closed + "finished", "P 50", "P 100"},
         tsFinished,
         0},
        {"cancel any",
         Act::CancelAny,
         {},
         {},
         {"P 25", "P 50", "L Mpeg encode be canceled by user!@running", "Tarvikoder.Close",
          closed + "finished", "P 50", "P 100"},
         tsFinished,
         1},
        {"cancel this",
         Act::CancelThis,
         {},
         {},
         {"P 25", "P 50", "L Mpeg encode be canceled by user!@running", "Tarvikoder.Close",
          closed + "finished", "P 50", "P 100"},
         tsFinished,
         1},
        {"delete",
         Act::Delete,
         {},
         {},
         {"P 25", "P 50", "L Mpeg encode be canceled by user!@deleting", "Tarvikoder.Close",
          closed + "deleting", "P 50"},
         tsDeleting,
         1},
        {"cancel other", Act::CancelOther, {}, {}, ok, tsFinished, 1},
        {"next task", Act::Next, {}, {}, ok, tsFinished, 1},
        {"audio ends at once",
         Act::None,
         {.audioFrames = 0},
         {},
         {audio, "Tarvikoder.GetOutputSize", "Tarvikoder.Close", closed + "failed", "P 0"},
         tsFailed,
         1},
        {"audio ends before anything is written",
         Act::None,
         {.audioFrames = 2},
         {.silentFrames = 2},
         {"P 25", "P 50", audio, "Tarvikoder.GetOutputSize", "Tarvikoder.Close", closed + "failed",
          "P 50"},
         tsFailed,
         1},
        {"audio ends after a write",
         Act::None,
         {.audioFrames = 2},
         {.silentFrames = 1},
         {"P 25", "P 50", audio, "Tarvikoder.GetOutputSize", "Tarvikoder.Close",
          closed + "finished", "P 50", "P 100"},
         tsFinished,
         1},
        {"video ends",
         Act::None,
         {.videoFrames = 2},
         {},
         {"P 25", "P 50", "L Get Video Frame Failed ,encode stopped!@running", "Tarvikoder.Close",
          closed + "finished", "P 50", "P 100"},
         tsFinished,
         1},
        {"refused frame",
         Act::None,
         {},
         {.putFrameFailsAt = 1},
         {"P 25", "L Mpeg encode put frame failed!@failed", "Tarvikoder.Close", closed + "failed",
          "P 25"},
         tsFailed,
         1},
        {"frame not converted",
         Act::None,
         {},
         {.dibToYuvFailsAt = 1},
         {"P 25", "L Mpeg encode convert frame failed!@failed", "Tarvikoder.Close",
          closed + "failed", "P 25"},
         tsFailed,
         1},
        {"frame not resized",
         Act::None,
         {},
         {.resizeFailsAt = 0},
         {"L Mpeg encode resize frame failed!@failed", "Tarvikoder.Close", closed + "failed",
          "P 0"},
         tsFailed,
         1},
        // An output whose end could not be written fails a finished task, and only that.
        {"close fails after all frames",
         Act::None,
         {},
         {.closeFails = true},
         {"P 25", "P 50", "P 75", "P 100", "Tarvikoder.Close", closeFailed, closed + "failed",
          "P 100"},
         tsFailed,
         1},
        {"close fails after a stop",
         Act::Stop,
         {},
         {.closeFails = true},
         {"P 25", "P 50", "L Mpeg encode be closed!@stopped", "Tarvikoder.Close",
          closed + "stopped", "P 50"},
         tsStopped,
         1},
        {"close fails after a failure",
         Act::None,
         {.audioFrames = 0},
         {.closeFails = true},
         {audio, "Tarvikoder.GetOutputSize", "Tarvikoder.Close", closed + "failed", "P 0"},
         tsFailed,
         1},
    };
    // Stands in as the task that is not being run. It is declared outside the loop because the
    // PutFrame callback refers to it by address and it has to outlive every run.
    TTask other;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        c.outside.width = 40; // resized to 32x16
        c.outside.height = 20;
        c.outside.frameCount = 4;
        outside_.setScript(c.outside);
        TTask* task = addTask();
        // Built here and not in the table, because it needs the task of this very case. The test
        // for frame 1 makes the act happen once; without it the act would be repeated for each
        // later frame.
        c.encoder.onPutFrame = [task, what = c.act, &other](int frame) {
            if (frame != 1)
                return;
            act(what, task, &other);
        };
        encoder_.setScript(c.encoder);
        EXPECT_EQ(run(task), c.result);
        EXPECT_EQ(task->Status.load(), c.status);
        Events expected = c.expected;
        expected.insert(expected.end(), kReleases.begin(), kReleases.end());
        // Starting at Initialize leaves out the set-up events, which are the same in each case and
        // are checked by the tests above.
        EXPECT_EQ(digest({"Tarvikoder.Close", "Tarvikoder.GetOutputSize", "release"},
                         "Tarvikoder.Initialize"),
                  expected);
        EXPECT_EQ(recorder().count("Tarvikoder.Close"), 1u);
        EXPECT_EQ(encoder_.liveObjects(), 0);
        // An act may leave a message behind that the finished run did not take. Emptying the queue
        // keeps it from ending the next case's run.
        drain();
    }
}

// The task's size, or the source's when that is 0 x 0, is cut down to a multiple of 16 on each
// side: 350 becomes 21 x 16 = 336, 250 becomes 240, and 353x241 becomes 352x240. Resizing happens
// only if the result differs from the source.
TEST_F(MpegDriverTest, TargetSizeAndPlanes) {
    struct Case {
        int32_t srcW, srcH, taskW, taskH, outW, outH;
    };
    const Case cases[] = {
        {720, 480, 0, 0, 720, 480}, // kept, not resized
        {320, 180, 0, 0, 320, 176}, // cut to 16: resized every frame
        {640, 480, 350, 250, 336, 240},
        {353, 241, 0, 0, 352, 240},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH));
        recorder().clear();
        outside_.setScript({.width = c.srcW, .height = c.srcH, .frameCount = kFrames});
        // Clearing the recorder does not empty the encoder's list of PutFrame calls, so the count
        // so far marks where this case's calls begin.
        size_t before = encoder_.putFrames().size();
        TTask* task = addTask(c.taskW, c.taskH);
        EXPECT_EQ(run(task), 1);
        EXPECT_EQ(task->Status.load(), tsFinished);
        EXPECT_EQ(task->Width, c.outW);
        EXPECT_EQ(task->Height, c.outH);
        EXPECT_EQ(recorder().count("Tarvikoder.put_Width(" + std::to_string(c.outW) + ")"), 1u);
        EXPECT_EQ(recorder().count("Tarvikoder.put_Height(" + std::to_string(c.outH) + ")"), 1u);
        bool resized = c.outW != c.srcW || c.outH != c.srcH;
        const std::string src = std::to_string(c.srcW) + "x" + std::to_string(c.srcH);
        // The count is checked both ways: one resize per frame when the size changes, and none for
        // 720x480, where a needless pass would cost time and picture quality.
        EXPECT_EQ(recorder().count("PICTUREUTL.ResizeYuv420(" + src + "->" +
                                   std::to_string(c.outW) + "x" + std::to_string(c.outH) + ")"),
                  resized ? size_t{kFrames} : 0u);
        // The encoder gets the source size as arguments, and the planes of the target size.
        EXPECT_EQ(
            recorder().count("Tarvikoder.PutFrame(" + src + ",3528," + (resized ? "yuv)" : "YUV)")),
            size_t{kFrames});
        // This is a copy, so erasing the calls of earlier cases does not disturb the fake's own
        // list or the next value of before.
        auto calls = encoder_.putFrames();
        calls.erase(calls.begin(), calls.begin() + static_cast<ptrdiff_t>(before));
        // Has to be an ASSERT, since the loop below compares with calls[0].
        ASSERT_EQ(calls.size(), size_t{kFrames});
        // Equal pointers in every call show that the planes are allocated once and reused for all
        // frames. Each plane must also begin on a 16-byte boundary, not just the first of them.
        for (const auto& call : calls) {
            EXPECT_EQ(call.y, calls[0].y);
            EXPECT_EQ(call.u, calls[0].u);
            EXPECT_EQ(call.v, calls[0].v);
            for (const BYTE* p : {call.y, call.u, call.v})
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        }
    }
}

// The code -1 is the test's own mark for a type without a format: for otNone the driver must leave
// put_Format out altogether, and the run still returns 1.
TEST_F(MpegDriverTest, FormatCodePerOutputType) {
    const std::pair<TOutputType, int> cases[] = {{otMpeg1, 5}, {otVcd, 0}, {otMpeg2, 6},
                                                 {otSvcd, 1},  {otDvd, 2}, {otNone, -1}};
    for (auto [type, code] : cases) {
        SCOPED_TRACE(static_cast<int>(type));
        recorder().clear();
        outside_.setScript({.frameCount = 1});
        EXPECT_EQ(run(addTask(0, 0, 25.0, type)), 1);
        auto formats = recorder().matching("Tarvikoder.put_Format(");
        if (code < 0)
            EXPECT_TRUE(formats.empty());
        else
            EXPECT_EQ(formats, Events{"Tarvikoder.put_Format(" + std::to_string(code) + ")"});
    }
}

TEST_F(MpegDriverTest, TotalFollowsTheOutputRate) {
    // 250 source frames at 25 fps are 299.7 output frames at 29.97: 299, ending at 100%.
    outside_.setScript(
        {.width = 16, .height = 16, .frameCount = 250, .videoFrames = 400, .audioFrames = 400});
    // The source could deliver 400 frames, so it is the total that ends this run and not the end
    // of the file.
    TTask* task = addTask(0, 0, 29.97);
    EXPECT_EQ(run(task), 1);
    EXPECT_EQ(task->Status.load(), tsFinished);
    EXPECT_EQ(recorder().count("Tarvikoder.PutFrame("), 299u);
    EXPECT_EQ(recorder().count("MediaData.ReadVideoFrame"), 299u);
    Events progress = recorder().matching("mpeg.SetProgress(");
    // One report of 0 at the start, one per frame, and two after Close. Index 298 is therefore the
    // report after frame 298, where 298 / 299 is 99.67% and is cut to 99, so 100 is not shown
    // early.
    ASSERT_EQ(progress.size(), 1u + 299u + 2u);
    EXPECT_EQ(progress[298], "mpeg.SetProgress(99)");
    EXPECT_EQ(progress[299], "mpeg.SetProgress(100)");
}

// The label reads time left / estimated total. At frame 30 of 90, 45 s have passed, so the total
// is 45 x 90 / 30 = 135 s and 90 s are left. At frame 60 the total is the same and 45 s are left.
// No label is expected at frame 90, when nothing remains.
TEST_F(MpegDriverTest, TimeLabelEveryThirtyFrames) {
    // 1.5 s per frame from just before the counter wraps: 45 s at frame 30, 90 s at frame 60.
    gTick = 0xFFFFF000u;
    platform::setTickCountSource(&fakeTick);
    outside_.setScript({.width = 16, .height = 16, .frameCount = 90});
    // Time moves only here, so each frame takes exactly 1500 ms. The counter starts 4096 ms below
    // the wrap and passes it during the third frame, so elapsed time must come from an unsigned
    // difference.
    encoder_.setScript({.onPutFrame = [](int) { gTick += 1500; }});
    TTask* task = addTask();
    EXPECT_EQ(run(task), 1);
    EXPECT_EQ(recorder().matching("mpeg.SetTimeCaption("),
              (Events{"mpeg.SetTimeCaption(00:01:30 / 00:02:15)",
                      "mpeg.SetTimeCaption(00:00:45 / 00:02:15)"}));
    // Each label follows its frame's percentage.
    EXPECT_EQ(testsupport::recorder().events().at(static_cast<size_t>(
                  tasktest::indexOf("mpeg.SetTimeCaption(00:01:30 / 00:02:15)") - 2)),
              "mpeg.SetProgress(33)");
    // The label sits two events after its percentage because SetRowText for the % column comes
    // between them. 60 of 90 frames is 66.67%, cut to 66.
    EXPECT_EQ(testsupport::recorder().events().at(static_cast<size_t>(
                  tasktest::indexOf("mpeg.SetTimeCaption(00:00:45 / 00:02:15)") - 2)),
              "mpeg.SetProgress(66)");
}

// A total of 25 / 0, of 0.01 / 25 = 0.0004 or of 25 / -25 = -1 frames gives nothing to count
// towards. The driver must then go on until the source runs dry, and must not stop at once or
// divide by the total.
TEST_F(MpegDriverTest, UnknownTotalRunsUntilTheSourceEnds) {
    struct Case {
        const char* name;
        double sourceRate, taskRate;
    };
    const Case cases[] = {{"source rate 0", 0.0, 25.0},
                          {"fewer than one frame", 25.0, 0.01},
                          {"negative rate", -25.0, 25.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        // The source claims one frame but delivers 40, so the 40 PutFrame calls checked below show
        // that the claimed count did not limit the run.
        outside_.setScript({.width = 16,
                            .height = 16,
                            .frameCount = 1,
                            .frameRate = c.sourceRate,
                            .videoFrames = 40,
                            .audioFrames = 40});
        TTask* task = addTask(0, 0, c.taskRate);
        EXPECT_EQ(run(task), 1);
        EXPECT_EQ(task->Status.load(), tsFinished);
        EXPECT_EQ(recorder().count("Tarvikoder.PutFrame("), 40u);
        // Frame 30 is passed, yet no label may appear, since no remaining time can be worked out
        // without a total.
        EXPECT_EQ(recorder().count("mpeg.SetTimeCaption("), 0u);
        Events progress = recorder().matching("mpeg.SetProgress(");
        ASSERT_EQ(progress.size(), 1u + 40u + 2u);
        // With no total the percentage stays at 0: the one at the start, 40 for the frames and the
        // first report after Close make 42. Only the last report jumps to 100, because the task
        // ended as finished.
        EXPECT_EQ(std::count(progress.begin(), progress.end(), "mpeg.SetProgress(0)"), 42);
        EXPECT_EQ(progress.back(), "mpeg.SetProgress(100)");
    }
}

// Here the driver runs on the manager's own thread, so its reports have to cross to the test
// thread and the releases happen on a thread that the test does not control.
TEST_F(MpegDriverTest, WorkerRunsMpegTasksThroughTheDriver) {
    // The fixture's manager goes first, so that two managers do not exist side by side.
    manager_.reset();
    auto manager = std::make_unique<TTaskManager>(true);
    ASSERT_TRUE(manager->StartWorker(tasktest::kPreviewWindow));
    outside_.setScript({.frameCount = 3});
    TTask* task =
        manager->AddTask(otVcd, "clip.avi", "clip.wav", "out.mpg", 0, 0, 25.0, 44100, false);
    // The row must be there before the task is queued, because the worker may start and report on
    // it at once.
    mpegView_.addRow(task, "t");
    manager->QueueTask(task);
    // Serves this thread while the worker runs. Waiting for the status alone would be too early,
    // as it turns to finished before the objects are released; MediaData goes last, so its release
    // means that the list read below is complete.
    ASSERT_TRUE(tasktest::serveUntil([&] {
        return task->Status.load() == tsFinished && recorder().count("MediaData.release") == 1;
    }));
    EXPECT_EQ(recorder().count("Tarvikoder.PutFrame("), 3u);
    EXPECT_EQ(recorder().count("Tarvikoder.put_Format(0)"), 1u);
    // Released on the worker, which still has COM initialised.
    Events releases;
    // The preview object is released apart from the four driver objects, so it is left out here.
    // Comparing rfind at position 0 with 0 is a test for a prefix.
    for (const auto& e : recorder().events())
        if (e.find(".release(") != std::string::npos && e.rfind("PicShowObj", 0) != 0)
            releases.push_back(e);
    EXPECT_EQ(releases, kReleases);
    manager->Shutdown();
}

} // namespace
