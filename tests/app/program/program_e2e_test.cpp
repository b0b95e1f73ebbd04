// The whole program end to end on the offscreen platform: the real encoder, picture utility
// and outside library registered in a private registry, tasks added through the MPEG task
// dialog as a user fills it, started from the task list, and the program closed; ffprobe and
// ffmpeg judge the files.
#include <QPlainTextEdit>
#include <QTimer>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/core/program_folder.h"
#include "app/core/task.h"
#include "app/core/task_manager.h"
#include "app/forms/form_about.h"
#include "app/forms/form_avi_option.h"
#include "app/forms/form_log.h"
#include "app/forms/form_main.h"
#include "app/forms/form_mpeg_option.h"
#include "app/forms/form_source_info.h"
#include "app/forms/form_task_list.h"
#include "app/program/program.h"
#include "platform/com/com_runtime.h"
#include "tests/app/program/program_forms.h"
#include "tests/support/gui/gui_support.h"
#include "tests/support/gui/seam_fakes.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace {

using namespace zolvane;
using gui_test::WaitUntil;
using gui_test::WhenModal;
using testsupport::ffprobeField;
using testsupport::runCommand;
using testsupport::shellQuote;

const char* const kModules[] = {TARVIK_MODULE_PATH, LUMVOR_MODULE_PATH, OUTSIDE_MODULE_PATH};

// A whole task list runs well within this; a hang fails the test instead of the suite.
constexpr int kTaskListMs = 120000;
// A window's showing, or the reports that follow a task's end: quick, but a loaded machine
// may hold the program back for seconds.
constexpr int kPromptMs = 30000;

// What ffmpeg's strict decode of a file prints: nothing for a sound stream.
std::string strictDecode(const std::string& path) {
    return runCommand("ffmpeg -nostdin -v error -xerror -i " + shellQuote(path) +
                      " -f null - 2>&1");
}

// Picks the item with that text as a user does (raising the list's change handler).
void choose(TSuiComboBox* list, const QString& text) {
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// The last line of the log that is not empty, and the one before it.
QStringList lastLogLines(const QString& log, int count) {
    QStringList lines = log.split('\n', Qt::SkipEmptyParts);
    return lines.mid(qMax(0, lines.size() - count));
}

struct TaskInput {
    const char* format;
    const char* rate;
    bool noMatrixChange;
    const char* dest;
};

class ProgramEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registry_ = new testsupport::PrivateRegistry;
        for (const char* module : kModules)
            runCommand(shellQuote(REGSVR_PATH) + " " + shellQuote(module) + " >/dev/null 2>&1");
        source_ = registry_->folder() + "/source.avi";
        // Two seconds of 320x240 at 25 fps with a stereo tone, stored losslessly.
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 "
                   "-c:v ffv1 -c:a pcm_s16le " +
                   shellQuote(source_));
    }
    static void TearDownTestSuite() {
        delete registry_;
        registry_ = nullptr;
    }
    ProgramEndToEnd() { SetProgramFolderForTesting(dir_.path()); }
    ~ProgramEndToEnd() override { SetProgramFolderForTesting(""); }

    std::string out(const char* name) const { return dir_.path() + "/" + name; }

    // Adds a task through the task dialog as a user fills it: format, rate, the size flag,
    // the video through its "..." button (which also asks for the destination), then OK.
    void addTask(TFormMpeg* window, const TaskInput& in) {
        WhenModal<TFormMpegOption>(
            [&](TFormMpegOption* d) {
                choose(d->MPEGFormat, in.format);
                choose(d->FrameRate, in.rate);
                if (d->sizeNotChange->isChecked() != in.noMatrixChange)
                    d->sizeNotChange->click();
                files_.answers = {QString::fromStdString(source_),
                                  QString::fromStdString(out(in.dest))};
                d->suiButton6->click();
                d->suiButton5->click();
            },
            kPromptMs);
        window->suiButton1->click();
    }

    // Selects every row and presses Start.
    static void startAll(TFormMpeg* window) {
        window->TaskView->selectAll();
        ASSERT_TRUE(window->btnStart->isEnabled());
        window->btnStart->click();
    }

    // Runs the program; script runs once the start window shows, with the MPEG window open
    // modally as the start window's "To MPEG" button opens it. The program ends when script
    // has closed the MPEG window: the start window's Close is pressed then.
    int runProgram(std::function<void(TFormMpeg*)> script,
                   const std::function<void(const char*)>& onCreated = {}) {
        QTimer::singleShot(0, [&] {
            WhenModal<TFormMpeg>([&](TFormMpeg* w) { script(w); }, kPromptMs);
            FormMain->Button_Ctrl2Click();
            FormMain->Button_Ctrl7Click();
        });
        return RunProgram(onCreated);
    }

    static testsupport::PrivateRegistry* registry_;
    static std::string source_;
    testsupport::TempDir dir_;
    gui_test::RecordingMessages messages_;
    gui_test::ScriptedFileDialogs files_;
};
testsupport::PrivateRegistry* ProgramEndToEnd::registry_ = nullptr;
std::string ProgramEndToEnd::source_;

