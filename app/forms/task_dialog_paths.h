// The path rows both task dialogs share: video, audio and destination edits with their
// "..." flows, the destination check against the window's task list, and OK's path checks.
#pragma once

#include <QString>

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_seams.h"

namespace zolvane {

class TTaskManager;

struct TTaskPathRows {
    QWidget* form;
    TSuiEdit* video;
    TSuiEdit* audio;
    TSuiEdit* dest;
    TOpenDialog* openMedia;
    TSaveDialog* saveMedia;
    TTaskManager* const* taskManager;
    // What the proposed destination adds to the video path: ".mpg" or ".avi".
    const char* destExtension;
};

// Video "...": the chosen file goes into the video edit, and into an empty audio edit; with an
// empty destination the destination dialog runs at once with the video path plus the
// extension proposed.
void ChooseVideoFile(const TTaskPathRows& rows);
// Audio "...".
void ChooseAudioFile(const TTaskPathRows& rows);
// Destination "...": a path that a task of the window's list already writes is refused with
// a message and empties the edit.
void ChooseDestinationFile(const TTaskPathRows& rows);
// The first empty path edit shows its message; answers whether all three are filled.
bool CheckTaskPaths(const TTaskPathRows& rows);

} // namespace zolvane
