// The source information window.
#include "app/forms/form_source_info.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zolvane {

// Shows a piece of text in a read-only memo and copies all of it to the clipboard on request. The
// constructor builds the memo and two buttons and then calls FormCreate; whoever opens the window
// puts the text into MemoInfo first. The global pointer is null until a window is assigned to it.
TFormSourceInfo* FormSourceInfo = nullptr;

TFormSourceInfo::TFormSourceInfo(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("FormSourceInfo"));
    SetCaption(QStringLiteral("Source Media Information"));
    SetClientSize(405, 330);
    SetCentred(true);

    MemoInfo = new TSuiMemo(this);
    MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
    MemoInfo->setGeometry(8, 30, 377, 233);
    MemoInfo->setReadOnly(true);
    platform::SetFontColor(MemoInfo, QColor(0, 0, 128)); // navy

    suiButton1 = new TSuiButton(QStringLiteral("&OK"), this);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton1->setGeometry(88, 282, 89, 25);
    // The modal result closes the window, so this button needs no click handler.
    suiButton1->SetModalResult(mrOk);

    suiButton2 = new TSuiButton(QStringLiteral("Copy to Clipboard"), this);
    suiButton2->setObjectName(QStringLiteral("suiButton2"));
    suiButton2->setGeometry(200, 282, 137, 25);
    suiButton2->OnClick = [this] { suiButton2Click(); };

    FormCreate();
}

void TFormSourceInfo::suiButton2Click() {
    QGuiApplication::clipboard()->setText(MemoInfo->Text());
}

} // namespace zolvane
