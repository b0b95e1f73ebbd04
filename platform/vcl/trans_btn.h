// The transparent image button: shows one image of its image list per state and nothing
// outside the image; without images it is a plain captioned button face.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/vcl/vcl_imagelist.h"

class TTransBtn : public QWidget {
    Q_OBJECT

  public:
    // The image shown in each state is ImageIndex + the state's number.
    enum TState { stNormal = 0, stHot = 1, stPressed = 2, stDisabled = 3 };

    explicit TTransBtn(const QString& caption = {}, QWidget* parent = nullptr);

    void SetImages(TImageList* images);
    TImageList* Images() const { return images_; }
    void SetImageIndex(int index);
    int ImageIndex() const { return imageIndex_; }
    void SetNumGlyphs(int glyphs) { numGlyphs_ = glyphs; }
    int NumGlyphs() const { return numGlyphs_; }
    // The caption shows only while the list has no images.
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }
    // A transparent button takes the mouse only over its image's pixels.
    void SetTransparent(bool transparent);
    bool Transparent() const { return transparent_; }
    TState State() const;

    std::function<void()> OnClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseExit;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool hasImages() const { return images_ && images_->Count() > 0; }
    QImage stateImage() const;
    void imagesChanged();

    QPointer<TImageList> images_;
    QMetaObject::Connection imagesConnection_;
    int imageIndex_ = 0;
    int numGlyphs_ = 1;
    QString caption_;
    bool transparent_ = false;
    bool hot_ = false;
    bool pressed_ = false;
};
