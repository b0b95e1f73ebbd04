// The two skinned looks of the program's windows, each one style sheet, and flat scroll bars.
#pragma once

#include <QColor>
#include <QString>

class QAbstractScrollArea;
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

// Draws the scroll bars of a list, memo or other scrolled control flat: one plain colour for
// the track, one for the thumb and one for the arrow buttons, without bevels or gradients.
void SetFlatScrollBars(QAbstractScrollArea* scrolled);

} // namespace platform
