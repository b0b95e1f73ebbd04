// Style sheets of the "MacOS" and "DeepBlue" looks.
#include "platform/vcl/vcl_style.h"

#include <QWidget>

namespace platform {
namespace {

// Platinum: light grey window, white fields, rounded gradient buttons with a dark outline.
const char* const macOsSheet = R"(
TForm { background-color: #e8e8e8; }
QLabel { color: #000000; }
QPushButton {
    color: #000000; border: 1px solid #6f6f6f; border-radius: 5px; padding: 2px 8px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #c8c8c8);
}
QPushButton:hover { border-color: #3a6fbf; }
QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9fb9e6, stop:1 #6d93d6);
}
QPushButton:disabled { color: #9a9a9a; border-color: #b0b0b0; }
QLineEdit, QPlainTextEdit, QComboBox {
    background-color: #ffffff; border: 1px solid #8c8c8c; selection-background-color: #6d93d6;
}
QLineEdit:disabled, QComboBox:disabled { background-color: #efefef; color: #9a9a9a; }
QGroupBox { border: 1px solid #a0a0a0; border-radius: 4px; margin-top: 8px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QProgressBar {
    border: 1px solid #6f6f6f; border-radius: 3px; background-color: #ffffff; color: #000000;
    text-align: center;
}
QProgressBar::chunk {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #a9c4ee, stop:1 #4f7fcf);
}
QMenuBar { background-color: #e8e8e8; }
QMenuBar::item:selected, QMenu::item:selected { background-color: #6d93d6; color: #ffffff; }
QMenu { background-color: #f4f4f4; border: 1px solid #8c8c8c; }
QMenu::item:disabled { color: #9a9a9a; }
)";

// Deep blue: navy window and panels, pale text, blue bevelled buttons.
const char* const deepBlueSheet = R"(
TForm { background-color: #0f2a5c; }
QWidget#TopPanel { background-color: #1b3f80; }
QLabel { color: #e6eeff; }
QPushButton {
    color: #ffffff; border: 1px solid #07152f; border-radius: 3px; padding: 2px 8px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4d7fd6, stop:1 #1d4a9c);
}
QPushButton:hover { border-color: #9cc0ff; }
QPushButton:pressed { background-color: #15336e; }
QPushButton:disabled { color: #7f8fb0; }
QLineEdit, QPlainTextEdit, QComboBox {
    background-color: #0a1d42; color: #e6eeff; border: 1px solid #4d7fd6;
    selection-background-color: #4d7fd6;
}
QGroupBox { border: 1px solid #4d7fd6; margin-top: 8px; color: #e6eeff; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QProgressBar { border: 1px solid #4d7fd6; background-color: #0a1d42; color: #ffffff;
    text-align: center; }
QProgressBar::chunk { background-color: #4d7fd6; }
QMenuBar { background-color: #1b3f80; color: #ffffff; }
QMenu { background-color: #0f2a5c; color: #ffffff; border: 1px solid #4d7fd6; }
QMenuBar::item:selected, QMenu::item:selected { background-color: #4d7fd6; }
)";

} // namespace

QString UIStyleSheet(TUIStyle style) {
    return QString::fromLatin1(style == TUIStyle::DeepBlue ? deepBlueSheet : macOsSheet);
}

void SetFontColor(QWidget* control, const QColor& color) {
    control->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

} // namespace platform
