// The real user messages, file dialogs and shell, the seams' switches and the filter text
// conversion.
#include "platform/vcl/vcl_seams.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace platform {
namespace {

// Shows message boxes and file dialogs and opens files or addresses, through three interfaces that
// can be swapped. The free functions forward to the current pointers, which start at the Qt and
// xdg-open implementations and are changed by the Set functions. TOpenDialog packs its properties
// into a request and takes the same path, and ShellOpen turns a failure from the shell into an
// error box through the message seam.
class QtUserMessages final : public TUserMessages {
  public:
    void Error(QWidget* owner, const QString& text) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                        owner);
        // exec runs a nested event loop, so queued calls and timers are still served before this
        // returns.
        box.exec();
    }
    bool WarningYesNo(QWidget* owner, const QString& text) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Warning"), text,
                        QMessageBox::Yes | QMessageBox::No, owner);
        // Closing the box with Esc counts as No, because No is its only rejecting button.
        return box.exec() == QMessageBox::Yes;
    }
};

class QtFileDialogs final : public TFileDialogs {
  public:
    bool Execute(QWidget* owner, const TFileDialogRequest& request, QString* chosen) override {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // AnyFile lets the user type a name that does not exist yet, while ExistingFile refuses
        // one.
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        const QStringList filters = FilterToNameFilters(request.filter);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(DefaultExtToSuffix(request.defaultExt));
        // The Qt option is a negative, hence the inversion: a save request with overwritePrompt
        // set leaves it off and the dialog asks, and any other request turns it on.
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         !(request.save && request.overwritePrompt));
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);
        // *chosen is written only after acceptance with a file selected, so a cancelled dialog
        // leaves the caller's string alone.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        *chosen = dialog.selectedFiles().first();
        return true;
    }
};

constexpr const char* kOpener = "xdg-open";
// What is kept of the opener's error output: its last lines say why it failed. The program it
// starts writes there too, for as long as it runs.
constexpr qsizetype kErrorTailBytes = 4096;

// An address ("https://...", "mailto:...") rather than a file.
bool isAddress(const QString& path) {
    const QUrl url(path, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && !url.isLocalFile();
}

// The opener's last line of error output, else what its exit code means.
QString openerFailure(int code, QProcess::ExitStatus status, const QByteArray& errors) {
    // Splitting empty output still gives one empty element, so last() below is valid even when
    // nothing was written.
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    const QString last = QString::fromLocal8Bit(lines.last()).trimmed();
    if (!last.isEmpty())
        return last;
    // The exit code means nothing after a crash, so the status is tested before the switch.
    if (status != QProcess::NormalExit)
        return QStringLiteral("xdg-open stopped unexpectedly.");
    switch (code) {
    case 3:
        return QStringLiteral("No program is set up to open it.");
    case 4:
        return QStringLiteral("The program that opens it failed.");
    default:
        return QStringLiteral("xdg-open failed with exit code %1.").arg(code);
    }
}

// Each Open makes its own process object, which deletes itself through deleteLater in whichever
// handler reports the end. Success is silent; failed is called for the failures.
class XdgShell final : public TShell {
  public:
    void Open(const QString& path, TFailed failed) override {
        // The existence test applies to files only, as an address has nothing on disk to look for.
        if (!isAddress(path) && !QFileInfo::exists(path)) {
            failed(QStringLiteral("The file does not exist."));
            return;
        }
        if (QStandardPaths::findExecutable(QString::fromLatin1(kOpener)).isEmpty()) {
            failed(QStringLiteral("xdg-open is not installed (package xdg-utils)."));
            return;
        }
        // Without a desktop environment xdg-open runs the program in its place until that
        // program ends, so the outcome comes later. The process object is not owned: the
        // program it started must outlive this one's end unharmed.
        auto* opener = new QProcess;
        // The null device keeps the opener, and a program running in its place, off this program's
        // input and output.
        opener->setStandardInputFile(QProcess::nullDevice());
        opener->setStandardOutputFile(QProcess::nullDevice());
        // Shared by the two lambdas that collect error output, so the buffer lives as long as
        // their connections.
        auto errors = std::make_shared<QByteArray>();
        // Draining the output as it arrives and keeping only the tail bounds the memory: with 5000
        // bytes held, the first 904 are removed.
        QObject::connect(opener, &QProcess::readyReadStandardError, opener, [opener, errors] {
            errors->append(opener->readAllStandardError());
            if (errors->size() > kErrorTailBytes)
                errors->remove(0, errors->size() - kErrorTailBytes);
        });
        QObject::connect(opener, &QProcess::finished, opener,
                         [opener, errors, failed](int code, QProcess::ExitStatus status) {
                             // Output that arrived since the last read is picked up here, before
                             // the message is built from it.
                             errors->append(opener->readAllStandardError());
                             opener->deleteLater();
                             if (status != QProcess::NormalExit || code != 0)
                                 failed(openerFailure(code, status, *errors));
                         });
        QObject::connect(opener, &QProcess::errorOccurred, opener,
                         [opener, failed](QProcess::ProcessError error) {
                             // A process that never started emits no finished signal, so this case
                             // alone cleans up and reports here. Handling the others too would
                             // report a crash twice.
                             if (error != QProcess::FailedToStart)
                                 return; // the end is reported by finished
                             opener->deleteLater();
                             failed(QStringLiteral("xdg-open could not be started: %1.")
                                        .arg(opener->errorString()));
                         });
        // One argument: spaces, quotes or shell characters in the path stay part of it.
        opener->start(QString::fromLatin1(kOpener), {path});
    }
};

QtUserMessages realMessages;
QtFileDialogs realDialogs;
XdgShell realShell;
TUserMessages* currentMessages = &realMessages;
TFileDialogs* currentDialogs = &realDialogs;
TShell* currentShell = &realShell;

// Installs next, or the real object for null, so the current pointer is never null and the
// forwarding functions need no test. The former pointer is returned for the caller to put back
// later. Nothing is owned here: an installed object must outlive its time as the current one.
template <typename T> T* swapSeam(T*& current, T* next, T* real) {
    T* previous = current;
    current = next ? next : real;
    return previous;
}

} // namespace

