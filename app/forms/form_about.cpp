// The about box.
#include "app/forms/form_about.h"

#include "app/forms/about_pictures.h"

namespace zolvane {

TFormAbout* FormAbout = nullptr;
const char* const kAboutWebAddress = "https://zolvane.example.org/";

namespace {
const QColor navy(0, 0, 128);
} // namespace

TFormAbout::TFormAbout(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("FormAbout"));
    SetCaption(QStringLiteral("About"));
    SetClientSize(424, 238);
    SetCentred(true);

    suiImagePanel1 = new TSuiImagePanel(this);
    suiImagePanel1->setObjectName(QStringLiteral("suiImagePanel1"));
    suiImagePanel1->setGeometry(16, 32, 121, 164);
    suiImagePanel1->SetPicture(AboutPicture());

    suiImagePanel2 = new TSuiImagePanel(this);
    suiImagePanel2->setObjectName(QStringLiteral("suiImagePanel2"));
    suiImagePanel2->setGeometry(198, 46, 169, 33);
    suiImagePanel2->SetTransparent(true);
    suiImagePanel2->SetPicture(AboutTitlePicture());

    // The texts stand in the column right of the picture, centred under the title.
    constexpr int textLeft = 152, textWidth = 260;

    Label2 = new QLabel(QStringLiteral("Version 1.6"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(textLeft, 92, textWidth, 18);
    Label2->setAlignment(Qt::AlignCenter);
    platform::SetFontColor(Label2, navy);

    Label1 = new QLabel(QStringLiteral("Zolvane video converter\nby the Zolvane developers"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(textLeft, 116, textWidth, 36);
    Label1->setAlignment(Qt::AlignCenter);
    platform::SetFontColor(Label1, navy);

    suiURLLabel1 = new TSuiURLLabel(QStringLiteral("zolvane.example.org"), this);
    suiURLLabel1->setObjectName(QStringLiteral("suiURLLabel1"));
    suiURLLabel1->setGeometry(textLeft, 158, textWidth, 18);
    suiURLLabel1->setAlignment(Qt::AlignCenter);
    suiURLLabel1->SetURL(QString::fromLatin1(kAboutWebAddress));

    suiButton1 = new TSuiButton(QStringLiteral("&OK"), this);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton1->setGeometry(244, 192, 75, 25);
    suiButton1->SetModalResult(mrOk);

    FormCreate();
}

} // namespace zolvane
