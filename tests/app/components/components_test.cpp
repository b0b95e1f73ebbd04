// The shadowed label and the picture-grid progress panel: painting probed at glyph boxes and
// cell centres, the grid layout arithmetic, scrolling, and panels without a grid.
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <vector>

#include "app/components/mylabel.h"
#include "app/components/progresspanel.h"
#include "tests/support/gui/gui_support.h"

namespace {

// --- The shadowed label -----------------------------------------------------------------

QFont probeFont() {
    QFont font;
    // A size in pixels keeps the letter independent of the screen's resolution, and small enough
    // for the 60x60 label.
    font.setPixelSize(40);
    font.setBold(true);
    // Without antialiasing every glyph pixel is exactly the pen colour.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The letter is drawn once more on a plain image to learn which pixels it covers. From that mask
// the test predicts each pixel of the label: the shadow at the letter's own place, the front copy
// shifted by 2 to the right and 2 down.
TEST(MyLabel, FrontCaptionStandsTwoPixelsFromItsShadow) {
    // Grey, so that the background cannot be mistaken for the black shadow or the white caption.
    const QColor background(128, 128, 128);
    TMyLabel label;
    label.setFont(probeFont());
    // Without this the label would not paint its own background, and the grey expected below could
    // not be relied on.
    label.setAutoFillBackground(true);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, background);
    // The normal caption in red: the black shadow must cover it exactly.
    palette.setColor(QPalette::WindowText, Qt::red);
    label.setPalette(palette);
    label.SetCaption("L");
    label.SetBkColor(Qt::black);
    label.SetPreColor(Qt::white);
    label.resize(60, 60);
    label.show();
    const QImage shot = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    gui_test::SaveScreenshot(&label, "components_mylabel");

    // Where the letter's pixels are when drawn alone at the label's top-left corner.
    QImage ink(label.size(), QImage::Format_RGB32);
    ink.fill(Qt::white);
    {
        QPainter painter(&ink);
        painter.setFont(label.font());
        painter.setPen(Qt::black);
        painter.drawText(ink.rect(), Qt::AlignLeft | Qt::AlignTop, "L");
    }
    // Pixels outside the image count as not covered. The check is needed because the loop below
    // asks for x - 2 and y - 2, which can fall left of or above the image.
    auto inked = [&](int x, int y) {
        return ink.rect().contains(x, y) && ink.pixel(x, y) == qRgb(0, 0, 0);
    };
    // Grows pixel by pixel into the smallest box around the letter; joining to an empty rectangle
    // gives just the new pixel.
    QRect glyph;
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            if (inked(x, y))
                glyph |= QRect(x, y, 1, 1);
    // An empty box would mean the font drew nothing and there is nothing to compare.
    ASSERT_FALSE(glyph.isEmpty());

    // Inside the box of both copies: white where the shifted letter lies, black where only
    // the letter lies, the background elsewhere.
    int black = 0, white = 0;
    // The union of the letter's box and the same box moved by 2,2, so both copies lie completely
    // inside.
    const QRect box = glyph | glyph.translated(2, 2);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // The shifted copy is tested first because the front caption is painted over the
            // shadow: a pixel covered by both must be white.
            const QRgb expected = inked(x - 2, y - 2) ? qRgb(255, 255, 255)
                                  : inked(x, y)       ? qRgb(0, 0, 0)
                                                      : background.rgb();
            ASSERT_EQ(shot.pixel(x, y), expected) << "at " << x << "," << y;
            black += expected == qRgb(0, 0, 0);
            white += expected == qRgb(255, 255, 255);
        }
    // Both colours must really occur; otherwise the pixels could all match without showing a
    // caption and a shadow side by side.
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
}

TEST(MyLabel, AutoSizeGivesThePlainWidthPlusOne) {
    TMyLabel label;
    label.SetCaption("W");
    // 200 is far wider than the letter, so the width checked below can only come from switching
    // the automatic size on.
    label.resize(200, 50);
    label.SetAutoSize(true);
    QLabel plain("W");
    EXPECT_EQ(label.width(), plain.sizeHint().width() + 1);
    EXPECT_TRUE(label.AutoSize());
}

TEST(MyLabel, StartsWithBlackColours) {
    TMyLabel label;
    EXPECT_EQ(label.BKColor(), QColor(0, 0, 0));
    EXPECT_EQ(label.PREColor(), QColor(0, 0, 0));
}

