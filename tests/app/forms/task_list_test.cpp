// The MPEG and AVI task-list windows on a real task manager whose drivers are scripted from
// the test: layout, button enabling, adding, changing, reordering, deleting, starting and
// stopping tasks, drops, the worker's reports in both windows, the preview and Play Output.
#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/program_folder.h"
#include "app/core/task_manager.h"
#include "app/forms/form_avi_option.h"
#include "app/forms/form_mpeg_option.h"
#include "app/forms/form_source_info.h"
#include "app/forms/form_task_list.h"
#include "outside/include/pic_show_obj.h"
#include "platform/com/com.h"
#include "platform/thread/messages.h"
#include "platform/vcl/vcl_sync.h"
#include "tests/support/gui/gui_support.h"
#include "tests/support/gui/seam_fakes.h"
#include "tests/support/outside_fakes.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace zolvane {
namespace {

using gui_test::WaitUntil;
using gui_test::WhenModal;

// A task driver run step by step from the test: it takes the task, then runs the steps the
// test pushes, one at a time, until a step answers true (the run is over). WM_QUIT ends it as
// the real drivers do.
class ScriptedDriver {
  public:
    using Step = std::function<bool(TTask*, TTaskManager*)>;

    // Steps may be pushed before a run starts, because the queue outlives the runs. Steps that one
    // run leaves behind are taken by the next, so a test should push no more than its run will
    // use. The notify wakes a run that is waiting for work.
    void push(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
        changed_.notify_all();
    }
    // Ends the current run with the status.
    void finish(TTaskStatus status) {
        // The exchange succeeds just when the status is still tsRunning, so a task the window has
        // already set to stopped keeps that status. The step answers true in both cases, and the
        // run ends either way.
        push([status](TTask* t, TTaskManager*) {
            uint8_t running = tsRunning;
            t->Status.compare_exchange_strong(running, status);
            return true;
        });
    }
    // Null outside a run. Tests wait on this to learn that the worker has taken a task or let it
    // go, which the task's status alone does not tell: a stopped task can still have its run in
    // progress.
    TTask* running() {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // Both driver slots get the same function, so MPEG and AVI tasks share one step queue and one
    // running_ pointer. The lambda keeps a pointer to this object, which must therefore outlive
    // any worker that may still call it.
    TTaskDrivers drivers() {
        auto run = [this](TTask* t, TTaskManager* m) { return this->run(t, m); };
        return {run, run};
    }

  private:
    // This is called by the task manager's worker. It returns 1 when the task could not be taken,
    // when a step ended the run or when the deadline passed, and 0 when WM_QUIT ended it.
    int run(TTask* task, TTaskManager* manager) {
        TTaskSettings settings;
        // A task that is refused here is never published in running_ and uses up no steps, so the
        // queue stays as it was for the next run.
        if (!manager->TakeTask(task, settings))
            return 1;
        {
            std::lock_guard lock(mutex_);
            running_ = task;
        }
        // Ends a run whose test never pushes a closing step. After 20 seconds the task is marked
        // failed and the worker gets its thread back, instead of looping for ever.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int result = 1;
        for (;;) {
            MSG msg;
            // The message queue is looked at before the steps on each pass, so WM_QUIT wins over
            // steps still queued. PM_REMOVE takes one message at a time, and messages other than
            // WM_QUIT are dropped without being dispatched.
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT) {
                result = 0;
                break;
            }
            Step step;
            {
                std::unique_lock lock(mutex_);
                // A posted thread message does not signal the condition variable. The wait is
                // therefore cut at 5 ms so that the loop soon gets back to PeekMessageA, even when
                // no step arrives.
                changed_.wait_for(lock, std::chrono::milliseconds(5),
                                  [this] { return !steps_.empty(); });
                if (!steps_.empty()) {
                    step = std::move(steps_.front());
                    steps_.pop_front();
                }
            }
            // The step runs after the lock has been given up. A step can block in a report until
            // the GUI thread serves it, and the GUI thread may at that moment be in push() or
            // running(), which need the same mutex. A wait that timed out leaves the step empty,
            // which tests as false.
            if (step && step(task, manager))
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                task->Status = tsFailed;
                break;
            }
        }
        std::lock_guard lock(mutex_);
        running_ = nullptr;
        return result;
    }

    // Guards steps_ and running_, which the test's thread and the worker both touch.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    TTask* running_ = nullptr;
};

// The tasks in display order from the top, in the same form as the manager's list, so the two can
// be compared directly.
std::vector<TTask*> rowTasks(const TFormTaskList& w) {
    std::vector<TTask*> tasks;
    for (int i = 0; i < w.RowCount(); ++i)
        tasks.push_back(w.RowTask(i));
    return tasks;
}

// Replaces the whole selection. Each index must name an existing row, because topLevelItem gives
// null for one that does not, and that result is used unchecked.
void selectRows(TFormTaskList& w, std::initializer_list<int> rows) {
    w.TaskView->clearSelection();
    for (int r : rows)
        w.TaskView->topLevelItem(r)->setSelected(true);
}

// The columns are 0 source file, 1 output file, 2 type, 3 brief and 4 percent.
QString rowText(const TFormTaskList& w, int row, int column) {
    return w.TaskView->topLevelItem(row)->text(column);
}

// Every window gets a fresh program folder, the fake outside classes, fake seams, the
// dialogs as the program makes them, and the scripted drivers.
class TaskListTest : public ::testing::Test {
  protected:
    // The members, among them dir_ and driver_, are built before this body runs. The windows are
    // not made here: mpeg() and avi() create them at first use, when the drivers, the wake hook
    // and the dialogs are already in place.
    TaskListTest() {
        SetProgramFolderForTesting(dir_.path());
        CoInitialize(nullptr);
        platform::InstallSynchronizeWakeHook();
        drivers_ = driver_.drivers();
        SetTaskListDriversForTesting(&drivers_);
        FormMpegOption = new TFormMpegOption;
        FormAVIOption = new TFormAVIOption;
        FormSourceInfo = new TFormSourceInfo;
    }
    // The windows go first. Destroying one ends its worker, which may still be inside driver_ or
    // waiting for a synchronized call, so the driver table and the wake hook have to be there
    // until then. The rest is undone roughly in the reverse of the constructor's order, and the
    // global dialog pointers are cleared so that none is left dangling between tests.
    ~TaskListTest() override {
        mpeg_.reset();
        avi_.reset();
        delete FormSourceInfo;
        FormSourceInfo = nullptr;
        delete FormAVIOption;
        FormAVIOption = nullptr;
        delete FormMpegOption;
        FormMpegOption = nullptr;
        SetTaskListDriversForTesting(nullptr);
        platform::RemoveSynchronizeWakeHook();
        CoUninitialize();
        SetProgramFolderForTesting("");
    }

    // Created at first use, so a test that needs one window does not pay for the other.
    TFormMpeg& mpeg() {
        if (!mpeg_)
            mpeg_ = std::make_unique<TFormMpeg>();
        return *mpeg_;
    }
    TFormAVI& avi() {
        if (!avi_)
            avi_ = std::make_unique<TFormAVI>();
        return *avi_;
    }

