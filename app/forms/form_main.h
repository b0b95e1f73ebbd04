// The start window: a borderless window whose face, outline and launch buttons come from a
// skin folder. Its buttons open the task-list windows and the about box, open the help file,
// minimise the window and close the program; the user drags it by its face.
#pragma once

#include <QImage>
#include <QMenu>
#include <QRegion>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/trans_btn.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_image.h"
#include "platform/vcl/vcl_imagelist.h"

class QKeyEvent;

namespace zolvane {

// One line N=x,y of a skin's section "Controls".
struct SkinControlEntry {
    int32_t N = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// Skips leading blanks, takes an optional sign and the digits that follow; 0 without digits.
// Values beyond 32 bits are held at the nearest bound.
int32_t ParseDecimal(const char* text);
// N=x,y; nothing for a line without "=" or without the "," after it.
std::optional<SkinControlEntry> ParseControlLine(const std::string& line);
// The entries of section "Controls" in line order; none for a missing file or section.
std::vector<SkinControlEntry> ReadSkinControls(const std::string& path);
// The window's outline for a face picture: the rows' outer non-magenta span as a polygon down
// the left edge and back up the right, less the magenta pixels inside each row's span.
QRegion FaceRegion(const QImage& face);

class TFormMain : public TForm {
    Q_OBJECT

  public:
    explicit TFormMain(QWidget* parent = nullptr);

    TImage* Image1;
    TTransBtn* Button_Ctrl1; // "To AVI"
    TTransBtn* Button_Ctrl2; // "To MPEG"
    TTransBtn* Button_Ctrl3; // "About"
    TTransBtn* Button_Ctrl4; // "Help"
    TTransBtn* Button_Ctrl6; // "MiniSize"
    TTransBtn* Button_Ctrl7; // "Close"
    TImageList* ImageList_Ctrl1;
    TImageList* ImageList_Ctrl2;
    TImageList* ImageList_Ctrl3;
    TImageList* ImageList_Ctrl4;
    TImageList* ImageList_Ctrl6;
    TImageList* ImageList_Ctrl7;
    TImage* Image_Ctrl_Comment1;
    TImage* Image_Ctrl_Comment2;
    QMenu* suiPopupMenu1;

    // The program folder followed by "/SKIN" and the skin number.
    QString SkinFolder;
    int SkinIndex = 0;

    // Reads the skin number from config.ini and applies that skin.
    void FormCreate() override;
    void LoadSkin();
    void BuildWindowRegion();
    void ClearButtonImages();

    void Button_Ctrl1Click();
    void Button_Ctrl2Click();
    void Button_Ctrl3Click();
    void Button_Ctrl4Click();
    void Button_Ctrl6Click();
    void Button_Ctrl7Click();
    void Button_Ctrl1MouseEnter();
    void Button_Ctrl1MouseExit();
    void Button_Ctrl2MouseEnter();
    void Button_Ctrl2MouseExit();
    void Image1MouseDown(Qt::MouseButton button, QPoint pos);
    void Image1MouseMove(Qt::MouseButtons buttons, QPoint pos);
    void Image1MouseUp();

    // The first child of this form whose name equals name without regard to case.
    QObject* FindComponent(const QString& name) const;

  protected:
    // Esc does not close the start window: only Close and the window manager do.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    TTransBtn* makeButton(const char* name, const char* caption, TImageList* images, int left,
                          int top);
    bool dragging_ = false;
    QPoint dragFrom_;
};

extern TFormMain* FormMain;

} // namespace zolvane