// --- The progress panel -----------------------------------------------------------------

const QRgb kDid = qRgb(0, 160, 0);
const QRgb kTry = qRgb(0, 0, 200);
// Side of the square test pictures. The 219 pixel wide panel has 219 - 19 = 200 for drawing, which
// makes 10 columns, and its height of 100 makes 5 rows.
constexpr int kCell = 20;

QImage solid(int width, int height, QRgb colour) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// A waiting picture with a magenta square near its top-left corner.
QImage tryWithMagenta() {
    QImage picture = solid(kCell, kCell, kTry);
    // The square covers pixels 2 to 5 in both directions, clear of the cell centre at 10,10, so
    // tests that probe centres still see kTry.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 255));
    return picture;
}

// A shown panel with both pictures set but no items yet. Tests set the total first and then the
// finished count, since setting the total puts the finished count back to 0.
struct Panel {
    TProgressPanel panel;
    explicit Panel(int width = 219, int height = 100) {
        panel.resize(width, height);
        panel.SetDidBitmap(solid(kCell, kCell, kDid));
        panel.SetTryBitmap(tryWithMagenta());
        panel.show();
    }
    QImage shot() { return panel.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The colour at the centre of the cell in the given window column and row.
    static QRgb centre(const QImage& shot, int column, int row) {
        // Column 2, row 1 gives the point 50,30. The row counts from the top of the window, so
        // after scrolling it is not the row of the grid.
        return shot.pixel(column * kCell + kCell / 2, row * kCell + kCell / 2);
    }
};

TEST(ProgressPanel, NewPanelDefaults) {
    TProgressPanel panel;
    EXPECT_EQ(panel.TotalCount(), 0);
    EXPECT_EQ(panel.ComedCount(), 0);
    EXPECT_TRUE(panel.DidBitmap().isNull());
    EXPECT_TRUE(panel.TryBitmap().isNull());
    EXPECT_EQ(panel.Color(), panel.palette().color(QPalette::Base));
    EXPECT_FALSE(panel.ScrollBar()->isEnabled());
    EXPECT_EQ(panel.ScrollBar()->orientation(), Qt::Vertical);
    // There is no drawing surface until a total has been set on a panel that has room for cells.
    EXPECT_TRUE(panel.Surface().isNull());

    panel.resize(219, 100);
    panel.show();
    // The bar is 15 wide and stands 3 pixels from the right, top and bottom edges: x = 201, y = 3,
    // height 94.
    EXPECT_EQ(panel.ScrollBar()->geometry(), QRect(219 - 3 - 15, 3, 15, 100 - 6));

    // The name becomes the Qt object name, while the caption is not kept and reads back empty.
    panel.SetCaption("panel1");
    panel.SetName("ProgressPanel1");
    EXPECT_EQ(panel.objectName(), "ProgressPanel1");
    EXPECT_TRUE(panel.Caption().isEmpty());
}

// Client and picture sizes with the total, and the grid they must give. pages 0 stands for a panel
// without a surface.
struct LayoutCase {
    QSize client;
    QSize picture;
    int total;
    int columns, rows, pages;
    bool scrolls;
    int maximum; // checked only when the bar scrolls
};

TEST(ProgressPanel, LayoutTable) {
    // Columns are (width - 19) / picture width and rows are height / picture height, both rounded
    // down; pages are the total over columns x rows, rounded up. The bar's maximum is total /
    // columns, rounded down. For 30x25 pictures: 200 / 30 = 6 columns, 100 / 25 = 4 rows, 25 items
    // over 24 cells make 2 pages, and 25 / 6 = 4. 50 items just fill one page, so only the 51st
    // makes the panel scroll. In the last row a height of 19 has no room for a 20 pixel picture,
    // which leaves 0 rows.
    const LayoutCase cases[] = {
        {{219, 100}, {20, 20}, 30, 10, 5, 1, false, 0},
        {{219, 100}, {20, 20}, 50, 10, 5, 1, false, 0},
        {{219, 100}, {20, 20}, 51, 10, 5, 2, true, 5},
        {{219, 100}, {20, 20}, 100, 10, 5, 2, true, 10},
        {{219, 100}, {20, 20}, 120, 10, 5, 3, true, 12},
        {{219, 100}, {30, 25}, 25, 6, 4, 2, true, 4},
        {{118, 45}, {16, 20}, 13, 6, 2, 2, true, 2},
        {{238, 19}, {20, 20}, 5, 10, 0, 0, false, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.client.width() << "x" << c.client.height() << " pictures "
                     << c.picture.width() << "x" << c.picture.height() << " total " << c.total);
        TProgressPanel panel;
        panel.resize(c.client);
        panel.SetDidBitmap(solid(c.picture.width(), c.picture.height(), kDid));
        panel.SetTryBitmap(solid(c.picture.width(), c.picture.height(), kTry));
        panel.SetTotalCount(c.total);
        EXPECT_EQ(panel.Columns(), c.columns);
        EXPECT_EQ(panel.RowsPerPage(), c.rows);
        EXPECT_EQ(panel.ScrollBar()->isEnabled(), c.scrolls);
        if (c.pages == 0) {
            EXPECT_TRUE(panel.Surface().isNull());
            continue;
        }
        // The surface holds all pages below one another: 120 items on three pages give 200x300.
        EXPECT_EQ(panel.Surface().size(),
                  QSize(c.client.width() - 19, c.client.height() * c.pages));
        if (c.scrolls) {
            EXPECT_EQ(panel.ScrollBar()->minimum(), 0);
            EXPECT_EQ(panel.ScrollBar()->maximum(), c.maximum);
            EXPECT_EQ(panel.ScrollBar()->singleStep(), 1);
            EXPECT_EQ(panel.ScrollBar()->value(), 0);
        }
    }
}

TEST(ProgressPanel, FinishedItemsTurnIntoTheFinishedPicture) {
    Panel p;
    p.panel.SetTotalCount(30);
    p.panel.SetComedCount(12);
    EXPECT_EQ(p.panel.ComedCount(), 12);
    QImage shot = p.shot();
    gui_test::SaveScreenshot(&p.panel, "components_progresspanel");
    // Items fill the grid row by row, so item 12, the first one waiting, is at column 2 of row 1.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(Panel::centre(shot, i % 10, i / 10), i < 12 ? kDid : kTry) << "cell " << i;
    // Empty cells of the page show the panel colour.
    EXPECT_EQ(Panel::centre(shot, 0, 4), p.panel.Color().rgb());

    // Lowering the count stores 5 but paints nothing back: items 5 to 11 keep the finished
    // picture.
    p.panel.SetComedCount(5);
    EXPECT_EQ(p.panel.ComedCount(), 5);
    shot = p.shot();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(Panel::centre(shot, i % 10, i / 10), i < 12 ? kDid : kTry) << "cell " << i;

    // Raising it again draws from the stored count on.
    p.panel.SetComedCount(14);
    shot = p.shot();
    // Items 12 and 13 have turned, item 14 at column 4 still waits.
    EXPECT_EQ(Panel::centre(shot, 2, 1), kDid);
    EXPECT_EQ(Panel::centre(shot, 3, 1), kDid);
    EXPECT_EQ(Panel::centre(shot, 4, 1), kTry);
}

TEST(ProgressPanel, MagentaBecomesThePanelColour) {
    TProgressPanel panel;
    // The colour is set before the picture because magenta is replaced in the stored picture
    // itself, as TryBitmap() shows below.
    panel.SetColor(QColor(250, 240, 200));
    panel.resize(219, 100);
    panel.SetDidBitmap(solid(kCell, kCell, kDid));
    panel.SetTryBitmap(tryWithMagenta());
    panel.SetTotalCount(3);
    panel.show();
    EXPECT_EQ(panel.TryBitmap().pixel(3, 3), qRgb(250, 240, 200));
    const QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 3; ++i) {
        // 3,3 lies inside the former magenta square, 10,10 outside it, so the replacement is shown
        // to leave the rest of the picture alone.
        EXPECT_EQ(shot.pixel(i * kCell + 3, 3), qRgb(250, 240, 200)) << "cell " << i;
        EXPECT_EQ(shot.pixel(i * kCell + 10, 10), kTry) << "cell " << i;
    }
}

