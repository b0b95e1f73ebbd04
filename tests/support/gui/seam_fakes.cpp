// Recording fakes of the forms' seams.
#include "tests/support/gui/seam_fakes.h"

namespace gui_test {

// Installs itself and remembers the handler it replaced, which the destructor puts back. Nested
// instances must therefore end in reverse order of creation.
RecordingMessages::RecordingMessages() : previous_(platform::SetUserMessages(this)) {}

RecordingMessages::~RecordingMessages() {
    platform::SetUserMessages(previous_);
}

void RecordingMessages::Error(QWidget*, const QString& text) {
    shown.append(QStringLiteral("Error: ") + text);
}

bool RecordingMessages::WarningYesNo(QWidget*, const QString& text) {
    shown.append(QStringLiteral("Warning: ") + text);
    return answerYes;
}

ScriptedFileDialogs::ScriptedFileDialogs() : previous_(platform::SetFileDialogs(this)) {}

ScriptedFileDialogs::~ScriptedFileDialogs() {
    platform::SetFileDialogs(previous_);
}

bool ScriptedFileDialogs::Execute(QWidget*, const platform::TFileDialogRequest& request,
                                  QString* chosen) {
    requests.push_back(request);
    // The request is recorded even when no answer is left; chosen then stays untouched.
    if (answers.empty())
        return false;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    // An empty optional uses up its place in the queue and makes this one call return false, so
    // later answers still match later requests.
    if (!answer)
        return false;
    *chosen = *answer;
    return true;
}

RecordingShell::RecordingShell() : previous_(platform::SetShell(this)) {}

RecordingShell::~RecordingShell() {
    platform::SetShell(previous_);
}

void RecordingShell::Open(const QString& path, TFailed failed) {
    opened.append(path);
    // failed runs before Open returns, after the path is recorded, and only when a failure is set.
    if (failure)
        failed(*failure);
}

} // namespace gui_test
