// Image lists.
#include "platform/vcl/vcl_imagelist.h"

#include <QPainter>

// Cuts picture strips into equally sized ARGB images and hands them out by index. AddMasked fills
// the vector that Image and Draw read, and Changed tells listeners when the contents were altered.
// The size has to be set before adding, since changing it discards the images.
TImageList::TImageList(int width, int height, QObject* parent)
    : QObject(parent), width_(width), height_(height) {}

void TImageList::SetSize(int width, int height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    // Clear comes after the new size is stored, so a listener to Changed already reads the new
    // one.
    Clear();
}

int TImageList::AddMasked(const QImage& bitmap, TColor maskColor) {
    if (width_ <= 0 || height_ <= 0 || bitmap.isNull())
        return -1;
    // Whole images only: a strip 40 wide with width 16 gives 2, and the last 8 columns are
    // dropped.
    const int count = bitmap.width() / width_;
    if (count == 0)
        return -1;
    const QImage source = bitmap.convertToFormat(QImage::Format_RGB32);
    // TColor holds red in its lowest byte, QRgb in its third: 0x000000FF becomes 0xFFFF0000.
    const QRgb mask =
        qRgb(static_cast<int>(maskColor & 0xFF), static_cast<int>((maskColor >> 8) & 0xFF),
             static_cast<int>((maskColor >> 16) & 0xFF));
    const int first = Count();
    const int rows = std::min(height_, source.height());
    for (int i = 0; i < count; ++i) {
        QImage image(width_, height_, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 0; y < rows; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y)) + i * width_;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width_; ++x) {
                // Forcing full alpha lets the comparison with the opaque mask depend on colour
                // alone.
                const QRgb pixel = in[x] | 0xFF000000u;
                out[x] = pixel == mask ? qRgba(0, 0, 0, 0) : pixel;
            }
        }
        images_.push_back(std::move(image));
    }
    emit Changed();
    return first;
}

void TImageList::Clear() {
    images_.clear();
    emit Changed();
}

QImage TImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return images_[static_cast<size_t>(index)];
}

void TImageList::Draw(QPainter& painter, int x, int y, int index) const {
    if (index >= 0 && index < Count())
        painter.drawImage(QPoint(x, y), images_[static_cast<size_t>(index)]);
}