TEST_F(ProgramEndToEnd, TasksAddedThroughTheDialogRunInListOrderToFinishedStreams) {
    gui_test::Watchdog watchdog(300, "the task list");
    std::vector<TTask*> startOrder;
    std::vector<TTask*> tasks;
    QStringList percents, log;
    std::vector<int> images;
    const int rc = runProgram([&](TFormMpeg* w) {
        addTask(w, {"VCD", "29.97 fps(NTSC)", false, "vcd.mpg"});
        addTask(w, {"MPEG II", "25 .00fps (PAL)", true, "mpeg2.mpg"});
        ASSERT_EQ(w->RowCount(), 2);
        for (int row = 0; row < 2; ++row)
            tasks.push_back(w->RowTask(row));
        startAll(w);
        const bool ended = WaitUntil(
            [&] {
                for (TTask* t : tasks)
                    if (t->Status.load() == tsRunning &&
                        std::find(startOrder.begin(), startOrder.end(), t) == startOrder.end())
                        startOrder.push_back(t);
                return tasks[0]->Status.load() > tsRunning && tasks[1]->Status.load() > tsRunning;
            },
            kTaskListMs);
        EXPECT_TRUE(ended);
        // The second task's last reports (its picture, its end in the log) are served after
        // its status has changed.
        WaitUntil(
            [&] {
                return w->RowImage(1) == tsFinished - 1 &&
                       FormLog->MemoLog->Text().count("Mpeg encode Finished !") == 2;
            },
            kPromptMs);
        for (int row = 0; row < 2; ++row) {
            percents.append(w->TaskView->topLevelItem(row)->text(TFormTaskList::colPercent));
            images.push_back(w->RowImage(row));
        }
        gui_test::SaveScreenshot(w, "program_e2e_finished_tasks");
        log = FormLog->MemoLog->Text().split('\n', Qt::SkipEmptyParts);
        w->Close();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(messages_.shown.isEmpty()) << messages_.shown.join('\n').toStdString();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(startOrder, tasks);
    EXPECT_EQ(percents, QStringList({"100%", "100%"}));
    EXPECT_EQ(images, std::vector<int>({tsFinished - 1, tsFinished - 1}));
    EXPECT_EQ(log.filter("Mpeg encode Finished !").size(), 2) << log.join('\n').toStdString();

    struct Expected {
        const char* file;
        const char* codec;
        const char* width;
        const char* height;
        const char* rate;
        const char* sampleRate;
    };
    for (const Expected& e :
         {Expected{"vcd.mpg", "mpeg1video", "352", "240", "30000/1001", "44100"},
          Expected{"mpeg2.mpg", "mpeg2video", "320", "240", "25/1", "48000"}}) {
        SCOPED_TRACE(e.file);
        const std::string path = out(e.file);
        EXPECT_EQ(runCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 " +
                             shellQuote(path)),
                  "mpeg\n");
        EXPECT_EQ(ffprobeField(path, "v", "codec_name"), e.codec);
        EXPECT_EQ(ffprobeField(path, "v", "width"), e.width);
        EXPECT_EQ(ffprobeField(path, "v", "height"), e.height);
        EXPECT_EQ(ffprobeField(path, "v", "r_frame_rate"), e.rate);
        EXPECT_EQ(ffprobeField(path, "a", "codec_name"), "mp2");
        EXPECT_EQ(ffprobeField(path, "a", "sample_rate"), e.sampleRate);
        EXPECT_EQ(ffprobeField(path, "a", "channels"), "2");
        EXPECT_EQ(strictDecode(path), "");
    }
}

TEST_F(ProgramEndToEnd, ClosingWhileATaskRunsEndsItAsClosedByTheUserWithItsOutputClosed) {
    gui_test::Watchdog watchdog(300, "closing the program");
    std::vector<std::string> events;
    QString logAtLastChange;
    TTask* task = nullptr;
    auto onCreated = [&](const char* created) {
        const std::string name = created;
        QWidget* form = programtest::programForm(name);
        QObject::connect(form, &QObject::destroyed, [&events, name] {
            // The first form to go finds both workers already shut down.
            if (events.empty())
                for (TFormTaskList* w :
                     {static_cast<TFormTaskList*>(FormMpeg), static_cast<TFormTaskList*>(FormAVI)})
                    events.push_back(w && w->TaskManager() ? "worker running" : "worker down");
            events.push_back("deleted " + name);
        });
        if (name == "FormLog")
            QObject::connect(FormLog->MemoLog, &QPlainTextEdit::textChanged,
                             [&] { logAtLastChange = FormLog->MemoLog->Text(); });
    };
    // Each frame waits for its progress report to be served, so the task is still early in
    // its two seconds when the program's end stops it.
    const int rc = runProgram(
        [&](TFormMpeg* w) {
            addTask(w, {"MPEG II", "25 .00fps (PAL)", true, "closed.mpg"});
            ASSERT_EQ(w->RowCount(), 1);
            task = w->RowTask(0);
            startAll(w);
            const bool encoding = WaitUntil(
                [&] {
                    const QString percent = w->TaskView->topLevelItem(0)->text(4);
                    return task->Status.load() == tsRunning && !percent.isEmpty() &&
                           percent != "0%";
                },
                kTaskListMs);
            EXPECT_TRUE(encoding);
            w->Close();
        },
        onCreated);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(messages_.shown.isEmpty()) << messages_.shown.join('\n').toStdString();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "worker down");
    EXPECT_EQ(events[1], "worker down");
    EXPECT_EQ(events.size(), 10u);
    const QStringList last = lastLogLines(logAtLastChange, 2);
    ASSERT_EQ(last.size(), 2) << logAtLastChange.toStdString();
    EXPECT_TRUE(last[0].endsWith("Mpeg encode be closed by user!")) << last[0].toStdString();
    EXPECT_TRUE(last[1].endsWith("Mpeg encode Finished !")) << last[1].toStdString();

    const std::string closed = out("closed.mpg");
    // The stream was cut short: it ends before the source does.
    const double seconds = std::stod(runCommand(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuote(closed)));
    EXPECT_LT(seconds, 1.9);
    EXPECT_EQ(ffprobeField(closed, "v", "codec_name"), "mpeg2video");
    EXPECT_EQ(strictDecode(closed), "");

    // No object of any module is left once the program has ended.
    for (const char* module : kModules) {
        void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << module << " was never loaded";
        auto* canUnload = reinterpret_cast<DllCanUnloadNowFn*>(dlsym(handle, "DllCanUnloadNow"));
        ASSERT_NE(canUnload, nullptr) << module;
        EXPECT_EQ(canUnload(), S_OK) << module;
        dlclose(handle);
    }
}

} // namespace
