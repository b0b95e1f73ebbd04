// MessageBoxA over a replaceable sink.
#include "platform/win/win_dialogs.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// One line per box: a text with line breaks keeps them as " / ".
void stderrSink(const char* text, const char* caption, UINT) {
    std::string line = caption;
    line += ": ";
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            line += " / ";
        else if (*p != '\r')
            line += *p;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

std::atomic<MessageBoxSinkFn*> sink{&stderrSink};

} // namespace

extern "C" int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    sink.load(std::memory_order_acquire)(text ? text : "", caption ? caption : "", type);
    return IDOK;
}

extern "C" MessageBoxSinkFn* SetMessageBoxSink(MessageBoxSinkFn* next) {
    return sink.exchange(next ? next : &stderrSink, std::memory_order_acq_rel);
}
