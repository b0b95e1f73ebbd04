// Thin control classes where the skinned controls behave differently from plain Qt widgets:
// buttons that close their form with a modal result, drop-down lists with an integer per item
// whose change handler runs on user changes only, edits whose exit handler runs when focus
// moves to another control of the form, memos with line access, a progress bar showing its
// value, a stretched image panel, a link label, and menu items made by name.
#pragma once

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

class QAction;

// A push button. A click runs OnClick and then, with a modal result other than mrNone,
// closes its form with that result. Enter in an edit never clicks it (no auto default).
class TSuiButton : public QPushButton {
    Q_OBJECT

  public:
    explicit TSuiButton(const QString& caption, QWidget* parent = nullptr);
    void SetModalResult(int result) { modalResult_ = result; }
    int ModalResult() const { return modalResult_; }

    std::function<void()> OnClick;

  private:
    int modalResult_ = 0;
};

// A drop-down list: fixed items, each with an integer. It starts without a selection.
class TSuiComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit TSuiComboBox(QWidget* parent = nullptr);

    // Appends an item with its integer; the selection does not change.
    void AddItem(const QString& text, int data = 0);
    void ClearItems();
    int Count() const { return count(); }
    // -1 without a selection.
    int ItemIndex() const { return currentIndex(); }
    // Selects from code (-1 clears the selection); raises no OnChange.
    void SetItemIndex(int index);
    // The integer attached to item index (0 for an index outside the list).
    int ItemData(int index) const;
    QString ItemText(int index) const { return itemText(index); }

    // Runs once for every selection the user makes, never for SetItemIndex.
    std::function<void()> OnChange;
};

// A one-line edit. OnExit runs when the focus leaves it for another control of the same
// form; a message box, a menu or another window taking the focus is no exit, so an exit
// handler that shows a message and puts the focus back does not run again.
class TSuiEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit TSuiEdit(QWidget* parent = nullptr);
    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }

    std::function<void()> OnExit;

  private:
    void focusMoved(QWidget* from, QWidget* to);
};

// A multi-line memo with line access. Text gives the lines joined by '\n', exactly as set.
class TSuiMemo : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TSuiMemo(QWidget* parent = nullptr);
    QString Text() const;
    void SetText(const QString& text);
    // Appends one line at the end.
    void AddLine(const QString& line);
    void Clear() { clear(); }
    // 0 for an empty memo.
    int LineCount() const;
    QString Line(int index) const;
};

// A progress bar from 0 to 100 that shows its value as its caption.
class TSuiProgressBar : public QProgressBar {
    Q_OBJECT

  public:
    explicit TSuiProgressBar(QWidget* parent = nullptr);
    void SetPosition(int position) { setValue(position); }
    int Position() const { return value(); }
};

// A panel showing a picture, stretched to the panel or at its top-left corner. A transparent
// panel paints only the picture, so the form shows through where the picture has no pixels.
class TSuiImagePanel : public QWidget {
    Q_OBJECT

  public:
    explicit TSuiImagePanel(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    void SetStretch(bool stretch);
    void SetTransparent(bool transparent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    bool stretch_ = true;
    bool transparent_ = false;
};

// A link label: blue and underlined, red while the mouse is over it, with a hand cursor; a
// left click opens its address through the shell seam.
class TSuiURLLabel : public QLabel {
    Q_OBJECT

  public:
    explicit TSuiURLLabel(const QString& caption, QWidget* parent = nullptr);
    void SetURL(const QString& url) { url_ = url; }
    QString URL() const { return url_; }
    bool Hot() const { return hot_; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void setHot(bool hot);
    QString url_;
    bool hot_ = false;
};

namespace platform {

// How a menu item starts.
struct TMenuItemOptions {
    bool enabled = true;
    bool checked = false;
    // The item ticks and unticks itself when chosen; without it a ticked item only shows its
    // tick, which its handler sets.
    bool autoCheck = false;
};

// Adds an item named name (its object name) with a caption to a menu or menu bar; onClick
// runs when the user chooses it. The menu owns the item.
QAction* AddMenuItem(QWidget* menu, const QString& name, const QString& caption,
                     std::function<void()> onClick, TMenuItemOptions options = {});

} // namespace platform
