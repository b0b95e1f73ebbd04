// The Synchronize wake-up through Qt's event loop.
#include "platform/vcl/vcl_sync.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/thread/thread.h"

namespace platform {

void InstallSynchronizeWakeHook() {
    QCoreApplication* app = QCoreApplication::instance();
    setSynchronizeWakeHook([app] {
        // Called on the worker; invokeMethod with a queued connection only posts an event.
        QMetaObject::invokeMethod(
            app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
    });
}

void RemoveSynchronizeWakeHook() {
    setSynchronizeWakeHook({});
}

} // namespace platform