    // Add through the MPEG dialog with the given format, size edits and rate index.
    void addMpeg(const QString& video, int format = fiMpeg1, int rate = 2,
                 const QString& width = "320", const QString& height = "240",
                 bool noChange = false) {
        // The answer has to be arranged before the click, because suiButton1Click does not return
        // until the modal dialog is closed. For "/clips/a.avi" the task gets the audio file
        // "/clips/a.avi.wav" and the output "/clips/a.avi.mpg". The default rate index 2 is 25
        // frames per second.
        WhenModal<TFormMpegOption>([=](TFormMpegOption* d) {
            d->MPEGFormat->SetItemIndex(format);
            d->FrameRate->SetItemIndex(rate);
            d->edWidth->SetText(width);
            d->edHeight->SetText(height);
            d->sizeNotChange->setChecked(noChange);
            d->edVideo->SetText(video);
            d->edAudio->SetText(video + ".wav");
            d->edDest->SetText(video + ".mpg");
            d->SetModalResult(mrOk);
        });
        mpeg().suiButton1Click();
    }
    void addAvi(const QString& video, int codecIndex) {
        // codecIndex is a position in script_.codecs, and -1 leaves no codec selected. Video and
        // audio name the same file, and the output is that name with ".avi" added, so
        // "/clips/a.mov" gives "/clips/a.mov.avi".
        WhenModal<TFormAVIOption>([=](TFormAVIOption* d) {
            d->aviCodecs->SetItemIndex(codecIndex);
            d->edWidth->SetText("320");
            d->edHeight->SetText("240");
            d->edVideo->SetText(video);
            d->edAudio->SetText(video);
            d->edDest->SetText(video + ".avi");
            d->SetModalResult(mrOk);
        });
        avi().suiButton1Click();
    }
    // The manager's list and the rows name the same tasks in the same order.
    void expectRowsFollowManager(TFormTaskList& w) {
        // The pointers are compared first, which catches a wrong order. The texts are compared
        // next, which catches a task that was changed while its row kept the old file names.
        EXPECT_EQ(rowTasks(w), w.TaskManager()->Tasks());
        for (int i = 0; i < w.RowCount(); ++i) {
            TTask* t = w.RowTask(i);
            EXPECT_EQ(rowText(w, i, 0).toStdString(), t->VideoFile) << "row " << i;
            EXPECT_EQ(rowText(w, i, 1).toStdString(), t->OutputFile) << "row " << i;
        }
    }

    // The order of these members matters. fakes_ is built from script_, so script_ has to come
    // before it, and driver_ and drivers_ come before the windows, so that they also outlive them.
    testsupport::PrivateRegistry registry_;
    testsupport::FakeScript script_ = [] {
        testsupport::FakeScript s;
        // The tests refer to these entries by position: index 1 gives id 0x44495658 and index 2
        // gives 0x30355844. Index 0 has the id 0, the same value a task keeps when no codec was
        // selected.
        s.codecs = {{"Full Frames (Uncompressed)", 0},
                    {"XviD MPEG-4 Codec", 0x44495658},
                    {"DivX 5", 0x30355844}};
        return s;
    }();
    testsupport::OutsideFakes fakes_{script_};
    testsupport::TempDir dir_;
    gui_test::RecordingMessages messages_;
    gui_test::ScriptedFileDialogs files_;
    gui_test::RecordingShell shell_;
    ScriptedDriver driver_;
    TTaskDrivers drivers_;
    std::unique_ptr<TFormMpeg> mpeg_;
    std::unique_ptr<TFormAVI> avi_;
};

// --- Layout --------------------------------------------------------------------------------

