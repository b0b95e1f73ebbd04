// The picture control.
#include "platform/vcl/vcl_image.h"

#include <QMouseEvent>
#include <QPainter>

// Keeps one picture and paints it unscaled from the control's top-left corner. The setters store
// state and ask for a resize or repaint, and paintEvent draws from that state alone. Mouse events
// go to a callback when one is set, otherwise to QWidget.
TImage::TImage(QWidget* parent) : QWidget(parent) {
    // Qt then leaves the old pixels in place, so paintEvent has to fill the background itself.
    setAttribute(Qt::WA_NoSystemBackground);
}

bool TImage::LoadFromFile(const QString& path) {
    QImage picture;
    if (!picture.load(path))
        return false;
    SetPicture(picture);
    return true;
}

void TImage::SetPicture(const QImage& picture) {
    picture_ = picture;
    // A null picture keeps the current size instead of collapsing the control to nothing.
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
    update();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
}

void TImage::SetTransparent(bool transparent) {
    transparent_ = transparent;
    setAttribute(Qt::WA_TranslucentBackground, transparent);
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!transparent_)
        painter.fillRect(rect(), palette().window());
    if (!picture_.isNull())
        painter.drawImage(0, 0, picture_);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    // Without a callback the base handler ignores the event, which lets it travel on to the parent
    // widget.
    if (OnMouseDown)
        OnMouseDown(event->button(), event->buttons(), event->position().toPoint());
    else
        QWidget::mousePressEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event->buttons(), event->position().toPoint());
    else
        QWidget::mouseMoveEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(event->button(), event->buttons(), event->position().toPoint());
    else
        QWidget::mouseReleaseEvent(event);
}
