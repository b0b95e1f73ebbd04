// Recording fakes of the forms' user-message, file-dialog and shell seams, installed for the
// fake's lifetime.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "platform/vcl/vcl_seams.h"

namespace gui_test {

// Records every message box; Yes/No questions get the scripted answer.
class RecordingMessages : public platform::TUserMessages {
  public:
    RecordingMessages();
    ~RecordingMessages() override;
    RecordingMessages(const RecordingMessages&) = delete;
    RecordingMessages& operator=(const RecordingMessages&) = delete;

    void Error(QWidget* owner, const QString& text) override;
    bool WarningYesNo(QWidget* owner, const QString& text) override;

    // "Error: <text>" or "Warning: <text>", in order.
    QStringList shown;
    bool answerYes = true;

  private:
    platform::TUserMessages* previous_;
};

// Answers file dialogs from a queue: a path chooses it, nullopt cancels; an empty queue
// cancels. Every request is kept.
class ScriptedFileDialogs : public platform::TFileDialogs {
  public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override;
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;

    bool Execute(QWidget* owner, const platform::TFileDialogRequest& request,
                 QString* chosen) override;

    std::deque<std::optional<QString>> answers;
    std::vector<platform::TFileDialogRequest> requests;

  private:
    platform::TFileDialogs* previous_;
};

// Records every path the forms ask the shell to open; opens nothing. With a failure set, each
// opening fails at once with that reason.
class RecordingShell : public platform::TShell {
  public:
    RecordingShell();
    ~RecordingShell() override;
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    void Open(const QString& path, TFailed failed) override;

    QStringList opened;
    std::optional<QString> failure;

  private:
    platform::TShell* previous_;
};

} // namespace gui_test
