// The task manager: list operations, the worker loop with its wake-ups, stops, cancels, quits
// and deferred deletions, the report bridge, the media-information text and the preview.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/core/program_folder.h"
#include "app/core/task_driver_support.h"
#include "app/core/task_messages.h"
#include "platform/thread/messages.h"
#include "tests/app/task_fixture.h"
#include "tests/support/encoder_fakes.h"

namespace tasktest {
namespace {

using testsupport::recorder;

// A recorded log line " <date> <time> [ <kind>] : <message>" with a non-empty date and time
// (two words) and, when given, exactly this message.
bool isLogLine(const std::string& event, const std::string& kind, const std::string& message = "") {
    // The event is cut at two fixed texts. In "log: 02/01/2026 03:04:05 [ MPEG Task] : encode be
    // closed!" the prefix ends at index 5 and the marker starts at 24, so the 19 characters
    // between them are the date and time and the rest is the message.
    const std::string prefix = "log: ";
    const std::string marker = " [ " + kind + "] : ";
    size_t at = event.find(marker);
    // The npos check has to come before the substr calls below, which compute their ranges from
    // at.
    if (event.compare(0, prefix.size(), prefix) != 0 || at == std::string::npos)
        return false;
    std::string when = event.substr(prefix.size(), at - prefix.size());
    size_t blank = when.find(' ');
    // Exactly one blank is accepted, and neither as the first nor the last character. In
    // "02/01/2026 03:04:05" it sits at index 10 with no second one after it. The digits themselves
    // are not checked, so the C library's own format passes too.
    bool twoWords = blank != std::string::npos && blank > 0 && blank + 1 < when.size() &&
                    when.find(' ', blank + 1) == std::string::npos;
    std::string text = event.substr(at + marker.size());
    // An empty message argument accepts any text after the marker, but the text must still be
    // there. A given message has to match to the last character, trailing blanks included.
    return twoWords && !text.empty() && (message.empty() || text == message);
}

bool contains(const std::vector<std::string>& v, const std::string& e) {
    // Whole events are compared, not prefixes, so an expected log line must carry the fixture's
    // fixed date and time.
    return std::find(v.begin(), v.end(), e) != v.end();
}

// Both tasks are in the list as queued before the worker has been told anything. One wake-up,
// caused by stopping a, must be enough for the worker to pass over a and find b by itself.
TEST_F(TaskManagerTest, StoppedBeforeReachedOnlyTheOtherRuns) {
    auto m = startManager();
    TTask* a = add(*m, "a", otMpeg1, true);
    TTask* b = add(*m, "b", otMpeg1, true); // queued, but nothing posted yet
    m->StopTask(a);                         // its cancel is the worker's wake-up
    ASSERT_TRUE(serveUntil([&] { return b->Status.load() == tsFinished; }));
    // Read the status before Shutdown, because the task is freed there and the pointer is dead
    // afterwards.
    EXPECT_EQ(a->Status.load(), tsStopped);
    m->Shutdown(); // frees the tasks
    // The list has to hold exactly this one event, so a run of a would fail the test even if it
    // had ended at once.
    EXPECT_EQ(events("driver.run"), std::vector<std::string>{"driver.run(b)"});
}

TEST_F(TaskManagerTest, TaskQueuedWhileAnotherRunsStartsAfterIt) {
    auto m = startManager();
    // Arm the gate before queueing. Once the task is queued the worker runs freely and could pass
    // the point before the test gets to arm it.
    gates_.arm("a@1");
    TTask* a = add(*m, "a");
    m->QueueTask(a);
    // Waiting has to go through serveUntil: the worker blocks in its reports until this thread
    // serves them, so a plain wait here would keep the driver from getting as far as the gate.
    ASSERT_TRUE(serveUntil([&] { return gates_.reached("a@1"); }));
    TTask* b = add(*m, "b");
    m->QueueTask(b); // its TaskNextMsg is taken and dropped by a's driver
    gates_.open("a@1");
    // No message is left for b once a's driver has dropped it. That b still runs shows that the
    // worker looks through the list again after a run instead of waiting for the next message.
    ASSERT_TRUE(serveUntil([&] { return b->Status.load() == tsFinished; }));
    m->Shutdown();
    EXPECT_LT(indexOf("driver.end(a,finished,1)"), indexOf("driver.run(b)"));
    EXPECT_GE(indexOf("mpeg.SetRowText(b,%,0%)"), 0);
    EXPECT_GE(indexOf("mpeg.SetRowText(a,%,100%)"), 0);
}

TEST_F(TaskManagerTest, QueueingAQueuedTaskChangesNothingButWakesTheWorker) {
    auto m = startManager();
    // The task is queued from the start, so QueueTask finds nothing to change and only its wake-up
    // counts. Without that wake-up this test would time out in serveUntil.
    TTask* a = add(*m, "a", otMpeg1, true);
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return a->Status.load() == tsFinished; }));
    m->Shutdown();
    // Queueing a task that is not yet queued writes a 0% of its own, which would make two here.
    // The single one shows that the row was left alone.
    EXPECT_EQ(recorder().count("mpeg.SetRowText(a,%,0%)"), 1u);
    EXPECT_GT(indexOf("mpeg.SetRowText(a,%,0%)"), indexOf("driver.run(a)"))
        << "the only 0% is the driver's own report, not QueueTask's";
}

