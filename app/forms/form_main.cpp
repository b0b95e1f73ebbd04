// The start window.
#include "app/forms/form_main.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPolygon>
#include <cctype>
#include <cstdint>

#include "app/core/ini_accessor.h"
#include "app/core/program_folder.h"
#include "app/forms/form_about.h"
#include "app/forms/form_task_list.h"
#include "platform/vcl/vcl_seams.h"
#include "platform/win/win_profile.h"

namespace zolvane {

// Builds the frameless start window and shapes it from a numbered skin folder. The constructor
// creates the controls under fixed object names, then calls FormCreate, which reads the skin
// number from config.ini and hands over to LoadSkin. LoadSkin looks the controls up again by name,
// gives them the pictures and positions listed in skin.ini, and ends by cutting the window to the
// outline that FaceRegion computes from the face picture. After that the window only reacts:
// clicks and the popup menu share the same handlers, hovering shows a comment picture, and
// pressing on the face drags the window.
TFormMain* FormMain = nullptr;

namespace {

constexpr QRgb kMagenta = 0xFF00FF;
// Red and blue are both FF, so the number means the same colour whichever of the two comes first
// in the value.
constexpr TColor kMaskColor = 0xFF00FF;

bool isMagenta(const QImage& image, int x, int y) {
    // QImage::pixel returns alpha in the top byte, FF for an opaque picture. Without the mask the
    // comparison with 0xFF00FF would fail there. The caller must keep x and y inside the image.
    return (image.pixel(x, y) & 0xFFFFFF) == kMagenta;
}

QString programFolder() {
    return QString::fromStdString(GetProgramFolder());
}

} // namespace

int32_t ParseDecimal(const char* text) {
    // isdigit is undefined for negative values, which a plain char above 127 can give, so the text
    // is read as unsigned bytes.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The magnitude is gathered in 64 bits and held at 2147483648, one above INT32_MAX, because
    // that is the magnitude of the smallest int32_t. "-2147483648" therefore comes out exactly,
    // while "2147483648" is lowered to 2147483647 on return.
    int64_t value = 0;
    for (; std::isdigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1; // held, so a long run of digits cannot overflow
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

std::optional<SkinControlEntry> ParseControlLine(const std::string& line) {
    // For "3=240,56" eq is 1 and comma is 5, which gives the texts "3", "240" and "56". Text after
    // a second comma stays in the y part, where ParseDecimal stops at the first character that is
    // no digit.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    size_t comma = line.find(',', eq + 1);
    if (comma == std::string::npos)
        return std::nullopt;
    // The number is read from at most 79 characters before the "=".
    std::string number = line.substr(0, std::min<size_t>(eq, 79));
    std::string x = line.substr(eq + 1, comma - eq - 1);
    std::string y = line.substr(comma + 1);
    return SkinControlEntry{ParseDecimal(number.c_str()), ParseDecimal(x.c_str()),
                            ParseDecimal(y.c_str())};
}

std::vector<SkinControlEntry> ReadSkinControls(const std::string& path) {
    // The buffer grows until the whole section fits.
    std::vector<char> buffer(10000);
    for (;;) {
        DWORD n = GetPrivateProfileSectionA("Controls", buffer.data(),
                                            static_cast<DWORD>(buffer.size()), path.c_str());
        // When the section does not fit, the call returns the buffer size less 2. With 10000 bytes
        // that is 9998, the test fails and the next round uses 20000.
        if (n + 2 < buffer.size())
            break;
        buffer.assign(buffer.size() * 2, '\0');
    }
    std::vector<SkinControlEntry> entries;
    // The section arrives as zero-terminated lines, one after another, closed by an empty one.
    // Each step skips a line and its terminator, and an empty section ends the loop at once. Lines
    // that do not parse are dropped, which moves later entries forward in the vector.
    for (const char* line = buffer.data(); *line; line += std::char_traits<char>::length(line) + 1)
        if (auto entry = ParseControlLine(line))
            entries.push_back(*entry);
    return entries;
}

QRegion FaceRegion(const QImage& face) {
    const int W = face.width();
    const int H = face.height();
    QRegion region(0, 0, W, H);
    if (W <= 0 || H <= 0)
        return region;
    // Two points per row: left ends fill the array from the front and right ends from the back, so
    // the polygon runs down one side and up the other. With H = 3 the left ends take 0, 1, 2 and
    // the right ends 5, 4, 3.
    std::vector<QPoint> points(2 * static_cast<size_t>(H));
    QPoint left(0, 0);
    QPoint right(0, 0);
    QRegion cut;
    for (int y = 0; y < H; ++y) {
        int first = 0;
        while (first < W && isMagenta(face, first, y))
            ++first;
        // A row that is magenta throughout sets no new ends and repeats those of the row above, or
        // (0,0) when no row had any yet. In the other case the scan from the right needs no bound,
        // since it stops at first at the latest.
        if (first < W) {
            int last = W - 1;
            while (isMagenta(face, last, y))
                --last;
            left = QPoint(first, y);
            right = QPoint(last, y);
        }
        points[static_cast<size_t>(y)] = left;
        points[2 * static_cast<size_t>(H) - 1 - static_cast<size_t>(y)] = right;
        // Magenta inside the row's span is cut out, one run at a time (the same pixels as
        // cutting them one by one).
        for (int x = left.x(); x < right.x(); ++x) {
            if (!isMagenta(face, x, y))
                continue;
            int end = x;
            while (end < right.x() && isMagenta(face, end, y))
                ++end;
            cut += QRect(x, y, end - x, 1);
            // The pixel at end is either not magenta or the right end of the span, so the loop's
            // own ++x may step over it.
            x = end;
        }
    }
    region -= cut;
    QPolygon polygon(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        polygon.setPoint(static_cast<int>(i), points[i]);
    return region & QRegion(polygon, Qt::OddEvenFill);
}

TFormMain::TFormMain(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("FormMain"));
    // Without a frame there is no title bar, so moving, minimising and closing are offered by the
    // face picture and the buttons.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    SetClientSize(492, 344);
    SetCentred(true);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 492, 343);
    Image1->SetAutoSize(true);
    Image1->OnMouseDown = [this](Qt::MouseButton button, Qt::MouseButtons, QPoint pos) {
        Image1MouseDown(button, pos);
    };
    Image1->OnMouseMove = [this](Qt::MouseButtons buttons, QPoint pos) {
        Image1MouseMove(buttons, pos);
    };
    Image1->OnMouseUp = [this](Qt::MouseButton, Qt::MouseButtons, QPoint) { Image1MouseUp(); };

    // The lists must exist before the buttons, which receive them as arguments. The object names
    // matter too, because LoadSkin finds the controls by them; renaming one would leave its button
    // without a skin.
    auto makeList = [this](const char* name) {
        auto* list = new TImageList(128, 130, this);
        list->setObjectName(QString::fromLatin1(name));
        return list;
    };
    ImageList_Ctrl1 = makeList("ImageList_Ctrl1");
    ImageList_Ctrl2 = makeList("ImageList_Ctrl2");
    ImageList_Ctrl3 = makeList("ImageList_Ctrl3");
    ImageList_Ctrl4 = makeList("ImageList_Ctrl4");
    ImageList_Ctrl6 = makeList("ImageList_Ctrl6");
    ImageList_Ctrl7 = makeList("ImageList_Ctrl7");

    Button_Ctrl1 = makeButton("Button_Ctrl1", "To AVI", ImageList_Ctrl1, 32, 56);
    Button_Ctrl2 = makeButton("Button_Ctrl2", "To MPEG", ImageList_Ctrl2, 136, 56);
    Button_Ctrl3 = makeButton("Button_Ctrl3", "About", ImageList_Ctrl3, 240, 56);
    Button_Ctrl4 = makeButton("Button_Ctrl4", "Help", ImageList_Ctrl4, 336, 56);
    Button_Ctrl6 = makeButton("Button_Ctrl6", "MiniSize", ImageList_Ctrl6, 136, 136);
    Button_Ctrl7 = makeButton("Button_Ctrl7", "Close", ImageList_Ctrl7, 248, 136);
    Button_Ctrl1->OnClick = [this] { Button_Ctrl1Click(); };
    Button_Ctrl1->OnMouseEnter = [this] { Button_Ctrl1MouseEnter(); };
    Button_Ctrl1->OnMouseExit = [this] { Button_Ctrl1MouseExit(); };
    Button_Ctrl2->OnClick = [this] { Button_Ctrl2Click(); };
    Button_Ctrl2->OnMouseEnter = [this] { Button_Ctrl2MouseEnter(); };
    Button_Ctrl2->OnMouseExit = [this] { Button_Ctrl2MouseExit(); };
    Button_Ctrl3->OnClick = [this] { Button_Ctrl3Click(); };
    Button_Ctrl4->OnClick = [this] { Button_Ctrl4Click(); };
    Button_Ctrl6->OnClick = [this] { Button_Ctrl6Click(); };
    Button_Ctrl7->OnClick = [this] { Button_Ctrl7Click(); };

    auto makeComment = [this](const char* name, int left, int top) {
        auto* image = new TImage(this);
        image->setObjectName(QString::fromLatin1(name));
        image->SetAutoSize(true);
        image->move(left, top);
        image->hide();
        return image;
    };
    Image_Ctrl_Comment1 = makeComment("Image_Ctrl_Comment1", 32, 192);
    Image_Ctrl_Comment2 = makeComment("Image_Ctrl_Comment2", 144, 192);

    suiPopupMenu1 = new QMenu(this);
    suiPopupMenu1->setObjectName(QStringLiteral("suiPopupMenu1"));
    suiPopupMenu1->addAction(QStringLiteral("Convert To AVI"), this,
                             [this] { Button_Ctrl1Click(); });
    suiPopupMenu1->addAction(QStringLiteral("Convert To MPEG"), this,
                             [this] { Button_Ctrl2Click(); });
    suiPopupMenu1->addAction(QStringLiteral("About"), this, [this] { Button_Ctrl3Click(); });
    suiPopupMenu1->addAction(QStringLiteral("Help"), this, [this] { Button_Ctrl4Click(); });
    // The position arrives in the coordinates of the clicked widget, hence mapToGlobal on that
    // same widget. Image1 needs its own hookup because it covers the form's area.
    auto popupAt = [this](QWidget* w) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& pos) { suiPopupMenu1->popup(w->mapToGlobal(pos)); });
    };
    popupAt(this);
    popupAt(Image1);

    // Must stay last: it runs LoadSkin, which uses the picture, the lists, the buttons and the
    // comment images created above.
    FormCreate();
}

