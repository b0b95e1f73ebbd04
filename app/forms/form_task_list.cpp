// The MPEG and AVI task-list windows.
#include "app/forms/form_task_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/core/task_manager.h"
#include "app/forms/form_about.h"
#include "app/forms/form_avi_option.h"
#include "app/forms/form_log.h"
#include "app/forms/form_mpeg_option.h"
#include "app/forms/form_source_info.h"
#include "outside/include/media_info.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/framesink/frame_sink.h"
#include "platform/vcl/vcl_text.h"

namespace zolvane {

// Keeps two list windows in step with the task managers behind them: a row carries a pointer to
// its task, and its icon follows the task's status. A shared base class does layout, selection,
// adding, changing, moving, starting and stopping, while the two derived windows supply traits and
// a dialog. A new task travels from the dialog's controls through TDialogValues to the manager and
// into a row. Progress comes back through the views given to SetTaskViews. Derived constructors
// publish the window before FormCreate starts the worker, and destructors shut the worker down
// before withdrawing it.
TFormMpeg* FormMpeg = nullptr;
TFormAVI* FormAVI = nullptr;

namespace {

using platform::FromQt;
using platform::ToQt;

// Rates are compared within this distance, because exact equality of doubles is unreliable.
constexpr double kFrameRateTolerance = 0.000001;
// Returned in place of the information text, so the user reads it in the same window.
constexpr const char* kNoMediaInfoObject = "Can not create media information object!";
constexpr int kImageSize = 16;
// Design widths of Source, Destination, Type, Brief and %; the last three grow to fit their
// widest texts, and the two path columns give way down to kMinPathColumnWidth.
constexpr int kColumnWidths[5] = {123, 123, 55, 49, 35};
constexpr int kMinPathColumnWidth = 60;
// Pixels of this colour are transparent in the status strip.
constexpr TColor kStripMask = 0x00FF00FF;

// The windows the task model reports into, by output type.
TFormTaskList* gMpegWindow = nullptr;
TFormTaskList* gAviWindow = nullptr;

// Both pointers go out together, so a window that opens or closes leaves the other one's
// registration as it was. A null entry means there is no window of that kind at the moment.
void publishViews() {
    SetTaskViews(gMpegWindow, gAviWindow);
}

// Returns a reference to the one static pointer, so the setter and the window constructor share
// it. Null means that the manager keeps the drivers it was made with.
const TTaskDrivers*& testDrivers() {
    static const TTaskDrivers* drivers = nullptr;
    return drivers;
}

TSizeEditReader& sizeEditReader() {
    static TSizeEditReader reader;
    return reader;
}

// An empty result tells addTask that the text is no usable number. An installed reader replaces
// the platform's parser completely.
std::optional<int> readSizeEdit(const QString& text) {
    if (sizeEditReader())
        return sizeEditReader()(text);
    return platform::DecimalValue(text);
}

TSuiButton* button(QWidget* parent, const char* name, const char* caption, QRect geometry,
                   bool enabled) {
    auto* b = new TSuiButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setEnabled(enabled);
    return b;
}

// The five status pictures, drawn as one strip: stopped (grey square), queued (amber
// hourglass), running (green arrow), failed (red cross), finished (blue tick).
QImage statusStrip() {
    // The strip is 80 by 16 pixels. The order of its cells has to follow the status values,
    // because rows ask for image Status - 1.
    QImage strip(5 * kImageSize, kImageSize, QImage::Format_RGB32);
    // The background is the mask colour, so whatever is left undrawn becomes transparent when
    // buildImages adds the strip.
    strip.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&strip);
    // Smoothed edges would blend with the background into shades that no longer equal the mask
    // colour, and a coloured fringe would stay visible.
    p.setRenderHint(QPainter::Antialiasing, false);
    auto cell = [](int i) { return QRect(i * kImageSize, 0, kImageSize, kImageSize); };
    // Stopped.
    p.fillRect(cell(0).adjusted(4, 4, -4, -4), QColor(96, 96, 96));
    // Queued.
    {
        QRect r = cell(1);
        QPolygon glass;
        glass << QPoint(r.left() + 3, r.top() + 2) << QPoint(r.right() - 3, r.top() + 2)
              << QPoint(r.left() + 8, r.top() + 8) << QPoint(r.right() - 3, r.bottom() - 2)
              << QPoint(r.left() + 3, r.bottom() - 2) << QPoint(r.left() + 7, r.top() + 8);
        p.setPen(QColor(120, 72, 0));
        p.setBrush(QColor(240, 176, 32));
        p.drawPolygon(glass);
    }
    // Running.
    {
        // QRect::right() is left + width - 1, so this cell spans x = 32 to 47, and the arrow runs
        // from x = 36 to its tip at x = 45.
        QRect r = cell(2);
        QPolygon arrow;
        arrow << QPoint(r.left() + 4, r.top() + 2) << QPoint(r.right() - 2, r.top() + 8)
              << QPoint(r.left() + 4, r.bottom() - 2);
        p.setPen(QColor(0, 96, 0));
        p.setBrush(QColor(32, 176, 48));
        p.drawPolygon(arrow);
    }
    // Failed.
    {
        QRect r = cell(3).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(208, 32, 32), 3));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    }
    // Finished.
    {
        QRect r = cell(4);
        p.setPen(QPen(QColor(32, 64, 208), 3));
        p.drawLine(QPoint(r.left() + 2, r.top() + 8), QPoint(r.left() + 6, r.bottom() - 3));
        p.drawLine(QPoint(r.left() + 6, r.bottom() - 3), QPoint(r.right() - 2, r.top() + 3));
    }
    // Painting ends before the return, so the image is not handed out with a painter still active
    // on it.
    p.end();
    return strip;
}

// Turns an index outside the five table entries into -1, the same value as for no selection. The
// callers choose the fallback: a new task takes entry 0, a changed task keeps its rate.
int frameRateChoice(int index) {
    return index >= 0 && index < 5 ? index : -1;
}

} // namespace

// Affects windows constructed afterwards, because the TFormTaskList constructor reads the drivers
// once. Only the pointer is kept, so the object behind it has to live at least until then.
void SetTaskListDriversForTesting(const TTaskDrivers* drivers) {
    testDrivers() = drivers;
}

// Unlike the drivers, the reader is looked up at each use, so a change also reaches windows that
// are already open. An empty reader brings back the platform's parser.
void SetSizeEditReaderForTesting(TSizeEditReader reader) {
    sizeEditReader() = std::move(reader);
}

