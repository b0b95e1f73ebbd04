// The about box.
#pragma once

#include <QLabel>

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"

namespace zolvane {

class TFormAbout : public TForm {
    Q_OBJECT

  public:
    explicit TFormAbout(QWidget* parent = nullptr);

    TSuiImagePanel* suiImagePanel1; // the picture
    TSuiImagePanel* suiImagePanel2; // the title, transparent
    QLabel* Label2;                 // "Version 1.6"
    QLabel* Label1;                 // the maker's notice
    TSuiURLLabel* suiURLLabel1;     // the maker's web page
    TSuiButton* suiButton1;         // "&OK"
};

extern TFormAbout* FormAbout;

// The address the link label opens.
extern const char* const kAboutWebAddress;

} // namespace zolvane
