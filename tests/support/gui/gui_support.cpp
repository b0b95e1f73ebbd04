// Helpers of the GUI tests.
#include "tests/support/gui/gui_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace gui_test {

void WhenModalWidget(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> action,
                     int timeoutMs) {
    // A QPointer turns null when its widget is destroyed, so a new dialog that happens to reuse
    // the old address still counts as different.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    timer->setInterval(0);
    // Shared because the lambda captures by copy and outlives this function.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before && accepts(modal)) {
            // Stopped before action runs: action may enter an event loop of its own, where a live
            // zero timer would fire again and run it twice. deleteLater keeps the timer, and the
            // lambda it owns, alive during this call.
            timer->stop();
            timer->deleteLater();
            action(modal);
            return;
        }
        // Tested after the match, so a dialog first seen just past the limit is still accepted.
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog appeared within " << timeoutMs << " ms";
        }
    });
    timer->start();
}

void UserClick(QWidget* w, std::optional<QPoint> pos) {
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    // A failed assertion returns from this function, so no click is sent to a null window.
    ASSERT_NE(window, nullptr) << "the window of " << w->objectName().toStdString()
                               << " is not shown";
    // pos is in w's coordinates, while the window expects its own, hence the mapping.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      w->mapTo(top, pos.value_or(w->rect().center())));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
    QString dir = qEnvironmentVariable("ZOLVANE_SCREENS_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(ZOLVANE_SCREENS_DEFAULT);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    return path;
}

Watchdog::Watchdog(int seconds, const char* what) {
    // The thread keeps the pointer what, not a copy of the text, so the string must outlive the
    // watchdog.
    thread_ = std::thread([this, seconds, what] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done_.load()) {
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "deadlock: %s did not finish within %d s\n", what, seconds);
                std::abort();
            }
            // The short sleep also bounds how long the destructor waits in join, about 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

Watchdog::~Watchdog() {
    // The flag has to be set before the join; otherwise the thread would run on to its deadline
    // and abort the program.
    done_.store(true);
    thread_.join();
}

} // namespace gui_test