TEST_F(TaskManagerTest, StopWhileRunningEndsBeforeTheNextFrameAndStaysStopped) {
    auto m = startManager();
    // With 100 frames the driver is far from its end when the stop arrives, so an early ending
    // cannot be mistaken for a normal one.
    driver_.setSource("a", {100, 32, 16});
    gates_.arm("a@2");
    TTask* a = add(*m, "a");
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return gates_.reached("a@2"); }));
    // The driver is held at the gate, so the stop is in place before it goes on to its next status
    // check.
    m->StopTask(a);
    gates_.open("a@2");
    // The last field is the driver's result: 1 lets the worker carry on with other tasks, 0
    // follows a quit and ends its loop. A stop concerns one task only, hence 1.
    ASSERT_TRUE(serveUntil([&] { return indexOf("driver.end(a,stopped,1)") >= 0; }));
    EXPECT_EQ(a->Status.load(), tsStopped);
    m->Shutdown();
    // The bound is loose on purpose: it counts QueueTask's 0% and the few reports up to the gate,
    // yet a run through all 100 frames would go well beyond it.
    EXPECT_LT(recorder().count("mpeg.SetRowText(a,%,"), 10u);
    EXPECT_EQ(indexOf("mpeg.SetRowText(a,%,100%)"), -1);
    auto logs = events("log:");
    EXPECT_TRUE(contains(logs, "log: 02/01/2026 03:04:05 [ MPEG Task] : encode be closed!"));
}

TEST_F(TaskManagerTest, QuitTakenByARunningDriverEndsTheLoopWithoutDeletion) {
    auto m = startManager();
    gates_.arm("a@1");
    TTask* a = add(*m, "a");
    // b is queued behind a as the task that would run next, so that its untouched status can later
    // show that the worker's loop really ended.
    TTask* b = add(*m, "b", otMpeg1, true);
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return gates_.reached("a@1"); }));
    ASSERT_TRUE(PostThreadMessageA(m->ThreadID(), WM_QUIT, 0, 0));
    m->DeleteTask(a); // after the quit: the driver takes WM_QUIT first
    // The worker holds a, so DeleteTask only marks it. The pointer stays valid, which the checks
    // after WaitFor rely on.
    EXPECT_EQ(a->Status.load(), tsDeleting);
    gates_.open("a@1");
    m->WaitFor();
    EXPECT_GE(indexOf("driver.end(a,deleting,0)"), 0);
    // A deferred deletion is normally carried out when the run is over, but after a quit it is
    // left undone. The marked task stays in the list until Shutdown frees it.
    EXPECT_EQ(m->Tasks(), (std::vector<TTask*>{a, b})) << "no deletion after a quit";
    EXPECT_EQ(b->Status.load(), tsQueued) << "no further task after a quit";
    m->Shutdown(); // frees both
    EXPECT_TRUE(m->Tasks().empty());
}