// Returns the first table entry within the tolerance, or -1 when there is none. For an entry of
// 25.0, a rate of 25.0000005 matches, being 0.0000005 away, and 25.00001 does not.
int FrameRateIndex(double rate) {
    for (int i = 0; i < 5; ++i)
        if (std::fabs(FrameRateTable[i] - rate) < kFrameRateTolerance)
            return i;
    return -1;
}

// fitColumns measures the same texts for the Type column, so a new or longer one has to be added
// there as well. An unknown type gives an empty string, not null, so the result can go straight
// into a QString.
const char* TaskTypeText(TOutputType type) {
    switch (type) {
    case otMpeg1:
        return "MPEG I";
    case otVcd:
        return "VCD";
    case otMpeg2:
        return "MPEG II";
    case otSvcd:
        return "SVCD";
    case otDvd:
        return "DVD";
    case otAvi:
        return "AVI/DIVX";
    default:
        return "";
    }
}

// --- Preview ---------------------------------------------------------------------------------

TPreviewImage::TPreviewImage(QWidget* parent) : TSuiImagePanel(parent) {
    // The drawer's thread only posts a repaint; the posted call dies with the panel.
    sink_ = platform::registerFrameSink([this] {
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    });
}

// The registered callback captures this, so the registration must not outlive the panel.
TPreviewImage::~TPreviewImage() {
    platform::unregisterFrameSink(sink_);
}

// Fetches the newest frame at paint time, so several posted repaints that Qt merges into one still
// show the latest picture. While there is no frame, the base class paints the panel.
void TPreviewImage::paintEvent(QPaintEvent* event) {
    std::shared_ptr<const platform::SinkFrame> frame = platform::latestSinkFrame(sink_);
    if (!frame) {
        TSuiImagePanel::paintEvent(event);
        return;
    }
    // QImage only wraps the buffer and copies nothing, so frame has to stay in scope until
    // drawImage is done. The rows are packed: a frame 642 pixels wide has a stride of 1926 bytes.
    // It is passed explicitly because QImage would otherwise assume rows aligned to 4 bytes, here
    // 1928, and the picture would come out slanted.
    QImage image(frame->pixels.data(), frame->width, frame->height, frame->width * 3,
                 QImage::Format_BGR888);
    QPainter p(this);
    // Stretches the frame over the whole panel, whatever its aspect ratio.
    p.drawImage(rect(), image);
}

// --- The window ------------------------------------------------------------------------------

TFormTaskList::TFormTaskList(const TTaskListTraits& traits, QWidget* parent)
    : TForm(parent), traits_(traits), taskManager_(new TTaskManager(true)) {
    // The drivers have to be in place before FormCreate starts the worker, which the derived
    // constructors do as their last step.
    if (testDrivers())
        taskManager_->SetDrivers(*testDrivers());
    setObjectName(QString::fromLatin1(traits.objectName));
    SetCaption(QString::fromLatin1(traits.caption));
    SetUIStyle(TUIStyle::MacOS);
    SetCentred(true);
    SetSizeLimits(130, 50, 1024, 740);
    if (traits.resizable) {
        setSizeGripEnabled(true);
        resize(traits.size);
    } else {
        // A dialog border: the user can neither resize nor maximise the window.
        setFixedSize(traits.size);
        setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint) &
                       ~Qt::WindowMaximizeButtonHint);
    }

    ImageList1 = new TImageList(kImageSize, kImageSize, this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));
    buildImages();

    TaskView = new QTreeWidget(this);
    TaskView->setObjectName(QStringLiteral("TaskView"));
    TaskView->setGeometry(traits.listViewPos.x(), traits.listViewPos.y(), 393, 225);
    TaskView->setRootIsDecorated(false);
    TaskView->setItemsExpandable(false);
    // Lets the view measure one row and reuse its height for the others, which holds because the
    // rows share one font and icon size.
    TaskView->setUniformRowHeights(true);
    // Start, stop and delete act on all the selected rows; option, info and the moves work on the
    // first selected one.
    TaskView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TaskView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TaskView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TaskView->setIconSize(QSize(kImageSize, kImageSize));
    TaskView->setColumnCount(5);
    TaskView->setHeaderLabels({"Source", "Destination", "Type", "Brief", "%"});
    platform::SetFlatScrollBars(TaskView);
    TaskView->header()->setStretchLastSection(false);
    // Comes after the header labels and the scroll bar style, because the widths are worked out
    // from both.
    fitColumns();
    TaskView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Qt delivers drag, drop and double-click events to the viewport of a scroll area, so the
    // filter has to sit there and not on the tree.
    TaskView->viewport()->installEventFilter(this);
    connect(TaskView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TaskViewContextPopup(pos); });
    // The signal also fires for changes made in code, so addTask and moveSelected refresh the
    // buttons through it as well.
    connect(TaskView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // The row the change names: a newly selected one, else a deselected one.
                int row = -1;
                if (!selected.indexes().isEmpty())
                    row = selected.indexes().first().row();
                else if (!deselected.indexes().isEmpty() && deselected.indexes().first().isValid())
                    row = deselected.indexes().first().row();
                // A row number past the end of the list counts as no row, which makes
                // TaskViewSelectItem go by the common status of the selection instead.
                if (row >= RowCount())
                    row = -1;
                TaskViewSelectItem(row, !selected.isEmpty());
            });

    const int buttonsTop = 289;
    suiButton1 = button(this, "suiButton1", "Add", {16, buttonsTop, 50, 23}, true);
    suiButton1->OnClick = [this] { suiButton1Click(); };
    // Describes one button that acts on selected rows: the member to store it in, its name and
    // caption, and its handler. These buttons start disabled because a new list has no selection.
    struct Row {
        TSuiButton** b;
        const char* name;
        const char* caption;
        void (TFormTaskList::*handler)();
    };
    const Row row[] = {
        {&btnDel, "btnDel", "Delete", &TFormTaskList::btnDelClick},
        {&btnUp, "btnUp", "Up", &TFormTaskList::btnUpClick},
        {&btnDown, "btnDown", "Down", &TFormTaskList::btnDownClick},
        {&btnTop, "btnTop", "Top", &TFormTaskList::btnTopClick},
        {&btnBottom, "btnBottom", "Bottom", &TFormTaskList::btnBottomClick},
        {&btnOpt, "btnOpt", "Option", &TFormTaskList::btnOptClick},
        {&btnInfo, "btnInfo", "Info", &TFormTaskList::btnInfoClick},
    };
    // The Add button ends at x = 66 and each further one follows 50 pixels on, so the seventh runs
    // from 366 to 416.
    int x = 16 + 50;
    for (const Row& r : row) {
        *r.b = button(this, r.name, r.caption, {x, buttonsTop, 50, 23}, false);
        // The lambda captures this copy by value, because the table and the loop variable are gone
        // by the time of a click.
        auto handler = r.handler;
        (*r.b)->OnClick = [this, handler] { (this->*handler)(); };
        // The captions fill these narrow buttons: less side padding than the style's.
        (*r.b)->setStyleSheet(QStringLiteral("padding-left: 1px; padding-right: 1px;"));
        x += 50;
    }
    btnStart = button(this, "btnStart", "Start", {440, 288, 80, 23}, false);
    btnStart->OnClick = [this] { btnStartClick(); };
    btnStop = button(this, "btnStop", "Stop", {520, 288, 80, 23}, false);
    btnStop->OnClick = [this] { btnStopClick(); };

    Image1 = new TPreviewImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(416, 56, 201, 169);
    Image1->SetStretch(true);
    // Takes exactly the place of Image1. The preview handlers show one of the two and hide the
    // other.
    Image2 = new TSuiImagePanel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(416, 56, 201, 169);
    Image2->SetStretch(true);
    Image2->setVisible(false);

    pervCheck = new QCheckBox(QStringLiteral("Perview video"), this);
    pervCheck->setObjectName(QStringLiteral("pervCheck"));
    pervCheck->setGeometry(448, 232, 150, 18);
    pervCheck->setChecked(true);
    // The clicked signal comes from the user's clicks and not from setChecked, so
    // PreviewShow1Click can set the box without ending up in pervCheckClick.
    connect(pervCheck, &QCheckBox::clicked, this, [this] { pervCheckClick(); });

    LABTime = new QLabel(QStringLiteral("00:00:00 / 00:00:00"), this);
    LABTime->setObjectName(QStringLiteral("LABTime"));
    LABTime->setGeometry(448, 253, 145, 16);
    LABTime->setAlignment(Qt::AlignCenter);

    suiProgressBar1 = new TSuiProgressBar(this);
    suiProgressBar1->setObjectName(QStringLiteral("suiProgressBar1"));
    suiProgressBar1->setGeometry(447, 270, 150, 12);

    OpenDialog1 = new TOpenDialog(this);
    // With a null filter, as in the MPEG window's traits, the dialog keeps its own default.
    if (traits.openDialogFilter)
        OpenDialog1->Filter = QString::fromLatin1(traits.openDialogFilter);

    buildMenus();
}

