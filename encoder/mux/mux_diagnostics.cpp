// The multiplexer's diagnostic texts.
#include "encoder/mux/mux_diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace tarvik {

namespace {

// Longer than every text with a path of the 255 characters the multiplexer takes.
constexpr int kTextBytes = 512;

} // namespace

MuxDiagnostics& MuxDiagnosticsHook() {
    static MuxDiagnostics diagnostics;
    return diagnostics;
}

void DiscardText(const char* format, ...) {
    char text[kTextBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const MuxDiagnostics& d = MuxDiagnosticsHook();
    if (d.observer) {
        d.observer(text);
    }
}

} // namespace tarvik
