// The program's run: the application object that shows exceptions escaping event handlers,
// the eight forms in their order, the event loop, and the end that stops both workers before
// any form goes.
#pragma once

#include <QApplication>
#include <functional>

namespace zolvane {

// Catches an exception leaving a handler where Qt dispatches the event (Qt cannot carry it
// through its loop), shows its text in a message box and goes on with the loop.
class TApplication : public QApplication {
    Q_OBJECT

  public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the exception being handled: its what() text, or an empty text for a thrown object
// that is not a std::exception. Call only inside a catch block.
void ShowCurrentException();

// Creates FormMain, FormMpeg, FormMpegOption, FormSourceInfo, FormAVI, FormAVIOption,
// FormAbout and FormLog in that order, calling onCreated with each form's name once it is
// made. Creating the task-list windows starts their workers; FormMain owns them.
void CreateForms(const std::function<void(const char*)>& onCreated = {});
// Shuts both task-list windows' workers down, then deletes the forms that exist, the last
// made first.
void DestroyForms();

// Everything after the application object exists: the Synchronize wake-up, the locale's date
// and time in log lines, the forms, the event loop until FormMain closes, and the end. An exception
// escaping start-up or the loop is shown like one from a handler. Returns 0.
int RunProgram(const std::function<void(const char*)>& onCreated = {});

} // namespace zolvane