TEST_F(TaskListTest, WindowsStartWithTheirControlsMenusAndDifferences) {
    TFormMpeg& m = mpeg();
    TFormAVI& a = avi();
    EXPECT_EQ(m.objectName(), "FormMpeg");
    EXPECT_EQ(m.Caption(), "Convert to MPEG");
    EXPECT_EQ(a.objectName(), "FormAVI");
    EXPECT_EQ(a.Caption(), "Convert to AVI");
    // Both windows are checked through their common base class, so what follows is the start state
    // they share. With no rows, Add is on and the buttons that act on a task are off.
    for (TFormTaskList* w : {static_cast<TFormTaskList*>(&m), static_cast<TFormTaskList*>(&a)}) {
        QTreeWidgetItem* header = w->TaskView->headerItem();
        ASSERT_EQ(w->TaskView->columnCount(), 5);
        EXPECT_EQ(header->text(0), "Source");
        EXPECT_EQ(header->text(4), "%");
        EXPECT_EQ(w->TaskView->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(w->TaskView->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(w->TaskView->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(w->ImageList1->Count(), 5);
        EXPECT_TRUE(w->suiButton1->isEnabled());
        for (QWidget* b : {static_cast<QWidget*>(w->btnDel), static_cast<QWidget*>(w->btnUp),
                           static_cast<QWidget*>(w->btnInfo), static_cast<QWidget*>(w->btnStart),
                           static_cast<QWidget*>(w->btnStop)})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(w->Start1->isEnabled());
        EXPECT_TRUE(w->PreviewShow1->isChecked());
        EXPECT_TRUE(w->PlayOutputFile1->isEnabled());
        EXPECT_TRUE(w->pervCheck->isChecked());
        EXPECT_EQ(w->LABTime->text(), "00:00:00 / 00:00:00");
        EXPECT_TRUE(w->TaskView->acceptDrops());
        EXPECT_NE(w->Image1->Handle(), nullptr);
    }
    // The five pictures differ from each other.
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j)
            EXPECT_NE(m.ImageList1->Image(i), m.ImageList1->Image(j)) << i << " " << j;
    EXPECT_EQ(m.LogItem->objectName(), "ShowLog1");
    EXPECT_EQ(m.LogItem->text(), "ShowLog");
    EXPECT_EQ(a.LogItem->objectName(), "Log1");
    EXPECT_EQ(a.LogItem->text(), "Showlog");
    auto taskMenuOrder = [](TFormTaskList& w) {
        QStringList names;
        for (QAction* act : w.Task1->actions())
            names.append(act->objectName());
        return names;
    };
    EXPECT_EQ(taskMenuOrder(m), QStringList({"Add1", "Delete1", "Up1", "Down1", "Top1", "Bottom1",
                                             "Option1", "Info1"}));
    // mid(6) skips the first six entries and leaves the last two. The AVI window has Info1 before
    // Option1, the reverse of the MPEG window.
    EXPECT_EQ(taskMenuOrder(a).mid(6), QStringList({"Info1", "Option1"}));
    EXPECT_TRUE(m.OpenDialog1->Filter.isEmpty());
    EXPECT_TRUE(a.OpenDialog1->Filter.startsWith("MPEG file|*.MPEG;*.MPG|"));
    EXPECT_EQ(a.SaveDialog1->DefaultExt, "avi");
    EXPECT_TRUE(a.SaveDialog1->OverwritePrompt);

    // Preview check box and menu item follow each other.
    m.Show();
    // setChecked from code does not emit clicked, so the handler is called by hand. The menu item
    // below is different: trigger() acts like a user's choice and runs whatever is connected to
    // it. The window has to be shown by now, since isVisible is false for a child of a hidden
    // window.
    m.pervCheck->setChecked(false);
    m.pervCheckClick();
    EXPECT_FALSE(m.PreviewShow1->isChecked());
    EXPECT_FALSE(m.Image1->isVisible());
    EXPECT_TRUE(m.Image2->isVisible());
    m.PreviewShow1->trigger();
    EXPECT_TRUE(m.pervCheck->isChecked());
    EXPECT_TRUE(m.Image1->isVisible());
    EXPECT_FALSE(m.Image2->isVisible());
    m.Close();
}

// Rows of every type with the widest Brief and % texts, more than the list shows at once;
// then the window is shown.
void showWithWidestRows(TFormTaskList& w) {
    // Six types with four rows each make 24 rows. They go straight into the view and not through
    // Add, so the manager holds no tasks for them; they serve for checks of the looks alone.
    for (const char* type : {"MPEG I", "VCD", "MPEG II", "SVCD", "DVD", "AVI/DIVX"})
        for (int i = 0; i < 4; ++i)
            w.TaskView->addTopLevelItem(
                new QTreeWidgetItem({"/home/user/clips/holiday.avi", "/home/user/clips/holiday.mpg",
                                     type, "1920x1080", "100%"}));
    w.Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// The widest texts of Type, Brief and % show whole, and with a vertical scroll bar all five
// columns stay in the view. The MPEG window has a fixed size; the AVI window resizes.
TEST_F(TaskListTest, ColumnsFitTheirWidestTextsInTheViewAndOnlyTheAviWindowResizes) {
    for (TFormTaskList* w :
         {static_cast<TFormTaskList*>(&mpeg()), static_cast<TFormTaskList*>(&avi())}) {
        SCOPED_TRACE(w->objectName().toStdString());
        QTreeWidget* view = w->TaskView;
        showWithWidestRows(*w);
        // The vertical scroll bar takes width from the viewport, so the columns can be judged only
        // once it is there. A horizontal maximum of 0 then means there is nothing to scroll to
        // sideways, so no column reaches past the edge.
        ASSERT_TRUE(WaitUntil([&] { return view->verticalScrollBar()->isVisible(); }));
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "a column lies outside the view";
        // The option carries the view's own font and style, so the delegate measures each text as
        // it would when painting it.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.font = view->font();
        option.widget = view;
        for (int column :
             {TFormTaskList::colType, TFormTaskList::colBrief, TFormTaskList::colPercent}) {
            const int width = view->columnWidth(column);
            EXPECT_GE(width, view->header()->sectionSizeHint(column)) << "header " << column;
            for (int row = 0; row < w->RowCount(); ++row) {
                const QModelIndex index = view->model()->index(row, column);
                // A column narrower than this hint would show its text cut short with an ellipsis.
                EXPECT_GE(width, view->itemDelegate()->sizeHint(option, index).width())
                    << index.data().toString().toStdString();
            }
        }
        gui_test::SaveScreenshot(w, QString("task_list_columns_") + w->objectName());
        w->Close();
    }
    TFormMpeg& m = mpeg();
    // With the minimum equal to the maximum, Qt clamps any resize, so asking for 800 x 600 leaves
    // the window at 628 x 320. The AVI window takes the same request as it is.
    EXPECT_EQ(m.minimumSize(), QSize(628, 320));
    EXPECT_EQ(m.maximumSize(), QSize(628, 320));
    EXPECT_FALSE(m.windowFlags() & Qt::WindowMaximizeButtonHint);
    m.resize(800, 600);
    EXPECT_EQ(m.size(), QSize(628, 320));
    TFormAVI& a = avi();
    a.resize(800, 600);
    EXPECT_EQ(a.size(), QSize(800, 600));
}

// The list's scroll bar is flat: between its arrow buttons each line across it is one colour,
// the track's or the thumb's, with no bevel, outline or gradient.
TEST_F(TaskListTest, ListScrollBarIsFlat) {
    TFormMpeg& w = mpeg();
    showWithWidestRows(w);
    QScrollBar* bar = w.TaskView->verticalScrollBar();
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }));
    // Half way down, the thumb stands clear of both ends, so the picture has track above it and
    // below it.
    bar->setValue(bar->maximum() / 2);
    const QImage shot = bar->grab().toImage();
    gui_test::SaveScreenshot(bar, "task_list_scroll_bar");
    const int button = shot.width(); // the arrow buttons are square
    std::set<QRgb> lineColours;
    for (int y = button; y < shot.height() - button; ++y) {
        // Each line is compared with its own first pixel, so a bevel or outline down the sides
        // fails here. A gradient or an edge line running along the bar passes this check but adds
        // further colours to the set, which then has more than the two expected.
        for (int x = 1; x < shot.width(); ++x)
            ASSERT_EQ(shot.pixel(x, y), shot.pixel(0, y)) << "at (" << x << ", " << y << ")";
        lineColours.insert(shot.pixel(0, y));
    }
    EXPECT_EQ(lineColours.size(), 2u) << "a track and a thumb";
    w.Close();
}

// --- Enabling ------------------------------------------------------------------------------

struct EnableCase {
    const char* name;
    std::vector<TTaskStatus> statuses; // one row each
    std::vector<int> selected;
    int namedRow; // the row the event names; -1: none
    // 1 on, 0 off, -1 unchanged (primed as Start on, Stop off).
    int start, stop, del, moves;
};

// Moves, Option and Info are on just when a single row is selected and the event names it. A mixed
// selection is not the sum of its rows: a stopped row alone gives Start on, Stop off and Delete
// on, while a finished and a stopped row together give Start and Stop on and Delete off.
// Selections with nothing but deleting rows leave Start and Stop untouched.
const EnableCase kEnableCases[] = {
    {"none", {tsStopped}, {}, -1, 0, 0, 0, 0},
    {"one_stopped", {tsStopped, tsFinished}, {0}, 0, 1, 0, 1, 1},
    {"one_queued", {tsQueued}, {0}, 0, 0, 1, 0, 1},
    {"one_running", {tsRunning}, {0}, 0, 0, 1, 0, 1},
    {"one_failed", {tsFailed}, {0}, 0, 0, 0, 1, 1},
    {"one_finished", {tsFinished}, {0}, 0, 0, 0, 1, 1},
    {"one_deleting", {tsDeleting}, {0}, 0, -1, -1, 1, 1},
    {"one_named_none", {tsStopped}, {0}, -1, 1, 0, 1, 0},
    {"finished_and_stopped", {tsFinished, tsStopped}, {0, 1}, 1, 1, 1, 0, 0},
    {"stopped_and_failed", {tsStopped, tsFailed}, {0, 1}, 1, 1, 0, 1, 0},
    {"queued_and_running", {tsQueued, tsRunning}, {0, 1}, 0, 0, 1, 0, 0},
    {"running_and_stopped", {tsRunning, tsStopped}, {0, 1}, 0, 1, 1, 0, 0},
    {"both_failed", {tsFailed, tsFailed}, {0, 1}, 0, 0, 0, 1, 0},
    {"both_finished", {tsFinished, tsFinished}, {0, 1}, 0, 0, 0, 1, 0},
    {"both_deleting", {tsDeleting, tsDeleting}, {0, 1}, 0, -1, -1, 0, 0},
};

