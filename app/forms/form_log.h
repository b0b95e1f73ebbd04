// The log window: collects the log lines of every task for the whole run.
#pragma once

#include <QWidget>

#include "app/core/task_view.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"

namespace zolvane {

// The form is the task model's log sink from its creation to its destruction.
class TFormLog : public TForm, public TLogSink {
    Q_OBJECT

  public:
    explicit TFormLog(QWidget* parent = nullptr);
    ~TFormLog() override;

    QWidget* TopPanel;      // 41 pixels high, holding the two buttons
    TSuiButton* suiButton1; // "Clear"
    TSuiButton* suiButton2; // "Close"
    TSuiMemo* MemoLog;

    void FormCreate() override;
    // Empties MemoLog.
    void suiButton1Click();
    // Hides the window; its lines stay.
    void suiButton2Click();

    // One line per message, at the end of MemoLog.
    void AppendLine(const std::string& line) override;
};

extern TFormLog* FormLog;

// Log lines take their date and time from Qt: the locale's short date and long time.
void InstallLogDateTimeFormatter();

} // namespace zolvane
