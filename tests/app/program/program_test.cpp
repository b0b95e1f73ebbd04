// The program's run: the forms in their order with both workers started, closing the start
// window ends the loop, both task-list windows shut their workers down before any form is
// deleted, the log takes input while a task-list window is modal, log lines carry the locale's
// date and time, and exceptions leaving handlers are shown while the loop goes on.
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/core/program_folder.h"
#include "app/core/task_manager.h"
#include "app/forms/form_about.h"
#include "app/forms/form_avi_option.h"
#include "app/forms/form_log.h"
#include "app/forms/form_main.h"
#include "app/forms/form_mpeg_option.h"
#include "app/forms/form_source_info.h"
#include "app/forms/form_task_list.h"
#include "app/program/program.h"
#include "platform/thread/messages.h"
#include "tests/app/program/program_forms.h"
#include "tests/support/gui/gui_support.h"
#include "tests/support/gui/seam_fakes.h"
#include "tests/support/temp_files.h"

namespace {

using namespace zolvane;

// Which of the eight forms exist, in the creation order.
std::vector<std::string> existingForms() {
    // The form pointers are read afresh on each call and keep the creation order, so a test can
    // compare the result directly with the first part of the expected list.
    std::vector<std::string> names;
    for (const auto& [name, form] : programtest::programForms())
        if (form)
            names.push_back(name);
    return names;
}

class ProgramTest : public ::testing::Test {
  protected:
    // dir_ is a member, so it exists before this body runs and is destroyed after the destructor
    // body has taken the folder setting back.
    ProgramTest() { SetProgramFolderForTesting(dir_.path()); }
    ~ProgramTest() override { SetProgramFolderForTesting(""); }
    testsupport::TempDir dir_;
};

TEST_F(ProgramTest, FormsInOrderThenCloseEndsLoopWithWorkersDownBeforeAnyFormGoes) {
    std::vector<std::string> created;
    std::vector<std::vector<std::string>> existingAtEach;
    std::vector<std::string> deleted;
    bool checkedRunning = false;
    // Starts false, so a run in which no form is deleted fails the check at the end instead of
    // passing by default.
    bool workersDownAtFirstDelete = false;

    auto onCreated = [&](const char* name) {
        created.push_back(name);
        // Taken while start-up is still going on: at the third call the list must be FormMain,
        // FormMpeg and FormMpegOption, and nothing more.
        existingAtEach.push_back(existingForms());
        QWidget* form = programtest::programForm(name);
        ASSERT_NE(form, nullptr) << name;
        // The signal comes long after this callback has returned, so the name is copied into a
        // string of its own; the lists are locals of the test that outlive RunProgram.
        QObject::connect(form, &QObject::destroyed, [&, name = std::string(name)](QObject* gone) {
            if (deleted.empty()) {
                workersDownAtFirstDelete = true;
                // By the time destroyed is emitted the derived parts of that form have been torn
                // down, so the form that is going is compared by address only and TaskManager() is
                // not called on it.
                for (TFormTaskList* w :
                     {static_cast<TFormTaskList*>(FormMpeg), static_cast<TFormTaskList*>(FormAVI)})
                    if (w && static_cast<QObject*>(w) != gone && w->TaskManager())
                        workersDownAtFirstDelete = false;
            }
            deleted.push_back(name);
        });
    };
    // A zero timer fires only once an event loop runs, so this body sees the program after
    // start-up and, with the last click, ends the loop RunProgram is in.
    QTimer::singleShot(0, [&] {
        checkedRunning = true;
        EXPECT_TRUE(FormMain->isVisible());
        ASSERT_TRUE(FormMpeg && FormAVI);
        EXPECT_NE(FormMpeg->TaskManager(), nullptr);
        EXPECT_NE(FormAVI->TaskManager(), nullptr);
        FormMain->Button_Ctrl7Click();
    });
    EXPECT_EQ(RunProgram(onCreated), 0);

    const std::vector<std::string> order = {"FormMain",       "FormMpeg", "FormMpegOption",
                                            "FormSourceInfo", "FormAVI",  "FormAVIOption",
                                            "FormAbout",      "FormLog"};
    EXPECT_EQ(created, order);
    // Each form is made while exactly the ones before it exist.
    for (size_t i = 0; i < existingAtEach.size(); ++i)
        EXPECT_EQ(existingAtEach[i],
                  std::vector<std::string>(order.begin(), order.begin() + i + 1));
    EXPECT_TRUE(checkedRunning);
    EXPECT_TRUE(existingForms().empty());
    EXPECT_EQ(deleted.size(), 8u);
    EXPECT_TRUE(workersDownAtFirstDelete);
}

// A driver that runs until it takes WM_QUIT from the worker's queue, then reports its end
// through the GUI thread as the real drivers do.
TEST_F(ProgramTest, ClosingWhileATaskRunsServesItsLastReportBeforeAnyFormGoes) {
    // Written by the worker's thread and read by the GUI thread.
    std::atomic<bool> running{false};
    TTaskDrivers drivers;
    drivers.RunMpegTask = [&](TTask* task, TTaskManager* manager) {
        TTaskSettings settings;
        // A task that can't be taken leaves running false, so the wait below fails rather than
        // closing a program whose worker is idle.
        if (!manager->TakeTask(task, settings))
            return 1;
        running = true;
        MSG msg;
        for (;;) {
            // With a null window PeekMessageA reads the calling thread's own queue. Messages other
            // than WM_QUIT are removed and dropped, and the short sleep keeps the loop from
            // spinning.
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        task->Status = tsStopped;
        manager->ReportLog(task, "Mpeg", "Mpeg encode be closed by user!");
        return 0;
    };
    drivers.RunAviTask = [](TTask*, TTaskManager*) { return 1; };
    // Only the address of a local is handed over, so it is taken back after RunProgram has
    // returned and before drivers goes out of scope.
    SetTaskListDriversForTesting(&drivers);
    QStringList logAtChange;
    bool formsAllThere = true;
    auto onCreated = [&](const char* name) {
        if (std::string(name) != "FormLog")
            return;
        QObject::connect(FormLog->MemoLog, &QPlainTextEdit::textChanged, [&] {
            // The text is copied at each change because the log form no longer exists when the
            // checks run. The flag can only fall: one line arriving after a form has gone keeps it
            // false.
            logAtChange.append(FormLog->MemoLog->Text());
            formsAllThere = formsAllThere && existingForms().size() == 8;
        });
    };
    QTimer::singleShot(0, [&] {
        TTask* task = FormMpeg->TaskManager()->AddTask(otMpeg1, "in.avi", "in.avi", "out.mpg", 352,
                                                       240, 29.97, 44100, true);
        ASSERT_NE(task, nullptr);
        FormMpeg->TaskManager()->QueueTask(task);
        // Waits until the driver has taken the task, so that closing meets a running task and not
        // one still in the queue.
        ASSERT_TRUE(gui_test::WaitUntil([&] { return running.load(); }));
        FormMain->Button_Ctrl7Click();
    });
    EXPECT_EQ(RunProgram(onCreated), 0);
    SetTaskListDriversForTesting(nullptr);
    ASSERT_FALSE(logAtChange.isEmpty());
    EXPECT_TRUE(logAtChange.last().contains("Mpeg encode be closed by user!"));
    EXPECT_TRUE(formsAllThere);
    EXPECT_TRUE(existingForms().empty());
}

// While a task-list window runs modally over the start window, the log shown from it takes
// clicks: it scrolls, clears and closes; the start window takes none until the list closes.
TEST_F(ProgramTest, TheLogTakesInputWhileATaskListWindowBlocksTheStartWindow) {
    int startWindowClicks = 0;
    bool insideTaskList = false;
    QTimer::singleShot(0, [&] {
        // The button's own handler is replaced by a counter, so a click that gets through is
        // counted and does nothing else.
        FormMain->Button_Ctrl3->OnClick = [&] { ++startWindowClicks; };
        // Has to be arranged before Button_Ctrl2Click, which opens the window modally and returns
        // only after this script has closed it.
        gui_test::WhenModal<TFormMpeg>([&](TFormMpeg* mpeg) {
            insideTaskList = true;
            mpeg->LogItem->trigger();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(FormLog));
            // Enough lines to overflow the view and give the scroll bar a range. The range follows
            // the layout, hence the wait before it is used.
            for (int i = 0; i < 200; ++i)
                FormLog->AppendLine("line " + std::to_string(i));
            QScrollBar* bar = FormLog->MemoLog->verticalScrollBar();
            EXPECT_TRUE(
                gui_test::WaitUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
            // Puts the handle at the top, so that a click at three quarters of the bar's height
            // lands below it.
            bar->setValue(0);
            gui_test::UserClick(bar, QPoint(bar->width() / 2, bar->height() * 3 / 4));
            EXPECT_GT(bar->value(), 0) << "a click below the scroll bar's handle pages down";
            gui_test::UserClick(FormLog->suiButton1);
            EXPECT_EQ(FormLog->MemoLog->LineCount(), 0) << "Clear";
            gui_test::UserClick(FormMain->Button_Ctrl3);
            EXPECT_EQ(startWindowClicks, 0) << "the task-list window blocks the start window";
            gui_test::UserClick(FormLog->suiButton2);
            EXPECT_FALSE(FormLog->isVisible()) << "Close";
            EXPECT_EQ(QApplication::activeModalWidget(), mpeg);
            mpeg->Close();
        });
        FormMain->Button_Ctrl2Click();
        // The same click on the same button now counts, which shows that the zero above came from
        // the blocking and not from a click that missed.
        gui_test::UserClick(FormMain->Button_Ctrl3);
        EXPECT_EQ(startWindowClicks, 1) << "the start window takes clicks again";
        FormMain->Button_Ctrl7Click();
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(insideTaskList);
}

// The log's time text comes from the formatter the program installs when it starts.
TEST_F(ProgramTest, LogLinesCarryTheLocalesShortDateAndLongTime) {
    // Clears whatever formatter was set before, so the time text in the line can come only from
    // the one RunProgram installs.
    SetLogDateTimeFormatter({});
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TTaskDrivers drivers;
    drivers.RunMpegTask = [](TTask* task, TTaskManager* manager) {
        TTaskSettings settings;
        if (!manager->TakeTask(task, settings))
            return 1;
        manager->ReportLog(task, "MPEG Task", "Task finished");
        task->Status = tsFinished;
        return 1;
    };
    drivers.RunAviTask = [](TTask*, TTaskManager*) { return 1; };
    SetTaskListDriversForTesting(&drivers);
    QString line;
    QTimer::singleShot(0, [&] {
        TTask* task = FormMpeg->TaskManager()->AddTask(otMpeg1, "in.avi", "in.avi", "out.mpg", 0, 0,
                                                       25.0, 44100, true);
        FormMpeg->TaskManager()->QueueTask(task);
        // The report reaches the log through the event loop, so it is waited for. On a timeout
        // line stays empty and the pattern check below fails.
        if (gui_test::WaitUntil([] { return FormLog->MemoLog->LineCount() >= 1; }))
            line = FormLog->MemoLog->Text();
        FormMain->Button_Ctrl7Click();
    });
    EXPECT_EQ(RunProgram(), 0);
    SetTaskListDriversForTesting(nullptr);
    // Built while the US locale is still the default, before the next line puts the C locale back.
    // The pattern checks the shape of the stamp, this text checks its value.
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    QLocale::setDefault(QLocale::c());
    // en_US: short date M/d/yy, long time h:mm:ss AP and the zone.
    static const QRegularExpression pattern(
        R"(^ \d{1,2}/\d{1,2}/\d{2} \d{1,2}:\d{2}:\d{2}\s[AP]M\s\S.* \[ MPEG Task\] : Task finished$)",
        QRegularExpression::UseUnicodePropertiesOption);
    // The Unicode option lets \s match the narrow no-break space that some locale data puts before
    // AM or PM.
    EXPECT_TRUE(pattern.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(line.startsWith(" " + today)) << line.toStdString();
}

// The callback throws just after the fifth form is made, so five forms have to be deleted although
// the start window's loop was never reached. The run still returns 0.
TEST_F(ProgramTest, ExceptionEscapingStartUpIsShownAndTheFormsMadeSoFarGo) {
    gui_test::RecordingMessages messages;
    auto onCreated = [](const char* name) {
        if (std::string(name) == "FormAVI")
            throw std::runtime_error("start-up failed");
    };
    EXPECT_EQ(RunProgram(onCreated), 0);
    EXPECT_EQ(messages.shown, QStringList{"Error: start-up failed"});
    EXPECT_TRUE(existingForms().empty());
}

// Runs the application's loop directly, without RunProgram, so the catching is done by the
// application object that main created. The rising delays keep the three timers in order.
TEST(ProgramExceptions, HandlerExceptionsAreShownAndTheLoopGoesOn) {
    gui_test::RecordingMessages messages;
    bool after = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("Can not open the file"); });
    // An int carries no message text, so what is shown is the bare "Error: " prefix.
    QTimer::singleShot(5, [] { throw 7; });
    QTimer::singleShot(10, [&] {
        after = true;
        QCoreApplication::quit();
    });
    QApplication::exec();
    EXPECT_TRUE(after);
    EXPECT_EQ(messages.shown, (QStringList{"Error: Can not open the file", "Error: "}));
}

} // namespace