TEST_F(TaskManagerTest, DeletingARunningTaskIsDeferredToTheEndOfItsRun) {
    auto m = startManager();
    driver_.setSource("a", {100, 32, 16});
    gates_.arm("a@1");
    TTask* a = add(*m, "a");
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return gates_.reached("a@1"); }));
    // The view's rows keep raw task pointers, so the row goes first; otherwise it would point to
    // freed memory once the deferred deletion has happened.
    mpegView_.removeRow(a);
    m->DeleteTask(a);
    EXPECT_EQ(m->Tasks().size(), 1u);
    gates_.open("a@1");
    // The list becoming empty is the only sign to wait for. From here on a must not be
    // dereferenced, so the remaining checks use recorded events.
    ASSERT_TRUE(serveUntil([&] { return m->Tasks().empty(); }));
    EXPECT_GE(indexOf("driver.end(a,deleting,1)"), 0);
    EXPECT_TRUE(contains(events("log:"),
                         "log: 02/01/2026 03:04:05 [ MPEG Task] : encode be canceled by user!"));
}

// The worker holds a task from the moment it picks it until its run is over; a deletion in
// that window (the task stopped after the pick, or finished but still closing its output) must
// not free it under the driver. AddressSanitizer shows a use after free otherwise.
TEST_F(TaskManagerTest, DeletingAPickedButNotStartedTaskIsDeferred) {
    auto m = startManager();
    gates_.arm("a@enter");
    TTask* a = add(*m, "a");
    TTask* b = add(*m, "b");
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return gates_.reached("a@enter"); }));
    m->StopTask(a); // queued -> stopped after the worker picked it
    mpegView_.removeRow(a);
    m->DeleteTask(a);
    // Being stopped is not enough for an immediate deletion: the worker has picked a and its
    // driver still has the pointer, so both tasks remain listed.
    EXPECT_EQ(m->Tasks().size(), 2u);
    m->DeleteTask(b); // not held: at once
    EXPECT_EQ(m->Tasks(), std::vector<TTask*>{a});
    gates_.open("a@enter");
    ASSERT_TRUE(serveUntil([&] { return m->Tasks().empty(); }));
    // When the gate opens the task is no longer queued, so the driver fails to take it and records
    // a skip instead of a run. The deletion follows once the driver has returned.
    EXPECT_GE(indexOf("driver.skip(a)"), 0);
}

TEST_F(TaskManagerTest, DeletingAFinishedTaskStillClosingIsDeferred) {
    auto m = startManager();
    gates_.arm("a@closing");
    TTask* a = add(*m, "a");
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return gates_.reached("a@closing"); }));
    // The final status is set while the driver still has its ending reports to make, so a finished
    // status alone does not mean that the worker has let go of the task.
    ASSERT_EQ(a->Status.load(), tsFinished);
    mpegView_.removeRow(a);
    m->DeleteTask(a);
    EXPECT_EQ(a->Status.load(), tsDeleting);
    gates_.open("a@closing");
    ASSERT_TRUE(serveUntil([&] { return m->Tasks().empty(); }));
    // The status in this record is read at the very end of the run, which is why it shows the
    // deletion mark in place of the earlier finished.
    EXPECT_GE(indexOf("driver.end(a,deleting,1)"), 0); // the driver used the task to its end
}

