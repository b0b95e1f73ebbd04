// The transparent image button.
#include "platform/vcl/trans_btn.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

// Paints one image of a list, chosen by the button's state, or a push button face when there are
// no images. The event handlers only maintain hot_ and pressed_ and request a repaint; State()
// derives the state from them and from isEnabled() when it is asked. Changes to the list, the
// index or the transparency go through imagesChanged(), which rebuilds the mouse mask before
// repainting.
TTransBtn::TTransBtn(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    setAttribute(Qt::WA_Hover);
}

void TTransBtn::SetImages(TImageList* images) {
    // Drop the old list's connection first, or its changes would keep refreshing a button that no
    // longer shows it.
    disconnect(imagesConnection_);
    images_ = images;
    if (images)
        imagesConnection_ = connect(images, &TImageList::Changed, this, &TTransBtn::imagesChanged);
    imagesChanged();
}

void TTransBtn::SetImageIndex(int index) {
    imageIndex_ = index;
    imagesChanged();
}

void TTransBtn::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TTransBtn::SetTransparent(bool transparent) {
    transparent_ = transparent;
    imagesChanged();
}

TTransBtn::TState TTransBtn::State() const {
    if (!isEnabled())
        return stDisabled;
    // A held button with the mouse elsewhere falls through to stNormal.
    if (pressed_ && hot_)
        return stPressed;
    return hot_ ? stHot : stNormal;
}

QImage TTransBtn::stateImage() const {
    if (!hasImages())
        return {};
    // With imageIndex_ 4, stDisabled gives 4 + 3 = 7; in a list of 6 images that is past the end,
    // so image 4 is shown.
    int index = imageIndex_ + State();
    // A strip with fewer images than states shows its first image for the missing ones.
    if (index >= images_->Count())
        index = imageIndex_;
    return images_->Image(index);
}

void TTransBtn::imagesChanged() {
    // The mouse passes through where the image has no pixels; the normal image decides.
    if (transparent_ && hasImages()) {
        QImage normal = images_->Image(imageIndex_);
        if (!normal.isNull())
            setMask(QBitmap::fromImage(normal.createAlphaMask()));
        else
            clearMask();
    } else {
        clearMask();
    }
    update();
}

void TTransBtn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (hasImages()) {
        painter.drawImage(QPoint(0, 0), stateImage());
        return;
    }
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = caption_;
    if (State() == stPressed)
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}

void TTransBtn::enterEvent(QEnterEvent* event) {
    hot_ = true;
    update();
    if (OnMouseEnter)
        OnMouseEnter();
    QWidget::enterEvent(event);
}

void TTransBtn::leaveEvent(QEvent* event) {
    hot_ = false;
    update();
    if (OnMouseExit)
        OnMouseExit();
    QWidget::leaveEvent(event);
}

void TTransBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        // Taken from the press position, so the pressed look does not depend on an earlier enter
        // event.
        hot_ = rect().contains(event->position().toPoint());
        update();
    }
    QWidget::mousePressEvent(event);
}

void TTransBtn::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        // Cleared before OnClick runs, so the handler already sees the button released. A release
        // outside the rectangle ends the press without a click.
        pressed_ = false;
        update();
        if (rect().contains(event->position().toPoint()) && OnClick)
            OnClick();
    }
    QWidget::mouseReleaseEvent(event);
}

void TTransBtn::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Forgets a press in progress, so releasing the mouse later raises no click.
        if (!isEnabled())
            pressed_ = false;
        update();
    }
    QWidget::changeEvent(event);
}
