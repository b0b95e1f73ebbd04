// The plug-in module's load-time hook: runs the process-attach routine once when a host loads
// the module. Everything else comes from the reader library.
#include "qtreader/reader_plugin.h"

namespace {

__attribute__((constructor)) void onProcessAttach() {
    ReaderDllMain(nullptr, kReaderProcessAttach, nullptr);
}

} // namespace
