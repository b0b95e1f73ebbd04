// The form class: a top-level dialog window made once for the run, shown modally (ShowModal,
// which answers the modal result) or non-modally (Show), and hidden by Close. A form made with
// an owner window is modal to that owner only, so a window shown while it runs takes input.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/vcl/vcl_style.h"

// Modal results a form closes with.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
};

class TForm : public QDialog {
    Q_OBJECT

  public:
    explicit TForm(QWidget* parent = nullptr);

    // Shows the form modally and returns its modal result: what SetModalResult gave, or
    // mrCancel for Esc, the title-bar close button and Close. A form with an owner blocks only
    // that owner, the owner's owners and the windows they own, so other windows (the log shown
    // from it) stay usable; a form without an owner blocks every other window.
    int ShowModal();
    // Shows the form without making it modal and brings it to the front.
    void Show();
    // Hides the form; a modal form ends its ShowModal with mrCancel.
    void Close();
    // Ends a modal showing with the result (mrNone does nothing) and hides the form.
    void SetModalResult(int result);

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    QString Caption() const { return windowTitle(); }
    // The size of the form's own area; the window frame is the window manager's.
    void SetClientSize(int width, int height);
    // The form keeps its designed place: shown at (left, top) of the desktop.
    void SetDesignPosition(int left, int top);
    // The form is centred on the desktop each time it is shown.
    void SetCentred(bool centred) { centred_ = centred; }
    // Bounds of the size the user can give the form.
    void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight);
    void SetUIStyle(TUIStyle style);
    TUIStyle UIStyle() const { return style_; }

    // The form's creation handler: a derived form's constructor calls it as its last step,
    // once its controls exist (a base constructor cannot reach the derived handler).
    virtual void FormCreate() {}
    // The program calls it explicitly before it deletes the form, while everything the
    // handler touches still exists.
    virtual void FormDestroy() {}

  protected:
    // Esc and the title-bar close button both come here.
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    bool centred_ = false;
    TUIStyle style_ = TUIStyle::MacOS;
};
