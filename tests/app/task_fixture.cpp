// The task manager's test doubles.
#include "tests/app/task_fixture.h"

#include <algorithm>
#include <thread>

#include "app/core/task_driver_support.h"
#include "app/core/task_messages.h"
#include "platform/com/com.h"
#include "platform/thread/messages.h"
#include "platform/thread/thread.h"
#include "tests/support/run_command.h"

namespace tasktest {

using testsupport::recorder;

namespace {
// The longest a gate holds a thread and serveUntil waits. A gate that a test leaves closed delays
// the run instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(10);

// Status values start at 1, so slot 0 is a filler: 3 gives "running", while 0 or 7 gives "?".
const char* statusName(int s) {
    static const char* names[] = {"?",      "stopped",  "queued",  "running",
                                  "failed", "finished", "deleting"};
    return s >= 1 && s <= 6 ? names[s] : "?";
}
} // namespace

// The label stands for the task in the recorded events, which keeps pointers that differ from run
// to run out of the expected texts.
void FakeTaskView::addRow(TTask* task, std::string label) {
    rows_.push_back({task, std::move(label)});
}

// The selection is cleaned as well, so no pointer to a task that is about to be freed stays
// behind.
void FakeTaskView::removeRow(TTask* task) {
    std::erase_if(rows_, [&](const Row& r) { return r.task == task; });
    selected_.erase(task);
}

// Replaces the earlier selection rather than adding to it.
void FakeTaskView::select(std::vector<TTask*> tasks) {
    selected_ = std::set<TTask*>(tasks.begin(), tasks.end());
}

int FakeTaskView::FindRow(const TTask* task) {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].task == task)
            return static_cast<int>(i);
    return -1;
}

// A row of -1, as FindRow gives for an unknown task, becomes a huge index after the cast and at()
// throws. Any column other than Percent is recorded as "Brief".
void FakeTaskView::SetRowText(int row, TTaskColumn column, const std::string& text) {
    recorder().add(name_ + ".SetRowText(" + rows_.at(static_cast<size_t>(row)).label + "," +
                   (column == TTaskColumn::Percent ? "%" : "Brief") + "," + text + ")");
}

void FakeTaskView::SetRowImage(int row, int imageIndex) {
    recorder().add(name_ + ".SetRowImage(" + rows_.at(static_cast<size_t>(row)).label + "," +
                   std::to_string(imageIndex) + ")");
}

bool FakeTaskView::IsRowSelected(int row) {
    return selected_.count(rows_.at(static_cast<size_t>(row)).task) != 0;
}

// Only records the call; selected_ changes through select and removeRow.
void FakeTaskView::TaskViewSelectItem(int row, bool selected) {
    recorder().add(name_ + ".TaskViewSelectItem(" + rows_.at(static_cast<size_t>(row)).label + "," +
                   (selected ? "true" : "false") + ")");
}

// Walks the rows and not the set, so the tasks come in row order and not in the order of their
// addresses.
std::vector<TTask*> FakeTaskView::SelectedTasks() {
    std::vector<TTask*> out;
    for (const Row& r : rows_)
        if (selected_.count(r.task))
            out.push_back(r.task);
    return out;
}

void FakeTaskView::SetProgress(int percent) {
    recorder().add(name_ + ".SetProgress(" + std::to_string(percent) + ")");
}

void FakeTaskView::SetTimeCaption(const std::string& text) {
    recorder().add(name_ + ".SetTimeCaption(" + text + ")");
}

void FakeLogSink::AppendLine(const std::string& line) {
    recorder().add("log:" + line);
}

// A gate stops a thread only while its name is armed, so it has to be armed before the worker gets
// there. Arming does not reset what reached reports.
void Gates::arm(const std::string& name) {
    std::lock_guard lock(mutex_);
    armed_.insert(name);
}

// The name is erased under the lock, so a waiting thread can't miss the change, and the notice
// goes out after the lock is released so that the woken thread can take it at once.
void Gates::open(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        armed_.erase(name);
    }
    changed_.notify_all();
}

void Gates::openAll() {
    {
        std::lock_guard lock(mutex_);
        armed_.clear();
    }
    changed_.notify_all();
}

// Stays true after the thread has moved on: it tells that the gate was reached, not that someone
// is waiting there now.
bool Gates::reached(const std::string& name) {
    std::lock_guard lock(mutex_);
    return reached_.count(name) != 0;
}

// The name is marked as reached before the wait, so a test can see that the worker has arrived and
// act while it is held. An unarmed gate lets it through at once, and after kPatience the thread
// goes on even if the gate is still armed.
void Gates::pass(const std::string& name) {
    std::unique_lock lock(mutex_);
    reached_.insert(name);
    changed_.notify_all();
    changed_.wait_for(lock, kPatience, [&] { return armed_.count(name) == 0; });
}

