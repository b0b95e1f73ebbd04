// The log window and the Qt date-time text of log lines.
#include "app/forms/form_log.h"

#include <QDateTime>
#include <QLocale>
#include <QVBoxLayout>

#include "platform/vcl/vcl_text.h"

namespace zolvane {

TFormLog* FormLog = nullptr;

namespace {
constexpr int kTopPanelHeight = 41;
// Where the window stands when first shown.
constexpr int kDesignLeft = 200;
constexpr int kDesignTop = 140;
} // namespace

TFormLog::TFormLog(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("FormLog"));
    SetCaption(QStringLiteral("Convert Log"));
    SetUIStyle(TUIStyle::DeepBlue);
    SetClientSize(580, 388);
    SetDesignPosition(kDesignLeft, kDesignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setAttribute(Qt::WA_StyledBackground);
    TopPanel->setFixedHeight(kTopPanelHeight);
    layout->addWidget(TopPanel);

    suiButton1 = new TSuiButton(QStringLiteral("Clear"), TopPanel);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton1->setGeometry(8, 8, 75, 25);
    suiButton1->OnClick = [this] { suiButton1Click(); };

    suiButton2 = new TSuiButton(QStringLiteral("Close"), TopPanel);
    suiButton2->setObjectName(QStringLiteral("suiButton2"));
    suiButton2->setGeometry(96, 8, 75, 25);
    suiButton2->OnClick = [this] { suiButton2Click(); };

    MemoLog = new TSuiMemo(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    layout->addWidget(MemoLog, 1);

    FormCreate();
}

TFormLog::~TFormLog() {
    if (LogSink() == this)
        SetLogSink(nullptr);
}

void TFormLog::FormCreate() {
    SetLogSink(this);
}

void TFormLog::suiButton1Click() {
    MemoLog->Clear();
}

void TFormLog::suiButton2Click() {
    Close();
}

void TFormLog::AppendLine(const std::string& line) {
    MemoLog->AddLine(platform::ToQt(line));
}

void InstallLogDateTimeFormatter() {
    SetLogDateTimeFormatter([] {
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        return platform::FromQt(locale.toString(now.date(), QLocale::ShortFormat) +
                                QLatin1Char(' ') +
                                locale.toString(now.time(), QLocale::LongFormat));
    });
}

} // namespace zolvane