TEST_F(TaskManagerTest, StatusTransitionsDoNotUndoEachOther) {
    auto m = std::make_unique<TTaskManager>(true);
    TTask* t = m->AddTask(otVcd, "v", "a", "o", 0, 0, 25.0, 44100, false);
    // Queueing restarts a task that is stopped, failed or finished, but leaves a running or
    // deleting one alone. Stopping affects only queued and running tasks. A deletion mark
    // therefore survives both calls, and a stop arriving late cannot overwrite how a run ended.
    struct Case {
        uint8_t before;
        void (TTaskManager::*op)(TTask*);
        uint8_t after;
    } cases[] = {
        {tsStopped, &TTaskManager::QueueTask, tsQueued},
        {tsFailed, &TTaskManager::QueueTask, tsQueued},
        {tsFinished, &TTaskManager::QueueTask, tsQueued},
        {tsRunning, &TTaskManager::QueueTask, tsRunning},
        {tsDeleting, &TTaskManager::QueueTask, tsDeleting},
        {tsQueued, &TTaskManager::StopTask, tsStopped},
        {tsRunning, &TTaskManager::StopTask, tsStopped},
        {tsFinished, &TTaskManager::StopTask, tsFinished},
        {tsFailed, &TTaskManager::StopTask, tsFailed},
        {tsDeleting, &TTaskManager::StopTask, tsDeleting},
    };
    for (const Case& c : cases) {
        // One task serves all rows; setting its status directly makes each row independent of the
        // one before.
        t->Status = c.before;
        (m.get()->*c.op)(t); // posts fail quietly: the worker never started
        EXPECT_EQ(t->Status.load(), c.after) << "from " << int(c.before);
    }
    t->Status = tsRunning;
    // A running task is in its driver's hands, so the rewrite is refused with false. A queued one
    // may still be edited, and the new width is visible afterwards.
    EXPECT_FALSE(m->RewriteTask(t, [](TTask& x) { x.Width = 1; }));
    t->Status = tsQueued;
    EXPECT_TRUE(m->RewriteTask(t, [](TTask& x) { x.Width = 2; }));
    EXPECT_EQ(t->Width, 2);
}

TEST_F(TaskManagerTest, CommonStatusOfTheSelection) {
    auto m = std::make_unique<TTaskManager>(true);
    // Equal statuses give that status and an empty selection gives -1. Two mixtures count as one
    // status in either order: queued with running gives queued, stopped with failed gives stopped.
    // Other mixtures give 0, as with running, queued and stopped together, which spans both pairs.
    struct Case {
        std::vector<uint8_t> selected;
        int expected;
    } cases[] = {
        {{}, -1},
        {{tsRunning}, tsRunning},
        {{tsDeleting}, tsDeleting},
        {{tsQueued, tsRunning}, tsQueued},
        {{tsRunning, tsQueued}, tsQueued},
        {{tsRunning, tsRunning}, tsRunning},
        {{tsStopped, tsFailed}, tsStopped},
        {{tsFailed, tsStopped}, tsStopped},
        {{tsFailed, tsFailed}, tsFailed},
        {{tsFinished, tsQueued}, 0},
        {{tsFinished, tsDeleting}, 0},
        {{tsRunning, tsQueued, tsStopped}, 0},
        {{tsFinished, tsFinished, tsFinished}, tsFinished},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh view, while the manager keeps the tasks of earlier cases. The
        // result must therefore come from the view's selection and not from the whole task list.
        FakeTaskView view("v");
        std::vector<TTask*> tasks;
        for (uint8_t s : c.selected) {
            TTask* t = m->AddTask(otMpeg1, "v", "a", "o", 0, 0, 25.0, 44100, false);
            t->Status = s;
            view.addRow(t, "t");
            tasks.push_back(t);
        }
        // This finished row must be ignored. If it were counted, the empty selection could not
        // yield -1.
        TTask* unselected = m->AddTask(otMpeg1, "v", "a", "o", 0, 0, 25.0, 44100, false);
        unselected->Status = tsFinished;
        view.addRow(unselected, "u");
        view.select(tasks);
        EXPECT_EQ(m->GetCommonStatus(view), c.expected) << ::testing::PrintToString(c.selected);
    }
}