TTransBtn* TFormMain::makeButton(const char* name, const char* caption, TImageList* images,
                                 int left, int top) {
    auto* button = new TTransBtn(QString::fromLatin1(caption), this);
    button->setObjectName(QString::fromLatin1(name));
    button->SetImages(images);
    button->SetImageIndex(0);
    button->SetNumGlyphs(3);
    // A starting size only; LoadSkin resizes a button to one frame of its strip.
    button->setGeometry(left, top, 81, 41);
    return button;
}

QObject* TFormMain::FindComponent(const QString& name) const {
    // The search goes through nested children as well and ignores case, so "ImageList_ctrl1" from
    // LoadSkin finds "ImageList_Ctrl1".
    for (QObject* child : findChildren<QObject*>())
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

void TFormMain::FormCreate() {
    char text[10] = {};
    if (IIniAccessor* ini = NewIniAccessor()) {
        ini->SetFile("config.ini");
        // The limit of 9 is one less than the zeroed array, so its last byte stays a terminator
        // for ParseDecimal.
        ini->ReadString("Index", "0", text, 9);
        ini->Release();
    } else {
        text[0] = '0';
    }
    SkinIndex = ParseDecimal(text);
    // arg applies to the literal alone, before the concatenation, so a percent sign in the program
    // folder is left untouched. Index 2 gives a folder ending in "/SKIN2".
    SkinFolder = programFolder() + QStringLiteral("/SKIN%1").arg(SkinIndex);
    LoadSkin();
}

void TFormMain::LoadSkin() {
    const QString facePath = SkinFolder + QStringLiteral("/face.bmp");
    // Without a face picture nothing is changed, and the window keeps the captions, sizes and
    // positions from the constructor.
    if (!QFileInfo::exists(facePath))
        return;
    std::vector<SkinControlEntry> entries =
        ReadSkinControls((SkinFolder + QStringLiteral("/skin.ini")).toStdString());
    Image1->LoadFromFile(facePath);
    Image1->SetTransparent(false);
    // Image1 sizes itself to its picture, so its width and height are the face's own once it has
    // loaded.
    if (!Image1->Picture().isNull())
        SetClientSize(Image1->width(), Image1->height());
    ClearButtonImages();
    for (const SkinControlEntry& e : entries) {
        auto* list =
            qobject_cast<TImageList*>(FindComponent(QStringLiteral("ImageList_ctrl%1").arg(e.N)));
        auto* button =
            qobject_cast<TTransBtn*>(FindComponent(QStringLiteral("Button_ctrl%1").arg(e.N)));
        // Numbers without a matching list and button, such as 5, are skipped here, yet they still
        // count for the positions used further down.
        if (!list || !button)
            continue;
        QImage bitmap(SkinFolder + QStringLiteral("/ctrl%1.bmp").arg(e.N));
        if (bitmap.isNull())
            continue; // a missing or unreadable strip leaves the button as it is
        // A strip holds four frames side by side, so a bitmap 324 wide and 41 high gives frames of
        // 81 by 41. The button takes its size from the list, which is why the list is set first.
        list->SetSize(bitmap.width() / 4, bitmap.height());
        button->SetCaption(QString());
        button->resize(list->Width(), list->Height());
        list->AddMasked(bitmap, kMaskColor);
        button->move(e.x, e.y);
        button->SetTransparent(true);
    }
    // The comment pictures go by place in the section, not by number: the eighth parsed entry
    // positions the first picture and the ninth the second. A shorter section leaves them where
    // the constructor put them, without a picture.
    if (entries.size() > 7) {
        Image_Ctrl_Comment1->LoadFromFile(SkinFolder + QStringLiteral("/comment1.bmp"));
        Image_Ctrl_Comment1->move(entries[7].x, entries[7].y);
    }
    if (entries.size() > 8) {
        Image_Ctrl_Comment2->LoadFromFile(SkinFolder + QStringLiteral("/comment2.bmp"));
        Image_Ctrl_Comment2->move(entries[8].x, entries[8].y);
    }
    // Comes after the face has been loaded, as the outline is computed from Image1's picture.
    BuildWindowRegion();
}

void TFormMain::BuildWindowRegion() {
    setMask(FaceRegion(Image1->Picture()));
    update();
}

void TFormMain::ClearButtonImages() {
    // The range is wider than the set of lists that exist; for the gaps the cast yields null and
    // nothing happens.
    for (int i = 1; i <= 11; ++i)
        if (auto* list =
                qobject_cast<TImageList*>(FindComponent(QStringLiteral("ImageList_Ctrl%1").arg(i))))
            list->Clear();
}

void TFormMain::Button_Ctrl1Click() {
    FormAVI->ShowModal();
}

void TFormMain::Button_Ctrl2Click() {
    FormMpeg->ShowModal();
}

void TFormMain::Button_Ctrl3Click() {
    FormAbout->ShowModal();
}

void TFormMain::Button_Ctrl4Click() {
    platform::ShellOpen(this, QStringLiteral("the help file"),
                        programFolder() + QStringLiteral("/help.chm"));
}

void TFormMain::Button_Ctrl6Click() {
    showMinimized();
}

void TFormMain::Button_Ctrl7Click() {
    Close();
}

void TFormMain::Button_Ctrl1MouseEnter() {
    Image_Ctrl_Comment1->show();
}

void TFormMain::Button_Ctrl1MouseExit() {
    Image_Ctrl_Comment1->hide();
}

void TFormMain::Button_Ctrl2MouseEnter() {
    Image_Ctrl_Comment2->show();
}

void TFormMain::Button_Ctrl2MouseExit() {
    Image_Ctrl_Comment2->hide();
}

void TFormMain::Image1MouseDown(Qt::MouseButton button, QPoint pos) {
    if (button != Qt::LeftButton)
        return;
    dragging_ = true;
    dragFrom_ = pos;
}

void TFormMain::Image1MouseMove(Qt::MouseButtons buttons, QPoint pos) {
    if (!(buttons & Qt::LeftButton) || !dragging_)
        return;
    // pos is relative to the image, which moves along with the window, so adding the offset from
    // the pressed point keeps that point under the pointer. With the window at x = 100, a press at
    // 30 and a move to 42, the window goes to 112.
    move(pos.x() + x() - dragFrom_.x(), pos.y() + y() - dragFrom_.y());
}

void TFormMain::Image1MouseUp() {
    dragging_ = false;
}

void TFormMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Returning here keeps the key from TForm's handler; ignoring the event lets Qt offer it
        // to a parent widget.
        event->ignore();
        return;
    }
    TForm::keyPressEvent(event);
}

} // namespace zolvane
