// A panel that shows a count of items as a grid of small pictures: finished items in one
// picture, waiting ones in another, with a vertical scroll bar when the grid is taller than
// the panel. The grid is drawn once into an off-screen surface holding every page one below
// the other; painting copies the visible page to the panel's top-left corner.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QString>

class QScrollBar;

class TProgressPanel : public QFrame {
    Q_OBJECT

  public:
    explicit TProgressPanel(QWidget* owner = nullptr);
    ~TProgressPanel() override;

    // The picture of a finished item. Setting copies it; the copy's magenta (0xFF00FF)
    // pixels become the panel colour, its size becomes the cell size, and the grid is laid
    // out again.
    const QImage& DidBitmap() const { return didBitmap_; }
    void SetDidBitmap(const QImage& picture);
    // The picture of a waiting item, handled like DidBitmap.
    const QImage& TryBitmap() const { return tryBitmap_; }
    void SetTryBitmap(const QImage& picture);

    // The number of items. Setting it lays the grid out with every item waiting, shows the
    // first row and sets ComedCount to 0.
    int TotalCount() const { return totalCount_; }
    void SetTotalCount(int count);
    // The number of finished items. Raising it draws the newly finished items; lowering it
    // only stores the count (items drawn as finished stay so).
    int ComedCount() const { return comedCount_; }
    void SetComedCount(int count) { ComedPaint(count); }

    // The panel colour (the window colour for a new panel): background, grid fill, and what
    // magenta pixels of a picture become.
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // Renames the panel and clears its caption.
    virtual void SetName(const QString& name);

    // Shows the page that starts at grid row position, but never further down than one row
    // past the last full page.
    void ScrollBarScroll(int position);
    void DidBitmapChange();
    void TryBitmapChange();
    // Lays the grid out again for the current size, keeping counts and the visible row.
    void ForResizeDo() { PreparePaint(); }
    void PreparePaint();
    void TotalPaint();
    void ComedPaint(int count);

    // The panel's painting (background, bevels, caption), then the visible page.
    virtual void Paint();

    // The layout as last computed; for inspection.
    int Columns() const { return columns_; }
    int RowsPerPage() const { return rowsPerPage_; }
    int FirstVisibleRow() const { return firstVisibleRow_; }
    const QImage& Surface() const { return surface_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void pictureChanged(QImage& picture);
    // PreparePaint with allWaiting false, TotalPaint with it true.
    void layOut(bool allWaiting);

    QScrollBar* scrollBar_ = nullptr;
    QImage didBitmap_;
    QImage tryBitmap_;
    int totalCount_ = 0;
    int comedCount_ = 0;
    QColor color_;
    QString caption_;

    int cellWidth_ = 0;
    int cellHeight_ = 0;
    int drawWidth_ = 0;
    int drawHeight_ = 0;
    int columns_ = 0;
    int rowsPerPage_ = 0;
    int firstVisibleRow_ = 0;
    // Every page of the grid, drawing width x (drawing height x pages); null until a grid
    // has been laid out.
    QImage surface_;
};
