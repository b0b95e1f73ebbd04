// Serving the thread object's Synchronize requests from Qt's event loop.
#pragma once

namespace platform {

// From now on each Synchronize request posts a queued call to the application object that
// runs the pending requests on the GUI thread. Posted calls are delivered by every event
// loop, the nested ones of modal forms and message boxes included, so a worker's report is
// served while a dialog is open. The worker never waits on Qt itself (no blocking queued
// connection): it waits on the request, which the GUI thread also serves in TThread::WaitFor.
// Needs the QApplication; remove the hook before it goes.
void InstallSynchronizeWakeHook();
void RemoveSynchronizeWakeHook();

} // namespace platform
