// Style sheets of the "MacOS" and "DeepBlue" looks, and the flat scroll bars.
#include "platform/vcl/vcl_style.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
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

// Scroll bars drawn flat over the geometry of the style beneath: a plain track, a plain thumb
// and plain arrow buttons with a triangle each.
class FlatScrollBarStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    // Paints scroll bars only and passes every other control to the style beneath. The part
    // rectangles also come from that style through subControlRect, so what is drawn matches where
    // clicks are recognised.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // The cast gives null for an option of another type, so bar is safe to read only past this
        // test.
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // A bar with nothing to scroll counts as disabled even if its widget is enabled: with
        // minimum and maximum both 0, no thumb is drawn and the arrows take the paler colour.
        const bool enabled = (bar->state & State_Enabled) && bar->maximum > bar->minimum;
        // State_Sunken describes the bar as a whole and activeSubControls names the part in use,
        // so both are needed to darken just the part being held.
        auto pressed = [&](SubControl part) {
            return (bar->activeSubControls & part) && (bar->state & State_Sunken);
        };
        // Pen, brush and render hint are changed below; the matching restore hands the painter
        // back as it came.
        painter->save();
        // The track covers the full bar first, and the thumb and buttons are painted over it, so
        // this fill has to stay ahead of them.
        painter->fillRect(bar->rect, kTrack);
        if (enabled)
            painter->fillRect(subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget),
                              pressed(SC_ScrollBarSlider) ? kThumbPressed : kThumb);
        const bool vertical = bar->orientation == Qt::Vertical;
        for (SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            const QRect button = subControlRect(CC_ScrollBar, bar, part, widget);
            // The style beneath may lay out a bar without arrow buttons, and their rectangles are
            // then empty.
            if (button.isEmpty())
                continue;
            painter->fillRect(button, pressed(part) ? kThumbPressed : kButton);
            // A triangle pointing away from the track's middle: kArrow pixels from its tip to
            // its base, twice that across.
            const QPointF c = QRectF(button).center();
            // Minus one points the arrow up or left, plus one down or right. With kArrow 4 and a
            // vertical button centred at (8, 8), h is 2: the sub-line tip is at (8, 6) with its
            // base from (4, 10) to (12, 10), and the add-line tip is at (8, 10) with its base at y
            // 6.
            const qreal sign = part == SC_ScrollBarSubLine ? -1 : 1;
            const qreal h = kArrow / 2.0;
            QPolygonF arrow;
            if (vertical)
                arrow << QPointF(c.x(), c.y() + sign * h)
                      << QPointF(c.x() - kArrow, c.y() - sign * h)
                      << QPointF(c.x() + kArrow, c.y() - sign * h);
            else
                arrow << QPointF(c.x() + sign * h, c.y())
                      << QPointF(c.x() - sign * h, c.y() - kArrow)
                      << QPointF(c.x() - sign * h, c.y() + kArrow);
            painter->setPen(Qt::NoPen);
            painter->setBrush(enabled ? kArrowColour : kArrowDisabled);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->drawPolygon(arrow);
            // Switched off again so that the next button's rectangle is filled with hard edges.
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        painter->restore();
    }

  private:
    static constexpr QColor kTrack{0xf2, 0xf2, 0xf2};
    static constexpr QColor kThumb{0xc2, 0xc2, 0xc2};
    static constexpr QColor kThumbPressed{0xa0, 0xa0, 0xa0};
    static constexpr QColor kButton{0xde, 0xde, 0xde};
    static constexpr QColor kArrowColour{0x50, 0x50, 0x50};
    static constexpr QColor kArrowDisabled{0xa8, 0xa8, 0xa8};
    // Serves as the arrow's full depth and as half its base, so changing it scales the triangle
    // without altering its proportions.
    static constexpr int kArrow = 4;
};

} // namespace

// Any value other than DeepBlue gets the MacOS sheet, so a newly added style would show that look
// until it is given a branch here.
QString UIStyleSheet(TUIStyle style) {
    return QString::fromLatin1(style == TUIStyle::DeepBlue ? deepBlueSheet : macOsSheet);
}

// Replaces the whole sheet the control had of its own, so other rules set on it earlier are lost.
// The colour is written as #rrggbb, which drops its alpha: pure red becomes "color: #ff0000;".
void SetFontColor(QWidget* control, const QColor& color) {
    control->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

void SetFlatScrollBars(QAbstractScrollArea* scrolled) {
    // The control owns the style, which it makes after its scroll bars, so the style goes
    // after the bars that draw with it.
    auto* flat = new FlatScrollBarStyle;
    // QWidget::setStyle does not take ownership, so the parent is what frees the style. One object
    // serves both bars, as it holds no state for either.
    flat->setParent(scrolled);
    // Only the bars present now are styled; a scroll bar put into the control later needs another
    // call.
    scrolled->verticalScrollBar()->setStyle(flat);
    scrolled->horizontalScrollBar()->setStyle(flat);
}

} // namespace platform
