// The installed views, log sink and date-time formatter.
#include "app/core/task_view.h"

#include <ctime>

#include "app/core/task.h"

namespace zolvane {
namespace {

TTaskView* gMpegView = nullptr;
TTaskView* gAviView = nullptr;
TLogSink* gLogSink = nullptr;

TDateTimeFormatter& formatter() {
    static TDateTimeFormatter f;
    return f;
}

std::string defaultDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    size_t n = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, n);
}

} // namespace

void SetTaskViews(TTaskView* mpegView, TTaskView* aviView) {
    gMpegView = mpegView;
    gAviView = aviView;
}

TTaskView* TaskViewFor(const TTask* task) {
    return task && task->OutputType == otAvi ? gAviView : gMpegView;
}

void SetLogSink(TLogSink* sink) {
    gLogSink = sink;
}

TLogSink* LogSink() {
    return gLogSink;
}

void SetLogDateTimeFormatter(TDateTimeFormatter f) {
    formatter() = std::move(f);
}

std::string FormatLogLine(const std::string& kind, const std::string& message) {
    std::string when = formatter() ? formatter()() : defaultDateTime();
    return " " + when + " [ " + kind + "] : " + message;
}

} // namespace zolvane