// The derived destructors have already called FormDestroy, so the call here normally finds no
// manager and returns at once.
TFormTaskList::~TFormTaskList() {
    FormDestroy();
}

void TFormTaskList::fitColumns() {
    // Applies pending style and font settings first, because everything measured below depends on
    // them.
    TaskView->ensurePolished();
    // A cell's width as the item delegate measures it: the text and the style's margins.
    QStyleOptionViewItem cell;
    cell.initFrom(TaskView);
    cell.widget = TaskView;
    cell.font = TaskView->font();
    cell.fontMetrics = QFontMetrics(cell.font);
    cell.features = QStyleOptionViewItem::HasDisplay;
    auto fitted = [&](int column, std::initializer_list<const char*> texts) {
        // The design width is a floor, and the header's own need comes next; the sample texts can
        // only widen the column from there.
        int width = std::max(kColumnWidths[column], TaskView->header()->sectionSizeHint(column));
        for (const char* text : texts) {
            cell.text = QString::fromLatin1(text);
            width = std::max(
                width, TaskView->style()
                           ->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), TaskView)
                           .width());
        }
        return width;
    };
    const int type = fitted(colType, {"MPEG I", "VCD", "MPEG II", "SVCD", "DVD", "AVI/DIVX"});
    // The worker writes the source size; four digits each way covers every source up to 4K.
    const int brief = fitted(colBrief, {"1920x1080"});
    const int percent = fitted(colPercent, {"100%"});
    // Source and Destination share what the view has left beside a vertical scroll bar, up to
    // their design widths, so that all five columns stay in sight.
    const int room = TaskView->width() - 2 * TaskView->frameWidth() -
                     TaskView->verticalScrollBar()->sizeHint().width();
    // With 55, 49 and 35 for the last three columns and 375 pixels of room, each path column gets
    // (375 - 139) / 2 = 118. A room of 400 would give 130, cut to the design width of 123, and a
    // room of 200 would give 30, raised to 60; in that last case the columns together are wider
    // than the view.
    const int path = std::clamp((room - type - brief - percent) / 2, kMinPathColumnWidth,
                                kColumnWidths[colSource]);
    const int widths[5] = {path, path, type, brief, percent};
    for (int c = 0; c < 5; ++c)
        TaskView->setColumnWidth(c, widths[c]);
}

void TFormTaskList::buildImages() {
    ImageList1->AddMasked(statusStrip(), kStripMask);
}

