// The path rows of the task dialogs.
#include "app/forms/task_dialog_paths.h"

#include "app/core/task_manager.h"
#include "platform/vcl/vcl_text.h"

namespace zolvane {

// Fills the video, audio and destination edits from file dialogs and checks that none is empty.
// Choosing a video can run on into the destination choice, which takes its proposal from the save
// dialog's FileName. A refused destination is left empty, so CheckTaskPaths then stops at it.
void ChooseVideoFile(const TTaskPathRows& rows) {
    if (!rows.openMedia->Execute())
        return;
    const QString path = rows.openMedia->FileName;
    rows.video->SetText(path);
    if (rows.audio->Text().isEmpty())
        rows.audio->SetText(path);
    if (rows.dest->Text().isEmpty()) {
        // The extension is appended, not swapped: clip.avi with .mpg proposes clip.avi.mpg.
        rows.saveMedia->FileName = path + QString::fromLatin1(rows.destExtension);
        ChooseDestinationFile(rows);
    }
}

void ChooseAudioFile(const TTaskPathRows& rows) {
    if (rows.openMedia->Execute())
        rows.audio->SetText(rows.openMedia->FileName);
}

void ChooseDestinationFile(const TTaskPathRows& rows) {
    if (!rows.saveMedia->Execute())
        return;
    const QString path = rows.saveMedia->FileName;
    // Read through the double pointer at each call, so the manager current at that moment is
    // asked; while it is null, the path is accepted unchecked.
    TTaskManager* manager = *rows.taskManager;
    if (manager && manager->IsOutputInUse(platform::FromQt(path))) {
        platform::ShowError(rows.form, QStringLiteral("Can not specify the output file name!"));
        rows.dest->SetText(QString());
        return;
    }
    rows.dest->SetText(path);
}

bool CheckTaskPaths(const TTaskPathRows& rows) {
    if (rows.video->Text().isEmpty()) {
        platform::ShowError(rows.form, QStringLiteral("Must specify the input video file name!"));
        return false;
    }
    if (rows.audio->Text().isEmpty()) {
        platform::ShowError(rows.form, QStringLiteral("Must specify the input audio file name!"));
        return false;
    }
    if (rows.dest->Text().isEmpty()) {
        platform::ShowError(rows.form, QStringLiteral("Must specify the output file name!"));
        return false;
    }
    return true;
}

} // namespace zolvane
