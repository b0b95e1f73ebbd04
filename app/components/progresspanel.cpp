// The picture-grid progress panel.
#include "app/components/progresspanel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

constexpr int kScrollBarWidth = 15;
// The grid leaves this much of the client width to the scroll bar and the frame beside it.
constexpr int kGridRightMargin = 19;
// Outer bevel, border and inner bevel, one pixel each.
constexpr int kBevelWidth = 1;
constexpr int kBorderWidth = 1;
constexpr int kFrameWidth = kBevelWidth + kBorderWidth + kBevelWidth;
// The colour a picture marks as see-through.
constexpr QRgb kTransparentColor = 0xFF00FF;

// A one-pixel bevel along the rectangle's edges: raised lights the top and left edges.
void drawBevel(QPainter& painter, const QRect& r, bool raised, const QColor& light,
               const QColor& dark) {
    const QColor& topLeft = raised ? light : dark;
    const QColor& bottomRight = raised ? dark : light;
    painter.setPen(topLeft);
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
    painter.setPen(bottomRight);
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

} // namespace

TProgressPanel::TProgressPanel(QWidget* owner) : QFrame(owner) {
    setFrameShape(QFrame::NoFrame);
    color_ = palette().color(QPalette::Base);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setEnabled(false);
    // Only moves of the bar itself scroll; positions set by the layout are blocked.
    connect(scrollBar_, &QScrollBar::valueChanged, this, &TProgressPanel::ScrollBarScroll);
}

TProgressPanel::~TProgressPanel() = default;

void TProgressPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The bar keeps to the right edge inside the frame.
    scrollBar_->setGeometry(width() - kFrameWidth - kScrollBarWidth, kFrameWidth, kScrollBarWidth,
                            std::max(0, height() - 2 * kFrameWidth));
}

void TProgressPanel::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TProgressPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TProgressPanel::SetName(const QString& name) {
    setObjectName(name);
    SetCaption(QString());
}

void TProgressPanel::SetDidBitmap(const QImage& picture) {
    didBitmap_ = picture.convertToFormat(QImage::Format_RGB32);
    DidBitmapChange();
}

void TProgressPanel::SetTryBitmap(const QImage& picture) {
    tryBitmap_ = picture.convertToFormat(QImage::Format_RGB32);
    TryBitmapChange();
}

void TProgressPanel::DidBitmapChange() {
    pictureChanged(didBitmap_);
}

void TProgressPanel::TryBitmapChange() {
    pictureChanged(tryBitmap_);
}

void TProgressPanel::pictureChanged(QImage& picture) {
    cellWidth_ = picture.width();
    cellHeight_ = picture.height();
    const QRgb panel = color_.rgb();
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) == kTransparentColor)
                row[x] = panel;
    }
    PreparePaint();
}

void TProgressPanel::SetTotalCount(int count) {
    totalCount_ = count;
    TotalPaint();
}

void TProgressPanel::PreparePaint() {
    layOut(false);
}

void TProgressPanel::TotalPaint() {
    layOut(true);
}

void TProgressPanel::layOut(bool allWaiting) {
    scrollBar_->setEnabled(false);
    if (cellWidth_ <= 0 || cellHeight_ <= 0)
        return;
    drawWidth_ = width() - kGridRightMargin;
    drawHeight_ = height();
    // A panel narrower than the margin has no columns (not a negative count).
    columns_ = drawWidth_ > 0 ? drawWidth_ / cellWidth_ : 0;
    rowsPerPage_ = drawHeight_ > 0 ? drawHeight_ / cellHeight_ : 0;
    if (columns_ == 0 || rowsPerPage_ == 0)
        return;

    const int64_t perPage = int64_t(columns_) * rowsPerPage_;
    int64_t pages = 1;
    if (perPage < totalCount_) {
        scrollBar_->setEnabled(true);
        scrollBar_->setSingleStep(1);
        pages = totalCount_ / perPage + (totalCount_ % perPage != 0 ? 1 : 0);
        const QSignalBlocker quiet(scrollBar_);
        scrollBar_->setRange(0, totalCount_ / columns_);
        scrollBar_->setValue(allWaiting ? 0 : firstVisibleRow_);
    }

    surface_ = QImage();
    const int64_t surfaceHeight = int64_t(drawHeight_) * pages;
    // A surface taller than an image can be stays absent: nothing is drawn, nothing crashes.
    if (surfaceHeight <= INT_MAX)
        surface_ = QImage(drawWidth_, int(surfaceHeight), QImage::Format_RGB32);
    if (!surface_.isNull()) {
        surface_.fill(color_);
        QPainter painter(&surface_);
        for (int i = 0; i < totalCount_; ++i) {
            const QImage& picture = !allWaiting && i < comedCount_ ? didBitmap_ : tryBitmap_;
            painter.drawImage((i % columns_) * cellWidth_, (i / columns_) * cellHeight_, picture);
        }
    }
    if (allWaiting) {
        comedCount_ = 0;
        firstVisibleRow_ = 0;
    }
    update();
}

void TProgressPanel::ComedPaint(int count) {
    // Item positions need at least one column; without a grid there is nothing to draw.
    if (columns_ <= 0)
        return;
    if (count <= comedCount_) {
        comedCount_ = count;
        return;
    }
    if (!surface_.isNull() && cellHeight_ > 0) {
        // Cells below the surface are never seen, so the loop stops at its last cell.
        const int64_t cells = int64_t(surface_.height() / cellHeight_) * columns_;
        const int last = int(std::min<int64_t>(count, cells));
        QPainter painter(&surface_);
        for (int i = std::max(comedCount_, 0); i < last; ++i)
            painter.drawImage((i % columns_) * cellWidth_, (i / columns_) * cellHeight_,
                              didBitmap_);
    }
    update();
    comedCount_ = count;
}

void TProgressPanel::ScrollBarScroll(int position) {
    const int limit = scrollBar_->maximum() - rowsPerPage_;
    firstVisibleRow_ = position > limit ? limit + 1 : position;
    update();
}

void TProgressPanel::Paint() {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // Lowered outer bevel, the border in the panel colour, raised inner bevel.
    drawBevel(painter, rect(), false, light, dark);
    const int inner = kBevelWidth + kBorderWidth;
    drawBevel(painter, rect().adjusted(inner, inner, -inner, -inner), true, light, dark);
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth),
                         Qt::AlignCenter, caption_);
    }
    if (surface_.isNull())
        return;
    // The page goes to the top-left corner of the whole panel, over the frame.
    const int64_t top = int64_t(firstVisibleRow_) * cellHeight_;
    const QRect page(0, 0, surface_.width(), drawHeight_);
    if (top <= -drawHeight_ || top >= surface_.height())
        return;
    const QRect source = page.translated(0, int(top)) & surface_.rect();
    painter.drawImage(QPoint(0, source.top() - int(top)), surface_, source);
}

void TProgressPanel::paintEvent(QPaintEvent*) {
    Paint();
}