void TFormTaskList::buildMenus() {
    using platform::AddMenuItem;
    using platform::TMenuItemOptions;
    // Meant for the commands that need a selected row; setStartStop, setDelete and setMoves switch
    // them once there is one.
    const TMenuItemOptions off{false, false, false};
    suiMainMenu1 = new QMenuBar(this);
    suiMainMenu1->setObjectName(QStringLiteral("suiMainMenu1"));
    suiMainMenu1->setGeometry(0, 0, width(), 22);
    auto menu = [this](const char* name, const char* caption) {
        QMenu* m = suiMainMenu1->addMenu(QString::fromLatin1(caption));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    File1 = menu("File1", "File");
    Exit1 = AddMenuItem(File1, "Exit1", "Exit", [this] { Exit1Click(); });
    Control1 = menu("Control1", "Control");
    Start1 = AddMenuItem(
        Control1, "Start1", "Start", [this] { btnStartClick(); }, off);
    Stop1 = AddMenuItem(
        Control1, "Stop1", "Stop", [this] { btnStopClick(); }, off);
    PreviewShow1 = AddMenuItem(Control1, "PreviewShow1", "Preview Show",
                               [this] { PreviewShow1Click(); }, {true, true, true});
    LogItem = AddMenuItem(Control1, QString::fromLatin1(traits_.logItemName),
                          QString::fromLatin1(traits_.logItemCaption), [this] { LogItemClick(); });
    Task1 = menu("Task1", "Task");
    Add1 = AddMenuItem(Task1, "Add1", "Add", [this] { suiButton1Click(); });
    Delete1 = AddMenuItem(
        Task1, "Delete1", "Delete", [this] { btnDelClick(); }, off);
    Up1 = AddMenuItem(
        Task1, "Up1", "Up", [this] { btnUpClick(); }, off);
    Down1 = AddMenuItem(
        Task1, "Down1", "Down", [this] { btnDownClick(); }, off);
    Top1 = AddMenuItem(
        Task1, "Top1", "Top", [this] { btnTopClick(); }, off);
    Bottom1 = AddMenuItem(
        Task1, "Bottom1", "Bottom", [this] { btnBottomClick(); }, off);
    // The two windows list these entries in opposite order. Both branches set both pointers, which
    // setMoves relies on.
    if (traits_.optionBeforeInfo) {
        Option1 = AddMenuItem(
            Task1, "Option1", "Option", [this] { btnOptClick(); }, off);
        Info1 = AddMenuItem(
            Task1, "Info1", "Info", [this] { btnInfoClick(); }, off);
    } else {
        Info1 = AddMenuItem(
            Task1, "Info1", "Info", [this] { btnInfoClick(); }, off);
        Option1 = AddMenuItem(
            Task1, "Option1", "Option", [this] { btnOptClick(); }, off);
    }
    Help1 = menu("Help1", "Help");
    About1 = AddMenuItem(Help1, "About1", "About", [this] { About1Click(); });

    // The popup has actions of its own with the same handlers as the buttons, so the enabling
    // helpers have to switch each copy. Delete has no entry here.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Up2 = AddMenuItem(
        PopupMenu1, "Up2", "Up", [this] { btnUpClick(); }, off);
    Down2 = AddMenuItem(
        PopupMenu1, "Down2", "Down", [this] { btnDownClick(); }, off);
    Top2 = AddMenuItem(
        PopupMenu1, "Top2", "Top", [this] { btnTopClick(); }, off);
    Bottom2 = AddMenuItem(
        PopupMenu1, "Bottom2", "Bottom", [this] { btnBottomClick(); }, off);
    Option2 = AddMenuItem(
        PopupMenu1, "Option2", "Option", [this] { btnOptClick(); }, off);
    Info2 = AddMenuItem(
        PopupMenu1, "Info2", "Info", [this] { btnInfoClick(); }, off);
    Start2 = AddMenuItem(
        PopupMenu1, "Start2", "Start", [this] { btnStartClick(); }, off);
    Stop2 = AddMenuItem(
        PopupMenu1, "Stop2", "Stop", [this] { btnStopClick(); }, off);
    // The enabling helpers leave this entry alone; PlayOutputFile1Click checks the task's status
    // itself.
    PlayOutputFile1 = AddMenuItem(PopupMenu1, "PlayOutputFile1", "Play Output File",
                                  [this] { PlayOutputFile1Click(); });
}

// Called at the end of the derived constructors, when the window is published, so the worker's
// first reports find their view. The worker is given the handle of Image1, which therefore has to
// exist already.
void TFormTaskList::FormCreate() {
    taskManager_->StartWorker(Image1->Handle());
    // eventFilter asks the tree's flag whether drops are welcome, while Qt needs the viewport's
    // flag to deliver the drag events at all, so both are set.
    TaskView->setAcceptDrops(true);
    TaskView->viewport()->setAcceptDrops(true);
}

// Runs twice for each window, from the derived destructor and again from the base one; the null
// pointer ends the second call. Shutdown has to come before the delete, because the worker uses
// the manager until it has ended.
void TFormTaskList::FormDestroy() {
    if (!taskManager_)
        return;
    taskManager_->Shutdown();
    delete taskManager_;
    taskManager_ = nullptr;
}

// --- Rows --------------------------------------------------------------------------------------

TTask* TFormTaskList::RowTask(int row) const {
    // The item keeps the task's address as an integer and does not own the task; the manager does.
    // A row that has been added but not yet given its task yields null, because an unset value
    // converts to 0.
    QTreeWidgetItem* item = TaskView->topLevelItem(row);
    return item ? reinterpret_cast<TTask*>(item->data(colSource, kTaskRole).value<quintptr>())
                : nullptr;
}

void TFormTaskList::setRowTask(int row, TTask* task) {
    if (QTreeWidgetItem* item = TaskView->topLevelItem(row))
        item->setData(colSource, kTaskRole, QVariant::fromValue(reinterpret_cast<quintptr>(task)));
}

// The index is stored beside the icon because it cannot be got back from a QIcon, and SwapListRows
// needs it. A missing row gives -1; a row whose image was never set gives 0.
int TFormTaskList::RowImage(int row) const {
    QTreeWidgetItem* item = TaskView->topLevelItem(row);
    return item ? item->data(colSource, kImageRole).toInt() : -1;
}

