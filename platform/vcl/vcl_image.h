// The picture control: shows its picture at its top-left corner, takes the picture's size when
// AutoSize is on, and reports the mouse in its own coordinates.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class QMouseEvent;

class TImage : public QWidget {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent = nullptr);

    // Loads a picture file; false (the picture unchanged) when it cannot be read.
    bool LoadFromFile(const QString& path);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    void SetAutoSize(bool autoSize);
    // A transparent image paints nothing where the picture has no pixels.
    void SetTransparent(bool transparent);
    bool Transparent() const { return transparent_; }

    // Buttons and position of the event, position in this control's coordinates.
    std::function<void(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos)> OnMouseDown;
    std::function<void(Qt::MouseButtons buttons, QPoint pos)> OnMouseMove;
    std::function<void(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos)> OnMouseUp;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QImage picture_;
    bool autoSize_ = false;
    bool transparent_ = false;
};