TEST_F(TaskListTest, EnablingFollowsTheSelectionTable) {
    TFormMpeg& w = mpeg();
    for (const EnableCase& c : kEnableCases) {
        // The name appears in each failure message of this pass, which tells which table entry
        // went wrong.
        SCOPED_TRACE(c.name);
        while (w.RowCount() > 0)
            delete w.TaskView->takeTopLevelItem(0);
        // The rows were removed first, so none is left referring to a task that the manager drops
        // here.
        w.TaskManager()->ClearTasks();
        for (size_t i = 0; i < c.statuses.size(); ++i)
            addMpeg(QString("/clips/%1.avi").arg(i));
        ASSERT_EQ(w.RowCount(), static_cast<int>(c.statuses.size()));
        // Add makes each task stopped, so the wanted status is written in afterwards. This
        // bypasses the manager, and no worker acts on it.
        for (size_t i = 0; i < c.statuses.size(); ++i)
            w.RowTask(static_cast<int>(i))->Status = c.statuses[i];
        w.TaskView->clearSelection();
        for (int r : c.selected)
            w.TaskView->topLevelItem(r)->setSelected(true);
        // Primes the opposite of what a wrong update would leave behind. Just the two buttons are
        // primed and not their menu items, which is why the "unchanged" branch below looks at the
        // buttons alone.
        w.btnStart->setEnabled(true);
        w.btnStop->setEnabled(false);
        // The handler is called directly, so the named row can differ from the selection, as in
        // the entry "one_named_none", where a row is selected but the event names none.
        w.TaskViewSelectItem(c.namedRow, true);

        auto expectAll = [](int want, std::initializer_list<bool> got, const char* what) {
            if (want < 0)
                want = std::string(what) == "start" ? 1 : 0;
            for (bool g : got)
                EXPECT_EQ(g, want == 1) << what;
        };
        if (c.start >= 0) {
            expectAll(c.start,
                      {w.btnStart->isEnabled(), w.Start1->isEnabled(), w.Start2->isEnabled()},
                      "start");
            expectAll(c.stop, {w.btnStop->isEnabled(), w.Stop1->isEnabled(), w.Stop2->isEnabled()},
                      "stop");
        } else {
            EXPECT_TRUE(w.btnStart->isEnabled()) << "start unchanged";
            EXPECT_FALSE(w.btnStop->isEnabled()) << "stop unchanged";
        }
        expectAll(c.del, {w.btnDel->isEnabled(), w.Delete1->isEnabled()}, "delete");
        expectAll(c.moves,
                  {w.btnUp->isEnabled(), w.Up1->isEnabled(), w.Up2->isEnabled(),
                   w.btnDown->isEnabled(), w.Down1->isEnabled(), w.Down2->isEnabled(),
                   w.btnTop->isEnabled(), w.Top1->isEnabled(), w.Top2->isEnabled(),
                   w.btnBottom->isEnabled(), w.Bottom1->isEnabled(), w.Bottom2->isEnabled(),
                   w.btnOpt->isEnabled(), w.Option1->isEnabled(), w.Option2->isEnabled(),
                   w.btnInfo->isEnabled(), w.Info1->isEnabled(), w.Info2->isEnabled()},
                  "moves");
        // Rows the table marked as being deleted are not the manager's to free here.
        for (int i = 0; i < w.RowCount(); ++i)
            w.RowTask(i)->Status = tsStopped;
    }
}

// --- Adding --------------------------------------------------------------------------------

struct AddCase {
    int format;
    bool noChange;
    int rateIndex;
    const char* typeText;
    // The values expected in the task. A width and height of 0 mean that the source size is kept,
    // which is the result when noChange is set.
    int32_t width, height, sampleRate;
    double rate;
};