// Searches from the top, so with several rows selected the single-row commands get the uppermost
// one. An empty list or an empty selection gives -1.
int TFormTaskList::FirstSelectedRow() const {
    for (int i = 0; i < RowCount(); ++i)
        if (TaskView->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

// Compares addresses, not contents. Null is turned away first, since it would otherwise match a
// row that has no task yet.
int TFormTaskList::FindRow(const TTask* task) {
    if (!task)
        return -1;
    for (int i = 0; i < RowCount(); ++i)
        if (RowTask(i) == task)
            return i;
    return -1;
}

// A row number past the end is ignored. A column other than Brief ends up in the % column.
void TFormTaskList::SetRowText(int row, TTaskColumn column, const std::string& text) {
    if (QTreeWidgetItem* item = TaskView->topLevelItem(row))
        item->setText(column == TTaskColumn::Brief ? colBrief : colPercent, ToQt(text));
}

void TFormTaskList::SetRowImage(int row, int imageIndex) {
    QTreeWidgetItem* item = TaskView->topLevelItem(row);
    if (!item)
        return;
    // The index is stored before the picture is looked up, so RowImage returns it even if the
    // image list has no such entry; the row then shows an empty icon.
    item->setData(colSource, kImageRole, imageIndex);
    QImage image = ImageList1->Image(imageIndex);
    item->setIcon(colSource, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

bool TFormTaskList::IsRowSelected(int row) {
    QTreeWidgetItem* item = TaskView->topLevelItem(row);
    return item && item->isSelected();
}

// The tasks come in list order. A selected row without a task adds a null entry, so the size
// equals the number of selected rows, which TaskViewSelectItem uses as its count.
std::vector<TTask*> TFormTaskList::SelectedTasks() {
    std::vector<TTask*> tasks;
    for (int i = 0; i < RowCount(); ++i)
        if (TaskView->topLevelItem(i)->isSelected())
            tasks.push_back(RowTask(i));
    return tasks;
}

void TFormTaskList::SetProgress(int percent) {
    suiProgressBar1->SetPosition(percent);
}

void TFormTaskList::SetTimeCaption(const std::string& text) {
    LABTime->setText(ToQt(text));
}

// Exchanges what the user sees, the texts and the image, but neither the task pointers nor the
// selection; moveSelected takes care of those. Both rows are checked before anything is written,
// so a missing one cannot leave a half-done swap.
void TFormTaskList::SwapListRows(int a, int b) {
    QTreeWidgetItem* ra = TaskView->topLevelItem(a);
    QTreeWidgetItem* rb = TaskView->topLevelItem(b);
    if (!ra || !rb)
        return;
    for (int c = colSource; c <= colPercent; ++c) {
        QString t = ra->text(c);
        ra->setText(c, rb->text(c));
        rb->setText(c, t);
    }
    // Has to be read before the first SetRowImage, which overwrites the index stored in row a.
    int ia = RowImage(a);
    SetRowImage(a, RowImage(b));
    SetRowImage(b, ia);
}

// --- Enabling ----------------------------------------------------------------------------------

void TFormTaskList::setStartStop(bool start, bool stop) {
    // The button, the main menu entry and the popup entry stand for the same command, so the three
    // change together.
    btnStart->setEnabled(start);
    Start1->setEnabled(start);
    Start2->setEnabled(start);
    btnStop->setEnabled(stop);
    Stop1->setEnabled(stop);
    Stop2->setEnabled(stop);
}

void TFormTaskList::setDelete(bool on) {
    btnDel->setEnabled(on);
    Delete1->setEnabled(on);
}

// Covers the commands that work on a single row: the four moves, option and info.
// TaskViewSelectItem turns them on only while exactly one row is selected.
void TFormTaskList::setMoves(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(btnUp), static_cast<QWidget*>(btnDown),
                       static_cast<QWidget*>(btnTop), static_cast<QWidget*>(btnBottom),
                       static_cast<QWidget*>(btnOpt), static_cast<QWidget*>(btnInfo)})
        w->setEnabled(on);
    for (QAction* a :
         {Up1, Up2, Down1, Down2, Top1, Top2, Bottom1, Bottom2, Option1, Option2, Info1, Info2})
        a->setEnabled(on);
}

// Derives the state of the row commands from the current selection; row only has to be valid for
// the single-row case. No selection disables them all, one selected row goes by its own status,
// and several go by the status the manager reports for them together.
void TFormTaskList::TaskViewSelectItem(int row, bool /*selected*/) {
    int count = static_cast<int>(SelectedTasks().size());
    if (count == 0) {
        setStartStop(false, false);
        setDelete(false);
        setMoves(false);
        return;
    }
    if (count == 1 && row >= 0) {
        // The one selected row decides, also when the change named a row it left.
        TTask* task = RowTask(FirstSelectedRow());
        setMoves(true);
        // A row without a task counts as status 0, which none of the named states has, so it takes
        // the default branch.
        switch (task ? task->Status.load() : 0) {
        case tsStopped:
            setStartStop(true, false);
            setDelete(true);
            break;
        // A queued or running task can be stopped but not deleted, in line with btnDelClick, which
        // passes over such rows.
        case tsQueued:
        case tsRunning:
            setStartStop(false, true);
            setDelete(false);
            break;
        case tsFailed:
        case tsFinished:
            setStartStop(false, false);
            setDelete(true);
            break;
        default:
            setDelete(true);
            break;
        }
        return;
    }
    setMoves(false);
    // Once FormDestroy has run there is no manager to ask, and -1 leads to the default branch,
    // where Delete is off.
    switch (taskManager_ ? taskManager_->GetCommonStatus(*this) : -1) {
    // Start and Stop can both be on, because their handlers pick out the selected rows whose
    // status fits and leave the rest alone.
    case 0:
        setStartStop(true, true);
        setDelete(false);
        break;
    case tsStopped:
        setStartStop(true, false);
        setDelete(true);
        break;
    case tsQueued:
    case tsRunning:
        setStartStop(false, true);
        setDelete(false);
        break;
    case tsFailed:
    case tsFinished:
        setStartStop(false, false);
        setDelete(true);
        break;
    default:
        setDelete(false);
        break;
    }
}

// --- Adding and changing -----------------------------------------------------------------------

void TFormTaskList::suiButton1Click() {
    // The empty path leaves the dialog's two source fields blank.
    addTask(QString());
}

void TFormTaskList::AddDroppedFile(const QString& path) {
    addTask(path);
}

// Runs the dialog and then builds the row and the task as a pair; cancelling leaves both the list
// and the manager untouched. The row is added first, then the task is created and tied to it, and
// the selection comes last, because selecting the row makes TaskViewSelectItem read the task's
// status.
void TFormTaskList::addTask(const QString& droppedPath) {
    PrepareAddDialog(droppedPath);
    if (!RunDialog())
        return;
    TDialogValues v = DialogValues();
    int typeIndex = OutputTypeFor(v);
    auto type = static_cast<TOutputType>(typeIndex < 0 ? otVcd : typeIndex);
    // A profile can leave the rate list without a selection; the presets fall back to the
    // first rate then, and so does a new task.
    int rateIndex = frameRateChoice(v.frameRateIndex);
    double rate = FrameRateTable[rateIndex < 0 ? 0 : rateIndex];
    // The size stays 0 by 0 when the user asked for no change and also when an entry cannot be
    // read. In the second case a message appears and the task is added all the same.
    int width = 0;
    int height = 0;
    if (!v.noMatrixChange) {
        const std::optional<int> w = readSizeEdit(v.width);
        const std::optional<int> h = readSizeEdit(v.height);
        // Both numbers are needed: a width of 640 with an unreadable height gives 0 by 0, not 640
        // by 0.
        if (w && h) {
            width = *w;
            height = *h;
        } else {
            platform::ShowError(
                this,
                QStringLiteral("Error input width or height,\nI will no change width and height"));
        }
    }
    // The rate depends on the output type, so btnOptClick works it out again when the format is
    // changed.
    int sampleRate = type == otAvi ? kAviTaskSampleRate : MpegTaskSampleRate(type);

    // Brief and % start empty and are filled later through SetRowText.
    auto* item = new QTreeWidgetItem(
        QStringList{v.video, v.dest, QString::fromLatin1(TaskTypeText(type)), "", ""});
    TaskView->addTopLevelItem(item);
    // addTopLevelItem appends, so the new row is the last one.
    int row = RowCount() - 1;
    TTask* task = taskManager_->AddTask(type, FromQt(v.video), FromQt(v.audio), FromQt(v.dest),
                                        width, height, rate, sampleRate, false);
    // A stopped task is never taken by the worker, so the codec needs no lock here.
    if (v.hasCodec)
        task->CodecId = v.codecId;
    // Must come before the row is selected: the selection signal reaches the task through this
    // pointer.
    setRowTask(row, task);
    SetRowImage(row, task->Status.load() - 1);
    // Makes the new row the only selected one, so the next command applies to it alone.
    TaskView->clearSelection();
    item->setSelected(true);
    // NoUpdate moves the keyboard's current row without disturbing the selection just made.
    TaskView->selectionModel()->setCurrentIndex(TaskView->model()->index(row, 0),
                                                QItemSelectionModel::NoUpdate);
}

void TFormTaskList::btnOptClick() {
    int row = FirstSelectedRow();
    if (row < 0)
        return;
    TTask* task = RowTask(row);
    // This check only saves opening the dialog in vain. The worker can take a queued task while
    // the dialog is open, so the result of RewriteTask has the last word.
    if (!task || task->Status.load() == tsRunning)
        return;
    PrepareOptionDialog(*task);
    if (!RunDialog())
        return;
    TDialogValues v = DialogValues();
    // Only the MPEG window's dialog has a format.
    int type = v.formatIndex >= 0 ? OutputTypeFor(v) : -1;
    int rateIndex = frameRateChoice(v.frameRateIndex);
    // Carries the outcome of the status change out of the locked step, so that the row is updated
    // after it.
    bool wasFailed = false;
    // One locked step: the worker takes either the old settings or all the new ones, and a
    // task it took meanwhile keeps its settings.
    bool changed = taskManager_->RewriteTask(task, [&](TTask& t) {
        if (type >= 0) {
            t.OutputType = static_cast<TOutputType>(type);
            t.SampleRate = type == otAvi ? kAviTaskSampleRate : MpegTaskSampleRate(t.OutputType);
        }
        t.Width = platform::DecimalValue(v.width);
        t.Height = platform::DecimalValue(v.height);
        // Without a usable selection in the rate list, the task keeps the rate it had.
        if (rateIndex >= 0)
            t.FrameRate = FrameRateTable[rateIndex];
        if (v.hasCodec)
            t.CodecId = v.codecId;
        std::string video = FromQt(v.video);
        if (video != t.VideoFile)
            t.InfoText.clear(); // the cached information was the old source's
        t.VideoFile = video;
        t.AudioFile = FromQt(v.audio);
        t.OutputFile = FromQt(v.dest);
        // Only a failed task goes back to stopped, so that it can be started again; any other
        // status stays. The compare and the change are one atomic step. On a mismatch the call
        // writes the status it found into its first argument, which is why a local variable is
        // passed.
        uint8_t failed = tsFailed;
        wasFailed = t.Status.compare_exchange_strong(failed, tsStopped);
    });
    if (!changed)
        return;
    QTreeWidgetItem* item = TaskView->topLevelItem(row);
    item->setText(colSource, v.video);
    item->setText(colDestination, v.dest);
    if (type >= 0)
        item->setText(colType, QString::fromLatin1(TaskTypeText(static_cast<TOutputType>(type))));
    if (wasFailed) {
        SetRowImage(row, tsStopped - 1);
        btnStart->setEnabled(true);
    }
}

// --- Drops, double-click, popup ----------------------------------------------------------------

bool TFormTaskList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != TaskView->viewport())
        return TForm::eventFilter(watched, event);
    // Returning true ends an event here, so the tree's own drop and double-click handling does not
    // run for it.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves the
        // two cases.
        auto* drag = static_cast<QDropEvent*>(event);
        bool local = false;
        // One local file is enough to accept the drag; the drop later takes the local files and
        // leaves out other links.
        for (const QUrl& url : drag->mimeData()->urls())
            local = local || url.isLocalFile();
        if (local && TaskView->acceptDrops())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!TaskView->acceptDrops())
            return true;
        // The paths are collected now because the event and its data do not outlive this call,
        // while the dialogs run after it.
        QStringList files;
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
        drop->acceptProposedAction();
        // The dialogs are modal: run them once the drag source has its answer.
        if (!files.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, files] { ApplicationEvents1Message(files); }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::MouseButtonDblClick:
        TaskViewDblClick();
        return true;
    default:
        return TForm::eventFilter(watched, event);
    }
}

