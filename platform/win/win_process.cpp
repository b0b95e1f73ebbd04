// Command line from /proc and a replaceable debugger output.
#include "platform/win/win_process.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Builds the command line text on the first GetCommandLineA call and hands out that same writable
// buffer from then on. Debug text goes through an atomic function pointer, so the sink can be
// swapped while other threads are sending.
std::string readCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Ending NULs go first, so "a\0b\0" becomes "a b" without a trailing blank.
    while (!line.empty() && line.back() == '\0')
        line.pop_back();
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    return line;
}

std::atomic<DebugOutputSinkFn*> debugSink{nullptr};

} // namespace

extern "C" LPSTR GetCommandLineA() {
    static std::string line = readCommandLine();
    return line.data();
}

extern "C" void OutputDebugStringA(LPCSTR text) {
    if (DebugOutputSinkFn* sink = debugSink.load(std::memory_order_acquire))
        sink(text ? text : "");
}

extern "C" DebugOutputSinkFn* SetDebugOutputSink(DebugOutputSinkFn* sink) {
    return debugSink.exchange(sink, std::memory_order_acq_rel);
}