TEST_F(TaskManagerTest, ListOperationsAtTheEdges) {
    auto m = std::make_unique<TTaskManager>(true);
    TTask* a = m->AddTask(otMpeg1, "a", "a", "/out/Movie.mpg", 0, 0, 25.0, 44100, false);
    TTask* b = m->AddTask(otMpeg1, "b", "b", "/out/b.mpg", 0, 0, 25.0, 44100, true);
    TTask* c = m->AddTask(otMpeg1, "c", "c", "/out/c.mpg", 0, 0, 25.0, 44100, false);
    EXPECT_EQ(a->Status.load(), tsStopped);
    EXPECT_EQ(b->Status.load(), tsQueued);
    // The output name is compared character by character: a different case or a trailing blank
    // makes it another file.
    EXPECT_TRUE(m->IsOutputInUse("/out/Movie.mpg"));
    EXPECT_FALSE(m->IsOutputInUse("/out/movie.mpg"));
    EXPECT_FALSE(m->IsOutputInUse("/out/Movie.mpg "));

    // A task that was not added to the manager. It lives on the stack, so DeleteTask must
    // recognise it as foreign and leave it alone rather than free it.
    TTask stranger;
    // Moving the first task up, the last one down, a null pointer or an unknown task must all
    // leave the order a, b, c as it is.
    m->MoveTaskUp(a);
    m->MoveTaskDown(c);
    m->MoveTaskUp(nullptr);
    m->MoveTaskDown(&stranger);
    m->DeleteTask(&stranger);
    EXPECT_EQ(m->Tasks(), (std::vector<TTask*>{a, b, c}));
    // Each move swaps a task with its direct neighbour: a,b,c becomes a,c,b when c goes up, then
    // c,a,b when a goes down.
    m->MoveTaskUp(c);
    EXPECT_EQ(m->Tasks(), (std::vector<TTask*>{a, c, b}));
    m->MoveTaskDown(a);
    EXPECT_EQ(m->Tasks(), (std::vector<TTask*>{c, a, b}));
    // With no worker started nothing can hold the task, so it leaves the list at once.
    m->DeleteTask(a);
    EXPECT_EQ(m->Tasks(), (std::vector<TTask*>{c, b}));
    m->ClearTasks();
    EXPECT_TRUE(m->Tasks().empty());
}

TEST_F(TaskManagerTest, ShutdownIsIdempotentAndSafeWithoutAWorker) {
    {
        TTaskManager never(true);
        // Queued although no worker exists: Shutdown must not wait for this task to be run.
        never.AddTask(otAvi, "v", "a", "o", 0, 0, 25.0, 48000, true);
        never.Shutdown();
        never.Shutdown();
    }
    {
        TTaskManager destroyedOnly(true); // its destructor shuts down
    }
    auto m = startManager();
    m->Shutdown();
    m->Shutdown();
    // The renderer is made when a first frame is to be drawn, so a worker that ran no task has
    // none to create or release.
    EXPECT_EQ(events("PicShowObj."), std::vector<std::string>{});
}

TEST_F(TaskManagerTest, ShutdownDuringABlockedReportReturnsAfterTheEndingReports) {
    auto m = startManager();
    // A million frames keep the task running for certain when Shutdown is called.
    driver_.setSource("a", {1000000, 32, 16});
    TTask* a = add(*m, "a");
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return recorder().count("mpeg.SetRowText(a,%,") >= 3; }));
    // Not serving now: the worker blocks in its next report until Shutdown serves it.
    m->Shutdown();
    auto all = recorder().events();
    // Shutdown ends the run like a quit, hence the result 0. The status is nevertheless finished,
    // and both the closing line and the finished line are logged before the driver returns.
    int end = indexOf("driver.end(a,finished,0)");
    ASSERT_GE(end, 0);
    EXPECT_LT(indexOf("log: 02/01/2026 03:04:05 [ MPEG Task] : encode be closed by user!"), end);
    EXPECT_LT(indexOf("log: 02/01/2026 03:04:05 [ MPEG Task] : encode Finished !"), end);
    EXPECT_EQ(all.back(), "PicShowObj.release(com=1)")
        << "the renderer goes last, while the worker is still COM-initialised";
    EXPECT_EQ(recorder().count("PicShowObj.create"), 1u);
}