// The files get one dialog each, in order. Cancelling one skips that file and goes on to the next.
void TFormTaskList::ApplicationEvents1Message(const QStringList& files) {
    for (const QString& file : files)
        AddDroppedFile(file);
}

// Goes by the selection and not by the place of the click: with a selected row the options open,
// without one the add dialog does.
void TFormTaskList::TaskViewDblClick() {
    if (FirstSelectedRow() >= 0)
        btnOptClick();
    else
        suiButton1Click();
}

// Returns whether the popup was opened; without a selected row there is nothing for its commands
// to act on.
bool TFormTaskList::TaskViewContextPopup(const QPoint& pos) {
    if (FirstSelectedRow() < 0)
        return false;
    // For a scroll area Qt gives the position in viewport coordinates, so the viewport has to do
    // the conversion; using the tree itself would shift the popup by the header's height.
    PopupMenu1->popup(TaskView->viewport()->mapToGlobal(pos));
    return true;
}

// --- Deleting and reordering -------------------------------------------------------------------

void TFormTaskList::btnDelClick() {
    if (FirstSelectedRow() < 0)
        return;
    if (!platform::AskWarningYesNo(this, QStringLiteral("Are you sure delete this task?")))
        return;
    // The index advances only past rows that stay. When row 1 of three is deleted, the old row 2
    // becomes row 1, and that place is looked at again.
    for (int i = 0; i < RowCount();) {
        QTreeWidgetItem* item = TaskView->topLevelItem(i);
        TTask* task = RowTask(i);
        // The status is read after the question has been answered, since the worker may have moved
        // on while it was on screen. A row without a task counts as 0 and stays.
        uint8_t s = task ? task->Status.load() : 0;
        if (item->isSelected() && task && (s == tsStopped || s == tsFailed || s == tsFinished)) {
            taskManager_->DeleteTask(task);
            // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
            delete TaskView->takeTopLevelItem(i);
            continue;
        }
        ++i;
    }
    // Sets the commands for what is still selected, such as a running task that was passed over.
    // If nothing is, the row is -1 and they are all switched off.
    TaskViewSelectItem(FirstSelectedRow(), true);
}

