// The two skinned looks of the program's windows, each one style sheet.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

enum class TUIStyle {
    MacOS,    // light platinum windows: the task lists, dialogs and small windows
    DeepBlue, // dark blue: the log window
};

namespace platform {

// The whole style sheet of a style; applied to a form, it covers the form and its controls.
QString UIStyleSheet(TUIStyle style);

// Gives one control its own text colour. A style sheet overrides the palette, so the colour
// goes into the control's own sheet, which takes precedence over the form's.
void SetFontColor(QWidget* control, const QColor& color);

} // namespace platform