TEST_F(TaskListTest, AddBuildsTaskAndRowPerFormat) {
    // The rate indexes 0 to 4 stand for 23.976, 24, 25, 29.97 and 30 frames per second. The sample
    // rate follows from the format: 48000 for MPEG II and DVD, 44100 for the others.
    const AddCase cases[] = {
        {fiMpeg1, false, 0, "MPEG I", 320, 240, 44100, 23.976},
        {fiVcd, false, 3, "VCD", 320, 240, 44100, 29.97},
        {fiMpeg2, true, 1, "MPEG II", 0, 0, 48000, 24.0},
        {fiSvcd, false, 2, "SVCD", 320, 240, 44100, 25.0},
        {fiDvd, false, 4, "DVD", 320, 240, 48000, 30.0},
        // A profile can leave the rate list empty: the first rate, never the table at -1.
        {fiMpeg1, false, -1, "MPEG I", 320, 240, 44100, 23.976},
    };
    TFormMpeg& w = mpeg();
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.typeText);
        addMpeg("/clips/a.avi", c.format, c.rateIndex, "320", "240", c.noChange);
        // A new task is appended at the end, in the list and in the manager alike, and its row
        // becomes the whole selection. That is why Start and Option are on straight after each
        // add.
        int row = w.RowCount() - 1;
        TTask* t = w.RowTask(row);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(w.TaskManager()->Tasks().back(), t);
        EXPECT_EQ(t->OutputType, c.format);
        EXPECT_EQ(t->Width, c.width);
        EXPECT_EQ(t->Height, c.height);
        EXPECT_EQ(t->SampleRate, c.sampleRate);
        EXPECT_EQ(t->FrameRate, c.rate);
        EXPECT_EQ(t->Status.load(), tsStopped);
        EXPECT_EQ(t->AudioFile, "/clips/a.avi.wav");
        EXPECT_EQ(rowText(w, row, 2), c.typeText);
        EXPECT_EQ(rowText(w, row, 3), "");
        EXPECT_EQ(rowText(w, row, 4), "");
        EXPECT_EQ(w.RowImage(row), 0);
        EXPECT_FALSE(w.TaskView->topLevelItem(row)->icon(0).isNull());
        EXPECT_EQ(w.SelectedTasks(), std::vector<TTask*>{t});
        EXPECT_TRUE(w.btnStart->isEnabled());
        EXPECT_TRUE(w.btnOpt->isEnabled());
    }
    expectRowsFollowManager(w);

    // Cancel adds nothing.
    WhenModal<TFormMpegOption>([](TFormMpegOption* d) { d->Close(); });
    w.suiButton1Click();
    EXPECT_EQ(w.RowCount(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(w.TaskManager()->Tasks().size(), std::size(cases));
}

// Size edits that cannot be read: the window says so and the task keeps the source size. With
// "No Matrix Change" ticked the edits are not read at all.
TEST_F(TaskListTest, AddWithUnreadableSizeEditsWarnsAndKeepsTheSourceSize) {
    int reads = 0;
    // Stands in for the reading of the size edits: an empty result means the text is not a number,
    // and the count shows whether the edits were read at all. The lambda refers to a local
    // variable, so it has to be removed before the test returns.
    SetSizeEditReaderForTesting([&](const QString&) -> std::optional<int> {
        ++reads;
        return std::nullopt;
    });
    addMpeg("/clips/a.avi", fiMpeg1, 2, "320", "240", true);
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(messages_.shown.isEmpty());
    addMpeg("/clips/b.avi", fiMpeg1, 2, "320", "240");
    addAvi("/clips/c.avi", 0);
    SetSizeEditReaderForTesting({});
    const QString warning =
        "Error: Error input width or height,\nI will no change width and height";
    // Two adds with unreadable edits give two warnings, so there is one for each add and not one
    // for each edit.
    EXPECT_EQ(messages_.shown, QStringList({warning, warning}));
    ASSERT_EQ(mpeg().RowCount(), 2);
    ASSERT_EQ(avi().RowCount(), 1);
    // These are the tasks whose edits could not be read. The first MPEG row is left out, since its
    // size is 0 because of the tick.
    for (TTask* t : {mpeg().RowTask(1), avi().RowTask(0)}) {
        EXPECT_EQ(t->Width, 0);
        EXPECT_EQ(t->Height, 0);
    }
}

TEST_F(TaskListTest, AviAddTakesTheSelectedCodecOrKeepsCodecZero) {
    TFormAVI& w = avi();
    // The first add selects the second scripted codec; the second add selects none, so its CodecId
    // stays 0. The type text is "AVI/DIVX" even for that one.
    addAvi("/clips/x.mov", 1);
    addAvi("/clips/y.mov", -1);
    ASSERT_EQ(w.RowCount(), 2);
    TTask* withCodec = w.RowTask(0);
    TTask* without = w.RowTask(1);
    EXPECT_EQ(withCodec->CodecId, 0x44495658);
    EXPECT_EQ(without->CodecId, 0);
    for (TTask* t : {withCodec, without}) {
        EXPECT_EQ(t->OutputType, otAvi);
        EXPECT_EQ(t->SampleRate, 48000);
    }
    EXPECT_EQ(rowText(w, 1, 2), "AVI/DIVX");
    EXPECT_EQ(w.RowImage(1), 0);
    EXPECT_EQ(w.SelectedTasks(), std::vector<TTask*>{without});
    expectRowsFollowManager(w);
}

// --- Changing ------------------------------------------------------------------------------

TEST_F(TaskListTest, OptionRewritesTheTaskInOneStep) {
    TFormMpeg& w = mpeg();
    addMpeg("/clips/a.avi", fiVcd, 2);
    TTask* t = w.RowTask(0);
    t->Status = tsFailed;
    t->FrameRate = 29.97;
    // A row's picture index is its task's status minus one, and a stopped row shows picture 0.
    // Status, picture and Start button are all set to the failed state here, so the checks below
    // prove that Option brings each of them back to stopped.
    w.SetRowImage(0, tsFailed - 1);
    w.btnStart->setEnabled(false);

    // -2 is a value no list reports, since -1 already means no selection. If the dialog never
    // appeared, the checks would fail instead of passing by chance.
    int shownFormat = -2, shownRate = -2;
    WhenModal<TFormMpegOption>([&](TFormMpegOption* d) {
        shownFormat = d->MPEGFormat->ItemIndex();
        shownRate = d->FrameRate->ItemIndex();
        d->MPEGFormat->SetItemIndex(fiSvcd);
        // A ticked box still stores the edits.
        d->sizeNotChange->setChecked(true);
        d->edWidth->SetText("480");
        d->edHeight->SetText("576");
        d->edVideo->SetText("/clips/b.avi");
        d->edAudio->SetText("/clips/b.wav");
        d->edDest->SetText("/out/b.mpg");
        d->SetModalResult(mrOk);
    });
    w.btnOptClick();
    EXPECT_EQ(shownFormat, fiVcd);
    // The task was added with index 2, then given 29.97, which is index 3. Seeing 3 proves that
    // the dialog was filled from the task and not left over from the Add. The answer does not
    // touch the rate list, so the task still has 29.97 afterwards.
    EXPECT_EQ(shownRate, 3);
    EXPECT_EQ(t->OutputType, otSvcd);
    EXPECT_EQ(t->SampleRate, 44100);
    EXPECT_EQ(t->Width, 480);
    EXPECT_EQ(t->Height, 576);
    EXPECT_EQ(t->FrameRate, 29.97);
    EXPECT_EQ(t->Status.load(), tsStopped);
    EXPECT_EQ(t->VideoFile, "/clips/b.avi");
    EXPECT_EQ(t->AudioFile, "/clips/b.wav");
    EXPECT_EQ(t->OutputFile, "/out/b.mpg");
    EXPECT_EQ(rowText(w, 0, 2), "SVCD");
    EXPECT_EQ(w.RowImage(0), 0);
    EXPECT_TRUE(w.btnStart->isEnabled());
    expectRowsFollowManager(w);

    // A rate outside the table leaves the list's selection as it was.
    t->FrameRate = 26.0;
    // The dialog is one global object that is shown again and again, so a selection made now is
    // still there at the next showing unless the window replaces it.
    FormMpegOption->FrameRate->SetItemIndex(1);
    WhenModal<TFormMpegOption>([&](TFormMpegOption* d) {
        shownRate = d->FrameRate->ItemIndex();
        d->Close();
    });
    w.btnOptClick();
    EXPECT_EQ(shownRate, 1);
    EXPECT_EQ(t->FrameRate, 26.0);

    // Taken by the worker while the dialog was open: neither the task nor its row changes.
    WhenModal<TFormMpegOption>([&](TFormMpegOption* d) {
        d->MPEGFormat->SetItemIndex(fiDvd);
        d->edDest->SetText("/out/late.mpg");
        // The status changes while the dialog is open and just before OK. A check made before the
        // showing would miss it, so the window has to look again when it stores the answer.
        t->Status = tsRunning;
        d->SetModalResult(mrOk);
    });
    w.btnOptClick();
    EXPECT_EQ(t->OutputType, otSvcd);
    EXPECT_EQ(t->OutputFile, "/out/b.mpg");
    EXPECT_EQ(rowText(w, 0, 1), "/out/b.mpg");
    EXPECT_EQ(rowText(w, 0, 2), "SVCD");

    // A running task is refused without showing the dialog.
    t->Status = tsRunning;
    w.btnOptClick(); // a dialog here would block the test
    EXPECT_EQ(t->OutputFile, "/out/b.mpg");
    t->Status = tsStopped;
}

TEST_F(TaskListTest, AviOptionShowsTheTaskCodecAndStoresTheChoice) {
    TFormAVI& w = avi();
    addAvi("/clips/x.mov", 2);
    TTask* t = w.RowTask(0);
    ASSERT_EQ(t->CodecId, 0x30355844);
    // Moves the shared dialog away from the expected entry. Index 2 can then come only from a
    // lookup of the task's codec id in the list.
    FormAVIOption->aviCodecs->SetItemIndex(0);
    int shown = -2;
    WhenModal<TFormAVIOption>([&](TFormAVIOption* d) {
        shown = d->aviCodecs->ItemIndex();
        d->aviCodecs->SetItemIndex(1);
        d->SetModalResult(mrOk);
    });
    w.btnOptClick();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(t->CodecId, 0x44495658);
    EXPECT_EQ(t->OutputType, otAvi);
    EXPECT_EQ(t->SampleRate, 48000);
}

TEST_F(TaskListTest, DoubleClickAndPopupFollowTheSelection) {
    TFormMpeg& w = mpeg();
    addMpeg("/clips/a.avi");
    // With a selected row: Option, filled from its task.
    QString shownVideo;
    WhenModal<TFormMpegOption>([&](TFormMpegOption* d) {
        shownVideo = d->edVideo->Text();
        d->Close();
    });
    w.TaskViewDblClick();
    EXPECT_EQ(shownVideo, "/clips/a.avi");
    // A true result means that the menu was offered. It is closed at once, so the isVisible check
    // at the end of the test speaks for the second call alone.
    EXPECT_TRUE(w.TaskViewContextPopup(QPoint(5, 5)));
    w.PopupMenu1->close();

    // Without one: Add, and no popup.
    w.TaskView->clearSelection();
    WhenModal<TFormMpegOption>([&](TFormMpegOption* d) {
        shownVideo = d->edVideo->Text();
        d->Close();
    });
    w.TaskViewDblClick();
    // shownVideo still held "/clips/a.avi" from the first dialog, so an empty text proves both
    // that a second dialog came up and that it started blank.
    EXPECT_EQ(shownVideo, "");
    EXPECT_FALSE(w.TaskViewContextPopup(QPoint(5, 5)));
    EXPECT_FALSE(w.PopupMenu1->isVisible());
    EXPECT_EQ(w.RowCount(), 1);
}

// --- Reordering, deleting, starting and stopping ------------------------------------------

TEST_F(TaskListTest, MovesKeepRowsAndManagerInOneOrder) {
    TFormMpeg& w = mpeg();
    for (int i = 0; i < 5; ++i)
        addMpeg(QString("/clips/%1.avi").arg(i));
    std::vector<TTask*> before = rowTasks(w);
    w.RowTask(4)->Status = tsFinished;
    w.SetRowImage(4, tsFinished - 1);
    selectRows(w, {4});
    w.btnTopClick();
    // Moving row 4 to the top shifts the others down by one: 4, 0, 1, 2, 3. The picture has to
    // travel with its row, so row 0 now shows finished and row 4 shows stopped.
    std::vector<TTask*> want = {before[4], before[0], before[1], before[2], before[3]};
    EXPECT_EQ(rowTasks(w), want);
    EXPECT_EQ(w.TaskManager()->Tasks(), want);
    EXPECT_EQ(w.FirstSelectedRow(), 0);
    EXPECT_EQ(w.RowImage(0), tsFinished - 1);
    EXPECT_EQ(w.RowImage(4), 0);
    expectRowsFollowManager(w);

    // The selection follows the moved row, so each click acts on the same task. From row 0, Down
    // takes it to 1, Bottom to 4, a further Down leaves it there, and Up takes it to 3.
    w.btnDownClick();
    EXPECT_EQ(w.FirstSelectedRow(), 1);
    w.btnBottomClick();
    EXPECT_EQ(w.FirstSelectedRow(), 4);
    EXPECT_EQ(w.RowTask(4), before[4]);
    w.btnDownClick(); // the last row stays
    EXPECT_EQ(w.RowTask(4), before[4]);
    expectRowsFollowManager(w);
    w.btnUpClick();
    EXPECT_EQ(w.RowTask(3), before[4]);
    expectRowsFollowManager(w);
}

TEST_F(TaskListTest, DeleteAsksOnceAndRemovesOnlyIdleTasks) {
    TFormMpeg& w = mpeg();
    for (int i = 0; i < 3; ++i)
        addMpeg(QString("/clips/%1.avi").arg(i));
    TTask* kept = w.RowTask(1);
    w.RowTask(0)->Status = tsFailed;
    // Picks the failed task and the last stopped one, with a stopped task between them that has to
    // survive. Rows that are not next to each other catch indexes that shift while rows are being
    // removed.
    selectRows(w, {0, 2});
    w.TaskViewSelectItem(2, true);
    EXPECT_TRUE(w.btnDel->isEnabled());

    messages_.answerYes = false;
    w.btnDelClick();
    EXPECT_EQ(w.RowCount(), 3);
    messages_.answerYes = true;
    w.btnDelClick();
    // Two clicks with two rows selected give two questions, so the user is asked once for the
    // whole selection.
    EXPECT_EQ(messages_.shown, QStringList({"Warning: Are you sure delete this task?",
                                            "Warning: Are you sure delete this task?"}));
    EXPECT_EQ(rowTasks(w), std::vector<TTask*>{kept});
    expectRowsFollowManager(w);

    // Running and stopped together: Delete is off.
    addMpeg("/clips/r.avi");
    // Row 0 is the task kept from before and row 1 the one just added, which gives one stopped and
    // one running row.
    w.RowTask(1)->Status = tsRunning;
    selectRows(w, {0, 1});
    w.TaskViewSelectItem(1, true);
    EXPECT_FALSE(w.btnDel->isEnabled());
    EXPECT_FALSE(w.Delete1->isEnabled());
    w.RowTask(1)->Status = tsStopped;
}

TEST_F(TaskListTest, StartQueuesStoppedRowsAndStopEndsTheRun) {
    TFormMpeg& w = mpeg();
    addMpeg("/clips/0.avi");
    addMpeg("/clips/1.avi");
    addMpeg("/clips/2.avi");
    TTask* a = w.RowTask(0);
    TTask* finished = w.RowTask(2);
    finished->Status = tsFinished;
    // A stopped and a finished row are selected together, and the Start click has to queue the
    // first while leaving the second alone.
    selectRows(w, {0, 2});
    w.btnStartClick();
    EXPECT_EQ(finished->Status.load(), tsFinished); // not queued again
    EXPECT_TRUE(WaitUntil([&] { return driver_.running() == a; }));
    // Queued, or already taken by the worker when the picture was set.
    EXPECT_TRUE(w.RowImage(0) == tsQueued - 1 || w.RowImage(0) == tsRunning - 1);
    EXPECT_EQ(rowText(w, 0, 4), "0%");
    EXPECT_TRUE(w.btnStop->isEnabled());
    EXPECT_FALSE(w.btnStart->isEnabled());
    EXPECT_FALSE(w.btnDel->isEnabled());
    EXPECT_FALSE(w.Delete1->isEnabled());

    // Drops the finished row from the selection, so the button states after the stop are those of
    // a single stopped row.
    selectRows(w, {0});
    w.btnStopClick();
    EXPECT_EQ(a->Status.load(), tsStopped);
    EXPECT_EQ(w.RowImage(0), 0);
    EXPECT_TRUE(w.btnStart->isEnabled());
    EXPECT_TRUE(w.btnDel->isEnabled());
    // Lets the run end without touching the status. The check after it then shows that the end of
    // a run does not overwrite the stopped status that the click has set.
    driver_.push([](TTask*, TTaskManager*) { return true; });
    EXPECT_TRUE(WaitUntil([&] { return driver_.running() == nullptr; }));
    EXPECT_EQ(a->Status.load(), tsStopped);
}

// --- Drops ---------------------------------------------------------------------------------

void dropFiles(QWidget* target, const QStringList& paths) {
    // Sends the events straight to the target, and sendEvent returns once they have been handled.
    // The data is deleted right after the drop, so a window that puts its work off until later
    // must have copied the paths by then.
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    mime->setUrls(urls);
    QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    delete mime;
}

TEST_F(TaskListTest, DroppedFilesRunTheDialogOncePerFileAfterTheDrop) {
    TFormMpeg& w = mpeg();
    QStringList offered;
    int answer = 0;
    // Answers each showing of the dialog: OK, Cancel, OK.
    QTimer responder;
    // With an interval of 0 the timer fires on each pass of the event loop, including the loop
    // inside a modal dialog. This lets one responder answer several dialogs that follow one
    // another.
    responder.setInterval(0);
    QObject::connect(&responder, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TFormMpegOption*>(QApplication::activeModalWidget());
        if (!d)
            return;
        offered.append(d->edVideo->Text() + "|" + d->edAudio->Text() + "|" + d->edDest->Text());
        // The counter makes the second showing the cancelled one, so three files are offered and
        // two rows come of them.
        if (answer++ == 1) {
            d->Close();
        } else {
            d->edDest->SetText(d->edVideo->Text() + ".mpg");
            d->SetModalResult(mrOk);
        }
    });
    responder.start();
    // A name longer than any fixed path buffer.
    QString longName = "/clips/" + QString(300, 'n') + ".avi";
    // The long name has 7 + 300 + 4 = 311 characters, and it has to reach the task uncut.
    dropFiles(w.TaskView->viewport(), {"/clips/one.avi", "/clips/two.avi", longName});
    EXPECT_TRUE(offered.isEmpty()) << "a dialog ran inside the drop event";
    // The third dialog is recorded before its answer has been turned into a row, so both
    // conditions are needed before the rows are looked at.
    ASSERT_TRUE(WaitUntil([&] { return offered.size() == 3 && w.RowCount() == 2; }));
    // A dropped file is offered as both video and audio, and the output is left empty for the user
    // to fill in.
    EXPECT_EQ(offered,
              QStringList({"/clips/one.avi|/clips/one.avi|", "/clips/two.avi|/clips/two.avi|",
                           longName + "|" + longName + "|"}));
    EXPECT_EQ(w.RowTask(0)->VideoFile, "/clips/one.avi");
    EXPECT_EQ(w.RowTask(1)->VideoFile, longName.toStdString());
    expectRowsFollowManager(w);

    // Elsewhere a drop does nothing.
    dropFiles(w.btnStart, {"/clips/three.avi"});
    dropFiles(w.Image1, {"/clips/three.avi"});
    // Gives a dialog that was put off until after the drop time to appear. The responder is still
    // running and would answer it with OK, so a drop wrongly accepted would show up as a third
    // row.
    QTest::qWait(100);
    EXPECT_EQ(w.RowCount(), 2);
}

