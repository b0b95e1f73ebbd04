// The program's run.
#include "app/program/program.h"

#include <exception>

#include "app/forms/form_about.h"
#include "app/forms/form_avi_option.h"
#include "app/forms/form_log.h"
#include "app/forms/form_main.h"
#include "app/forms/form_mpeg_option.h"
#include "app/forms/form_source_info.h"
#include "app/forms/form_task_list.h"
#include "platform/vcl/vcl_seams.h"
#include "platform/vcl/vcl_sync.h"

namespace zolvane {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

void ShowCurrentException() {
    QString text;
    try {
        throw;
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        // A thrown object that is not an exception shows an empty text.
    }
    platform::ShowError(nullptr, text);
}

void CreateForms(const std::function<void(const char*)>& onCreated) {
    auto created = [&](const char* name) {
        if (onCreated)
            onCreated(name);
    };
    FormMain = new TFormMain;
    created("FormMain");
    // The start window owns the task-list windows: each is modal to it alone, so the log they
    // show takes input while they run.
    FormMpeg = new TFormMpeg(FormMain);
    created("FormMpeg");
    FormMpegOption = new TFormMpegOption;
    created("FormMpegOption");
    FormSourceInfo = new TFormSourceInfo;
    created("FormSourceInfo");
    FormAVI = new TFormAVI(FormMain);
    created("FormAVI");
    FormAVIOption = new TFormAVIOption;
    created("FormAVIOption");
    FormAbout = new TFormAbout;
    created("FormAbout");
    FormLog = new TFormLog;
    created("FormLog");
}

namespace {

template <typename T> void deleteForm(T*& form) {
    delete form;
    form = nullptr;
}

} // namespace

void DestroyForms() {
    // The workers report into the log and their windows until they have ended, so both are
    // shut down while every form still exists.
    if (FormMpeg)
        FormMpeg->FormDestroy();
    if (FormAVI)
        FormAVI->FormDestroy();
    deleteForm(FormLog);
    deleteForm(FormAbout);
    deleteForm(FormAVIOption);
    deleteForm(FormAVI);
    deleteForm(FormSourceInfo);
    deleteForm(FormMpegOption);
    deleteForm(FormMpeg);
    deleteForm(FormMain);
}

int RunProgram(const std::function<void(const char*)>& onCreated) {
    platform::InstallSynchronizeWakeHook();
    InstallLogDateTimeFormatter();
    try {
        CreateForms(onCreated);
        // Closing the start window ends the program.
        QObject::connect(FormMain, &QDialog::finished, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        FormMain->Show();
        QApplication::exec();
    } catch (...) {
        ShowCurrentException();
    }
    DestroyForms();
    SetLogDateTimeFormatter({});
    platform::RemoveSynchronizeWakeHook();
    return 0;
}

} // namespace zolvane