void FakeDriver::setSource(const std::string& video, FakeSource source) {
    std::lock_guard lock(mutex_);
    sources_[video] = source;
}

// Returns a copy made under the lock, since tests set sources on one thread while the worker reads
// them on another. A video without an entry gets the default FakeSource.
FakeSource FakeDriver::source(const std::string& video) {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(video);
    return it == sources_.end() ? FakeSource{} : it->second;
}

// Both kinds share run and differ only in the name put in the log. The functions hold this, so the
// driver has to outlive the manager that uses them.
TTaskDrivers FakeDriver::drivers() {
    return {[this](TTask* t, TTaskManager* m) { return run(t, m, "MPEG Task"); },
            [this](TTask* t, TTaskManager* m) { return run(t, m, "AVI Task"); }};
}

int FakeDriver::run(TTask* task, TTaskManager* manager, const char* kind) {
    // The tests never rewrite paths, and AddTask wrote them before the list lock handed the
    // task to this thread.
    const std::string name = task->VideoFile;
    // Holds the worker before it takes the task, so a test can change the task's state first and
    // have TakeTask turn it down.
    gates_.pass(name + "@enter");
    TTaskSettings s;
    if (!manager->TakeTask(task, s)) {
        recorder().add("driver.skip(" + name + ")");
        return 1;
    }
    recorder().add("driver.run(" + s.VideoFile + ")");
    FakeSource src = source(s.VideoFile);
    manager->StoreTargetSize(task, src.width, src.height);
    manager->ReportLog(task, kind, s.OutputFile + " ,Encode Begin");
    manager->ReportProgress(0, task);
    manager->ReportBrief(std::to_string(src.width) + "x" + std::to_string(src.height), task);

    // Each row of three-byte pixels is padded to a multiple of four: a width of 5 needs 15 bytes
    // and takes (15 + 3) & ~3 = 16.
    std::vector<BYTE> pixels(static_cast<size_t>(((src.width * 3 + 3) & ~3) * src.height), 0x80);
    int result = 1, done = 0;
    for (;;) {
        // The status is looked at before the queue. A stop sets the status first and then posts a
        // cancel, so a stop already visible here is logged as closed and not as canceled.
        if (task->Status.load() == tsStopped) {
            manager->ReportLog(task, kind, "encode be closed!");
            break;
        }
        TQueueLook look = LookAtQueue(task);
        if (look == TQueueLook::Quit) {
            // The one path that returns 0; a stop, a cancel, a failure and a complete run all
            // return 1.
            result = 0;
            manager->ReportLog(task, kind, "encode be closed by user!");
            break;
        }
        if (look == TQueueLook::Cancel) {
            manager->ReportLog(task, kind, "encode be canceled by user!");
            break;
        }
        // A failure leaves the loop without a log line of its own.
        if (task->Status.load() == tsFailed)
            break;
        // The gate carries the number of pictures done so far: "a.avi@0" holds the worker before
        // the first picture, "a.avi@1" before the second.
        gates_.pass(s.VideoFile + "@" + std::to_string(done));
        manager->ShowPreview(pixels.data(), src.width, src.height);
        ++done;
        // Whole-number division: three frames give 33, 66 and 100. The source needs at least one
        // frame.
        manager->ReportProgress(done * 100 / src.frames, task);
        if (done >= src.frames)
            break;
    }
    FinishIfRunning(task);
    // Holds the worker after the loop but before its closing reports, so a test can act in the gap
    // between them.
    gates_.pass(s.VideoFile + "@closing");
    manager->ReportLog(task, kind, "encode Finished !");
    // The line above is logged however the run ended, but 100 is reported only for a finished
    // task; a complete run therefore reports 100 twice.
    if (task->Status.load() == tsFinished)
        manager->ReportProgress(100, task);
    recorder().add("driver.end(" + s.VideoFile + "," + statusName(task->Status.load()) + "," +
                   std::to_string(result) + ")");
    return result;
}

// Worker reports wait for this thread, so it has to serve them with CheckSynchronize while it
// waits; a plain sleep would leave them unserved. The condition is tested before the deadline, so
// one that has just come true still counts.
bool serveUntil(const std::function<bool()>& pred) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        CheckSynchronize(5);
    }
    return true;
}

std::vector<std::string> events(const std::string& prefix) {
    return recorder().matching(prefix);
}