// --- Reports -------------------------------------------------------------------------------

TEST_F(TaskListTest, ReportsReachOnlyTheirOwnWindow) {
    TFormMpeg& m = mpeg();
    TFormAVI& a = avi();
    addMpeg("/clips/m.avi");
    addAvi("/clips/a.mov", 1);
    TTask* mt = m.RowTask(0);
    TTask* at = a.RowTask(0);
    selectRows(m, {0});
    selectRows(a, {0});
    m.btnStartClick();
    ASSERT_TRUE(WaitUntil([&] { return mt->Status.load() == tsRunning; }));

    // The step answers false, so the task stays running after its reports and the window can be
    // examined in that state.
    driver_.push([](TTask* t, TTaskManager* mgr) {
        mgr->ReportBrief("32x16", t);
        mgr->ReportProgress(40, t);
        mgr->ReportTime("00:00:02 / 00:00:05", t);
        mgr->ReportLog(t, "MPEG Task", "started");
        return false;
    });
    // The row may show running before the step reports, so wait for the step's last
    // visible report; the reports arrive in order.
    ASSERT_TRUE(WaitUntil([&] {
        return m.RowImage(0) == tsRunning - 1 && m.LABTime->text() == "00:00:02 / 00:00:05";
    }));
    EXPECT_EQ(m.suiProgressBar1->Position(), 40);
    EXPECT_EQ(rowText(m, 0, 4), "40%");
    EXPECT_EQ(rowText(m, 0, 3), "32x16");
    EXPECT_EQ(m.LABTime->text(), "00:00:02 / 00:00:05");
    EXPECT_TRUE(m.btnStop->isEnabled());
    // The other window saw none of it.
    EXPECT_EQ(a.suiProgressBar1->Position(), 0);
    EXPECT_EQ(a.LABTime->text(), "00:00:00 / 00:00:00");
    EXPECT_EQ(rowText(a, 0, 3), "");

    driver_.finish(tsFinished);
    // Both windows use the same scripted driver. The MPEG run has to be over before the AVI task
    // starts, or the steps meant for one could be taken by the other.
    ASSERT_TRUE(WaitUntil([&] { return driver_.running() == nullptr; }));
    // The finished task's last log line turns its picture and buttons.
    a.btnStartClick();
    ASSERT_TRUE(WaitUntil([&] { return driver_.running() == at; }));
    driver_.push([](TTask* t, TTaskManager* mgr) {
        mgr->ReportProgress(75, t);
        mgr->ReportBrief("64x48", t);
        mgr->ReportTime("00:00:03 / 00:00:04", t);
        return false;
    });
    driver_.push([](TTask* t, TTaskManager* mgr) {
        // The status is set before the log report, because the window takes the task's state when
        // the report arrives. With finish() the status would change without a report behind it.
        t->Status = tsFinished;
        mgr->ReportLog(t, "AVI Task", "done");
        return true;
    });
    ASSERT_TRUE(WaitUntil([&] { return a.RowImage(0) == tsFinished - 1; }));
    EXPECT_EQ(a.suiProgressBar1->Position(), 75);
    EXPECT_EQ(rowText(a, 0, 3), "64x48");
    EXPECT_EQ(a.LABTime->text(), "00:00:03 / 00:00:04");
    EXPECT_FALSE(a.btnStop->isEnabled());
    EXPECT_TRUE(a.btnDel->isEnabled());
    // Checks the other direction: the AVI reports of 75 and "00:00:03 / 00:00:04" have left the
    // MPEG window at its own last values.
    EXPECT_EQ(m.suiProgressBar1->Position(), 40);
    EXPECT_EQ(m.LABTime->text(), "00:00:02 / 00:00:05");

    // Screens of both windows with rows.
    m.Show();
    a.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
    gui_test::SaveScreenshot(&m, "FormMpeg");
    gui_test::SaveScreenshot(&a, "FormAVI");
    m.Close();
    a.Close();
}

