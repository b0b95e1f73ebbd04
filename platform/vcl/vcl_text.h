// Texts crossing between the program's narrow strings and Qt, and the decimal reader of edits.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

// The program's narrow texts are UTF-8 (its "ANSI code page").
inline QString ToQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQt(const QString& text) {
    return text.toUtf8().toStdString();
}

// The decimal value of a typed number: leading blanks are skipped, an optional sign and the
// digits after it are taken, the rest is ignored; text without digits gives 0. Values beyond
// the int range stop at its limits instead of wrapping.
int DecimalValue(std::string_view text);
int DecimalValue(const QString& text);

} // namespace platform
