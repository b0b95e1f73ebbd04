// The source information window: shows a source file's description text and copies it.
#pragma once

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"

namespace zolvane {

class TFormSourceInfo : public TForm {
    Q_OBJECT

  public:
    explicit TFormSourceInfo(QWidget* parent = nullptr);

    TSuiMemo* MemoInfo;
    TSuiButton* suiButton1; // "&OK"
    TSuiButton* suiButton2; // "Copy to Clipboard"

    // The whole text of MemoInfo goes to the clipboard as text.
    void suiButton2Click();
};

// The one window of the run; made at start-up.
extern TFormSourceInfo* FormSourceInfo;

} // namespace zolvane