TEST(ProgressPanel, ScrollingStopsOneRowPastTheLastFullPage) {
    Panel p;
    p.panel.SetTotalCount(120);
    // Rows 0-7 finished, row 8 half finished, the rest waiting.
    p.panel.SetComedCount(85);
    QScrollBar* bar = p.panel.ScrollBar();
    ASSERT_TRUE(bar->isEnabled());

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    // The bar's maximum is 120 / 10 = 12, but the view stops at row 8. The window then shows rows
    // 8 to 12: four rows with items and an empty one at the bottom.
    EXPECT_EQ(p.panel.FirstVisibleRow(), 12 - 5 + 1);
    QImage shot = p.shot();
    // Item 84, in row 8, is the last finished one; 85 items fill rows 0 to 7 and five cells of row
    // 8.
    EXPECT_EQ(Panel::centre(shot, 4, 0), kDid);
    EXPECT_EQ(Panel::centre(shot, 5, 0), kTry);
    EXPECT_EQ(Panel::centre(shot, 0, 1), kTry);
    // Row 12 lies past the last item.
    EXPECT_EQ(Panel::centre(shot, 0, 4), p.panel.Color().rgb());

    p.panel.ScrollBarScroll(3);
    EXPECT_EQ(p.panel.FirstVisibleRow(), 3);
    shot = p.shot();
    EXPECT_EQ(Panel::centre(shot, 9, 4), kDid); // row 7
    EXPECT_EQ(Panel::centre(shot, 0, 0), kDid); // row 3

    // A later count lays the grid out afresh: all waiting, back at the first row.
    p.panel.SetTotalCount(120);
    EXPECT_EQ(p.panel.ComedCount(), 0);
    EXPECT_EQ(p.panel.FirstVisibleRow(), 0);
    EXPECT_EQ(bar->value(), 0);
    // Three items drawn at the top prove that painting starts again from item 0 and not from the
    // earlier 85.
    p.panel.SetComedCount(3);
    shot = p.shot();
    EXPECT_EQ(Panel::centre(shot, 2, 0), kDid);
    EXPECT_EQ(Panel::centre(shot, 3, 0), kTry);
    EXPECT_EQ(Panel::centre(shot, 0, 1), kTry);
}

