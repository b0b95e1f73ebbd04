// The multiplexer's diagnostic texts, which are formatted and dropped, and the two reports
// that stay off in the product.
#pragma once

#include <functional>

namespace tarvik {

// Statistics: a row of packet counts, written bytes and decoder-buffer room after every
// sector and at the close of a file, and a text for every audio underflow.
constexpr bool kMuxStatisticsMode = false;
// The scan-offset pass lists the four addresses it writes for every I picture.
constexpr bool kScanOffsetDebug = false;

struct MuxDiagnostics {
    bool statistics = kMuxStatisticsMode;
    bool scanOffsetDebug = kScanOffsetDebug;
    // Sees every text once it is formatted; empty in the product, which drops the texts.
    std::function<void(const char* text)> observer;
};

// Read on the multiplexer's thread at every text; nothing in the product changes it, and
// tests change it only between encodings.
MuxDiagnostics& MuxDiagnosticsHook();

// Formats a diagnostic into a local buffer and hands it to the observer, if there is one;
// the library never prints.
void DiscardText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tarvik