TEST_F(TaskListTest, ClosingWithARunningTaskShutsTheWorkerDownFirst) {
    TFormMpeg& m = mpeg();
    addMpeg("/clips/m.avi");
    selectRows(m, {0});
    m.btnStartClick();
    ASSERT_TRUE(WaitUntil([&] { return driver_.running() != nullptr; }));
    // A report that waits for the GUI thread while the window goes away.
    driver_.push([](TTask* t, TTaskManager* mgr) {
        mgr->ReportProgress(10, t);
        return false;
    });
    gui_test::Watchdog watchdog(20, "window shutdown");
    // The window is destroyed on the GUI thread, the very thread the worker's report may be
    // waiting for. A destructor that waited for the worker without serving that call would never
    // return.
    mpeg_.reset();
    // driver_ outlives the window, so it can still be asked. Null means that the run was over
    // before the destructor returned.
    EXPECT_EQ(driver_.running(), nullptr);
}

// --- Play Output File ----------------------------------------------------------------------

TEST_F(TaskListTest, PlayOutputOpensFinishedAndOnMpegFailedOutputs) {
    // What is expected for each status. The windows differ at a failed task: the MPEG window opens
    // its output, the AVI window does not.
    struct Case {
        TTaskStatus status;
        bool mpegOpens, aviOpens;
    };
    const Case cases[] = {{tsStopped, false, false},
                          {tsQueued, false, false},
                          {tsFailed, true, false},
                          {tsFinished, true, true}};
    addMpeg("/clips/m.avi");
    addAvi("/clips/a.mov", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        shell_.opened.clear();
        for (TFormTaskList* w :
             {static_cast<TFormTaskList*>(&mpeg()), static_cast<TFormTaskList*>(&avi())}) {
            w->RowTask(0)->Status = c.status;
            selectRows(*w, {0});
            w->PlayOutputFile1Click();
            // The statuses in this test are written by hand and no worker is involved, so each
            // task is put back to stopped before the next pass.
            w->RowTask(0)->Status = tsStopped;
        }
        QStringList want;
        if (c.mpegOpens)
            want.append("/clips/m.avi.mpg");
        if (c.aviOpens)
            want.append("/clips/a.mov.avi");
        EXPECT_EQ(shell_.opened, want);
    }
    // A task whose output is not opened is passed over silently; no message is shown for it.
    EXPECT_TRUE(messages_.shown.isEmpty());
    // An output the shell cannot open: the user is told which and why.
    shell_.failure = "No program is set up to open it.";
    avi().RowTask(0)->Status = tsFinished;
    selectRows(avi(), {0});
    avi().PlayOutputFile1Click();
    // The message puts the output path on its second line and the shell's own reason on the third.
    EXPECT_EQ(messages_.shown, QStringList{"Error: Can not open the output file\n/clips/a.mov.avi\n"
                                           "No program is set up to open it."});
    avi().RowTask(0)->Status = tsStopped;
    shell_.failure.reset();
    // No selection: nothing.
    shell_.opened.clear();
    // The task is finished and its output could be opened, so the empty list below can be due only
    // to the missing selection.
    mpeg().RowTask(0)->Status = tsFinished;
    mpeg().TaskView->clearSelection();
    mpeg().PlayOutputFile1Click();
    EXPECT_TRUE(shell_.opened.isEmpty());
    mpeg().RowTask(0)->Status = tsStopped;
}