TUserMessages* SetUserMessages(TUserMessages* messages) {
    return swapSeam<TUserMessages>(currentMessages, messages, &realMessages);
}

TFileDialogs* SetFileDialogs(TFileDialogs* dialogs) {
    return swapSeam<TFileDialogs>(currentDialogs, dialogs, &realDialogs);
}

TShell* SetShell(TShell* shell) {
    return swapSeam<TShell>(currentShell, shell, &realShell);
}

void ShowError(QWidget* owner, const QString& text) {
    currentMessages->Error(owner, text);
}

bool AskWarningYesNo(QWidget* owner, const QString& text) {
    return currentMessages->WarningYesNo(owner, text);
}

bool ExecuteFileDialog(QWidget* owner, const TFileDialogRequest& request, QString* chosen) {
    return currentDialogs->Execute(owner, request, chosen);
}

void ShellOpen(QWidget* owner, const QString& what, const QString& path) {
    // The callback may run long after this call returned, so the texts are captured by value and
    // the owner through a QPointer, which turns null if the window is deleted meanwhile; the box
    // then has no owner.
    currentShell->Open(path, [owner = QPointer<QWidget>(owner), what, path](const QString& reason) {
        // Passing all three texts to a single arg call keeps a "%2" inside a path from being taken
        // for a placeholder.
        ShowError(owner, QStringLiteral("Can not open %1\n%2\n%3").arg(what, path, reason));
    });
}

// Walks the parts in pairs of description and patterns. "Video|*.avi; *.mkv|All|*" gives "Video
// (*.avi *.mkv)" and "All (*)".
QStringList FilterToNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (!pattern.isEmpty())
                patterns << pattern;
        }
        // A pair without a usable pattern is left out, so the result can be empty; the dialog then
        // keeps its own default filter.
        if (patterns.isEmpty())
            continue;
        const QString description = parts[i].trimmed();
        // Qt reads the patterns from the last parenthesised group of the text.
        result << (description.isEmpty() ? QString() : description + QLatin1Char(' ')) +
                      QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

QString DefaultExtToSuffix(const QString& defaultExt) {
    QString suffix = defaultExt.trimmed();
    // The longer prefix is tested first: "*.ini" loses two characters, ".ini" one, and "avi"
    // passes unchanged.
    if (suffix.startsWith(QLatin1String("*.")))
        suffix.remove(0, 2);
    else if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix;
}

} // namespace platform

// IsSave is virtual, so the same body serves both dialogs. FileName is the proposal going in and
// the answer coming out, and it keeps the proposal when the user cancels.
bool TOpenDialog::Execute() {
    platform::TFileDialogRequest request;
    request.save = IsSave();
    request.filter = Filter;
    request.defaultExt = DefaultExt;
    request.fileName = FileName;
    request.overwritePrompt = OverwritePrompt;
    QString chosen;
    if (!platform::ExecuteFileDialog(owner_, request, &chosen))
        return false;
    FileName = chosen;
    return true;
}
