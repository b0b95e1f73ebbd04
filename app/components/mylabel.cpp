// The shadowed label.
#include "app/components/mylabel.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// The front copy stands this far right of and below the back copy.
constexpr int kFrontOffset = 2;

} // namespace

TMyLabel::TMyLabel(QWidget* owner) : QLabel(owner) {
    // A caption is shown as it stands (no rich text), from the top-left corner.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TMyLabel::SetBkColor(const QColor& color) {
    bkColor_ = color;
    update();
}

void TMyLabel::SetPreColor(const QColor& color) {
    preColor_ = color;
    update();
}

void TMyLabel::SetCaption(const QString& caption) {
    setText(caption);
    if (autoSize_)
        adjustBounds();
}

void TMyLabel::adjustBounds() {
    resize(sizeHint());
}

void TMyLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_)
        adjustBounds();
    resize(width() + 1, height());
}

int TMyLabel::textFlags() const {
    return Qt::AlignLeft | Qt::AlignTop | (wordWrap() ? Qt::TextWordWrap : 0);
}

void TMyLabel::Paint() {
    QPaintEvent whole(rect());
    QLabel::paintEvent(&whole);

    // Both copies are drawn without a background, so only the glyphs cover what is below.
    QPainter painter(this);
    painter.setFont(font());
    painter.setBrush(Qt::NoBrush);
    const QRect box = rect();
    painter.setPen(bkColor_);
    painter.drawText(box, textFlags(), text());
    painter.setPen(preColor_);
    painter.drawText(box.translated(kFrontOffset, kFrontOffset), textFlags(), text());
}

void TMyLabel::paintEvent(QPaintEvent*) {
    Paint();
}
