// Writes the program's own first skin into a folder: the face with a shaped outline and a
// hole, the strips of buttons 1 to 4, 6 and 7, both comment pictures and skin.ini.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;

struct Button {
    int number;
    const char* caption;
    int x, y;
};

// Face pixels are opaque; everything painted is snapped to exact colours, so the outline is
// pure magenta with no blended edge.
QImage face() {
    QImage image(492, 344, QImage::Format_RGB32);
    image.fill(kMagenta);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath outline;
    // The outline touches the top row: rows of magenta above the face would give the outline
    // polygon a start at the corner (0, 0), whose edges to the first face row enclose a sliver
    // of magenta.
    outline.addRoundedRect(QRectF(1.5, 1.5, 489, 341), 60, 60);
    QLinearGradient shade(0, 0, 0, 344);
    shade.setColorAt(0, QColor(0x2a, 0x4d, 0x7a));
    shade.setColorAt(1, QColor(0x10, 0x22, 0x3c));
    p.fillPath(outline, shade);
    p.setPen(QPen(QColor(0xc8, 0xd8, 0xf0), 3));
    p.drawPath(outline);
    // The hole through which the desktop shows.
    p.setPen(QPen(QColor(0xc8, 0xd8, 0xf0), 3));
    p.setBrush(QColor(kMagenta));
    p.drawEllipse(QPoint(440, 300), 18, 18);
    p.setPen(QColor(0xe0, 0xe8, 0xff));
    QFont font = p.font();
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 12, 492, 36), Qt::AlignCenter, QStringLiteral("Zolvane"));
    return image;
}

// Four states side by side: normal, hot, pressed, disabled.
QImage strip(const char* caption) {
    const int w = 88, h = 41;
    QImage image(4 * w, h, QImage::Format_RGB32);
    image.fill(kMagenta);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor fills[4] = {QColor(0x3f, 0x6f, 0xb0), QColor(0x5a, 0x8f, 0xd8),
                             QColor(0x24, 0x48, 0x80), QColor(0x60, 0x68, 0x70)};
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    for (int i = 0; i < 4; ++i) {
        QRect r(i * w + 2, 2, w - 4, h - 4);
        p.setPen(QColor(0xd0, 0xe0, 0xff));
        p.setBrush(fills[i]);
        p.drawRoundedRect(r, 12, 12);
        p.setPen(i == 3 ? QColor(0xa0, 0xa0, 0xa0) : QColor(0xff, 0xff, 0xff));
        p.drawText(r.translated(i == 2 ? 1 : 0, i == 2 ? 1 : 0), Qt::AlignCenter,
                   QString::fromLatin1(caption));
    }
    return image;
}

QImage comment(const char* text) {
    QImage image(200, 24, QImage::Format_RGB32);
    image.fill(QColor(0xff, 0xf8, 0xd0));
    QPainter p(&image);
    p.setPen(QColor(0x40, 0x30, 0x00));
    p.drawRect(0, 0, 199, 23);
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QString::fromLatin1(text));
    return image;
}

bool save(const QImage& image, const QString& path) {
    if (image.save(path, "BMP"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const Button buttons[] = {{1, "To AVI", 40, 70},     {2, "To MPEG", 148, 70},
                              {3, "About", 256, 70},     {4, "Help", 364, 70},
                              {6, "MiniSize", 148, 150}, {7, "Close", 256, 150}};
    bool ok = save(face(), dir.filePath(QStringLiteral("face.bmp")));
    for (const Button& b : buttons)
        ok = save(strip(b.caption), dir.filePath(QStringLiteral("ctrl%1.bmp").arg(b.number))) && ok;
    ok =
        save(comment("Convert a video to AVI"), dir.filePath(QStringLiteral("comment1.bmp"))) && ok;
    ok = save(comment("Convert a video to MPEG"), dir.filePath(QStringLiteral("comment2.bmp"))) &&
         ok;
    QFile ini(dir.filePath(QStringLiteral("skin.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write skin.ini\n");
        return 1;
    }
    QByteArray text = "[Controls]\r\n";
    for (const Button& b : buttons)
        text += QStringLiteral("%1=%2,%3\r\n").arg(b.number).arg(b.x).arg(b.y).toLatin1();
    // Lines 8 and 9 place the two comment pictures (the 8th and 9th lines of the section);
    // line 5 has no button and only keeps the count.
    text += "5=0,0\r\n8=40,230\r\n9=148,230\r\n";
    ini.write(text);
    return ok && ini.flush() ? 0 : 1;
}