// Moves the first selected row by one place, up for -1 and down for 1. The manager's order, the
// visible row, the task pointers and the selection all change in this one step, so that a row
// keeps belonging to its task.
void TFormTaskList::moveSelected(int step) {
    int row = FirstSelectedRow();
    int neighbour = row + step;
    // Without a selection row is -1, and a step of 1 then gives neighbour 0, which looks valid;
    // row therefore needs its own test.
    if (row < 0 || neighbour < 0 || neighbour >= RowCount())
        return;
    TTask* task = RowTask(row);
    if (step < 0)
        taskManager_->MoveTaskUp(task);
    else
        taskManager_->MoveTaskDown(task);
    SwapListRows(neighbour, row);
    // SwapListRows left the pointers in place, so they are exchanged here. The neighbour's pointer
    // has to be read before it is overwritten.
    TTask* other = RowTask(neighbour);
    setRowTask(neighbour, task);
    setRowTask(row, other);
    // The new place is selected before the old one is released, so the selection is not empty in
    // between.
    TaskView->topLevelItem(neighbour)->setSelected(true);
    TaskView->topLevelItem(row)->setSelected(false);
    TaskView->selectionModel()->setCurrentIndex(TaskView->model()->index(neighbour, 0),
                                                QItemSelectionModel::NoUpdate);
    // The selection signals above passed through a state with two rows selected; this call settles
    // the commands for the final one.
    TaskViewSelectItem(neighbour, true);
}

void TFormTaskList::btnUpClick() {
    moveSelected(-1);
}

void TFormTaskList::btnDownClick() {
    moveSelected(1);
}

// Repeats single steps: from row 3 it goes through 2 and 1 to 0. The row is looked up afresh after
// each step because the selection moves along. With no selection the row is -1 and the loop does
// not start.
void TFormTaskList::btnTopClick() {
    for (int row = FirstSelectedRow(); row > 0; row = FirstSelectedRow())
        btnUpClick();
}

// With five rows and row 2 selected, two steps are taken and the loop ends at row 4. The test for
// row >= 0 covers an empty selection.
void TFormTaskList::btnBottomClick() {
    for (int row = FirstSelectedRow(); row >= 0 && row < RowCount() - 1; row = FirstSelectedRow())
        btnDownClick();
}

// --- Starting and stopping ---------------------------------------------------------------------

void TFormTaskList::btnStartClick() {
    if (FirstSelectedRow() < 0)
        return;
    // Selected rows that are not stopped are passed over, so a mixed selection starts only the
    // tasks that can start.
    for (int i = 0; i < RowCount(); ++i) {
        TTask* task = RowTask(i);
        if (!IsRowSelected(i) || !task || task->Status.load() != tsStopped)
            continue;
        taskManager_->QueueTask(task);
        // The status is read again because the worker may already have taken the task by now, and
        // the icon should show the state it is in.
        SetRowImage(i, task->Status.load() - 1);
    }
    btnStop->setEnabled(true);
    btnStart->setEnabled(false);
    btnDel->setEnabled(false);
    Delete1->setEnabled(false);
}

void TFormTaskList::btnStopClick() {
    if (FirstSelectedRow() < 0)
        return;
    for (int i = 0; i < RowCount(); ++i) {
        TTask* task = RowTask(i);
        if (!IsRowSelected(i) || !task)
            continue;
        // One copy serves both comparisons; two separate loads could see different values while
        // the worker moves on.
        uint8_t s = task->Status.load();
        if (s != tsQueued && s != tsRunning)
            continue;
        taskManager_->StopTask(task);
        SetRowImage(i, task->Status.load() - 1);
    }
    btnStop->setEnabled(false);
    btnStart->setEnabled(true);
    btnDel->setEnabled(true);
    Delete1->setEnabled(true);
}

// --- Information, preview, output, other windows -----------------------------------------------

std::string TFormTaskList::QueryMediaInfoText(const std::string& path) {
    IMediaInfo* info = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MediaInfo, nullptr, CLSCTX_ALL, IID_IMediaInfo,
                                reinterpret_cast<void**>(&info))) ||
        !info)
        return kNoMediaInfoObject;
    platform::Bstr file(path);
    info->Open(file.get());
    BSTR text = nullptr;
    info->GetInfoText(&text);
    // The text is copied before the BSTR is freed. By COM's rules the caller owns a string
    // returned through an out parameter, so freeing it is this method's job.
    std::string result = platform::utf8FromBstr(text);
    SysFreeString(text);
    // Gives back the one reference that CoCreateInstance handed out; info must not be used after
    // this.
    info->Release();
    return result;
}

// With a task selected, its manager supplies the text. Otherwise the user picks a file, which is
// queried directly without becoming a task, and cancelling that choice ends the command.
void TFormTaskList::btnInfoClick() {
    int row = FirstSelectedRow();
    std::string text;
    if (row >= 0 && RowTask(row)) {
        text = taskManager_->GetMediaInfoText(RowTask(row));
    } else {
        if (!OpenDialog1->Execute())
            return;
        text = QueryMediaInfoText(FromQt(OpenDialog1->FileName));
    }
    if (!FormSourceInfo)
        return;
    // The text has to go in before ShowModal, which returns only when the window has been closed.
    FormSourceInfo->MemoInfo->SetText(ToQt(text));
    FormSourceInfo->ShowModal();
}

// The box and the menu entry stand for one setting. This handler copies the state from the box to
// the entry, PreviewShow1Click does it the other way round, and both then swap the two panels.
// Only the display changes; the tasks are not touched.
void TFormTaskList::pervCheckClick() {
    bool show = pervCheck->isChecked();
    PreviewShow1->setChecked(show);
    Image1->setVisible(show);
    Image2->setVisible(!show);
}

void TFormTaskList::PreviewShow1Click() {
    pervCheck->setChecked(PreviewShow1->isChecked());
    bool show = pervCheck->isChecked();
    Image1->setVisible(show);
    Image2->setVisible(!show);
}

void TFormTaskList::PlayOutputFile1Click() {
    int row = FirstSelectedRow();
    TTask* task = row >= 0 ? RowTask(row) : nullptr;
    if (!task)
        return;
    uint8_t s = task->Status.load();
    // A finished task's output can be opened in both windows, a failed one's only where the
    // window's traits allow it, and the two windows differ in this.
    if (s == tsFinished || (s == tsFailed && traits_.playFailedTasks))
        platform::ShellOpen(this, QStringLiteral("the output file"), ToQt(task->OutputFile));
}

// The other windows are reached through global pointers; while one is null, its command does
// nothing.
void TFormTaskList::About1Click() {
    if (FormAbout)
        FormAbout->ShowModal();
}

// Show leaves the log open beside this window, whereas the About window is modal.
void TFormTaskList::LogItemClick() {
    if (FormLog)
        FormLog->Show();
}

void TFormMpeg::ShowLog1Click() {
    LogItemClick();
}

void TFormAVI::Log1Click() {
    LogItemClick();
}

void TFormTaskList::Exit1Click() {
    Close();
}

// --- The MPEG window ---------------------------------------------------------------------------

