// A label that draws its caption twice over its normal painting: a back copy at the top-left
// corner and a front copy two pixels right of and below it, so the front text has a shadow.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class TMyLabel : public QLabel {
    Q_OBJECT

  public:
    explicit TMyLabel(QWidget* owner = nullptr);

    // The colour of the back text (the shadow); black for a new label.
    QColor BKColor() const { return bkColor_; }
    void SetBkColor(const QColor& color);
    // The colour of the front text; black for a new label.
    QColor PREColor() const { return preColor_; }
    void SetPreColor(const QColor& color);

    QString Caption() const { return text(); }
    // With AutoSize on, the label fits its width to the new caption (without the extra pixel
    // SetAutoSize adds).
    void SetCaption(const QString& caption);

    bool AutoSize() const { return autoSize_; }
    // Stores the flag and, when it is on, fits the label to its caption; either way the width
    // then grows by one pixel.
    virtual void SetAutoSize(bool autoSize);

    // The label's normal painting, then the back and front copies of the caption.
    virtual void Paint();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void adjustBounds();
    int textFlags() const;

    QColor bkColor_{0, 0, 0};
    QColor preColor_{0, 0, 0};
    bool autoSize_ = false;
};
