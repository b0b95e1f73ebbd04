// Forms, controls, image lists, the image button, the seams and Synchronize under Qt.
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

#include "platform/thread/thread.h"
#include "platform/vcl/trans_btn.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_imagelist.h"
#include "platform/vcl/vcl_seams.h"
#include "platform/vcl/vcl_sync.h"
#include "platform/vcl/vcl_text.h"
#include "tests/support/gui/gui_support.h"
#include "tests/support/gui/seam_fakes.h"

namespace {

using gui_test::WaitUntil;
using gui_test::WhenModal;

// Shows a form and waits until it is the active window, so keyboard focus works.
void showActive(QWidget* w) {
    // An ASSERT inside a void helper returns from the helper alone, so a failed wait is recorded
    // as a failure but the calling test still runs on.
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// --- Modal results ----------------------------------------------------------------------

struct ModalCase {
    // The name doubles as the test's suffix in the INSTANTIATE call below, so it must be unique
    // within the suite and hold only letters, digits and underscores.
    const char* name;
    // Runs inside the form's modal loop. The form and both buttons are passed in because the cases
    // are built before any form exists and so cannot capture them.
    std::function<void(TForm*, TSuiButton* ok, TSuiButton* cancel)> close;
    int expected;
};
// GoogleTest finds this overload through the argument's namespace and prints the name in failure
// messages; without it the parameter would be dumped as raw bytes.
void PrintTo(const ModalCase& c, std::ostream* os) {
    *os << c.name;
}

class ModalResultTest : public ::testing::TestWithParam<ModalCase> {};

TEST_P(ModalResultTest, ClosingGivesTheModalResult) {
    TForm form;
    form.SetClientSize(200, 100);
    auto* ok = new TSuiButton("&OK", &form);
    ok->SetModalResult(mrOk);
    auto* cancel = new TSuiButton("&Cancel", &form);
    // Placed from x = 100 to 179 within the 200 pixel wide form, so that the second button does
    // not stand at the form's origin like the first.
    cancel->setGeometry(100, 0, 80, 25);
    cancel->SetModalResult(mrCancel);
    bool visibleInHandler = false;
    ok->OnClick = [&] { visibleInHandler = form.isVisible(); };

    // Twice: a second showing starts without the first one's result.
    for (int round = 0; round < 2; ++round) {
        // The closing action must be registered before ShowModal, which does not return until the
        // form has closed. It is registered anew in each round because each showing needs its own.
        WhenModal<TForm>([&](TForm* f) { GetParam().close(f, ok, cancel); });
        EXPECT_EQ(form.ShowModal(), GetParam().expected) << "round " << round;
        EXPECT_FALSE(form.isVisible());
    }
    // Compared as a std::string, since == on the two character pointers would compare addresses.
    // The check is limited to this case because the others never click OK and leave the flag
    // false.
    if (std::string(GetParam().name) == "OkButton") {
        EXPECT_TRUE(visibleInHandler) << "the click handler runs before the form closes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ModalResultTest,
    ::testing::Values(
        ModalCase{"OkButton", [](TForm*, TSuiButton* ok, TSuiButton*) { ok->click(); }, mrOk},
        ModalCase{"CancelButton", [](TForm*, TSuiButton*, TSuiButton* c) { c->click(); }, mrCancel},
        ModalCase{"Escape",
                  [](TForm* f, TSuiButton*, TSuiButton*) { QTest::keyClick(f, Qt::Key_Escape); },
                  mrCancel},
        ModalCase{"TitleBarClose", [](TForm* f, TSuiButton*, TSuiButton*) { f->close(); },
                  mrCancel},
        ModalCase{"CloseCall", [](TForm* f, TSuiButton*, TSuiButton*) { f->Close(); }, mrCancel},
        ModalCase{"ResultFromCode",
                  [](TForm* f, TSuiButton*, TSuiButton*) { f->SetModalResult(mrOk); }, mrOk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Forms, NonModalShowAndCloseOnlyHide) {
    TForm form;
    auto* box = new QCheckBox("kept", &form);
    form.Show();
    ASSERT_TRUE(form.isVisible());
    // The tick serves as a marker: it lives only in this widget, so finding it after the second
    // Show proves that the same child survived the Close.
    box->setChecked(true);
    form.Close();
    EXPECT_FALSE(form.isVisible());
    form.Show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(box->isChecked()) << "the form is hidden, not rebuilt";
    form.close(); // the title-bar button
    EXPECT_FALSE(form.isVisible());
}

// A form with an owner is modal to that owner alone: a window shown while it runs takes clicks,
// the owner takes none. A form without an owner blocks every other window.
TEST(Forms, AnOwnedModalFormBlocksOnlyItsOwner) {
    for (bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned" : "ownerless");
        TForm owner;
        auto* ownerButton = new TSuiButton("owner", &owner);
        // Declared after its owner and therefore destroyed before it. A stack object that outlived
        // its Qt parent's destructor would be deleted twice, so keep this order.
        TForm modal(owned ? &owner : nullptr);
        TForm other;
        auto* otherButton = new TSuiButton("other", &other);
        int ownerClicks = 0;
        int otherClicks = 0;
        ownerButton->OnClick = [&] { ++ownerClicks; };
        otherButton->OnClick = [&] { ++otherClicks; };
        owner.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        // All clicks are sent from within the modal loop, because the blocking exists only while
        // ShowModal runs. The last step must close the form, or ShowModal would never return.
        WhenModal<TForm>([&](TForm* running) {
            other.Show();
            // EXPECT rather than ASSERT on purpose of control flow: an ASSERT would return from
            // this lambda before running->Close() and leave the modal loop running.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&other));
            gui_test::UserClick(otherButton);
            gui_test::UserClick(ownerButton);
            running->Close();
        });
        modal.ShowModal();
        // With an owner, the click on the unrelated window counts (1). Without one it is swallowed
        // (0). The owner's count stays 0 in both rounds.
        EXPECT_EQ(otherClicks, owned ? 1 : 0);
        EXPECT_EQ(ownerClicks, 0);
        // The same click is repeated after the form has closed. That it now counts shows the
        // earlier zero came from the modal block and not from a click that never reached the
        // button.
        gui_test::UserClick(ownerButton);
        EXPECT_EQ(ownerClicks, 1) << "the owner takes clicks once the form has closed";
    }
}

TEST(Forms, StylesAreDistinctSheetsOnTheForm) {
    // The window ground of each style, read where no control stands.
    TForm form;
    form.SetClientSize(120, 80);
    form.SetUIStyle(TUIStyle::MacOS);
    // The form is 120 x 80, so (60, 40) is its middle. grab() renders the widget into a pixmap, so
    // the form need not be shown.
    QColor mac = form.grab().toImage().pixelColor(60, 40);
    form.SetUIStyle(TUIStyle::DeepBlue);
    QColor blue = form.grab().toImage().pixelColor(60, 40);
    // Lightness runs from 0 to 255, and the wide gap between the two limits leaves room for
    // changes of shade. The blue against red comparison below rules out a plain dark grey.
    EXPECT_GT(mac.lightness(), 200);
    EXPECT_LT(blue.lightness(), 80);
    EXPECT_GT(blue.blue(), blue.red());
    EXPECT_NE(platform::UIStyleSheet(TUIStyle::MacOS), platform::UIStyleSheet(TUIStyle::DeepBlue));
}

// --- Drop-down list ---------------------------------------------------------------------

TEST(ComboBox, ChangeRunsForUserChoicesOnlyAndItemsKeepTheirIntegers) {
    TForm form;
    auto* combo = new TSuiComboBox(&form);
    int changes = 0;
    combo->OnChange = [&] { ++changes; };
    // The integers cover an ordinary value, a negative one and the largest 32-bit int, so a lost
    // sign or a narrowed type would show when they are read back below.
    combo->AddItem("XVID", 100);
    combo->AddItem("divx", -7);
    combo->AddItem("Indeo", 0x7fffffff);
    EXPECT_EQ(combo->ItemIndex(), -1) << "a new list has no selection";

    combo->SetItemIndex(1);
    combo->SetItemIndex(2);
    // The list holds indices 0 to 2, so 9 is out of range. Index 2 was selected just before, which
    // makes the -1 below a real clearing and not a leftover.
    combo->SetItemIndex(9);
    EXPECT_EQ(combo->ItemIndex(), -1) << "an index outside the list clears the selection";
    combo->SetItemIndex(0);
    // The four SetItemIndex calls above changed the selection from code and none of them ran
    // OnChange.
    EXPECT_EQ(changes, 0);

    // The handler sets the selection itself, as the frame-rate list does: no second change.
    combo->OnChange = [&] {
        ++changes;
        // Key_Down moves the selection from 0 to 1, which runs this handler once. It then selects
        // 2 from code, which must not call the handler again: one change is counted and index 2
        // remains.
        if (combo->ItemIndex() == 1)
            combo->SetItemIndex(2);
    };
    showActive(&form);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(combo->ItemData(0), 100);
    EXPECT_EQ(combo->ItemData(1), -7);
    EXPECT_EQ(combo->ItemData(combo->ItemIndex()), 0x7fffffff);
    // The index that stands for no selection yields 0, so a caller may pass ItemIndex() straight
    // on without testing it first.
    EXPECT_EQ(combo->ItemData(-1), 0);
}

// --- Memo, progress bar, image panel, menus ---------------------------------------------

TEST(Controls, MemoLinesProgressCaptionStretchedPictureAndMenuTicks) {
    TSuiMemo memo;
    EXPECT_EQ(memo.LineCount(), 0);
    memo.AddLine("first");
    memo.AddLine("second");
    EXPECT_EQ(memo.LineCount(), 2);
    EXPECT_EQ(memo.Line(1), "second");
    EXPECT_EQ(memo.Text(), "first\nsecond");
    // After Clear the next line must again be the first one. A leftover empty line would make the
    // text "\nonly".
    memo.Clear();
    memo.AddLine("only");
    EXPECT_EQ(memo.Text(), "only");

    TSuiProgressBar bar;
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    bar.SetPosition(42);
    EXPECT_EQ(bar.text(), "42%");

    // A 2 x 2 picture stretched over the whole panel: each quarter takes one pixel's colour.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixel(0, 0, 0xFFFF0000);
    picture.setPixel(1, 0, 0xFF00FF00);
    picture.setPixel(0, 1, 0xFF0000FF);
    picture.setPixel(1, 1, 0xFFFFFFFF);
    TSuiImagePanel panel;
    panel.resize(40, 30);
    panel.SetPicture(picture);
    QImage shot = panel.grab().toImage();
    // Each picture pixel covers 20 x 15 panel pixels. (2, 2) falls in the red top-left quarter and
    // (37, 27) in the white bottom-right one, both well away from the seams, where smoothing could
    // mix colours.
    EXPECT_EQ(shot.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(shot.pixel(37, 27), 0xFFFFFFFFu);

    QMenu menu;
    int previewClicks = 0, logClicks = 0;
    // The two items that can be triggered differ only in the third flag. With it trigger() flips
    // the tick before the check below; without it the tick is left as it was.
    QAction* preview = platform::AddMenuItem(&menu, "PreviewShow1", "Preview Show",
                                             [&] { ++previewClicks; }, {true, true, true});
    QAction* start = platform::AddMenuItem(&menu, "Start1", "Start", [] {}, {false, false, false});
    QAction* log =
        platform::AddMenuItem(&menu, "Log1", "Showlog", [&] { ++logClicks; }, {true, true, false});
    // The second argument becomes the action's object name, which lets code find an item in the
    // menu without keeping its pointer.
    EXPECT_EQ(menu.findChild<QAction*>("PreviewShow1"), preview);
    EXPECT_FALSE(start->isEnabled());
    preview->trigger();
    EXPECT_FALSE(preview->isChecked()) << "an auto-check item ticks itself off";
    EXPECT_EQ(previewClicks, 1);
    log->trigger();
    EXPECT_TRUE(log->isChecked()) << "without auto check the tick stays for the handler";
    EXPECT_EQ(logClicks, 1);
}

// --- Edit exit --------------------------------------------------------------------------

// Closes every message box that comes up, counting them.
class MessageBoxCloser {
  public:
    MessageBoxCloser() {
        // An interval of 0 fires whenever the event loop has nothing else to do. That includes the
        // nested loop of a message box, so a box can be closed while the code that opened it is
        // still blocked.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // With no modal window the cast gets null and gives null, so idle ticks and modal
            // windows of other kinds do nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The timer may find the same box on several ticks before it has gone. Remembering
                // its address counts it once, while the click below is repeated on each tick.
                if (box != last_) {
                    last_ = box;
                    ++count;
                    titles.push_back(box->windowTitle());
                    icons.push_back(box->icon());
                }
                // Needs a box that has an OK button, because button() returns null for one that is
                // absent.
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    // Grows together with titles and icons, so index k in both lists belongs to the box counted as
    // k + 1.
    int count = 0;
    std::vector<QString> titles;
    std::vector<QMessageBox::Icon> icons;

  private:
    QTimer timer_;
    // Used for comparison only and never dereferenced, since the box may already be destroyed.
    QMessageBox* last_ = nullptr;
};

TEST(Edit, ExitRunsOnceWhenItsHandlerShowsAMessageBoxAndTakesTheFocusBack) {
    // Both edits refuse their value and take the focus back, as the size check does. An exit
    // taken for the box's focus, or for the focus passing back, would show a second box.
    TForm form;
    auto* edWidth = new TSuiEdit(&form);
    auto* edHeight = new TSuiEdit(&form);
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(edWidth);
    layout->addWidget(edHeight);
    int widthExits = 0, heightExits = 0;
    // Runs while the focus is already moving to edHeight. ShowError blocks here until the closer
    // has clicked OK, and only then is the focus taken back.
    edWidth->OnExit = [&] {
        ++widthExits;
        platform::ShowError(&form, "Width and height should be dived by 16");
        edWidth->setFocus();
    };
    edHeight->OnExit = [&] {
        ++heightExits;
        platform::ShowError(&form, "Width and height should be dived by 16");
        edHeight->setFocus();
    };
    showActive(&form);
    edWidth->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return edWidth->hasFocus(); }));

    // Must exist before the Tab key is sent: the box opens inside that call, so nothing after it
    // would run until the box is closed.
    MessageBoxCloser closer;
    QTest::keyClick(edWidth, Qt::Key_Tab);
    // The form's focus control; the window itself may wait for the window manager to be
    // active again.
    ASSERT_TRUE(WaitUntil([&] { return closer.count >= 1 && form.focusWidget() == edWidth; }));
    // hasFocus() below is true only in the active window, while focusWidget() above also answers
    // for an inactive one. The form is therefore made active again first.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // A second exit that must not happen cannot be waited for as a condition, so the event loop
    // gets a fixed time in which a wrong one would show up.
    QTest::qWait(100);
    EXPECT_EQ(widthExits, 1);
    EXPECT_EQ(heightExits, 0) << "edHeight only had the focus while the handler ran";
    EXPECT_EQ(closer.count, 1);
    EXPECT_TRUE(edWidth->hasFocus());
    // Stops the test unless there is exactly one entry, because the next lines index the lists.
    ASSERT_EQ(closer.titles.size(), 1u);
    EXPECT_EQ(closer.titles[0], "Error");
    EXPECT_EQ(closer.icons[0], QMessageBox::Critical);

    // The handler takes the focus back while the form is active: the control it passed
    // through was never entered.
    edWidth->OnExit = [&] {
        // This handler opens no box, so the focus goes to edHeight and back within the one key
        // press. The width count rises to 2 and the height count stays 0.
        ++widthExits;
        edWidth->setFocus();
    };
    QTest::keyClick(edWidth, Qt::Key_Tab);
    QTest::qWait(50);
    EXPECT_EQ(widthExits, 2);
    EXPECT_EQ(heightExits, 0);
    EXPECT_TRUE(edWidth->hasFocus());

    // A plain move to another control is an exit of the edit left.
    edWidth->OnExit = [&] { ++widthExits; };
    QTest::keyClick(edWidth, Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return edHeight->hasFocus(); }));
    EXPECT_EQ(widthExits, 3);
}

// --- Image list -------------------------------------------------------------------------

constexpr QRgb kMagenta = 0xFFFF00FF;

// A strip of count images w x h: image k is colour k except a diagonal pattern of magenta,
// with one near-magenta pixel that must stay opaque.
QImage makeStrip(int count, int w, int h, const std::vector<QRgb>& colours, int extra = 0) {
    // The extra columns lie to the right of the last image and keep the black fill, as the loops
    // below write only to the first count * w columns.
    QImage strip(count * w + extra, h, QImage::Format_RGB32);
    strip.fill(Qt::black);
    // Adding k shifts the diagonals from image to image: in row 0 the first magenta pixel is at x
    // = 0 for image 0 and at x = 2 for image 1. A cut that is off by a column therefore changes
    // the pattern.
    for (int k = 0; k < count; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                strip.setPixel(k * w + x, y, (x + y + k) % 3 == 0 ? kMagenta : colours[k]);
    // In image 0 this pixel is not on a diagonal, as (1 + 1 + 0) % 3 is 2. Its red is one less
    // than magenta's, so a mask that matched with a tolerance would wrongly clear it.
    if (h > 1 && w > 1)
        strip.setPixel(1, 1, 0xFFFE00FF);
    return strip;
}

TEST(ImageList, AddMaskedCutsTheStripKeepsOpaquePixelsAndMakesMagentaTransparent) {
    // White and black test the extremes, and the last colour differs from magenta by one step of
    // blue. All four must come back unchanged.
    const std::vector<QRgb> colours = {0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFFFF00FE};
    const int w = 8, h = 6;
    // The strip is 4 * 8 + 5 = 37 columns wide. 37 / 8 gives four whole images, and the remaining
    // five columns must be dropped.
    QImage strip = makeStrip(4, w, h, colours, 5); // 5 columns too few for a fifth image
    TImageList list(w, h);
    // The return value is the index of the first image added: 0 for the empty list, and 4 for the
    // same strip added again below. The mask is given without an alpha byte, although the strip's
    // pixels carry 0xFF there.
    EXPECT_EQ(list.AddMasked(strip, 0xFF00FF), 0);
    ASSERT_EQ(list.Count(), 4);
    for (int k = 0; k < 4; ++k) {
        QImage image = list.Image(k);
        ASSERT_EQ(image.size(), QSize(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixels of an RGB32 image read back with alpha 0xFF, so the equality below also
                // demands that kept pixels are fully opaque. For masked pixels only the alpha is
                // checked, as their colour no longer matters.
                QRgb in = strip.pixel(k * w + x, y);
                QRgb out = image.pixel(x, y);
                if (in == kMagenta)
                    EXPECT_EQ(qAlpha(out), 0) << k << " " << x << "," << y;
                else
                    EXPECT_EQ(out, in) << k << " " << x << "," << y;
            }
    }
    EXPECT_EQ(list.AddMasked(strip, 0xFF00FF), 4) << "further strips append";
    EXPECT_EQ(list.Count(), 8);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // At 7 columns the picture is narrower than one 8 pixel image, so nothing can be cut from it
    // and -1 is returned. Its pixels are never set because they are not looked at here.
    EXPECT_EQ(list.AddMasked(QImage(7, 6, QImage::Format_RGB32), 0xFF00FF), -1);
    // Fills the list again so that the change of size has something to remove; without this the
    // zero below would prove nothing.
    list.AddMasked(strip, 0xFF00FF);
    list.SetSize(16, 6);
    EXPECT_EQ(list.Count(), 0) << "a new image size empties the list";
}

// --- Image button -----------------------------------------------------------------------

const std::vector<QRgb> kStateColours = {0xFF2060C0, 0xFF20C060, 0xFFC02060, 0xFF808080};
// Differs from all four state colours and from magenta, so a pixel read from a screenshot tells
// clearly whether the ground or an image is seen.
const QColor kGround(0x30, 0x30, 0x30);

// A button over a ground of known colour, with four 24 x 20 images whose top-left 6 x 6
// corner is magenta.
struct ButtonFixture {
    ButtonFixture() : list(24, 20) {
        ground.resize(60, 50);
        // A plain child or top-level widget does not promise to paint its palette's window colour
        // by itself; this flag makes it fill with kGround before the button is drawn.
        ground.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, kGround);
        ground.setPalette(pal);
        QImage strip(96, 20, QImage::Format_RGB32);
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x)
                    strip.setPixel(k * 24 + x, y, x < 6 && y < 6 ? kMagenta : kStateColours[k]);
        list.AddMasked(strip, 0xFF00FF);
        button = new TTransBtn("To AVI", &ground);
        button->setGeometry(10, 10, 24, 20);
        // The button is given the address of the list and follows later changes to it: the caption
        // test clears f.list and expects the button to look different.
        button->SetImages(&list);
        button->SetTransparent(true);
        ground.show();
    }
    void enter() {
        // Local (12, 12) is (22, 22) in the ground, as the button stands at (10, 10). sendEvent
        // delivers at once, so the state can be checked right after the call, wherever the real
        // pointer is.
        QEnterEvent e(QPointF(12, 12), QPointF(22, 22), QPointF(22, 22));
        QCoreApplication::sendEvent(button, &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(button, &e);
    }
    void mouse(QEvent::Type type, QPoint at) {
        // The buttons argument tells what is held after the event: the left button for a press,
        // none for a release. The point may lie outside the button, as in the click test.
        QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(button, &e);
    }
    QWidget ground;
    TImageList list;
    // Owned by ground as its Qt parent, so the fixture does not delete it.
    TTransBtn* button;
};

struct StateCase {
    const char* name;
    // Brings a fresh button into the state through events and setEnabled, as a user or a form
    // would, since the test is about how the state is reached and not only how it is drawn.
    std::function<void(ButtonFixture&)> reach;
    TTransBtn::TState state;
};
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class TransBtnStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(TransBtnStateTest, ShowsTheImageOfItsStateAndNothingOutsideIt) {
    ButtonFixture f;
    GetParam().reach(f);
    EXPECT_EQ(f.button->State(), GetParam().state);
    QImage shot = f.ground.grab().toImage();
    gui_test::SaveScreenshot(&f.ground, QString("transbtn_") + GetParam().name);
    // The state is used as an index, so kStateColours must keep the order of the TState values.
    // Button point (15, 12) lies outside the 6 x 6 magenta corner, while (2, 2) in the next check
    // lies inside it.
    EXPECT_EQ(shot.pixel(10 + 15, 10 + 12), kStateColours[GetParam().state]);
    EXPECT_EQ(shot.pixelColor(10 + 2, 10 + 2), kGround) << "magenta corner shows the ground";
    // The button covers x from 10 to 33 and y from 10 to 29, so (45, 40) is outside it and must be
    // untouched.
    EXPECT_EQ(shot.pixelColor(45, 40), kGround);
}

INSTANTIATE_TEST_SUITE_P(
    TransBtn, TransBtnStateTest,
    ::testing::Values(StateCase{"Normal", [](ButtonFixture&) {}, TTransBtn::stNormal},
                      StateCase{"Hot", [](ButtonFixture& f) { f.enter(); }, TTransBtn::stHot},
                      StateCase{"Pressed",
                                [](ButtonFixture& f) {
                                    f.enter();
                                    f.mouse(QEvent::MouseButtonPress, {15, 12});
                                },
                                TTransBtn::stPressed},
                      StateCase{"Disabled",
                                [](ButtonFixture& f) {
                                    // The button is made hot first, so the case also shows that
                                    // disabling wins over a pointer that is still inside.
                                    f.enter();
                                    f.button->setEnabled(false);
                                },
                                TTransBtn::stDisabled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransBtn, ClickEnterAndExitEvents) {
    ButtonFixture f;
    int clicks = 0, enters = 0, exits = 0;
    f.button->OnClick = [&] { ++clicks; };
    f.button->OnMouseEnter = [&] { ++enters; };
    f.button->OnMouseExit = [&] { ++exits; };
    f.enter();
    f.mouse(QEvent::MouseButtonPress, {15, 12});
    f.mouse(QEvent::MouseButtonRelease, {15, 12});
    EXPECT_EQ(clicks, 1);
    // The button is pressed again inside but released at (40, 40), beyond its 24 x 20 area. That
    // cancels the click, so the count stays at 1.
    f.mouse(QEvent::MouseButtonPress, {15, 12});
    f.mouse(QEvent::MouseButtonRelease, {40, 40}); // released off the button
    EXPECT_EQ(clicks, 1);
    f.leave();
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(f.button->State(), TTransBtn::stNormal);
    // The mask limits mouse input as well as painting: where it has a hole, Qt hands the event to
    // the widget below.
    EXPECT_TRUE(f.button->mask().contains(QPoint(15, 12)));
    EXPECT_FALSE(f.button->mask().contains(QPoint(2, 2))) << "the mouse passes the magenta";
}

TEST(TransBtn, CaptionShowsOnlyWithoutImages) {
    ButtonFixture f;
    // Taken with the caption still set. If the picture is the same once the caption is empty, the
    // text was not drawn over the images.
    QImage withCaption = f.button->grab().toImage();
    f.button->SetCaption("");
    EXPECT_EQ(f.button->grab().toImage(), withCaption) << "images hide the caption";

    f.list.Clear();
    QImage bare = f.button->grab().toImage();
    f.button->SetCaption("To AVI");
    // Without images the button needs room for its text, so it is enlarged. Both pictures compared
    // below have this size, which leaves the caption as the only difference.
    f.button->resize(80, 30);
    bare = f.button->grab().toImage();
    f.button->SetCaption("");
    EXPECT_NE(f.button->grab().toImage(), bare) << "an empty list shows the caption";
}

// --- Seams ------------------------------------------------------------------------------

struct FilterCase {
    const char* name;
    const char* filter;
    QStringList expected;
};
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, ConvertsToQtNameFilters) {
    EXPECT_EQ(platform::FilterToNameFilters(GetParam().filter), GetParam().expected)
        << GetParam().filter;
}

// Fields are taken in pairs split at '|', and only the pattern is split at ';', so "(WMV;ASF)" in
// a description stays whole. In "BlanksAndDangling" blanks are trimmed, the empty pattern between
// the semicolons is dropped, and "Dangling" goes because no pattern follows it.
INSTANTIATE_TEST_SUITE_P(
    Seams, FilterTest,
    ::testing::Values(
        FilterCase{"AviWindowOpen",
                   "MPEG file|*.MPEG;*.MPG|Windows Media Video(WMV;ASF)|*.asf;*WMV|Audio Video "
                   "Interleaved (AVI)|*.AVI|All File(*.*)|*.*",
                   {"MPEG file (*.MPEG *.MPG)", "Windows Media Video(WMV;ASF) (*.asf *WMV)",
                    "Audio Video Interleaved (AVI) (*.AVI)", "All File(*.*) (*.*)"}},
        FilterCase{"AviWindowSave",
                   "Audio Video Interleaved (AVI)|*.avi",
                   {"Audio Video Interleaved (AVI) (*.avi)"}},
        FilterCase{"Profiles", "*.ini|*.ini", {"*.ini (*.ini)"}}, FilterCase{"Empty", "", {}},
        FilterCase{"DescriptionOnly", "Only a description", {}},
        FilterCase{"EmptyPattern", "Empty|", {}},
        FilterCase{"BlanksAndDangling",
                   "Desc|*.a| Other | *.b ; ;*.c |Dangling",
                   {"Desc (*.a)", "Other (*.b *.c)"}},
        FilterCase{"NoDescription", "|*.x", {"(*.x)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Seams, DefaultExtensionBecomesASuffix) {
    // A leading "*." or "." is removed, so the three spellings all give a bare extension; an empty
    // one stays empty.
    EXPECT_EQ(platform::DefaultExtToSuffix("avi"), "avi");
    EXPECT_EQ(platform::DefaultExtToSuffix("*.ini"), "ini");
    EXPECT_EQ(platform::DefaultExtToSuffix(".mpg"), "mpg");
    EXPECT_EQ(platform::DefaultExtToSuffix(""), "");
}

TEST(Seams, SaveDialogGetsFilterSuffixProposalAndOverwritePrompt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSaveDialog save;
    save.Filter = "Audio Video Interleaved (AVI)|*.avi";
    save.DefaultExt = "avi";
    save.OverwritePrompt = true;
    save.FileName = dir.filePath("clip.mpg.avi");
    QStringList filters;
    QString suffix, proposed;
    bool confirms = false;
    // The dialog can be inspected only while Execute blocks, so its settings are copied into
    // locals here and checked after it has returned.
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        suffix = d->defaultSuffix();
        confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
        // value(0) gives an empty string for an empty list, where indexing would go out of range.
        proposed = d->selectedFiles().value(0);
        // Chosen without an extension, so that the "chosen.avi" expected below can come only from
        // the default suffix.
        d->selectFile(dir.filePath("chosen"));
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual and still reaches QFileDialog's version.
        static_cast<QDialog*>(d)->accept(); // QFileDialog's own accept takes the name
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(filters, QStringList{"Audio Video Interleaved (AVI) (*.avi)"});
    EXPECT_EQ(suffix, "avi");
    EXPECT_TRUE(confirms);
    EXPECT_EQ(proposed, dir.filePath("clip.mpg.avi"));
    EXPECT_EQ(save.FileName, dir.filePath("chosen.avi"));

    TOpenDialog open;
    open.FileName = "unchanged";
    // A cancelled dialog must return false and leave the name as the caller set it.
    WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName, "unchanged");
}

struct MessageCase {
    const char* name;
    // Chooses the function under test: AskWarningYesNo when true, ShowError when false. The
    // expected answer is read only in the first case, since ShowError returns nothing that is
    // checked.
    bool warning;
    QMessageBox::StandardButton press;
    bool expected;
};
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class UserMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(UserMessageTest, RealBoxesHaveTheirCaptionIconAndButtons) {
    const MessageCase& c = GetParam();
    QString title;
    QMessageBox::Icon icon{};
    QMessageBox::StandardButtons buttons;
    QString text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        text = box->text();
        box->button(c.press)->click();
    });
    bool answer = true;
    if (c.warning)
        answer = platform::AskWarningYesNo(nullptr, "Are you sure delete this task?");
    else
        platform::ShowError(nullptr, "Must specify the output file name!");
    if (c.warning) {
        EXPECT_EQ(title, "Warning");
        EXPECT_EQ(icon, QMessageBox::Question);
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(text, "Are you sure delete this task?");
        EXPECT_EQ(answer, c.expected);
    } else {
        EXPECT_EQ(title, "Error");
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_EQ(buttons, QMessageBox::Ok);
        EXPECT_EQ(text, "Must specify the output file name!");
    }
}

INSTANTIATE_TEST_SUITE_P(Seams, UserMessageTest,
                         ::testing::Values(MessageCase{"Error", false, QMessageBox::Ok, false},
                                           MessageCase{"WarningYes", true, QMessageBox::Yes, true},
                                           MessageCase{"WarningNo", true, QMessageBox::No, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stand-in xdg-open first on PATH: it records its arguments (the count, then the first),
// then runs the rest of its script.
class FakeOpener {
  public:
    explicit FakeOpener(const char* tail) {
        record_ = dir_.filePath("args");
        QFile script(dir_.filePath("xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The record is written under a temporary name and then renamed in one step. A test that
        // polls ran() therefore never sees a half-written record.
        script.write("#!/bin/sh\n"
                     "{ echo \"$#\"; printf '%s' \"$1\"; } > \"$ZOLVANE_TEST_RECORD.tmp\"\n"
                     "mv \"$ZOLVANE_TEST_RECORD.tmp\" \"$ZOLVANE_TEST_RECORD\"\n");
        // The tail follows the rename, so the record is in place even when the tail ends the
        // script with an error code.
        script.write(tail);
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Closing flushes the text and ends the write access. Linux refuses to execute a file that
        // is still open for writing.
        script.close();
        oldPath_ = qgetenv("PATH");
        // Put in front so that this xdg-open is found first, while the old entries stay available
        // for the mv that the script calls.
        qputenv("PATH", QFile::encodeName(dir_.path()) + ":" + oldPath_);
        // The script learns the place of its record from the environment that child processes
        // inherit, so its text needs no path quoted into it.
        qputenv("ZOLVANE_TEST_RECORD", QFile::encodeName(record_));
    }
    ~FakeOpener() { qputenv("PATH", oldPath_); }
    QString dir() const { return dir_.path(); }
    bool ran() const { return QFile::exists(record_); }
    QString arguments() const {
        QFile file(record_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

  private:
    QTemporaryDir dir_;
    QString record_;
    QByteArray oldPath_;
};

TEST(Seams, ShellOpenPassesThePathAsOneArgumentOfXdgOpen) {
    FakeOpener opener("");
    // Blanks, both kinds of quote, a semicolon and a command substitution: a shell that parsed
    // this name would split it or run one of the touch commands. It holds no further slash, so it
    // is still a single file name.
    const QString path = opener.dir() + "/my clip's \"out\"; touch pwned $(touch pwned2).mpg";
    QFile file(path);
    // The file has to exist, because ShellOpen reports a missing one without starting the opener,
    // as the failure cases below show.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    gui_test::RecordingMessages messages;
    platform::ShellOpen(nullptr, "the output file", path);
    ASSERT_TRUE(WaitUntil([&] { return opener.ran(); }, 10000));
    EXPECT_EQ(opener.arguments(), "1\n" + path);
    // The opener runs as a separate process and its failure would be reported late, so some time
    // is given before checking that no message came.
    QTest::qWait(100);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(opener.dir() + "/pwned"));
    EXPECT_FALSE(QFile::exists("pwned2"));
}

// What the user is told when a file cannot be opened: what it is, its path and why; at once
// where the opener is not even tried, else once it has ended.
TEST(Seams, ShellOpenFailuresSayWhatCouldNotBeOpenedAndWhy) {
    const struct {
        const char* name;
        bool fileExists;
        bool openerOnPath;
        const char* openerTail; // run after recording its arguments
        const char* reason;
        bool atOnce;
    } cases[] = {
        {"missing file", false, true, "", "The file does not exist.", true},
        {"no opener", true, false, "", "xdg-open is not installed (package xdg-utils).", true},
        {"opener says why", true, true,
         "echo 'xdg-open: no method available for opening it' >&2\nexit 3\n",
         "xdg-open: no method available for opening it", false},
        {"program failed", true, true, "exit 4\n", "The program that opens it failed.", false},
        {"other code", true, true, "exit 9\n", "xdg-open failed with exit code 9.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir files;
        const QString path = files.filePath("help.chm");
        if (c.fileExists) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Optional because constructing it changes PATH. It is destroyed at the end of each round,
        // which restores PATH before the next case starts.
        std::optional<FakeOpener> opener;
        QByteArray oldPath = qgetenv("PATH");
        if (c.openerOnPath)
            opener.emplace(c.openerTail);
        else
            qputenv("PATH", QFile::encodeName(files.path()));
        gui_test::RecordingMessages messages;
        platform::ShellOpen(nullptr, "the help file", path);
        // Undoes the PATH that was reduced to the files folder, where no xdg-open exists. When a
        // FakeOpener is present it restores PATH itself.
        if (!c.openerOnPath)
            qputenv("PATH", oldPath);
        // Checked before the event loop runs again: a missing file or opener is reported within
        // the call, the other failures only after the process has ended.
        EXPECT_EQ(messages.shown.size(), c.atOnce ? 1 : 0);
        EXPECT_TRUE(WaitUntil([&] { return !messages.shown.isEmpty(); }, 10000));
        EXPECT_EQ(messages.shown,
                  QStringList{"Error: Can not open the help file\n" + path + "\n" + c.reason});
        if (opener) {
            // For the missing file the opener is on PATH and must still not have been started.
            EXPECT_EQ(opener->ran(), c.fileExists);
        }
    }
}

// --- Decimal reader ---------------------------------------------------------------------

TEST(Decimal, LeadingDigitsOrZero) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"352", 352},
        {"  480px", 480},
        {"-16", -16},
        {"+7", 7},
        {"12 34", 12},
        {"0x10", 0},
        {"007", 7},
        {"- 5", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const auto& c : cases) {
        // Both overloads get the same table so that they cannot drift apart. Reading stops at the
        // first character that is not a digit, so "0x10" gives 0 and "12 34" gives 12, and values
        // beyond int are held at INT_MIN or INT_MAX.
        EXPECT_EQ(platform::DecimalValue(std::string_view(c.text)), c.value) << c.text;
        EXPECT_EQ(platform::DecimalValue(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(platform::DecimalValue(QString::fromUtf8("\xd9\xa3")), 0) << "only ASCII digits";
}

// --- Synchronize --------------------------------------------------------------------------

// Sends count reports to the GUI thread, each carrying its own value.
class Reporter : public TThread {
  public:
    // Passing true creates the thread suspended, so nothing runs until a test calls Resume, by
    // which time the members are initialised.
    Reporter(int count, int delayMs) : TThread(true), count_(count), delayMs_(delayMs) {}
    // Waits here and not in the base class, because Execute uses members of this class that are
    // gone once the base destructor runs.
    ~Reporter() override { WaitFor(); }
    // Written by the synchronized calls and read by the tests after WaitFor, so it needs no lock
    // as long as those calls run on the GUI thread.
    std::vector<int> seen;
    bool allOnGuiThread = true;

  protected:
    void Execute() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        for (int i = 0; i < count_; ++i)
            Synchronize([this, i] {
                seen.push_back(i);
                // The && keeps the flag false once a single call has run on another thread.
                allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
            });
    }

  private:
    int count_;
    int delayMs_;
};

class SynchronizeTest : public ::testing::Test {
  protected:
    // The hook is installed for each test and removed after it, so no other test in the program
    // runs with it.
    void SetUp() override { platform::InstallSynchronizeWakeHook(); }
    void TearDown() override { platform::RemoveSynchronizeWakeHook(); }
};

TEST_F(SynchronizeTest, ServedWhileTheGuiThreadSitsInAModalForm) {
    // If the calls were not served, this test would hang and not fail, so a watchdog bounds it.
    gui_test::Watchdog watchdog(30, "Synchronize inside a modal form");
    Reporter worker(3, 0);
    TForm form;
    WhenModal<TForm>([&](TForm* f) {
        // Nothing but the form's own event loop runs from here on.
        worker.Resume();
        auto* poll = new QTimer(f);
        // The worker is polled and not waited for, as WaitFor on the GUI thread serves the calls
        // itself and would hide whether the modal loop does. f is captured by value because the
        // parameter is gone when the timer fires.
        QObject::connect(poll, &QTimer::timeout, f, [&, f] {
            if (worker.Finished())
                f->SetModalResult(mrOk);
        });
        poll->start(5);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    worker.WaitFor();
    EXPECT_EQ(worker.seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(worker.allOnGuiThread);
}

TEST_F(SynchronizeTest, ServedWhileTheGuiThreadSitsInAMessageBox) {
    gui_test::Watchdog watchdog(30, "Synchronize inside a message box");
    Reporter worker(2, 0);
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        worker.Resume();
        // A child of the box, so the timer and its connection end together with it.
        auto* poll = new QTimer(box);
        QObject::connect(poll, &QTimer::timeout, box, [&, box] {
            if (worker.Finished())
                box->button(QMessageBox::Ok)->click();
        });
        poll->start(5);
    });
    platform::ShowError(nullptr, "waiting");
    worker.WaitFor();
    EXPECT_EQ(worker.seen, (std::vector<int>{0, 1}));
}

TEST_F(SynchronizeTest, ServedWhileTheGuiThreadWaitsForTheWorker) {
    gui_test::Watchdog watchdog(30, "Synchronize during WaitFor");
    Reporter worker(4, 50); // reports only once the GUI thread is inside WaitFor
    worker.Resume();
    worker.WaitFor();
    EXPECT_EQ(worker.seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(worker.allOnGuiThread);
    QCoreApplication::processEvents(); // the wake-ups posted meanwhile find nothing to do
}

} // namespace