namespace {

// The values go by position, in the member order of TTaskListTraits, so a member added or moved
// there has to be matched here and in kAviTraits.
const TTaskListTraits kMpegTraits = {
    "FormMpeg", "Convert to MPEG", false,     {628, 320}, {8, 48},
    true,       "ShowLog1",        "ShowLog", true,       nullptr,
};

// The controls both task dialogs have under the same names: the frame rate, the size and the
// three paths.
template <class Dialog> void showTaskInDialog(Dialog* d, const TTask& task) {
    int index = FrameRateIndex(task.FrameRate);
    if (index >= 0)
        d->FrameRate->SetItemIndex(index);
    d->edWidth->SetText(QString::number(task.Width));
    d->edHeight->SetText(QString::number(task.Height));
    d->edVideo->SetText(ToQt(task.VideoFile));
    d->edAudio->SetText(ToQt(task.AudioFile));
    d->edDest->SetText(ToQt(task.OutputFile));
}

// Width and height are taken as raw text and parsed later by addTask or btnOptClick. The format
// and codec fields are not touched here; the window that has such a control fills them itself.
template <class Dialog, class Values> void readDialogValues(const Dialog* d, Values& v) {
    v.frameRateIndex = d->FrameRate->ItemIndex();
    v.noMatrixChange = d->sizeNotChange->isChecked();
    v.width = d->edWidth->Text();
    v.height = d->edHeight->Text();
    v.video = d->edVideo->Text();
    v.audio = d->edAudio->Text();
    v.dest = d->edDest->Text();
}

const TTaskListTraits kAviTraits = {
    "FormAVI",
    "Convert to AVI",
    true,
    {632, 359},
    {16, 56},
    false,
    "Log1",
    "Showlog",
    false,
    "MPEG file|*.MPEG;*.MPG|Windows Media Video(WMV;ASF)|*.asf;*WMV|Audio Video Interleaved "
    "(AVI)|*.AVI|All File(*.*)|*.*",
};

} // namespace

TFormMpeg::TFormMpeg(QWidget* parent) : TFormTaskList(kMpegTraits, parent) {
    gMpegWindow = this;
    publishViews();
    FormCreate();
}

TFormMpeg::~TFormMpeg() {
    // The worker's last reports still find this window.
    FormDestroy();
    // Clears the pointer only while it still names this window, so a window of the same kind
    // created later stays registered.
    if (gMpegWindow == this)
        gMpegWindow = nullptr;
    publishViews();
}

// Starts from the stored preset and offers the dropped file as both video and audio source. The
// destination is cleared, so the path of an earlier task does not carry over.
void TFormMpeg::PrepareAddDialog(const QString& droppedPath) {
    TFormMpegOption* d = FormMpegOption;
    TMpegPreset preset = d->LoadPreset();
    d->FrameRate->SetItemIndex(preset.FrameRateIndex);
    d->sizeNotChange->setChecked(preset.NoChange);
    d->edWidth->SetText(QString::number(preset.Width));
    d->edHeight->SetText(QString::number(preset.Height));
    d->edVideo->SetText(droppedPath);
    d->edAudio->SetText(droppedPath);
    d->edDest->SetText(QString());
}

void TFormMpeg::PrepareOptionDialog(const TTask& task) {
    TFormMpegOption* d = FormMpegOption;
    // The output type is used directly as the list index, and OutputTypeFor relies on the same
    // match in the other direction, so the list's order must follow the type values.
    d->MPEGFormat->SetItemIndex(task.OutputType);
    showTaskInDialog(d, task);
}

bool TFormMpeg::RunDialog() {
    // The manager has to be handed over before ShowModal, which blocks until the dialog closes. A
    // result other than mrOk counts as cancelling.
    FormMpegOption->TaskManager = TaskManager();
    return FormMpegOption->ShowModal() == mrOk;
}

TFormTaskList::TDialogValues TFormMpeg::DialogValues() {
    TFormMpegOption* d = FormMpegOption;
    TDialogValues v;
    v.formatIndex = d->MPEGFormat->ItemIndex();
    readDialogValues(d, v);
    return v;
}

int TFormMpeg::OutputTypeFor(const TDialogValues& values) {
    // The format list always has a selection; without one a new task is VCD, the list's
    // first choice, and a changed one keeps its type.
    if (values.formatIndex >= fiMpeg1 && values.formatIndex <= fiDvd)
        return values.formatIndex;
    return -1;
}

// --- The AVI window ----------------------------------------------------------------------------

TFormAVI::TFormAVI(QWidget* parent) : TFormTaskList(kAviTraits, parent) {
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->DefaultExt = QStringLiteral("avi");
    SaveDialog1->Filter = QStringLiteral("Audio Video Interleaved (AVI)|*.avi");
    SaveDialog1->OverwritePrompt = true;
    gAviWindow = this;
    publishViews();
    FormCreate();
}

TFormAVI::~TFormAVI() {
    // Must happen here and not be left to the base destructor: by then the TFormAVI part and its
    // overrides are gone, while the worker could still be reporting.
    FormDestroy();
    if (gAviWindow == this)
        gAviWindow = nullptr;
    publishViews();
}

// Clears the size as well, so that numbers shown for an earlier task do not reappear for a new
// one.
void TFormAVI::PrepareAddDialog(const QString& droppedPath) {
    TFormAVIOption* d = FormAVIOption;
    d->edVideo->SetText(droppedPath);
    d->edAudio->SetText(droppedPath);
    d->edDest->SetText(QString());
    d->edWidth->SetText(QString());
    d->edHeight->SetText(QString());
}

void TFormAVI::PrepareOptionDialog(const TTask& task) {
    TFormAVIOption* d = FormAVIOption;
    showTaskInDialog(d, task);
    // The entry of the task's codec, when the list has it.
    for (int i = 0; i < d->aviCodecs->Count(); ++i) {
        // Entries are matched by the codec id kept as item data, not by their text, and the first
        // match wins.
        if (d->aviCodecs->ItemData(i) == task.CodecId) {
            d->aviCodecs->SetItemIndex(i);
            break;
        }
    }
}

bool TFormAVI::RunDialog() {
    FormAVIOption->TaskManager = TaskManager();
    return FormAVIOption->ShowModal() == mrOk;
}

TFormTaskList::TDialogValues TFormAVI::DialogValues() {
    TFormAVIOption* d = FormAVIOption;
    TDialogValues v;
    readDialogValues(d, v);
    int codec = d->aviCodecs->ItemIndex();
    // Without a selection the index is negative and hasCodec is false, so addTask and btnOptClick
    // leave the task's codec alone. The 0 stored as the id is then not read.
    v.hasCodec = codec >= 0;
    v.codecId = v.hasCodec ? d->aviCodecs->ItemData(codec) : 0;
    return v;
}

// This window has a single output type, so the dialog's values play no part in it.
int TFormAVI::OutputTypeFor(const TDialogValues&) {
    return otAvi;
}

} // namespace zolvane
