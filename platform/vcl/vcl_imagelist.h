// An image list: images of one fixed size, added by cutting a picture strip.
#pragma once

#include <QImage>
#include <QObject>
#include <cstdint>
#include <vector>

class QPainter;

// A colour as the forms write it: 0x00BBGGRR.
using TColor = uint32_t;

class TImageList : public QObject {
    Q_OBJECT

  public:
    explicit TImageList(int width = 16, int height = 16, QObject* parent = nullptr);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // A new image size empties the list.
    void SetSize(int width, int height);

    // Cuts bitmap from the left into images of the list's width (a narrower rest is dropped)
    // and the list's height (cut or padded with transparent pixels), pixels of maskColor
    // becoming transparent. Answers the index of the first image added, -1 when none fits.
    int AddMasked(const QImage& bitmap, TColor maskColor);
    void Clear();
    int Count() const { return static_cast<int>(images_.size()); }
    // ARGB32 images; an index outside the list gives a null image.
    QImage Image(int index) const;
    void Draw(QPainter& painter, int x, int y, int index) const;

  signals:
    void Changed();

  private:
    int width_;
    int height_;
    std::vector<QImage> images_;
};
