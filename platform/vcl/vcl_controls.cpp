// Thin control classes.
#include "platform/vcl/vcl_controls.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextBlock>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_seams.h"

TSuiButton::TSuiButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            OnClick();
        if (modalResult_ != mrNone) {
            if (auto* form = qobject_cast<TForm*>(window()))
                form->SetModalResult(modalResult_);
        }
    });
}

TSuiComboBox::TSuiComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // activated is emitted for the user's choices only (popup, keys, wheel), never when the
    // index is set from code.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (OnChange)
            OnChange();
    });
}

void TSuiComboBox::AddItem(const QString& text, int data) {
    const bool wasEmpty = count() == 0;
    const int before = currentIndex();
    QSignalBlocker block(this);
    addItem(text, data);
    // QComboBox selects the first item put into an empty list; the list keeps no selection.
    if (wasEmpty || currentIndex() != before)
        setCurrentIndex(before);
}

void TSuiComboBox::ClearItems() {
    QSignalBlocker block(this);
    clear();
}

void TSuiComboBox::SetItemIndex(int index) {
    QSignalBlocker block(this);
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

int TSuiComboBox::ItemData(int index) const {
    if (index < 0 || index >= count())
        return 0;
    return itemData(index).toInt();
}

TSuiEdit::TSuiEdit(QWidget* parent) : QLineEdit(parent) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* from, QWidget* to) { focusMoved(from, to); });
}

namespace {
// Exit handlers running now. A control that holds the focus only while an exit handler runs
// (the handler puts the focus back) was never entered, so leaving it is no exit.
int exitsRunning = 0;
} // namespace

void TSuiEdit::focusMoved(QWidget* from, QWidget* to) {
    // Only a move to another control of the same form is an exit; the focus going to another
    // window (a message box, a popup menu) or to no widget keeps this edit the form's control.
    if (from != this || !to || to->window() != window() || exitsRunning > 0)
        return;
    if (OnExit) {
        ++exitsRunning;
        struct Done {
            ~Done() { --exitsRunning; }
        } done;
        OnExit();
    }
}

TSuiMemo::TSuiMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setMaximumBlockCount(0); // no line limit
}

QString TSuiMemo::Text() const {
    // toPlainText would turn non-breaking spaces into spaces; the raw text keeps every
    // character and separates lines by the paragraph separator.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void TSuiMemo::SetText(const QString& text) {
    setPlainText(text);
}

void TSuiMemo::AddLine(const QString& line) {
    appendPlainText(line);
}

int TSuiMemo::LineCount() const {
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QString TSuiMemo::Line(int index) const {
    QString text = document()->findBlockByNumber(index).text();
    return text;
}

TSuiProgressBar::TSuiProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setFormat(QStringLiteral("%p%"));
    setAlignment(Qt::AlignCenter);
}

TSuiImagePanel::TSuiImagePanel(QWidget* parent) : QWidget(parent) {}

void TSuiImagePanel::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TSuiImagePanel::SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
}

void TSuiImagePanel::SetTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

void TSuiImagePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!transparent_)
        painter.fillRect(rect(), palette().window());
    if (picture_.isNull())
        return;
    if (stretch_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture_);
    } else {
        painter.drawImage(QPoint(0, 0), picture_);
    }
}

TSuiURLLabel::TSuiURLLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setCursor(Qt::PointingHandCursor);
    setHot(false);
}

void TSuiURLLabel::setHot(bool hot) {
    hot_ = hot;
    setStyleSheet(hot ? QStringLiteral("color: red; text-decoration: underline;")
                      : QStringLiteral("color: blue; text-decoration: underline;"));
}

void TSuiURLLabel::enterEvent(QEnterEvent* event) {
    setHot(true);
    QLabel::enterEvent(event);
}

void TSuiURLLabel::leaveEvent(QEvent* event) {
    setHot(false);
    QLabel::leaveEvent(event);
}

void TSuiURLLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !url_.isEmpty())
        platform::ShellOpen(window(), QStringLiteral("the web page"), url_);
    QLabel::mouseReleaseEvent(event);
}

namespace platform {

QAction* AddMenuItem(QWidget* menu, const QString& name, const QString& caption,
                     std::function<void()> onClick, TMenuItemOptions options) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(name);
    action->setEnabled(options.enabled);
    const bool checkable = options.checked || options.autoCheck;
    action->setCheckable(checkable);
    action->setChecked(options.checked);
    QObject::connect(
        action, &QAction::triggered, action,
        [action, autoCheck = options.autoCheck, onClick = std::move(onClick)](bool checked) {
            // Qt toggles every checkable action; an item without auto check
            // keeps the tick it had until its handler changes it.
            if (action->isCheckable() && !autoCheck) {
                QSignalBlocker block(action);
                action->setChecked(!checked);
            }
            if (onClick)
                onClick();
        });
    menu->addAction(action);
    return action;
}

} // namespace platform
