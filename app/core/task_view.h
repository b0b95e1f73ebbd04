// What the task model needs of the windows: the task-list view of each window, the log
// window, and the date-time text of log lines. The Qt forms implement these; tests use fakes.
// Everything here is used on the GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zolvane {

class TTask;

// The list columns the worker and the manager write.
enum class TTaskColumn {
    Brief,   // "Brief": the source size text
    Percent, // "%": the percentage text
};

// One task-list window as the task model sees it: its list view, progress bar and time label.
class TTaskView {
  public:
    virtual ~TTaskView() = default;

    // The row whose data pointer is task, or -1 when there is none.
    virtual int FindRow(const TTask* task) = 0;
    virtual void SetRowText(int row, TTaskColumn column, const std::string& text) = 0;
    virtual void SetRowImage(int row, int imageIndex) = 0;
    virtual bool IsRowSelected(int row) = 0;
    // The window's handler that recomputes its buttons for a row.
    virtual void TaskViewSelectItem(int row, bool selected) = 0;
    // The data pointers of the selected rows, in list order (null for a row without a task).
    virtual std::vector<TTask*> SelectedTasks() = 0;
    // suiProgressBar1 and LABTime of the window.
    virtual void SetProgress(int percent) = 0;
    virtual void SetTimeCaption(const std::string& text) = 0;
};

// The log window's memo.
class TLogSink {
  public:
    virtual ~TLogSink() = default;
    virtual void AppendLine(const std::string& line) = 0;
};

// The views of the two task-list windows: otAvi tasks are shown in aviView, every other type
// in mpegView. Null: nothing is shown for that window.
void SetTaskViews(TTaskView* mpegView, TTaskView* aviView);
// The view that shows task (by its output type); null when none is set.
TTaskView* TaskViewFor(const TTask* task);

void SetLogSink(TLogSink* sink);
TLogSink* LogSink();

// The current local date and time as log lines show it. The GUI layer installs the locale's
// short date and long time; the default is the C library's "%x %X". Empty: the default.
using TDateTimeFormatter = std::function<std::string()>;
void SetLogDateTimeFormatter(TDateTimeFormatter formatter);
// " <date time> [ <kind>] : <message>"
std::string FormatLogLine(const std::string& kind, const std::string& message);

} // namespace zolvane
