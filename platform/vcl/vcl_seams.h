// The places where the forms meet the user or the desktop and that tests replace with
// recording fakes: user messages, file dialogs and opening a file or address with the
// desktop's default program. Each Set* call answers the seam it replaced; null restores the
// real one. Used on the GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace platform {

// Message boxes: "Error" with an error icon and OK, or "Warning" with a question icon and
// Yes and No.
class TUserMessages {
  public:
    virtual ~TUserMessages() = default;
    virtual void Error(QWidget* owner, const QString& text) = 0;
    // True when the user answered Yes.
    virtual bool WarningYesNo(QWidget* owner, const QString& text) = 0;
};

// What an open or save dialog is asked for.
struct TFileDialogRequest {
    bool save = false;
    // The filter as the forms write it: "Description|pattern;pattern|Description|pattern".
    QString filter;
    // Added to a typed name without an extension ("avi", "*.ini" and ".ini" all mean ini).
    QString defaultExt;
    // The proposed file name.
    QString fileName;
    // Save dialogs only: ask before naming an existing file.
    bool overwritePrompt = false;
};

class TFileDialogs {
  public:
    virtual ~TFileDialogs() = default;
    // True with the chosen path in *chosen; false when the user cancelled.
    virtual bool Execute(QWidget* owner, const TFileDialogRequest& request, QString* chosen) = 0;
};

// Opens a file or an address with the desktop's default program. When it cannot (the file
// does not exist, no opener is installed, the opener reports a failure), failed runs on the
// GUI thread with the reason as a sentence: at once, or once the opener has ended.
class TShell {
  public:
    using TFailed = std::function<void(const QString& reason)>;
    virtual ~TShell() = default;
    virtual void Open(const QString& path, TFailed failed) = 0;
};

TUserMessages* SetUserMessages(TUserMessages* messages);
TFileDialogs* SetFileDialogs(TFileDialogs* dialogs);
TShell* SetShell(TShell* shell);

void ShowError(QWidget* owner, const QString& text);
bool AskWarningYesNo(QWidget* owner, const QString& text);
bool ExecuteFileDialog(QWidget* owner, const TFileDialogRequest& request, QString* chosen);
// Opens path through the shell; should that fail, an error message box over owner says what
// could not be opened (what, such as "the help file", and the path) and why. The real shell
// passes the path to xdg-open as one argument, never through a command line, and does not
// wait for it.
void ShellOpen(QWidget* owner, const QString& what, const QString& path);

// "Desc|pat;pat|..." as Qt's name filters ("Desc (pat pat)"). A description without its
// pattern at the end is dropped; blanks around patterns are trimmed.
QStringList FilterToNameFilters(const QString& filter);
// The default extension as a file-name suffix without its leading "*." or ".".
QString DefaultExtToSuffix(const QString& defaultExt);

} // namespace platform

// The open and save dialog components: set the properties, Execute, then read FileName.
class TOpenDialog {
  public:
    explicit TOpenDialog(QWidget* owner = nullptr) : owner_(owner) {}
    virtual ~TOpenDialog() = default;

    // True when the user chose a file, which is then in FileName.
    bool Execute();

    QString Filter;
    QString DefaultExt;
    QString FileName;
    bool OverwritePrompt = false; // save dialogs only

  protected:
    virtual bool IsSave() const { return false; }
    QWidget* owner_;
};

class TSaveDialog : public TOpenDialog {
  public:
    using TOpenDialog::TOpenDialog;

  protected:
    bool IsSave() const override { return true; }
};
