// The two task-list windows: MPEG and AVI task lists on one design. Each window owns a task
// manager, shows its task list as the rows of TaskView (in the manager's order), adds tasks
// through its task dialog, reorders, deletes, starts and stops them, and shows the worker's
// progress, time and preview.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/task.h"
#include "app/core/task_view.h"
#include "platform/thread/thread_types.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_imagelist.h"
#include "platform/vcl/vcl_seams.h"

namespace zolvane {

class TTaskManager;
struct TTaskDrivers;

// Windows made from now on run these task drivers in place of the real ones (null: the real
// ones again). The drivers must outlive the windows.
void SetTaskListDriversForTesting(const TTaskDrivers* drivers);

// Reads a size edit of a task dialog for a new task; nullopt when its text cannot be read.
// Windows use the decimal value of the leading digits, which reads every text; tests install
// a reader that fails to reach what a window does then. Null: the windows' own reader again.
using TSizeEditReader = std::function<std::optional<int>(const QString& text)>;
void SetSizeEditReaderForTesting(TSizeEditReader reader);

// Frame rates of the dialogs' frame-rate index 0 to 4.
inline constexpr double FrameRateTable[5] = {23.976, 24.0, 25.0, 29.97, 30.0};
// The first index whose rate differs from rate by less than 0.000001; -1 when none does.
int FrameRateIndex(double rate);
// The "Type" text of an output type.
const char* TaskTypeText(TOutputType type);

// The preview panel: registers a frame sink for its lifetime, whose handle is the preview
// window handed to the worker, and paints the sink's latest frame stretched over itself.
class TPreviewImage : public TSuiImagePanel {
    Q_OBJECT

  public:
    explicit TPreviewImage(QWidget* parent = nullptr);
    ~TPreviewImage() override;
    HWND Handle() const { return sink_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HWND sink_ = nullptr;
};

// Where the two windows differ.
struct TTaskListTraits {
    const char* objectName;
    const char* caption;
    bool resizable;
    QSize size;              // client size (fixed windows) or starting size (resizable ones)
    QPoint listViewPos;      // TaskView's place
    bool optionBeforeInfo;   // order of the "Task" menu's last two items
    const char* logItemName; // the log menu item
    const char* logItemCaption;
    bool playFailedTasks;         // Play Output File also opens failed tasks' output
    const char* openDialogFilter; // OpenDialog1 of Info
};

class TFormTaskList : public TForm, public TTaskView {
    Q_OBJECT

  public:
    // The row's data: the task pointer; its image index (status - 1).
    static constexpr int kTaskRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;
    enum Column { colSource = 0, colDestination, colType, colBrief, colPercent };

    TFormTaskList(const TTaskListTraits& traits, QWidget* parent);
    // Shuts the worker down when FormDestroy has not run.
    ~TFormTaskList() override;

    TTaskManager* TaskManager() const { return taskManager_; }

    QMenuBar* suiMainMenu1;
    QMenu* File1;
    QAction* Exit1;
    QMenu* Control1;
    QAction* Start1;
    QAction* Stop1;
    QAction* PreviewShow1;
    QAction* LogItem; // ShowLog1 or Log1
    QMenu* Task1;
    QAction* Add1;
    QAction* Delete1;
    QAction* Up1;
    QAction* Down1;
    QAction* Top1;
    QAction* Bottom1;
    QAction* Option1;
    QAction* Info1;
    QMenu* Help1;
    QAction* About1;
    QMenu* PopupMenu1;
    QAction* Up2;
    QAction* Down2;
    QAction* Top2;
    QAction* Bottom2;
    QAction* Option2;
    QAction* Info2;
    QAction* Start2;
    QAction* Stop2;
    QAction* PlayOutputFile1;

    QTreeWidget* TaskView;
    TImageList* ImageList1;
    TSuiButton* suiButton1; // "Add"
    TSuiButton* btnDel;
    TSuiButton* btnUp;
    TSuiButton* btnDown;
    TSuiButton* btnTop;
    TSuiButton* btnBottom;
    TSuiButton* btnOpt;
    TSuiButton* btnInfo;
    TSuiButton* btnStart;
    TSuiButton* btnStop;
    TPreviewImage* Image1;
    TSuiImagePanel* Image2;
    QCheckBox* pervCheck; // "Perview video"
    QLabel* LABTime;
    TSuiProgressBar* suiProgressBar1;
    TOpenDialog* OpenDialog1;

