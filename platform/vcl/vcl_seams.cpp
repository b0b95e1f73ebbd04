// The real user messages, file dialogs and shell, the seams' switches and the filter text
// conversion.
#include "platform/vcl/vcl_seams.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

namespace platform {
namespace {

class QtUserMessages final : public TUserMessages {
  public:
    void Error(QWidget* owner, const QString& text) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                        owner);
        box.exec();
    }
    bool WarningYesNo(QWidget* owner, const QString& text) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Warning"), text,
                        QMessageBox::Yes | QMessageBox::No, owner);
        return box.exec() == QMessageBox::Yes;
    }
};

class QtFileDialogs final : public TFileDialogs {
  public:
    bool Execute(QWidget* owner, const TFileDialogRequest& request, QString* chosen) override {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        const QStringList filters = FilterToNameFilters(request.filter);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(DefaultExtToSuffix(request.defaultExt));
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         !(request.save && request.overwritePrompt));
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        *chosen = dialog.selectedFiles().first();
        return true;
    }
};

class XdgShell final : public TShell {
  public:
    void Open(const QString& path) override {
        // One argument: spaces, quotes or shell characters in the path stay part of it.
        QProcess::startDetached(QStringLiteral("xdg-open"), {path});
    }
};

QtUserMessages realMessages;
QtFileDialogs realDialogs;
XdgShell realShell;
TUserMessages* currentMessages = &realMessages;
TFileDialogs* currentDialogs = &realDialogs;
TShell* currentShell = &realShell;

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

void ShellOpen(const QString& path) {
    currentShell->Open(path);
}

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
    if (suffix.startsWith(QLatin1String("*.")))
        suffix.remove(0, 2);
    else if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix;
}

} // namespace platform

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
