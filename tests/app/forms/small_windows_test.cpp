// The source information, log and about windows: layout, texts, handlers, the clipboard and
// the log bridge from a worker.
#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/core/task_manager.h"
#include "app/forms/about_pictures.h"
#include "app/forms/form_about.h"
#include "app/forms/form_log.h"
#include "app/forms/form_source_info.h"
#include "platform/vcl/vcl_seams.h"
#include "platform/vcl/vcl_sync.h"
#include "tests/support/gui/gui_support.h"
#include "tests/support/gui/seam_fakes.h"

namespace zolvane {
namespace {

using gui_test::WaitUntil;
using gui_test::WhenModal;

// --- Captions, sizes and geometry -------------------------------------------------------

struct Placed {
    const char* name;
    // Relative to the control's parent widget, as QWidget::geometry reports it.
    QRect geometry;
    const char* text; // a button's or label's caption; null: not checked
};

struct WindowCase {
    const char* name;
    // A factory and not a form, because gtest copies its parameters and a QWidget cannot be
    // copied. Each test also gets a fresh window this way.
    std::function<std::unique_ptr<TForm>()> make;
    const char* caption;
    QSize size;
    // False only skips the centring check; the log window's fixed position has its own test,
    // LogStandsAtItsDesignPosition.
    bool centred;
    TUIStyle style;
    std::vector<Placed> controls;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// WindowCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

// Puts typical content in a window before its screenshot.
void fill(TForm* form) {
    // The casts pick the content by the form's real type; the about window matches neither and is
    // left as built.
    if (auto* info = dynamic_cast<TFormSourceInfo*>(form))
        info->MemoInfo->SetText("File: /home/user/clips/holiday.avi\nDuration: 00:02:31\n"
                                "Video: 720 x 576, 25.000 fps\nAudio: 48000 Hz, stereo");
    if (auto* log = dynamic_cast<TFormLog*>(form)) {
        log->AppendLine(" 12/27/26 7:01:02 PM UTC [ MPEG Task] : Start converting");
        log->AppendLine(" 12/27/26 7:03:40 PM UTC [ MPEG Task] : Task finished");
    }
}

// Runs one layout check over the table of windows below; a new window needs only a new WindowCase.
class WindowLayoutTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowLayoutTest, CaptionSizePlaceAndControls) {
    const WindowCase& c = GetParam();
    std::unique_ptr<TForm> form = c.make();
    EXPECT_EQ(form->objectName(), c.name);
    EXPECT_EQ(form->Caption(), c.caption);
    EXPECT_EQ(form->UIStyle(), c.style);
    fill(form.get());
    form->Show();
    // Size and position are read after the window is exposed, since the window system may still
    // change them while the window is being shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->size(), c.size);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (c.centred) {
        // The frame's centre is compared, title bar included, against the screen area left free by
        // panels. The 2 pixels absorb integer rounding in the two centres.
        EXPECT_LE((form->frameGeometry().center() - area.center()).manhattanLength(), 2);
    }
    for (const Placed& p : c.controls) {
        auto* w = form->findChild<QWidget*>(p.name);
        // Fatal on purpose: the pointer is used right below, so a missing or renamed control has
        // to end the test here.
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
        if (p.text) {
            // Reading the Qt property by name serves buttons and labels alike, without casting to
            // their classes.
            QString text = w->property("text").toString();
            EXPECT_EQ(text, p.text) << p.name;
        }
    }
    gui_test::SaveScreenshot(form.get(), c.name);
    form->Close();
}

// The name in each case has three uses: the form's objectName, the screenshot's name and the
// suffix of the test's name. It must therefore be unique and hold only characters gtest accepts
// there, which rules out spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    SmallWindows, WindowLayoutTest,
    ::testing::Values(WindowCase{"FormSourceInfo",
                                 [] { return std::make_unique<TFormSourceInfo>(); },
                                 "Source Media Information",
                                 {405, 330},
                                 true,
                                 TUIStyle::MacOS,
                                 {{"MemoInfo", {8, 30, 377, 233}, nullptr},
                                  {"suiButton1", {88, 282, 89, 25}, "&OK"},
                                  {"suiButton2", {200, 282, 137, 25}, "Copy to Clipboard"}}},
                      WindowCase{"FormLog",
                                 [] { return std::make_unique<TFormLog>(); },
                                 "Convert Log",
                                 {580, 388},
                                 false,
                                 TUIStyle::DeepBlue,
                                 {{"TopPanel", {0, 0, 580, 41}, nullptr},
                                  {"suiButton1", {8, 8, 75, 25}, "Clear"},
                                  {"suiButton2", {96, 8, 75, 25}, "Close"},
                                  {"MemoLog", {0, 41, 580, 388 - 41}, nullptr}}},
                      WindowCase{"FormAbout",
                                 [] { return std::make_unique<TFormAbout>(); },
                                 "About",
                                 {424, 238},
                                 true,
                                 TUIStyle::MacOS,
                                 {{"suiImagePanel1", {16, 32, 121, 164}, nullptr},
                                  {"suiImagePanel2", {198, 46, 169, 33}, nullptr},
                                  {"Label2", {152, 92, 260, 18}, "Version 1.6"},
                                  {"suiButton1", {244, 192, 75, 25}, "&OK"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmallWindows, LogStandsAtItsDesignPosition) {
    TFormLog log;
    log.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    // pos() includes the window frame, so this is the outer corner. The log is also modeless and,
    // unlike the source information memo, can be edited.
    EXPECT_EQ(log.pos(), QPoint(200, 140));
    EXPECT_FALSE(log.isModal());
    EXPECT_FALSE(log.MemoLog->isReadOnly());
    log.Close();
}

// --- Source information -----------------------------------------------------------------

TEST(SourceInfo, CopyPutsTheWholeMemoTextOnTheClipboard) {
    TFormSourceInfo info;
    EXPECT_TRUE(info.MemoInfo->isReadOnly());
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Text is put there first so that the empty result below proves the button wrote to the
    // clipboard, and does not merely find it empty.
    clipboard->setText("earlier text");
    info.suiButton2->click();
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_TRUE(clipboard->mimeData()->hasText());
    EXPECT_EQ(clipboard->text(), "") << "an empty memo empties the clipboard text";

    // The sample holds what a text control tends to alter: a tab, trailing blanks, an empty line,
    // a no-break space, a dash outside ASCII and no final line break. Qt's toPlainText, for one,
    // turns a no-break space into a plain one, which the byte comparison would catch.
    const QString text = QString::fromUtf8("Format: AVI (Audio Video Interleaved)\n"
                                           "  Video:\tmpeg4 720x576 \xc2\xa0 25 fps\n"
                                           "\n"
                                           "Audio: pcm_s16le 48000 Hz \xe2\x80\x94 stereo  \n"
                                           "last line without break");
    info.MemoInfo->SetText(text);
    info.suiButton2->click();
    EXPECT_EQ(clipboard->text().toUtf8(), text.toUtf8()) << "byte for byte";
}

TEST(SourceInfo, OkClosesWithOkAndTheTextIsReplacedAtEachShowing) {
    TFormSourceInfo info;
    info.MemoInfo->SetText("first");
    // ShowModal does not return until the window closes, so the click has to be arranged before
    // the call and is carried out inside the modal loop.
    WhenModal<TFormSourceInfo>(
        [](TFormSourceInfo* f) { QTest::mouseClick(f->suiButton1, Qt::LeftButton); });
    EXPECT_EQ(info.ShowModal(), mrOk);
    info.MemoInfo->SetText("second");
    // Escape closes the window with mrCancel where the button gives mrOk, so the caller can tell
    // the two apart.
    WhenModal<TFormSourceInfo>([](TFormSourceInfo* f) { QTest::keyClick(f, Qt::Key_Escape); });
    EXPECT_EQ(info.ShowModal(), mrCancel);
    // Closing does not clear the memo: the text set before the second showing is still there after
    // it.
    EXPECT_EQ(info.MemoInfo->Text(), "second");
}

// --- Log --------------------------------------------------------------------------------

class LogBridgeTest : public ::testing::Test {
  protected:
    // Installed before each test body and removed after it, so the hook does not stay in place for
    // tests outside this fixture.
    void SetUp() override { platform::InstallSynchronizeWakeHook(); }
    void TearDown() override { platform::RemoveSynchronizeWakeHook(); }
};

TEST_F(LogBridgeTest, ClearThenOneWorkerLineLeavesExactlyThatLine) {
    TFormLog log;
    // The test registers nothing itself: constructing the form is enough to make it the sink that
    // ReportLog reaches.
    ASSERT_EQ(LogSink(), &log) << "the log window is the task model's log sink";
    log.AppendLine("older line 1");
    log.AppendLine("older line 2");
    log.Show();
    // The two older lines are there to be removed; if Clear failed, the exact count of one at the
    // end would fail as well.
    log.suiButton1->click(); // Clear
    EXPECT_EQ(log.MemoLog->LineCount(), 0);

    // A worker's driver reports one line through Synchronize; the GUI thread is in its event
    // loop, so the wake hook serves the report.
    gui_test::Watchdog watchdog(30, "the log bridge");
    TTaskManager manager(true);
    // Only the first driver is supplied, so the task below has to be of a kind that goes to it,
    // which otMpeg1 does. The driver runs on the worker thread, reports its line and then sets the
    // end status itself.
    manager.SetDrivers({[](TTask* task, TTaskManager* m) {
                            m->ReportLog(task, "MPEG Task", "Task finished");
                            task->Status.store(tsFinished);
                            return 1;
                        },
                        {}});
    // The worker starts with nothing to do, so QueueTask has to get an already running worker to
    // take the task.
    manager.StartWorker(nullptr);
    TTask* task = manager.AddTask(otMpeg1, "in.avi", "in.avi", "out.mpg", 0, 0, 25.0, 44100, false);
    manager.QueueTask(task);
    // Waiting for "at least one" lets the wait end even if a line arrives twice; the exact count
    // is checked afterwards.
    ASSERT_TRUE(WaitUntil([&] { return log.MemoLog->LineCount() >= 1; }));
    manager.Shutdown();
    // Keeps the event loop running a little longer, so that a surplus line still on its way shows
    // up before the count.
    QTest::qWait(20);

    ASSERT_EQ(log.MemoLog->LineCount(), 1);
    // The date and time before the kind are the program's (its start-up installs them).
    const QString line = log.MemoLog->Text();
    EXPECT_TRUE(line.startsWith(' ')) << line.toStdString();
    // Only the start and the end are compared, because the date and time between them change from
    // run to run.
    EXPECT_TRUE(line.endsWith(" [ MPEG Task] : Task finished")) << line.toStdString();
    log.Close();
}

struct CloseCase {
    const char* name;
    // Takes the log by reference because the window belongs to the test body and does not exist
    // when the table is made.
    std::function<void(TFormLog&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

// The Close button and the title bar must behave alike, so both go through the same checks.
class LogCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(LogCloseTest, HidesAndKeepsTheLines) {
    // The form is a local object, so closing may only hide it; deleting it on close would break
    // the second Show and the end of the scope.
    TFormLog log;
    log.Show();
    log.AppendLine("line one");
    log.AppendLine("line two");
    GetParam().close(log);
    EXPECT_FALSE(log.isVisible());
    log.Show(); // as from the other task-list window: the same one log
    EXPECT_TRUE(log.isVisible());
    ASSERT_EQ(log.MemoLog->LineCount(), 2);
    // Comparing the joined text also checks the order of the lines and that the last one has no
    // line break after it.
    EXPECT_EQ(log.MemoLog->Text(), "line one\nline two");
    log.Close();
}

INSTANTIATE_TEST_SUITE_P(SmallWindows, LogCloseTest,
                         ::testing::Values(CloseCase{"CloseButton",
                                                     [](TFormLog& l) { l.suiButton2->click(); }},
                                           CloseCase{"TitleBar", [](TFormLog& l) { l.close(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- About ------------------------------------------------------------------------------

TEST(About, OkClosesWithOkAndTheLinkOpensTheWebPage) {
    TFormAbout about;
    WhenModal<TFormAbout>([](TFormAbout* f) { QTest::mouseClick(f->suiButton1, Qt::LeftButton); });
    EXPECT_EQ(about.ShowModal(), mrOk);

    // Set up before the click, so the request to open the address is recorded here and can be
    // compared afterwards.
    gui_test::RecordingShell shell;
    about.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    TSuiURLLabel* link = about.suiURLLabel1;
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The enter event is sent straight to the label, so the hover state does not depend on where
    // the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->Hot());
    EXPECT_TRUE(link->styleSheet().contains("red"));
    QTest::mouseClick(link, Qt::LeftButton);
    // Comparing the whole list also shows that one click opens the address exactly once.
    EXPECT_EQ(shell.opened, QStringList{kAboutWebAddress});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_TRUE(link->styleSheet().contains("blue"));
    about.Close();
}

TEST(About, TitlePictureIsTransparentAroundItsLetters) {
    QImage title = AboutTitlePicture();
    ASSERT_EQ(title.size(), QSize(169, 33));
    EXPECT_EQ(qAlpha(title.pixel(0, 0)), 0);
    int opaque = 0;
    // Only fully opaque pixels count, so the softened edges of letters add nothing. The picture
    // has 169 * 33 = 5577 pixels, and 200 is a low bar that an empty picture would still miss.
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x)
            opaque += qAlpha(title.pixel(x, y)) == 255;
    EXPECT_GT(opaque, 200) << "the name is drawn";
    EXPECT_EQ(AboutPicture().size(), QSize(121, 164));

    // On the form the title's empty corner shows the form's ground, as next to the panel.
    TFormAbout about;
    // grab() renders the form without showing it, so no wait for exposure is needed.
    QImage shot = about.grab().toImage();
    // (198, 46) is the corner of suiImagePanel2 in the layout table and (190, 40) lies just
    // outside it. The colours agree only if the ground shows through the title's corner.
    EXPECT_EQ(shot.pixel(198, 46), shot.pixel(190, 40));
}

} // namespace
} // namespace zolvane
