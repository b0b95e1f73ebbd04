// The AVI task dialog.
#include "app/forms/form_avi_option.h"

#include <exception>

#include "app/forms/form_builders.h"
#include "app/forms/task_dialog_paths.h"
#include "outside/include/avi_encode.h"
#include "platform/com/bstr.h"
#include "platform/vcl/vcl_text.h"

namespace zolvane {

TFormAVIOption* FormAVIOption = nullptr;

namespace {

// In-process, in-process handler, local and remote server: whatever serves the class.
constexpr DWORD kAnyContext = 0x17;

} // namespace

int FindPreferredCodec(const QStringList& names) {
    const int n = static_cast<int>(names.size());
    if (n == 0)
        return -1;
    for (const char* prefix : {"XVID", "divx", "Indeo"}) {
        const QString p = QString::fromLatin1(prefix);
        for (int step = 1; step <= n; ++step) {
            const int i = step % n; // 1, 2, ..., n - 1, then 0
            if (names[i].startsWith(p, Qt::CaseInsensitive))
                return i;
        }
    }
    return -1;
}

TFormAVIOption::TFormAVIOption(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("FormAVIOption"));
    SetCaption(QStringLiteral("AVI Options"));
    SetClientSize(432, 343);
    SetCentred(true);

    using namespace formbuild;

    Label1 = label("Label1", "Video Codecs", this, {16, 20, 88, 18});
    aviCodecs = new TSuiComboBox(this);
    named(aviCodecs, "aviCodecs");
    aviCodecs->setGeometry(112, 16, 296, 22);

    suiGroupBox1 = new QGroupBox(QStringLiteral("Video Setting"), this);
    named(suiGroupBox1, "suiGroupBox1");
    suiGroupBox1->setGeometry(16, 52, 400, 96);

    Label2 = label("Label2", "FrameRate", suiGroupBox1, {12, 26, 70, 18});
    FrameRate = new TSuiComboBox(suiGroupBox1);
    named(FrameRate, "FrameRate");
    FrameRate->setGeometry(96, 22, 145, 22);
    for (const char* text :
         {"23.976 fps (NTSC)", "24 fps", "25 fps (PAL)", "29.97 fps(NTSC)", "30 fps"})
        FrameRate->AddItem(QString::fromLatin1(text));
    FrameRate->SetItemIndex(2);

    sizeNotChange = new QCheckBox(QStringLiteral("No Matrix Change"), suiGroupBox1);
    named(sizeNotChange, "sizeNotChange");
    sizeNotChange->setGeometry(256, 24, 136, 18);

    Label3 = label("Label3", "Width/Height", suiGroupBox1, {12, 60, 80, 18});
    edWidth = edit("edWidth", suiGroupBox1, {96, 56, 60, 22});
    Label4 = label("Label4", "/", suiGroupBox1, {164, 60, 10, 18});
    edHeight = edit("edHeight", suiGroupBox1, {180, 56, 60, 22});

    Label5 = label("Label5", "Video Source", this, {16, 172, 104, 18});
    edVideo = edit("edVideo", this, {124, 168, 244, 22});
    edVideo->setReadOnly(true);
    suiButton6 = button("suiButton6", "...", this, {376, 168, 40, 22});
    suiButton6->OnClick = [this] { suiButton6Click(); };

    Label6 = label("Label6", "Audio Source", this, {16, 204, 104, 18});
    edAudio = edit("edAudio", this, {124, 200, 244, 22});
    suiButton7 = button("suiButton7", "...", this, {376, 200, 40, 22});
    suiButton7->OnClick = [this] { suiButton7Click(); };

    Label7 = label("Label7", "Destination File", this, {16, 236, 104, 18});
    edDest = edit("edDest", this, {124, 232, 244, 22});
    suiButton8 = button("suiButton8", "...", this, {376, 232, 40, 22});
    suiButton8->OnClick = [this] { suiButton8Click(); };

    suiButton5 = button("suiButton5", "&OK", this, {112, 292, 89, 25});
    suiButton5->OnClick = [this] { suiButton5Click(); };
    suiButton4 = button("suiButton4", "&Cancel", this, {228, 292, 89, 25});
    suiButton4->SetModalResult(mrCancel);

    OpenDialogMedia = new TOpenDialog(this);
    SaveDialogMedia = new TSaveDialog(this);
    SaveDialogMedia->OverwritePrompt = true;

    FormCreate();
}

void TFormAVIOption::FormCreate() {
    IAVIEncode* encoder = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AVIEncode, nullptr, kAnyContext, IID_IAVIEncode,
                                reinterpret_cast<void**>(&encoder))) ||
        !encoder)
        return;
    LONG count = 0;
    if (FAILED(encoder->GetCodecCount(&count)))
        count = 0;
    QStringList names;
    for (LONG i = 0; i < count; ++i) {
        BSTR name = nullptr;
        LONG id = 0;
        const bool named = SUCCEEDED(encoder->GetCodecName(i, &name));
        const bool identified = SUCCEEDED(encoder->GetCodecId(i, &id));
        if (named && identified) {
            const QString text = platform::ToQt(platform::utf8FromBstr(name));
            aviCodecs->AddItem(text, id);
            names.append(text);
        }
        SysFreeString(name);
    }
    aviCodecs->SetItemIndex(FindPreferredCodec(names));
    encoder->Release();
}

void TFormAVIOption::suiButton5Click() {
    try {
        if (CheckTaskPaths(pathRows()))
            SetModalResult(mrOk);
    } catch (const std::exception&) {
        // A failure while checking keeps the dialog open with the user's entries.
    }
}

TTaskPathRows TFormAVIOption::pathRows() {
    return {this, edVideo, edAudio, edDest, OpenDialogMedia, SaveDialogMedia, &TaskManager, ".avi"};
}

void TFormAVIOption::suiButton6Click() {
    ChooseVideoFile(pathRows());
}

void TFormAVIOption::suiButton7Click() {
    ChooseAudioFile(pathRows());
}

void TFormAVIOption::suiButton8Click() {
    ChooseDestinationFile(pathRows());
}

} // namespace zolvane
