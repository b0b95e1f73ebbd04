// The form class.
#include "platform/vcl/vcl_forms.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

// A dialog whose Close(), reject() and SetModalResult() all end in done(), which supplies the
// value ShowModal() returns from exec(). While centred_ holds, showing the form centres it on the
// primary screen; SetDesignPosition() turns that off.
TForm::TForm(QWidget* parent) : QDialog(parent) {
    // A dialog gets no context-help button; the forms have a system menu and a close box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    SetUIStyle(TUIStyle::MacOS);
}

int TForm::ShowModal() {
    setResult(mrNone);
    // With a parent only its window chain is blocked; without one the whole application is.
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    return exec();
}

void TForm::Show() {
    show();
    raise();
    activateWindow();
}

void TForm::Close() {
    done(mrCancel);
}

void TForm::SetModalResult(int result) {
    if (result != mrNone)
        done(result);
}

void TForm::SetClientSize(int width, int height) {
    resize(width, height);
}

void TForm::SetDesignPosition(int left, int top) {
    centred_ = false;
    move(left, top);
}

void TForm::SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    setMinimumSize(minWidth, minHeight);
    setMaximumSize(maxWidth, maxHeight);
}

void TForm::SetUIStyle(TUIStyle style) {
    style_ = style;
    setStyleSheet(platform::UIStyleSheet(style));
}

void TForm::reject() {
    done(mrCancel);
}

void TForm::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as restoring a minimised form, and keep
    // its position.
    if (centred_ && !event->spontaneous()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect area = screen->availableGeometry();
            QSize outer = frameGeometry().size(); // the form alone until the frame is known
            // In a 1920 by 1080 area at the origin the centre is (959, 539), so a 400 by 300 form
            // moves to (759, 389).
            move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
        }
    }
    QDialog::showEvent(event);
}