// --- Information ---------------------------------------------------------------------------

TEST_F(TaskListTest, InfoShowsTheTaskOrAChosenFilesText) {
    TFormMpeg& w = mpeg();
    addMpeg("/clips/m.avi");
    // The memo keeps lines, not their Windows line ends.
    const QString memoText = QString::fromStdString(script_.infoText).remove('\r');
    QString shown;
    WhenModal<TFormSourceInfo>([&](TFormSourceInfo* f) {
        shown = f->MemoInfo->Text();
        f->Close();
    });
    w.btnInfoClick();
    EXPECT_EQ(shown, memoText);

    w.TaskView->clearSelection();
    // One answer is queued for the file dialog. The click with no selection uses it up, and the
    // click after that finds none left, which counts as Cancel. No information window is expected
    // there, and none is arranged for.
    files_.answers.push_back(QString("/clips/other.avi"));
    // Cleared so that the text from the first showing cannot satisfy the second check.
    shown.clear();
    WhenModal<TFormSourceInfo>([&](TFormSourceInfo* f) {
        shown = f->MemoInfo->Text();
        f->Close();
    });
    w.btnInfoClick();
    EXPECT_EQ(shown, memoText);
    // Cancel ends it.
    w.btnInfoClick();

    // Works on a copy, so script_ keeps the full set of classes. With the class unavailable the
    // query gives back the error as its text, in the place where the information would be.
    testsupport::FakeScript noInfo = script_;
    noInfo.unavailable = {"MediaInfo"};
    fakes_.setScript(noInfo);
    EXPECT_EQ(TFormTaskList::QueryMediaInfoText("/clips/x.avi"),
              "Can not create media information object!");
}

// --- Preview through the real renderer -----------------------------------------------------

TEST(TaskListPreview, RealRendererDrawsUprightIntoImage1WhileTheGuiIsBusy) {
    // This test does without the fixture, because it needs the real renderer and not the fake
    // classes. The private registry has to exist before the module is registered. The command's
    // result is not looked at; a failed registration shows up later, when the object cannot be
    // created.
    testsupport::PrivateRegistry registry;
    testsupport::runCommand(testsupport::shellQuote(REGSVR_PATH) + " " +
                            testsupport::shellQuote(OUTSIDE_MODULE_PATH) + " >/dev/null 2>&1");
    CoInitialize(nullptr);
    platform::InstallSynchronizeWakeHook();
    ScriptedDriver driver;
    TTaskDrivers drivers = driver.drivers();
    SetTaskListDriversForTesting(&drivers);
    {
        // The inner block ends the window's life before the driver table, the wake hook and COM
        // are taken down below it.
        TFormMpeg w;
        w.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The handle is fetched here on the GUI thread, and the worker gets just the handle and
        // never touches the widget.
        HWND sink = w.Image1->Handle();
        // 8 x 4 frame, bottom-up rows: the top row is the last in memory. Top-left red, the
        // rest blue.
        constexpr int kW = 8, kH = 4, kStride = kW * 3;
        // A row takes 8 x 3 = 24 bytes, already a multiple of 4, so it needs no padding. Four rows
        // make 96 bytes.
        std::vector<BYTE> pixels(kStride * kH);
        for (int i = 0; i < kW * kH; ++i) {
            pixels[i * 3 + 0] = 255; // B
            pixels[i * 3 + 1] = 0;
            pixels[i * 3 + 2] = 0;
        }
        // The top row starts at (4 - 1) x 24 = byte 72. Clearing the blue byte and setting the red
        // one turns that pixel from blue to red, and green stays 0.
        BYTE* topLeft = &pixels[(kH - 1) * kStride];
        topLeft[0] = 0;
        topLeft[2] = 255;

        // The GUI thread is held busy (not running its event loop) while the worker draws.
        auto drawn = std::async(std::launch::async, [&] {
            // COM is set up for each thread separately, so the worker needs its own pair of calls.
            // The object is released before CoUninitialize.
            CoInitialize(nullptr);
            IPicShowObj* show = nullptr;
            HRESULT hr = CoCreateInstance(CLSID_PicShowObj, nullptr, CLSCTX_ALL, IID_IPicShowObj,
                                          reinterpret_cast<void**>(&show));
            // The chain stops at the first call that fails, so nothing is drawn unless the object
            // was created and attached to the window.
            bool ok = SUCCEEDED(hr) && show && SUCCEEDED(show->Attach(sink, kW, kH)) &&
                      SUCCEEDED(show->DrawFrame(sink, kW, kH, 24, pixels.data()));
            if (show)
                show->Release();
            CoUninitialize();
            return ok;
        });
        // This wait does not run the event loop. A renderer that needed the GUI thread in order to
        // draw would not be ready after 5 seconds, and the test would fail here.
        ASSERT_EQ(drawn.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ASSERT_TRUE(drawn.get());
        // Now the event loop runs for a moment, so that any painting still pending is done before
        // the widget is grabbed.
        QTest::qWait(50);
        QImage grab = w.Image1->grab().toImage();
        // The samples lie one pixel in from opposite corners. A frame drawn upside down would have
        // its red pixel at the bottom left and show blue here. The limits of 200 and 60 leave room
        // for colours blended by scaling.
        QColor tl = grab.pixelColor(1, 1);
        QColor br = grab.pixelColor(grab.width() - 2, grab.height() - 2);
        EXPECT_GT(tl.red(), 200);
        EXPECT_LT(tl.blue(), 60);
        EXPECT_GT(br.blue(), 200);
        EXPECT_LT(br.red(), 60);
        w.Close();
    }
    SetTaskListDriversForTesting(nullptr);
    platform::RemoveSynchronizeWakeHook();
    CoUninitialize();
}

} // namespace
} // namespace zolvane
