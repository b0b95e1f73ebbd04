// The about box's pictures.
#include "app/forms/about_pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zolvane {

QImage AboutPicture() {
    constexpr int width = 121, height = 164;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0.0, QColor(0x1d, 0x4a, 0x9c));
    sky.setColorAt(1.0, QColor(0x9f, 0xc4, 0xf0));
    p.fillRect(image.rect(), sky);

    // A strip of film down the middle: dark band with sprocket holes on both edges.
    const QRectF strip(22, 10, 77, 144);
    p.fillRect(strip, QColor(0x20, 0x20, 0x28));
    p.setBrush(QColor(0xf0, 0xf0, 0xf0));
    p.setPen(Qt::NoPen);
    for (int y = 16; y < 150; y += 14) {
        p.drawRoundedRect(QRectF(26, y, 7, 8), 1.5, 1.5);
        p.drawRoundedRect(QRectF(88, y, 7, 8), 1.5, 1.5);
    }
    // Two frames with a play arrow in the upper one.
    p.setBrush(QColor(0x5a, 0x8d, 0xe0));
    p.drawRect(QRectF(38, 22, 45, 56));
    p.setBrush(QColor(0xe8, 0x9c, 0x30));
    p.drawRect(QRectF(38, 86, 45, 56));
    QPainterPath play;
    play.moveTo(52, 36);
    play.lineTo(72, 50);
    play.lineTo(52, 64);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
    return image;
}

QImage AboutTitlePicture() {
    constexpr int width = 169, height = 33;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(26);
    font.setBold(true);
    font.setItalic(true);
    QPainterPath text;
    text.addText(6, 26, font, QStringLiteral("Zolvane"));
    QLinearGradient fill(0, 4, 0, 30);
    fill.setColorAt(0.0, QColor(0x4d, 0x7f, 0xd6));
    fill.setColorAt(1.0, QColor(0x0f, 0x2a, 0x5c));
    p.setPen(QPen(QColor(0xff, 0xff, 0xff, 200), 1.5));
    p.setBrush(fill);
    p.drawPath(text);
    return image;
}

} // namespace zolvane
