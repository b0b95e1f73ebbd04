// Helpers of the GUI tests.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace gui_test {

// Runs action once on the first modal widget of type W that becomes the active modal widget
// (polled by a zero timer from whatever event loop runs, nested ones included), other than
// the one active when this is called. A modal that never comes within timeoutMs fails the
// test. Call before the code that opens the modal.
void WhenModalWidget(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> action,
                     int timeoutMs);

template <typename W> void WhenModal(std::function<void(W*)> action, int timeoutMs = 5000) {
    WhenModalWidget([](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
                    [action](QWidget* w) { action(qobject_cast<W*>(w)); }, timeoutMs);
}

// Clicks w with the left button at pos (its centre without one) as the user does: press and
// release reach its window through the window system, so a window that a modal one blocks
// ignores them. The window must be shown.
void UserClick(QWidget* w, std::optional<QPoint> pos = std::nullopt);

// Runs the event loop until done() is true or timeoutMs passed; answers done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Saves widget->grab() as <screens>/<name>.png, <screens> being $ZOLVANE_SCREENS_DIR or else
// the build tree's screens/. Answers the file's path.
QString SaveScreenshot(QWidget* widget, const QString& name);

// Aborts the test program when not disarmed within seconds, so a deadlock fails quickly with
// a message instead of hanging the suite.
class Watchdog {
  public:
    Watchdog(int seconds, const char* what);
    ~Watchdog();

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace gui_test