TEST_F(TaskManagerTest, ReportsReachTheRowOfTheirTaskInTheWindowOfItsType) {
    auto m = startManager();
    TTask* a = add(*m, "a", otAvi);
    // Selecting the row matters: the progress bar and the re-selection in the list below are
    // expected because this task is the selected one.
    aviView_.select({a});
    m->QueueTask(a);
    // The finished status alone would be too early, since the ending reports come after it.
    // Waiting for driver.end as well makes the stored width and the event list complete.
    ASSERT_TRUE(serveUntil([&] {
        return a->Status.load() == tsFinished && indexOf("driver.end(a,finished,1)") >= 0;
    }));
    EXPECT_EQ(a->Width, 32) << "the size the driver used is stored";
    m->Shutdown();
    EXPECT_EQ(events("mpeg."), std::vector<std::string>{});
    auto avi = events("avi.");
    // The percentages are whole numbers of three frames, rounded down: 1 of 3 gives 33, 2 of 3
    // gives 66, 3 of 3 gives 100. The ending report repeats 100.
    std::vector<std::string> expected = {
        "avi.SetRowText(a,%,0%)",         // QueueTask
        "avi.SetRowImage(a,2)",           // begin log: running
        "avi.TaskViewSelectItem(a,true)", // the row is selected
        "avi.SetProgress(0)",
        "avi.SetRowText(a,%,0%)",
        "avi.SetRowText(a,Brief,32x16)",
        "avi.SetProgress(33)",
        "avi.SetRowText(a,%,33%)",
        "avi.SetProgress(66)",
        "avi.SetRowText(a,%,66%)",
        "avi.SetProgress(100)",
        "avi.SetRowText(a,%,100%)",
        "avi.SetRowImage(a,4)", // finished log
        "avi.TaskViewSelectItem(a,true)",
        "avi.SetProgress(100)",
        "avi.SetRowText(a,%,100%)",
    };
    EXPECT_EQ(avi, expected);
    ASSERT_FALSE(events("log:").empty());
    // The kind in brackets follows the task's type and not the output's extension, as the name
    // a.mpg shows here.
    EXPECT_TRUE(isLogLine(events("log:")[0], "AVI Task", "a.mpg ,Encode Begin"))
        << events("log:")[0];
}

TEST_F(TaskManagerTest, DefaultDriversFailTheTaskWithALogLine) {
    // Both tasks reach the real drivers, which cannot make their components here.
    testsupport::EncoderScript script;
    script.unavailable = {"Tarvikoder", "PICTUREUTL"};
    testsupport::EncoderFakes components(script);
    // The manager is built by hand because startManager would put the fake drivers in place of the
    // default ones under test.
    auto m = std::make_unique<TTaskManager>(true);
    ASSERT_TRUE(m->StartWorker(kPreviewWindow));
    SetLogDateTimeFormatter({}); // the C library's date and time
    TTask* a = add(*m, "a", otSvcd);
    m->QueueTask(a);
    ASSERT_TRUE(serveUntil([&] { return a->Status.load() == tsFailed; }));
    // b is queued only after a has failed, which fixes the order of the four log lines: two for
    // each task.
    TTask* b = add(*m, "b", otAvi);
    m->QueueTask(b);
    ASSERT_TRUE(serveUntil([&] { return b->Status.load() == tsFailed; }));
    m->Shutdown();
    auto logs = events("log:");
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_TRUE(isLogLine(logs[0], "MPEG Task", "a.mpg ,MPEG Encode Begin")) << logs[0];
    EXPECT_TRUE(isLogLine(logs[1], "MPEG Task", "Create COM Object failed! Encode stopped"))
        << logs[1];
    // The blank at the end belongs to the AVI driver's text; the comparison is exact, so it must
    // stay.
    EXPECT_TRUE(isLogLine(logs[2], "AVI Task", "b.mpg ,AVI Encode Begin ")) << logs[2];
    EXPECT_TRUE(isLogLine(logs[3], "AVI Task", "Create COM Object failed! Encode stopped"))
        << logs[3];
}