TEST(ProgressPanel, LayoutKeepsTheFinishedCountAndRow) {
    Panel p;
    p.panel.SetTotalCount(120);
    p.panel.SetComedCount(25);
    p.panel.ScrollBarScroll(2);
    // Laying out again with the same size has to repaint the 25 finished items and keep the scroll
    // position, unlike SetTotalCount, which resets both.
    p.panel.ForResizeDo();
    EXPECT_EQ(p.panel.ComedCount(), 25);
    EXPECT_EQ(p.panel.FirstVisibleRow(), 2);
    EXPECT_EQ(p.panel.ScrollBar()->value(), 2);
    // With row 2 at the top, the window's first row holds items 20 to 29, so the change from
    // finished to waiting falls between columns 4 and 5.
    const QImage shot = p.shot();
    EXPECT_EQ(Panel::centre(shot, 4, 0), kDid); // item 24
    EXPECT_EQ(Panel::centre(shot, 5, 0), kTry); // item 25
}

// Panels without a grid: no pictures yet, or too narrow for one column.
class NoColumns : public testing::TestWithParam<int> {};

TEST_P(NoColumns, FinishedCountDrawsNothing) {
    TProgressPanel panel;
    // The parameter is the panel's width; 0 also leaves the pictures out. A width of 38 leaves 38
    // - 19 = 19 pixels, one short of a 20 pixel cell, and 5 leaves less than nothing.
    panel.resize(GetParam(), 100);
    if (GetParam() > 0) {
        panel.SetDidBitmap(solid(kCell, kCell, kDid));
        panel.SetTryBitmap(solid(kCell, kCell, kTry));
    }
    panel.SetTotalCount(30);
    // Without columns there is no cell to compute or draw, so the count is not taken over and
    // stays 0.
    panel.SetComedCount(12);
    EXPECT_EQ(panel.Columns(), 0);
    EXPECT_EQ(panel.ComedCount(), 0);
    EXPECT_TRUE(panel.Surface().isNull());
    EXPECT_FALSE(panel.ScrollBar()->isEnabled());
    panel.show();
    const QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(shot.pixel(shot.width() / 2, 50), kDid);
}

// 0: no pictures; 38: 19 pixels of drawing width; 5: narrower than the scroll-bar margin.
INSTANTIATE_TEST_SUITE_P(Panels, NoColumns, testing::Values(0, 38, 5));

} // namespace
