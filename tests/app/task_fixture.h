// Test doubles for the task manager: views and log sink that record into the shared event
// stream, a task driver that behaves like the real ones (takes the task, one queue look and
// one status check per frame, draws a preview, reports through the bridge) with named gates
// where a test can hold it, and the fixture that wires them up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/core/task_manager.h"
#include "tests/support/encoder_fakes.h"
#include "tests/support/outside_fakes.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_files.h"

namespace tasktest {

using namespace zolvane;

// A list view of a window; rows carry a label for the records. Records
// "<view>.<Operation>(<label>,...)".
class FakeTaskView : public TTaskView {
  public:
    explicit FakeTaskView(std::string name) : name_(std::move(name)) {}
    void addRow(TTask* task, std::string label);
    void removeRow(TTask* task);
    void select(std::vector<TTask*> tasks);

    int FindRow(const TTask* task) override;
    void SetRowText(int row, TTaskColumn column, const std::string& text) override;
    void SetRowImage(int row, int imageIndex) override;
    bool IsRowSelected(int row) override;
    void TaskViewSelectItem(int row, bool selected) override;
    std::vector<TTask*> SelectedTasks() override;
    void SetProgress(int percent) override;
    void SetTimeCaption(const std::string& text) override;

  private:
    struct Row {
        TTask* task;
        std::string label;
    };
    std::string name_;
    std::vector<Row> rows_;
    std::set<TTask*> selected_;
};

class FakeLogSink : public TLogSink {
  public:
    void AppendLine(const std::string& line) override;
};

// Named points where the fake driver waits until the test opens them. A wait gives up after
// a few seconds so a failing test cannot hang the run.
class Gates {
  public:
    void arm(const std::string& name);
    void open(const std::string& name);
    void openAll();
    bool reached(const std::string& name);
    // Driver side: marks the point reached and waits while it is armed.
    void pass(const std::string& name);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> armed_, reached_;
};

// Per source (the task's VideoFile): how many frames and what preview size.
struct FakeSource {
    int frames = 3;
    int width = 32;
    int height = 16;
};

// Gate names: "<video>@enter" (picked, before taking the task), "<video>@<frame>" (before
// that frame), "<video>@closing" (after the final status, before the ending reports).
// Records "driver.run(<video>)", "driver.skip(<video>)", "driver.end(<video>,<status>,<result>)".
class FakeDriver {
  public:
    explicit FakeDriver(Gates& gates) : gates_(gates) {}
    void setSource(const std::string& video, FakeSource source);
    TTaskDrivers drivers();
    int run(TTask* task, TTaskManager* manager, const char* kind);

  private:
    FakeSource source(const std::string& video);
    Gates& gates_;
    std::mutex mutex_;
    std::map<std::string, FakeSource> sources_;
};

// Serves the workers' reports on this (the main) thread until pred holds; false after a few
// seconds.
bool serveUntil(const std::function<bool()>& pred);

std::vector<std::string> events(const std::string& prefix = "");
// A task driver's event stream for the task labelled "t" in the view named view, from the
// first event equal to from (or the start): log lines as "L <message>@<status at the log>",
// progress as "P <percent>", and the events that start with one of prefixes ("release":
// every final release).
std::vector<std::string> driverDigest(const std::string& view,
                                      const std::vector<std::string>& prefixes,
                                      const std::string& from = "");
// Index of the first event equal to e, or -1.
int indexOf(const std::string& e);

// The digest a driver's set-up failure leaves: beginLine with the first progress, the
// creation of classes in order (those in missing failing), the failure line, then the
// releases of the classes that were made.
std::vector<std::string> setUpFailureDigest(const std::string& beginLine,
                                            std::initializer_list<const char*> classes,
                                            const std::set<std::string>& missing,
                                            const std::string& line,
                                            const std::vector<std::string>& releases);

// What a driver test does from inside the encoder's PutFrame of a frame, on the driver's
// thread: other is a task that is not the one running.
enum class Act { None, Stop, Quit, CancelAny, CancelThis, CancelOther, Next, Delete };
void act(Act what, TTask* task, TTask* other);

// The fixture of the driver suites: the driver runs on this thread (which has a message
// queue for the posts), the two views, the log sink and a fixed log time are wired up, and
// the manager is not started.
class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Drops every message waiting in this thread's queue.
    static void drain();

    testsupport::OutsideFakes outside_;
    testsupport::EncoderFakes encoder_;
    FakeTaskView mpegView_{"mpeg"}, aviView_{"avi"};
    FakeLogSink log_;
    std::unique_ptr<TTaskManager> manager_ = std::make_unique<TTaskManager>(true);
};

class TaskManagerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A manager with the fake drivers, started.
    std::unique_ptr<TTaskManager> startManager();
    TTask* add(TTaskManager& m, const std::string& video, TOutputType type = otMpeg1,
               bool queued = false);

    testsupport::OutsideFakes fakes_;
    FakeTaskView mpegView_{"mpeg"}, aviView_{"avi"};
    FakeLogSink log_;
    Gates gates_;
    FakeDriver driver_{gates_};
};

// Tasks run end to end on a real manager with its real drivers, through built modules that
// the suite registers with regsvr in a private registry.
class RealTaskTest : public ::testing::Test {
  protected:
    // For SetUpTestSuite: a private registry for the suite, holding these modules.
    static void RegisterModules(const char* regsvr, std::initializer_list<const char*> modules);
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    struct Outcome {
        TTaskStatus status;
        int32_t width, height; // the task's size after the run
    };
    // Adds one task (edit may change it before it is queued), queues it on a started manager
    // and serves the reports until it has ended, two minutes at most.
    Outcome runTask(TOutputType type, const std::string& source, const std::string& output,
                    int32_t width, int32_t height, double frameRate, int32_t sampleRate,
                    const std::function<void(TTask&)>& edit = {});

    static testsupport::PrivateRegistry* registry_;
    testsupport::TempDir dir_;
    FakeTaskView mpegView_{"mpeg"}, aviView_{"avi"};
    FakeLogSink log_;
};

inline HWND const kPreviewWindow = reinterpret_cast<HWND>(0x51);

} // namespace tasktest