// Both workers report at once; each GUI-side call must see its own values, not the other
// manager's (nothing travels through shared variables).
TEST_F(TaskManagerTest, TwoManagersReportingAtOnceEachSeeTheirOwnValues) {
    constexpr int kReports = 1000;
    // Stands in for a whole driver: it takes the task, sends values that identify their sender,
    // and finishes. Returning 1 keeps the worker's loop alive, also when the task could not be
    // taken.
    auto reporter = [](TTask* task, TTaskManager* m) {
        TTaskSettings s;
        if (!m->TakeTask(task, s))
            return 1;
        for (int i = 0; i < kReports; ++i) {
            // The counter is sent as a percentage without regard to 100, so that each report has
            // its own value and a lost, repeated or swapped one is noticed.
            m->ReportProgress(i, task);
            if (i % 100 == 0)
                m->ReportTime(s.VideoFile + std::to_string(i), task);
        }
        FinishIfRunning(task);
        return 1;
    };
    auto m1 = std::make_unique<TTaskManager>(true);
    auto m2 = std::make_unique<TTaskManager>(true);
    m1->SetDrivers({reporter, reporter});
    m2->SetDrivers({reporter, reporter});
    m1->StartWorker(kPreviewWindow);
    m2->StartWorker(kPreviewWindow);
    // The types differ so that each manager reports into its own window, which lets the shared
    // event stream be sorted by sender.
    TTask* a = add(*m1, "a", otMpeg2);
    TTask* b = add(*m2, "b", otAvi);
    m1->QueueTask(a);
    m2->QueueTask(b);
    ASSERT_TRUE(serveUntil(
        [&] { return a->Status.load() == tsFinished && b->Status.load() == tsFinished; }));
    m1->Shutdown();
    m2->Shutdown();
    for (const char* window : {"mpeg", "avi"}) {
        std::string label = std::string(window) == "mpeg" ? "a" : "b";
        auto progress = events(std::string(window) + ".SetProgress(");
        auto rows = events(std::string(window) + ".SetRowText(");
        auto times = events(std::string(window) + ".SetTimeCaption(");
        ASSERT_EQ(progress.size(), static_cast<size_t>(kReports)) << window;
        ASSERT_EQ(rows.size(), static_cast<size_t>(kReports) + 1) << window; // + QueueTask's 0%
        for (int i = 0; i < kReports; ++i) {
            ASSERT_EQ(progress[static_cast<size_t>(i)],
                      std::string(window) + ".SetProgress(" + std::to_string(i) + ")");
            // Row texts are shifted by one, because entry 0 is the 0% from QueueTask: report 0 is
            // entry 1 and report 999 is entry 1000.
            ASSERT_EQ(rows[static_cast<size_t>(i) + 1], std::string(window) + ".SetRowText(" +
                                                            label + ",%," + std::to_string(i) +
                                                            "%)");
        }
        // Time captions are sent at 0, 100, and so on up to 900, which makes ten, the last being
        // "a900" or "b900".
        ASSERT_EQ(times.size(), 10u);
        EXPECT_EQ(times[9], std::string(window) + ".SetTimeCaption(" + label + "900)");
    }
}

TEST_F(TaskManagerTest, MediaInfoTextIsFetchedOnceAndAFailureIsKept) {
    auto m = std::make_unique<TTaskManager>(true);
    TTask* a = m->AddTask(otMpeg1, "/clips/a.avi", "a", "o", 0, 0, 25.0, 44100, false);
    EXPECT_EQ(m->GetMediaInfoText(a), "Video: 32x16, 25 fps\r\nAudio: 44100 Hz stereo");
    // The second call returns the text kept in the task. The event list below confirms it, with
    // one create, one open and one release for two calls.
    EXPECT_EQ(m->GetMediaInfoText(a), a->InfoText);
    EXPECT_EQ(events("MediaInfo."),
              (std::vector<std::string>{"MediaInfo.create", "MediaInfo.Open(/clips/a.avi)",
                                        "MediaInfo.GetInfoText", "MediaInfo.release(com=1)"}));

    // Cleared so that the last check sees only what b caused.
    recorder().clear();
    testsupport::FakeScript script;
    script.unavailable = {"MediaInfo"};
    fakes_.setScript(script);
    TTask* b = m->AddTask(otMpeg1, "/clips/b.avi", "b", "o", 0, 0, 25.0, 44100, false);
    EXPECT_EQ(m->GetMediaInfoText(b), "Can not create media information object!");
    // The component is available again before the second call. A new attempt would now succeed, so
    // getting the same failure text proves that none was made.
    fakes_.setScript({});
    EXPECT_EQ(m->GetMediaInfoText(b), "Can not create media information object!");
    EXPECT_EQ(events("MediaInfo."), std::vector<std::string>{"MediaInfo.create(failed)"});
}