    // Starts the worker with Image1's sink as its preview window; TaskView takes drops.
    void FormCreate() override;
    // Shuts the worker down (serving its last reports) and deletes the manager.
    void FormDestroy() override;

    void suiButton1Click(); // Add
    // Adds the files dropped on TaskView one after another, each through the dialog.
    void ApplicationEvents1Message(const QStringList& files);
    void btnOptClick();
    void btnDelClick();
    void btnUpClick();
    void btnDownClick();
    void btnTopClick();
    void btnBottomClick();
    void btnStartClick();
    void btnStopClick();
    void btnInfoClick();
    void TaskViewSelectItem(int row, bool selected) override;
    void TaskViewDblClick();
    // False (the popup suppressed) without a selected row.
    bool TaskViewContextPopup(const QPoint& pos);
    void pervCheckClick();
    void PreviewShow1Click();
    void PlayOutputFile1Click();
    void About1Click();
    // ShowLog1Click of the MPEG window, Log1Click of the AVI window.
    void LogItemClick();
    void Exit1Click();

    void AddDroppedFile(const QString& path);
    void SwapListRows(int a, int b);
    static std::string QueryMediaInfoText(const std::string& path);

    // The task view of the task model.
    int FindRow(const TTask* task) override;
    void SetRowText(int row, TTaskColumn column, const std::string& text) override;
    void SetRowImage(int row, int imageIndex) override;
    bool IsRowSelected(int row) override;
    std::vector<TTask*> SelectedTasks() override;
    void SetProgress(int percent) override;
    void SetTimeCaption(const std::string& text) override;

    // Row helpers, also for tests.
    int RowCount() const { return TaskView->topLevelItemCount(); }
    TTask* RowTask(int row) const;
    int RowImage(int row) const;
    // The first selected row, -1 with none.
    int FirstSelectedRow() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- What the two windows do differently ---
    // Fills the dialog for a new task (path: the dropped file, or empty for Add).
    virtual void PrepareAddDialog(const QString& droppedPath) = 0;
    virtual void PrepareOptionDialog(const TTask& task) = 0;
    // Shows the dialog modally with this window's manager; true on OK.
    virtual bool RunDialog() = 0;
    struct TDialogValues {
        int formatIndex = -1; // MPEG only
        int frameRateIndex = -1;
        bool noMatrixChange = false;
        QString width, height, video, audio, dest;
        bool hasCodec = false; // AVI only
        int32_t codecId = 0;
    };
    virtual TDialogValues DialogValues() = 0;
    // Output type of a new or changed task from the dialog (-1: keep the task's).
    virtual int OutputTypeFor(const TDialogValues& values) = 0;

    const TTaskListTraits traits_;

  private:
    void addTask(const QString& droppedPath);
    void moveSelected(int step);
    void setStartStop(bool start, bool stop);
    void setDelete(bool on);
    void setMoves(bool on);
    void buildMenus();
    void buildImages();
    // Column widths from the design, widened where the font needs more for the texts.
    void fitColumns();
    void setRowTask(int row, TTask* task);

    TTaskManager* taskManager_;
};

class TFormMpeg : public TFormTaskList {
    Q_OBJECT

  public:
    explicit TFormMpeg(QWidget* parent = nullptr);
    ~TFormMpeg() override;
    void ShowLog1Click();

  protected:
    void PrepareAddDialog(const QString& droppedPath) override;
    void PrepareOptionDialog(const TTask& task) override;
    bool RunDialog() override;
    TDialogValues DialogValues() override;
    int OutputTypeFor(const TDialogValues& values) override;
};

class TFormAVI : public TFormTaskList {
    Q_OBJECT

  public:
    explicit TFormAVI(QWidget* parent = nullptr);
    ~TFormAVI() override;
    void Log1Click();

    // No handler uses it.
    TSaveDialog* SaveDialog1;

  protected:
    void PrepareAddDialog(const QString& droppedPath) override;
    void PrepareOptionDialog(const TTask& task) override;
    bool RunDialog() override;
    TDialogValues DialogValues() override;
    int OutputTypeFor(const TDialogValues& values) override;
};

extern TFormMpeg* FormMpeg;
extern TFormAVI* FormAVI;

} // namespace zolvane
