// The start window on the offscreen platform: choosing the skin folder, applying a skin,
// the window's outline against a brute-force model of the row rule, dragging and the
// comment pictures. Every test writes its skins into a fresh program folder.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/program_folder.h"
#include "app/forms/form_main.h"
#include "tests/support/gui/gui_support.h"
#include "tests/support/gui/seam_fakes.h"
#include "tests/support/temp_files.h"

namespace {

using namespace zolvane;

// The key colour that marks pixels outside the window. The alpha byte is masked off before
// comparing, so only the lower 24 bits matter.
constexpr QRgb kMagenta = 0xFFFF00FF;
constexpr QRgb kFace = 0xFF336699;

QImage solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Gives each test its own program folder. The form reads config and skin from there while it is
// constructed, so a test has to write its files before it creates TFormMain.
class StartWindowTest : public ::testing::Test {
  protected:
    StartWindowTest() { SetProgramFolderForTesting(dir_.path()); }
    // Runs before dir_ is destroyed, since members go after the destructor's body; the program
    // folder thus does not point at a removed directory.
    ~StartWindowTest() override { SetProgramFolderForTesting(""); }

    void writeConfig(const std::string& text) { dir_.writeFile("config.ini", text); }
    // Creates the folder as well as naming it; mkpath also succeeds when the folder is already
    // there, so repeated calls do no harm.
    QString skinDir(const QString& name) {
        QString path = QString::fromStdString(dir_.path()) + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    void writeImage(const QString& skin, const QString& file, const QImage& image) {
        // A failed ASSERT in a helper returns from the helper only, so the test body goes on after
        // the failure is recorded.
        ASSERT_TRUE(image.save(skinDir(skin) + "/" + file, "BMP"));
    }
    void writeSkinIni(const QString& skin, const std::string& lines) {
        // Called for its side effect: the folder has to exist before skin.ini is written into it.
        skinDir(skin);
        dir_.writeFile(skin.toStdString() + "/skin.ini", "[Controls]\n" + lines);
    }

    testsupport::TempDir dir_;
};

// --- Which skin folder -------------------------------------------------------------------------

struct IndexCase {
    const char* name;
    std::optional<std::string> config; // null: no "Index" key
    const char* folder;
    // Whether a face.bmp is written to that folder. Without one the folder name is still checked,
    // but the window must keep its design state.
    bool present;
};
void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.name;
}

// Uses WithParamInterface and not TestWithParam, which would bring in a second ::testing::Test
// base beside the fixture's.
class SkinIndexTest : public StartWindowTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(SkinIndexTest, FolderFollowsTheDecimalValueOfIndex) {
    const IndexCase& c = GetParam();
    // The case without a value still writes the section with another key, so it tests a missing
    // key and not a missing file.
    writeConfig(c.config ? "[INI]\nIndex=" + *c.config + "\n" : "[INI]\nOther=3\n");
    if (c.present)
        writeImage(c.folder, "face.bmp", solid(300, 200, kFace));
    TFormMain form;
    // The folder name follows from the index alone, whether or not the folder exists: " -1" gives
    // SKIN-1, "12x" gives SKIN12 and "abc" counts as 0.
    EXPECT_EQ(form.SkinFolder, QString::fromStdString(dir_.path()) + "/" + c.folder);
    if (c.present) {
        EXPECT_EQ(form.size(), QSize(300, 200));
        // The face here has no magenta at all, yet a mask is set; an applied skin gives the window
        // an outline even when it is a full rectangle.
        EXPECT_FALSE(form.mask().isEmpty());
    } else {
        EXPECT_EQ(form.size(), QSize(492, 344));
        EXPECT_TRUE(form.mask().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkinIndexTest,
    ::testing::Values(IndexCase{"NoKey", std::nullopt, "SKIN0", true},
                      IndexCase{"Two", std::string("2"), "SKIN2", true},
                      IndexCase{"NotANumber", std::string("abc"), "SKIN0", true},
                      IndexCase{"BlankAndSign", std::string(" -1"), "SKIN-1", false},
                      IndexCase{"DigitsThenText", std::string("12x"), "SKIN12", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkinLines, ParseControlLineTakesDecimalsAndRefusesIncompleteLines) {
    // Blanks and a plus sign before a number are skipped, and reading stops at the first character
    // that is no digit: the blank after 240, the x after -56.
    auto e = ParseControlLine(" 3= +240 ,-56x");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->N, 3);
    EXPECT_EQ(e->x, 240);
    EXPECT_EQ(e->y, -56);
    // Only the two separators are required; a number without digits counts as 0. The lines refused
    // below lack the equals sign, the comma or both.
    auto empty = ParseControlLine("a=,");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->N, 0);
    EXPECT_EQ(empty->x, 0);
    EXPECT_EQ(empty->y, 0);
    EXPECT_FALSE(ParseControlLine("3"));
    EXPECT_FALSE(ParseControlLine("3=240"));
    // Values out of range stop at the limit and do not wrap.
    EXPECT_EQ(ParseDecimal("99999999999"), INT32_MAX);
    // The smallest value has a magnitude one above INT32_MAX, so building it as a positive int and
    // negating it at the end would fail here.
    EXPECT_EQ(ParseDecimal("-2147483648"), INT32_MIN);
}

// --- Applying a skin ---------------------------------------------------------------------------

TEST_F(StartWindowTest, LinesPlaceButtonsAndTheEighthPlacesComment1Only) {
    writeImage("SKIN0", "face.bmp", solid(500, 300, kFace));
    // A strip holds four pictures side by side, so 200 pixels make four of 50. The button takes
    // the size of one picture, 50x50, in place of its design size of 81x41.
    QImage strip = solid(200, 50, kFace);
    writeImage("SKIN0", "ctrl3.bmp", strip);
    writeImage("SKIN0", "comment1.bmp", solid(60, 20, kFace));
    writeImage("SKIN0", "comment2.bmp", solid(70, 20, kFace));
    // Eight lines: 9 has no button but counts, so the 8th line is 8's.
    writeSkinIni("SKIN0", "3=240,56\n9=300,10\nnoequals\n5=1,1\n10=1,1\n11=1,1\n12=1,1\n"
                          "13=1,1\n8=400,20\n");
    TFormMain form;
    EXPECT_EQ(form.Button_Ctrl3->geometry(), QRect(240, 56, 50, 50));
    EXPECT_EQ(form.Button_Ctrl3->Caption(), QString());
    EXPECT_TRUE(form.Button_Ctrl3->Transparent());
    EXPECT_EQ(form.ImageList_Ctrl3->Count(), 4);
    EXPECT_EQ(form.ImageList_Ctrl3->Width(), 50);
    // Buttons without a line keep their design state.
    EXPECT_EQ(form.Button_Ctrl1->geometry(), QRect(32, 56, 81, 41));
    EXPECT_EQ(form.Button_Ctrl1->Caption(), "To AVI");
    EXPECT_EQ(form.Button_Ctrl7->geometry(), QRect(248, 136, 81, 41));
    // Place in the file decides here. "noequals" is refused and not counted, which leaves 3, 9, 5,
    // 10, 11, 12, 13 and 8, so 8=400,20 is the eighth line and places Comment1.
    EXPECT_EQ(form.Image_Ctrl_Comment1->pos(), QPoint(400, 20));
    EXPECT_EQ(form.Image_Ctrl_Comment1->size(), QSize(60, 20));
    // isVisibleTo is needed because the form is not shown: isVisible would be false for any child
    // and prove nothing.
    EXPECT_FALSE(form.Image_Ctrl_Comment1->isVisibleTo(&form));
    // The line numbered 9 came second, and there is no ninth line, so Comment2 gets neither
    // picture nor place although comment2.bmp exists.
    EXPECT_TRUE(form.Image_Ctrl_Comment2->Picture().isNull());
    EXPECT_EQ(form.Image_Ctrl_Comment2->pos(), QPoint(144, 192));
}

TEST_F(StartWindowTest, NinthLinePlacesComment2AndCommentsFollowTheMouse) {
    writeImage("SKIN0", "face.bmp", solid(500, 300, kFace));
    writeImage("SKIN0", "comment1.bmp", solid(60, 20, kFace));
    writeImage("SKIN0", "comment2.bmp", solid(70, 20, kFace));
    // Nine valid lines with 8 and 9 at the end, so the eighth places Comment1 and the ninth
    // Comment2.
    writeSkinIni("SKIN0", "1=1,1\n2=1,1\n3=1,1\n4=1,1\n6=1,1\n7=1,1\n5=1,1\n8=10,250\n9=90,260\n");
    TFormMain form;
    // isVisible is true only when the parents are visible too, so the hover checks need the form
    // on screen.
    form.show();
    EXPECT_EQ(form.Image_Ctrl_Comment2->pos(), QPoint(90, 260));
    EXPECT_EQ(form.Image_Ctrl_Comment2->size(), QSize(70, 20));
    // Pairs a button with the comment it must show and the one that must stay hidden, so a swapped
    // connection fails.
    struct Hover {
        TTransBtn* button;
        TImage* comment;
        TImage* other;
    };
    for (Hover h : {Hover{form.Button_Ctrl1, form.Image_Ctrl_Comment1, form.Image_Ctrl_Comment2},
                    Hover{form.Button_Ctrl2, form.Image_Ctrl_Comment2, form.Image_Ctrl_Comment1}}) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(h.button, &enter);
        EXPECT_TRUE(h.comment->isVisible()) << h.button->objectName().toStdString();
        EXPECT_FALSE(h.other->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(h.button, &leave);
        EXPECT_FALSE(h.comment->isVisible());
    }
}

TEST_F(StartWindowTest, WithoutFaceTheDesignStateStays) {
    writeImage("SKIN0", "ctrl3.bmp", solid(200, 50, kFace));
    // The strip and the line for button 3 are both valid, so only the missing face.bmp can keep
    // them from being applied.
    writeSkinIni("SKIN0", "3=10,10\n");
    TFormMain form;
    EXPECT_EQ(form.size(), QSize(492, 344));
    EXPECT_TRUE(form.mask().isEmpty());
    EXPECT_EQ(form.Button_Ctrl3->geometry(), QRect(240, 56, 81, 41));
    EXPECT_EQ(form.Button_Ctrl3->Caption(), "About");
    EXPECT_TRUE(form.Image1->Picture().isNull());
}

TEST_F(StartWindowTest, WithoutSkinIniFaceAndOutlineStillApply) {
    QImage face = solid(400, 250, kFace);
    face.setPixel(0, 0, kMagenta);
    writeImage("SKIN0", "face.bmp", face);
    writeImage("SKIN0", "ctrl3.bmp", solid(200, 50, kFace));
    TFormMain form;
    EXPECT_EQ(form.size(), QSize(400, 250));
    EXPECT_EQ(form.Image1->size(), QSize(400, 250));
    EXPECT_FALSE(form.mask().isEmpty());
    EXPECT_TRUE(form.mask().contains(QPoint(200, 125)));
    // The strip alone does not dress a button: without a line in skin.ini it keeps its place, size
    // and caption, although the face has been applied.
    EXPECT_EQ(form.Button_Ctrl3->geometry(), QRect(240, 56, 81, 41));
    EXPECT_EQ(form.Button_Ctrl3->Caption(), "About");
}

// --- The outline -------------------------------------------------------------------------------

// The rule as stated for the window: per row the outer non-magenta span (an empty row takes
// the previous row's points, row 0 (0, 0)); the polygon down the left points and up the right
// ones, odd-even, sampled at the pixel's corner as Qt's scan conversion does; less the magenta
// pixels x with left <= x < right. Pixels next to the polygon's edge are left out: the polygon's
// own edge pixels are Qt's rasterisation.
void expectMaskFollowsTheRowRule(const QImage& face, const QRegion& mask) {
    // Works out the expected region pixel by pixel and compares it with the mask. It shares no
    // code with the form, so an error in the form's own region building is not repeated here.
    const int W = face.width(), H = face.height();
    auto magenta = [&](int x, int y) { return (face.pixel(x, y) & 0xFFFFFF) == 0xFF00FF; };
    std::vector<QPoint> poly(2 * H);
    // Kept across rows on purpose: a row without a visible pixel leaves them alone, so it repeats
    // the points of the row above, their y included.
    QPoint l(0, 0), r(0, 0);
    std::vector<int> lx(H), rx(H);
    for (int y = 0; y < H; ++y) {
        int a = -1, b = -1;
        for (int x = 0; x < W; ++x)
            if (!magenta(x, y)) {
                if (a < 0)
                    a = x;
                b = x;
            }
        if (a >= 0) {
            l = QPoint(a, y);
            r = QPoint(b, y);
        }
        // Left points fill the front half and right points the back half in reverse, so the path
        // runs down one side and up the other. With three rows, the left points take 0, 1, 2 and
        // the right ones 5, 4, 3.
        poly[y] = l;
        poly[2 * H - 1 - y] = r;
        lx[y] = l.x();
        rx[y] = r.x();
    }
    // Odd-even test of the point (px, py) against the closed polygon.
    auto insidePolygon = [&](double px, double py) {
        bool in = false;
        // j trails i by one and starts at the last point, so the edge that closes the polygon is
        // tested too.
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
            double xi = poly[i].x(), yi = poly[i].y(), xj = poly[j].x(), yj = poly[j].y();
            // The first comparison is true only when the edge's ends lie on different sides of py.
            // That also rules out yi == yj, so horizontal edges cause no division by zero.
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    // One cell of padding on each side, so the neighbour test below can look around border pixels
    // without leaving the array. Pixel (x, y) is stored at [y + 1][x + 1].
    std::vector<std::vector<char>> poly_in(H + 2, std::vector<char>(W + 2, 0));
    // The small offset moves the sample off the whole-number coordinates where the polygon's
    // points lie, so rows and columns do not hit a corner exactly.
    for (int y = -1; y <= H; ++y)
        for (int x = -1; x <= W; ++x)
            poly_in[y + 1][x + 1] = insidePolygon(x + 1e-3, y + 1e-3);
    int checked = 0, inside = 0;
    for (int y = 0; y < H; ++y) {
        // Cutting the region down to one row leaves few rectangles for contains() to search, which
        // matters for the 2000-row face.
        QRegion row = mask & QRect(0, y, W, 1);
        for (int x = 0; x < W; ++x) {
            bool edge = false;
            // A pixel counts as edge when any of its eight neighbours falls on the other side of
            // the polygon.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge |= poly_in[y + 1 + dy][x + 1 + dx] != poly_in[y + 1][x + 1];
            if (edge)
                continue;
            // On an empty row lx and rx hold the span of the row above. Before the first visible
            // row both are 0, so the range is empty and nothing is taken out.
            bool expected = poly_in[y + 1][x + 1] && !(magenta(x, y) && lx[y] <= x && x < rx[y]);
            ASSERT_EQ(row.contains(QPoint(x, y)), expected) << "pixel " << x << "," << y;
            ++checked;
            inside += expected;
        }
    }
    // Guards the test itself: if the edge rule skipped most pixels, the comparison would pass
    // while checking almost nothing.
    EXPECT_GT(checked, W * H / 2);
    EXPECT_GT(inside, 0);
}

// Magenta first rows, a magenta border with a slanted left side, an inner hole and magenta
// specks on the border's line (outside the span: kept out by the polygon).
QImage shapedFace(int W, int H) {
    QImage face = solid(W, H, kMagenta);
    // Antialiasing is off by default in QPainter. Blended edge pixels would no longer be exact
    // magenta and would count as visible.
    QPainter p(&face);
    // The default pen would draw a black line around the shapes and change the spans.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kFace));
    QPolygon body;
    // At 240x160 the corners are (60, 5), (232, 5), (232, 154) and (4, 154), so the left end moves
    // from row to row while the right side is straight.
    body << QPoint(W / 4, 5) << QPoint(W - 8, 5) << QPoint(W - 8, H - 6) << QPoint(4, H - 6);
    p.drawPolygon(body);
    p.setBrush(QColor(kMagenta));
    p.drawEllipse(QRect(W / 2, H / 2, W / 5, H / 5));
    // setPixel writes to the image directly, so the painter has to be finished with it first.
    p.end();
    for (int y = H / 3; y < H / 3 + 4; ++y)
        face.setPixel(W - 8, y, kMagenta); // the right end itself goes magenta on these rows
    return face;
}

struct FaceCase {
    const char* name;
    int width, height;
};
void PrintTo(const FaceCase& c, std::ostream* os) {
    *os << c.name;
}

class OutlineTest : public StartWindowTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(OutlineTest, MaskMatchesTheRowRule) {
    const FaceCase& c = GetParam();
    QImage face = shapedFace(c.width, c.height);
    writeImage("SKIN0", "face.bmp", face);
    TFormMain form;
    ASSERT_EQ(form.size(), QSize(c.width, c.height));
    expectMaskFollowsTheRowRule(face.convertToFormat(QImage::Format_RGB32), form.mask());
    // The centre of the ellipse drawn by shapedFace; at 240x160 that is (144, 96). It lies well
    // inside the polygon, so only the removal of magenta pixels can clear it.
    EXPECT_FALSE(
        form.mask().contains(QPoint(c.width / 2 + c.width / 10, c.height / 2 + c.height / 10)))
        << "the hole";
    // The empty top rows put (0, 0) into the polygon. At 240x160 its left edge then runs to about
    // (60, 5) and is near x = 12 in row 1, so (1, 1) stays outside.
    EXPECT_FALSE(form.mask().contains(QPoint(1, 1))) << "magenta first rows";
}

// The polygon has two points for each row: 320 for the first face and 4000 for the tall one.
INSTANTIATE_TEST_SUITE_P(Cases, OutlineTest,
                         ::testing::Values(FaceCase{"Skin", 240, 160},
                                           FaceCase{"TallerThanTheOldPointArray", 48, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Outline, FullyMagentaFaceLeavesNoWindow) {
    // With no visible pixel each row keeps (0, 0), so the polygon has no area and the region is
    // empty.
    EXPECT_TRUE(FaceRegion(solid(20, 10, kMagenta)).isEmpty());
}

// The program's own skin: every button gets its strip, both comments their places, and the
// window its outline with the hole.
TEST_F(StartWindowTest, OwnSkinDressesEveryButton) {
    // SKIN0_DIR has to be a string literal set by the build, since QStringLiteral takes nothing
    // else.
    QDir source(QStringLiteral(SKIN0_DIR));
    // The skin is copied into the test's program folder, where the form looks for it. No
    // config.ini is written, so the form falls back to SKIN0.
    for (const QString& name : source.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(source.filePath(name), skinDir("SKIN0") + "/" + name))
            << name.toStdString();
    TFormMain form;
    QImage face(source.filePath("face.bmp"));
    ASSERT_FALSE(face.isNull());
    EXPECT_EQ(form.size(), face.size());
    // There is no button 5, so the list goes from 4 to 6.
    for (TTransBtn* b : {form.Button_Ctrl1, form.Button_Ctrl2, form.Button_Ctrl3, form.Button_Ctrl4,
                         form.Button_Ctrl6, form.Button_Ctrl7}) {
        EXPECT_EQ(b->Images()->Count(), 4) << b->objectName().toStdString();
        EXPECT_TRUE(b->Caption().isEmpty());
        EXPECT_TRUE(QRect(QPoint(0, 0), face.size()).contains(b->geometry()));
    }
    EXPECT_FALSE(form.Image_Ctrl_Comment1->Picture().isNull());
    EXPECT_FALSE(form.Image_Ctrl_Comment2->Picture().isNull());
    expectMaskFollowsTheRowRule(face.convertToFormat(QImage::Format_RGB32), form.mask());
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    // The program's own skin shows no magenta at all, its edge included.
    int magentaShown = 0;
    // The row-rule check skips pixels at the polygon's edge, so this loop goes over the whole face
    // and catches magenta left there.
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (form.mask().contains(QPoint(x, y)) && (face.pixel(x, y) & 0xFFFFFF) == 0xFF00FF)
                ++magentaShown;
    EXPECT_EQ(magentaShown, 0);
    form.show();
    gui_test::SaveScreenshot(&form, "start_window_skin0");
}

// --- Dragging, help, minimise ------------------------------------------------------------------

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // Carries both the local position and the screen position. The latter is worked out from where
    // the window stands at that moment, so it follows the window as it is dragged.
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(StartWindowTest, LeftDragMovesTheWindowByTheMouseAndRightDoesNothing) {
    TFormMain form;
    form.show();
    // Moved away from its first place, so the later checks compare against a known position.
    form.move(100, 80);
    const QPoint start = form.pos();
    QWidget* face = form.Image1;
    sendMouse(face, QEvent::MouseButtonPress, {50, 40}, Qt::RightButton, Qt::RightButton);
    sendMouse(face, QEvent::MouseMove, {70, 55}, Qt::NoButton, Qt::RightButton);
    sendMouse(face, QEvent::MouseButtonRelease, {70, 55}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(form.pos(), start);
    // A left button held down without its press on the face does not drag either.
    sendMouse(face, QEvent::MouseMove, {70, 55}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(form.pos(), start);

    sendMouse(face, QEvent::MouseButtonPress, {50, 40}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(face, QEvent::MouseMove, {70, 55}, Qt::NoButton, Qt::LeftButton);
    // The window moves by the difference between press and move: (70, 55) less (50, 40) is (20,
    // 15).
    EXPECT_EQ(form.pos(), start + QPoint(20, 15));
    sendMouse(face, QEvent::MouseButtonRelease, {70, 55}, Qt::LeftButton, Qt::NoButton);
    // After the release a move with the left button still reported must not drag, so the release
    // has to end the drag.
    sendMouse(face, QEvent::MouseMove, {90, 75}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(form.pos(), start + QPoint(20, 15));
}

TEST_F(StartWindowTest, HelpOpensTheProgramFoldersHelpFileAndMiniSizeMinimises) {
    gui_test::RecordingShell shell;
    TFormMain form;
    form.show();
    // The handler is called directly; the path it hands over is the program folder plus help.chm,
    // and the fake records it without the file having to exist.
    form.Button_Ctrl4Click();
    const QString help = QString::fromStdString(dir_.path()) + "/help.chm";
    EXPECT_EQ(shell.opened, QStringList{help});
    gui_test::RecordingMessages messages;
    EXPECT_TRUE(messages.shown.isEmpty());
    // Makes the fake report a failure, so the second call has to show a message with both the path
    // and the reason.
    shell.failure = "The file does not exist.";
    form.Button_Ctrl4Click();
    EXPECT_EQ(messages.shown, QStringList{"Error: Can not open the help file\n" + help +
                                          "\nThe file does not exist."});
    form.Button_Ctrl6Click();
    EXPECT_TRUE(form.isMinimized());
}

// The help file the build puts beside the program is a compiled help file (ITSF, version 3)
// whose directory names the page and the contents and whose uncompressed system data holds
// the title and the start page.
TEST(HelpFile, IsACompiledHelpFileWithItsPageContentsAndTitle) {
    QFile file(QStringLiteral(HELP_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << HELP_FILE;
    const QByteArray chm = file.readAll();
    // The version is read from bytes 4 to 7, so the size is checked first, and fatally.
    ASSERT_GE(chm.size(), 8);
    EXPECT_EQ(chm.left(4), "ITSF");
    EXPECT_EQ(qFromLittleEndian<quint32>(chm.constData() + 4), 3u);
    // A plain search over the file's bytes: it shows that the names are present, not where they
    // stand.
    for (const char* name : {"/index.html", "/toc.hhc", "/#SYSTEM", "Zolvane help"})
        EXPECT_TRUE(chm.contains(name)) << name;
}

TEST_F(StartWindowTest, ComponentNamesCompareWithoutCase) {
    TFormMain form;
    EXPECT_EQ(form.FindComponent("button_CTRL3"), form.Button_Ctrl3);
    // Image lists are found by name as well as buttons, and an unknown name gives null, so callers
    // must check the result.
    EXPECT_EQ(form.FindComponent("imagelist_ctrl7"), form.ImageList_Ctrl7);
    EXPECT_EQ(form.FindComponent("Button_Ctrl5"), nullptr);
}

} // namespace