TEST_F(TaskManagerTest, OneRendererPerFrameSizeAcrossTasks) {
    auto m = startManager();
    driver_.setSource("c", {3, 48, 32});
    TTask* a = add(*m, "a");
    TTask* b = add(*m, "b");
    TTask* c = add(*m, "c");
    m->QueueTask(a);
    m->QueueTask(b);
    m->QueueTask(c);
    // The tasks run in list order, so c being finished means that a and b are done too.
    ASSERT_TRUE(serveUntil([&] { return c->Status.load() == tsFinished; }));
    m->Shutdown();
    auto preview = events("PicShowObj.");
    std::vector<std::string> expected = {"PicShowObj.create", "PicShowObj.Attach(32x16)"};
    // a and b draw three frames each at the same size and share one renderer, giving six draws. c
    // has another size, so the old renderer is released before the new one is created.
    for (int i = 0; i < 6; ++i)
        expected.push_back("PicShowObj.DrawFrame(32x16x24)");
    expected.insert(expected.end(),
                    {"PicShowObj.release(com=1)", "PicShowObj.create", "PicShowObj.Attach(48x32)"});
    for (int i = 0; i < 3; ++i)
        expected.push_back("PicShowObj.DrawFrame(48x32x24)");
    expected.push_back("PicShowObj.release(com=1)");
    EXPECT_EQ(preview, expected);
}

TEST_F(TaskManagerTest, ARendererThatCannotBeMadeOrAttachedIsTriedAgainEachFrame) {
    for (bool attachFails : {false, true}) {
        recorder().clear();
        testsupport::FakeScript script;
        if (attachFails)
            script.attachFails = true;
        else
            script.unavailable = {"PicShowObj"};
        fakes_.setScript(script);
        auto m = startManager();
        TTask* a = add(*m, attachFails ? "x" : "y");
        m->QueueTask(a);
        // The task is still expected to finish: a missing preview must not fail the encoding.
        ASSERT_TRUE(serveUntil([&] { return a->Status.load() == tsFinished; }));
        m->Shutdown();
        if (attachFails) {
            // Three frames mean three attempts. A renderer that was made but could not be attached
            // is released each time, so creations and releases balance and nothing is drawn.
            EXPECT_EQ(recorder().count("PicShowObj.create"), 3u);
            EXPECT_EQ(recorder().count("PicShowObj.Attach"), 3u);
            EXPECT_EQ(recorder().count("PicShowObj.DrawFrame"), 0u);
            EXPECT_EQ(recorder().count("PicShowObj.release(com=1)"), 3u);
        } else {
            EXPECT_EQ(recorder().count("PicShowObj.create(failed)"), 3u);
        }
    }
}

TEST(TaskMessages, RegisteredOnceWithTheirTexts) {
    zolvane::RegisterTaskMessages();
    // Windows gives the same number for the same text, so registering the text again here reveals
    // which text the variable was registered with.
    EXPECT_EQ(zolvane::TaskNextMsg,
              RegisterWindowMessageA("{557767DB-CB48-4c4f-AC2D-3928FBB5FE16}"));
    EXPECT_EQ(zolvane::TaskCancelMsg,
              RegisterWindowMessageA("{16386ED7-E82C-4ee7-82A8-695BD5143879}"));
    EXPECT_NE(zolvane::TaskNextMsg, zolvane::TaskCancelMsg);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
    zolvane::SetProgramFolderForTesting("");
    std::string folder = zolvane::GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    // Callers add "/" and a name themselves, as the next check does, so the folder must come
    // without a trailing slash.
    EXPECT_NE(folder.back(), '/');
    // This ties the test to its own executable: the program has to be built under the name
    // task_manager_tests.
    EXPECT_TRUE(std::filesystem::exists(folder + "/task_manager_tests"));
    zolvane::SetProgramFolderForTesting("/opt/zolvane");
    EXPECT_EQ(zolvane::GetProgramFolder(), "/opt/zolvane");
    zolvane::SetProgramFolderForTesting("");
}

} // namespace
} // namespace tasktest