// Gives the place of the first equal event, or -1, so two events can be compared for order. The
// search runs on a local copy of the list.
int indexOf(const std::string& e) {
    auto all = recorder().events();
    auto it = std::find(all.begin(), all.end(), e);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

void DriverTest::SetUp() {
    CoInitialize(nullptr);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // this thread's queue, for the posts
    recorder().clear();
    SetTaskViews(&mpegView_, &aviView_);
    SetLogSink(&log_);
    // A fixed time makes whole log lines comparable from run to run.
    SetLogDateTimeFormatter([] { return std::string("02/01/2026 03:04:05"); });
}

void DriverTest::TearDown() {
    // Messages still queued on this thread, a WM_QUIT among them, would otherwise be met by the
    // next test that runs here. The manager goes next, while the views and the log sink are still
    // set.
    drain();
    manager_.reset();
    SetTaskViews(nullptr, nullptr);
    SetLogSink(nullptr);
    SetLogDateTimeFormatter({});
    CoUninitialize();
}

void DriverTest::drain() {
    MSG msg;
    // Unlike GetMessage, PeekMessageA returns true for WM_QUIT too, so the loop clears it and goes
    // on until the queue is empty.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void TaskManagerTest::SetUp() {
    CoInitialize(nullptr);
    recorder().clear();
    SetTaskViews(&mpegView_, &aviView_);
    SetLogSink(&log_);
    SetLogDateTimeFormatter([] { return std::string("02/01/2026 03:04:05"); });
}

void TaskManagerTest::TearDown() {
    // Comes first so that a worker held at a gate can run on, instead of sitting there until
    // kPatience is over.
    gates_.openAll();
    SetTaskViews(nullptr, nullptr);
    SetLogSink(nullptr);
    SetLogDateTimeFormatter({});
    CoUninitialize();
}

std::unique_ptr<TTaskManager> TaskManagerTest::startManager() {
    auto m = std::make_unique<TTaskManager>(true);
    // The fake drivers are in place before the worker starts, so no task can reach other ones.
    m->SetDrivers(driver_.drivers());
    EXPECT_TRUE(m->StartWorker(kPreviewWindow));
    return m;
}

// Shortens the recorded events to "L text" for log lines and "P n" for progress, and keeps others
// whole if they match a prefix. The digest starts after the event from, or at the beginning if
// from is empty; if from never occurred the result is empty.
std::vector<std::string> driverDigest(const std::string& view,
                                      const std::vector<std::string>& prefixes,
                                      const std::string& from) {
    static const char* names[] = {"?",      "stopped",  "queued",  "running",
                                  "failed", "finished", "deleting"};
    auto statusName = [](int s) { return s >= 1 && s <= 6 ? names[s] : "?"; };
    std::vector<std::string> all = testsupport::recorder().events(), out;
    auto it = from.empty() ? all.begin() : std::find(all.begin(), all.end(), from);
    if (it != all.end() && !from.empty())
        ++it;
    // Only images of a row labelled "t" are recognised, the label runTask gives its row.
    const std::string image = view + ".SetRowImage(t,";
    const std::string progress = view + ".SetProgress(";
    for (; it != all.end(); ++it) {
        const std::string& e = *it;
        if (e.rfind("log:", 0) == 0) {
            // Drops the time and the task kind: "... [ MPEG Task] : Task finished" becomes "L Task
            // finished".
            std::string line = "L " + e.substr(e.find("] : ") + 4);
            auto next = it + 1;
            // An image set right after a log line is joined to it as a status. The image index is
            // one below the status, so "SetRowImage(t,3)" gives 3 + 1 = 4, "@failed"; stoi stops
            // at the bracket.
            if (next != all.end() && next->rfind(image, 0) == 0)
                line += std::string("@") + statusName(std::stoi(next->substr(image.size())) + 1);
            out.push_back(line);
        } else if (e.rfind(progress, 0) == 0) {
            out.push_back("P " + e.substr(progress.size(), e.size() - progress.size() - 1));
        } else {
            // The prefix "release" is special: it matches ".release(" anywhere in the event,
            // whatever the object's name. The break keeps an event that fits several prefixes from
            // being added twice.
            for (const auto& p : prefixes)
                if (e.rfind(p, 0) == 0 || (p == "release" && e.find(".release(") != e.npos)) {
                    out.push_back(e);
                    break;
                }
        }
    }
    return out;
}

// All paths derive from video: "a" gives "a.wav" and "a.mpg". The same name is the row's label,
// the key for setSource and the first part of the gate names.
TTask* TaskManagerTest::add(TTaskManager& m, const std::string& video, TOutputType type,
                            bool queued) {
    TTask* t = m.AddTask(type, video, video + ".wav", video + ".mpg", 0, 0, 25.0, 44100, queued);
    (type == otAvi ? aviView_ : mpegView_).addRow(t, video);
    return t;
}

testsupport::PrivateRegistry* RealTaskTest::registry_ = nullptr;

void RealTaskTest::RegisterModules(const char* regsvr, std::initializer_list<const char*> modules) {
    using testsupport::shellQuote;
    // The private registry is created before the modules are registered, so their entries go
    // there. Leak detection is switched off for the registering process only.
    registry_ = new testsupport::PrivateRegistry;
    for (const char* module : modules)
        testsupport::runCommand("ASAN_OPTIONS=detect_leaks=0 " + shellQuote(regsvr) + " " +
                                shellQuote(module) + " >/dev/null 2>&1");
}

void RealTaskTest::TearDownTestSuite() {
    delete registry_;
    registry_ = nullptr;
}

void RealTaskTest::SetUp() {
    CoInitialize(nullptr);
    recorder().clear();
    SetTaskViews(&mpegView_, &aviView_);
    // No time formatter is set here; driverDigest cuts the time off each log line anyway.
    SetLogSink(&log_);
}

void RealTaskTest::TearDown() {
    SetTaskViews(nullptr, nullptr);
    SetLogSink(nullptr);
    CoUninitialize();
}

RealTaskTest::Outcome RealTaskTest::runTask(TOutputType type, const std::string& source,
                                            const std::string& output, int32_t width,
                                            int32_t height, double frameRate, int32_t sampleRate,
                                            const std::function<void(TTask&)>& edit) {
    TTaskManager manager(true);
    EXPECT_TRUE(manager.StartWorker(kPreviewWindow));
    // Added without being queued, so edit can still rewrite it and its row can exist before
    // QueueTask lets the worker take it.
    TTask* task =
        manager.AddTask(type, source, source, output, width, height, frameRate, sampleRate, false);
    if (edit) {
        EXPECT_TRUE(manager.RewriteTask(task, edit));
    }
    FakeTaskView& view = type == otAvi ? aviView_ : mpegView_;
    view.addRow(task, "t");
    manager.QueueTask(task);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // serveUntil gives up after kPatience, so it is repeated until the longer limit is reached.
    // Only a status above tsRunning ends the wait, such as finished or failed.
    while (task->Status.load() <= tsRunning && std::chrono::steady_clock::now() < deadline)
        serveUntil([&] { return task->Status.load() > tsRunning; });
    // Read before the shutdown frees the task; the worker wrote the size before the status.
    const Outcome outcome{static_cast<TTaskStatus>(task->Status.load()), task->Width, task->Height};
    // The row goes before Shutdown frees the task, so the view never holds a dangling pointer.
    view.removeRow(task);
    // Waits for the run's end steps, so the output is closed.
    manager.Shutdown();
    return outcome;
}

// Builds the digest expected when set-up fails. With classes A and B, B missing and a release
// listed for each, it gives the begin line, "P 0", "A.create", "B.create(failed)", the line with
// "@failed", and A's release alone.
std::vector<std::string> setUpFailureDigest(const std::string& beginLine,
                                            std::initializer_list<const char*> classes,
                                            const std::set<std::string>& missing,
                                            const std::string& line,
                                            const std::vector<std::string>& releases) {
    std::vector<std::string> expected = {beginLine, "P 0"};
    for (const char* name : classes)
        expected.push_back(std::string(name) +
                           (missing.count(name) ? ".create(failed)" : ".create"));
    expected.push_back("L " + line + "@failed");
    // The class is the text before the first dot; an object that was never created has no release
    // to expect.
    for (const auto& r : releases)
        if (!missing.count(r.substr(0, r.find('.'))))
            expected.push_back(r);
    return expected;
}

void act(Act what, TTask* task, TTask* other) {
    // The posts go to the calling thread's own queue, so this has to be called on the thread whose
    // queue the driver looks at.
    DWORD self = GetCurrentThreadId();
    switch (what) {
    case Act::None:
        break;
    case Act::Stop: // as StopTask: the status first, then the cancel
        task->Status = tsStopped;
        PostThreadMessageA(self, TaskCancelMsg, reinterpret_cast<WPARAM>(task), 0);
        break;
    case Act::Quit:
        PostThreadMessageA(self, WM_QUIT, 0, 0);
        break;
    // The three cancels differ only in the task they carry: none, the running one, or another one.
    case Act::CancelAny:
        PostThreadMessageA(self, TaskCancelMsg, 0, 0);
        break;
    case Act::CancelThis:
        PostThreadMessageA(self, TaskCancelMsg, reinterpret_cast<WPARAM>(task), 0);
        break;
    case Act::CancelOther:
        PostThreadMessageA(self, TaskCancelMsg, reinterpret_cast<WPARAM>(other), 0);
        break;
    case Act::Next:
        PostThreadMessageA(self, TaskNextMsg, 0, 0);
        break;
    case Act::Delete: // as DeleteTask on a running task
        task->Status = tsDeleting;
        PostThreadMessageA(self, TaskCancelMsg, reinterpret_cast<WPARAM>(task), 0);
        break;
    }
}

} // namespace tasktest
