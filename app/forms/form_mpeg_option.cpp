// The MPEG task dialog.
#include "app/forms/form_mpeg_option.h"

#include <exception>
#include <memory>

#include "app/core/ini_accessor.h"
#include "app/forms/form_builders.h"
#include "app/forms/task_dialog_paths.h"
#include "platform/vcl/vcl_text.h"

namespace zolvane {

TFormMpegOption* FormMpegOption = nullptr;

namespace {

constexpr const char* kConfigFile = "config.ini";
constexpr const char* kProfileSection = "MPEGZRQ_CFG";
constexpr const char* kProfileFilter = "*.ini|*.ini";
// Must match the format list filled in the constructor and the section names below, since a list
// index selects the section.
constexpr int kFormatCount = 5;
constexpr int kRateCount = 5;
// Frame-rate indices the fixed-size formats use.
constexpr int kRate23976 = 0;
// These values are positions in the frame-rate list filled by the constructor, so reordering that
// list means changing them as well.
constexpr int kRate25 = 2;
constexpr int kRate2997 = 3;

// config.ini sections by format index.
constexpr const char* kPresetSections[kFormatCount] = {"MPEGI", "VCD", "MPEGII", "SVCD", "DVD"};

// Tells the formats whose size the user may edit from those whose size follows from the rate. An
// index of -1 counts as fixed, which agrees with the fallback to VCD when presets are loaded.
bool freeSize(int format) {
    return format == fiMpeg1 || format == fiMpeg2;
}

// The fixed sizes of VCD, SVCD and DVD by rate: the 525-line size at the rates the format
// allows for it, otherwise 25 fps and the 625-line size.
TMpegPreset fixedPreset(int format, int index) {
    TMpegPreset p;
    p.NoChange = false;
    switch (format) {
    case fiVcd:
        // VCD keeps 23.976 and 29.97 fps at 352x240. Any other index, for example 1 for 24 fps,
        // becomes 25 fps at 352x288.
        if (index == kRate23976 || index == kRate2997) {
            p = {352, 240, index, false};
        } else {
            p = {352, 288, kRate25, false};
        }
        break;
    case fiSvcd:
        // SVCD and DVD keep only 29.97 fps. Index 0 turns into 25 fps here, although VCD accepts
        // it.
        p = index == kRate2997 ? TMpegPreset{480, 480, index, false}
                               : TMpegPreset{480, 576, kRate25, false};
        break;
    default: // fiDvd
        p = index == kRate2997 ? TMpegPreset{720, 480, index, false}
                               : TMpegPreset{720, 576, kRate25, false};
        break;
    }
    return p;
}

// The accessor is given back through Release instead of delete. unique_ptr does not call the
// deleter for a null pointer, so a failed creation needs no check here.
struct IniReleaser {
    void operator()(IIniAccessor* ini) const { ini->Release(); }
};
using IniPtr = std::unique_ptr<IIniAccessor, IniReleaser>;

// May return null, so callers test the result before using it. Setting the section here lets them
// pass bare key names afterwards.
IniPtr openIni(const char* file, const char* section) {
    IniPtr ini(NewIniAccessor());
    if (ini) {
        ini->SetFile(file);
        ini->SetSection(section);
    }
    return ini;
}

QString decimal(int value) {
    return QString::number(value);
}

} // namespace

int MpegTaskSampleRate(int formatIndex) {
    // An index outside the list, such as -1 for no selection, also gets 44100.
    return (formatIndex == fiMpeg2 || formatIndex == fiDvd) ? 48000 : 44100;
}

TFormMpegOption::TFormMpegOption(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("FormMpegOption"));
    SetCaption(QStringLiteral("Mpeg Option"));
    SetClientSize(442, 336);
    SetCentred(true);

    using namespace formbuild;

    Label1 = label("Label1", "Format", this, {16, 20, 68, 18});
    MPEGFormat = new TSuiComboBox(this);
    named(MPEGFormat, "MPEGFormat");
    MPEGFormat->setGeometry(96, 16, 161, 22);
    for (const char* text : {"MPEG I", "VCD", "MPEG II", "SVCD", "DVD"})
        MPEGFormat->AddItem(QString::fromLatin1(text));
    // Selected before OnChange is assigned, so MPEGFormatChange cannot run while the controls it
    // fills are still missing.
    MPEGFormat->SetItemIndex(fiVcd);
    MPEGFormat->OnChange = [this] { MPEGFormatChange(); };

    suiGroupBox1 = new QGroupBox(QStringLiteral("MPEG Setting"), this);
    named(suiGroupBox1, "suiGroupBox1");
    suiGroupBox1->setGeometry(16, 48, 410, 124);

    Label2 = label("Label2", "FrameRate", suiGroupBox1, {12, 26, 70, 18});
    FrameRate = new TSuiComboBox(suiGroupBox1);
    named(FrameRate, "FrameRate");
    FrameRate->setGeometry(96, 22, 145, 22);
    for (const char* text :
         {"23.976 fps (NTSC)", "24.00 fps", "25 .00fps (PAL)", "29.97 fps(NTSC)", "30.00 fps"})
        FrameRate->AddItem(QString::fromLatin1(text));
    FrameRate->OnChange = [this] { FrameRateChange(); };

    sizeNotChange = new QCheckBox(QStringLiteral("No Matrix Change"), suiGroupBox1);
    named(sizeNotChange, "sizeNotChange");
    sizeNotChange->setGeometry(260, 24, 140, 18);

    Label3 = label("Label3", "Width/Height", suiGroupBox1, {12, 58, 80, 18});
    edWidth = edit("edWidth", suiGroupBox1, {96, 54, 60, 22});
    edWidth->OnExit = [this] { edWidthExit(); };
    Label4 = label("Label4", "/", suiGroupBox1, {164, 58, 10, 18});
    edHeight = edit("edHeight", suiGroupBox1, {180, 54, 60, 22});
    edHeight->OnExit = [this] { edHeightExit(); };

    suiButton1 = button("suiButton1", "Save Profile", suiGroupBox1, {12, 88, 120, 25});
    suiButton1->OnClick = [this] { suiButton1Click(); };
    suiButton2 = button("suiButton2", "Load Profile", suiGroupBox1, {145, 88, 120, 25});
    suiButton2->OnClick = [this] { suiButton2Click(); };
    suiButton3 = button("suiButton3", "Set to Default", suiGroupBox1, {278, 88, 120, 25});
    suiButton3->OnClick = [this] { suiButton3Click(); };

    Label5 = label("Label5", "Video Source", this, {16, 190, 104, 18});
    edVideo = edit("edVideo", this, {124, 186, 252, 22});
    edVideo->setReadOnly(true);
    suiButton6 = button("suiButton6", "...", this, {384, 186, 40, 22});
    suiButton6->OnClick = [this] { suiButton6Click(); };

    Label6 = label("Label6", "Audio Source", this, {16, 220, 104, 18});
    edAudio = edit("edAudio", this, {124, 216, 252, 22});
    suiButton7 = button("suiButton7", "...", this, {384, 216, 40, 22});
    suiButton7->OnClick = [this] { suiButton7Click(); };

    Label7 = label("Label7", "Destination File", this, {16, 250, 104, 18});
    edDest = edit("edDest", this, {124, 246, 252, 22});
    suiButton8 = button("suiButton8", "...", this, {384, 246, 40, 22});
    suiButton8->OnClick = [this] { suiButton8Click(); };

    // OK gets no modal result of its own, unlike Cancel, because runChecksAndClose has to decide
    // whether the dialog may close.
    suiButton5 = button("suiButton5", "&OK", this, {120, 292, 89, 25});
    suiButton5->OnClick = [this] { suiButton5Click(); };
    suiButton4 = button("suiButton4", "&Cancel", this, {233, 292, 89, 25});
    suiButton4->SetModalResult(mrCancel);

    // The first pair of dialogs serves the profile files; the media pair is handed to the path
    // helpers through pathRows.
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->Filter = QString::fromLatin1(kProfileFilter);
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->Filter = QString::fromLatin1(kProfileFilter);
    SaveDialog1->DefaultExt = QStringLiteral("ini");
    OpenDialogMedia = new TOpenDialog(this);
    SaveDialogMedia = new TSaveDialog(this);
    SaveDialogMedia->OverwritePrompt = true;

    FormCreate();
}

TMpegPreset TFormMpegOption::LoadPreset() {
    int format = MPEGFormat->ItemIndex();
    if (format < 0 || format >= kFormatCount)
        format = fiVcd;
    IniPtr ini = openIni(kConfigFile, kPresetSections[format]);
    int index = ini ? ini->ReadInt("FrameRate", 0) : 0;
    // The fixed formats leave here with only the rate read; a width or height in their section
    // would have no effect.
    if (!freeSize(format))
        return fixedPreset(format, index);
    TMpegPreset p;
    if (ini) {
        p.Width = ini->ReadInt("Width", 0);
        p.Height = ini->ReadInt("Height", 0);
        p.NoChange = ini->ReadInt("NoChg", 0) != 0;
    }
    // A size of 0 means that none is stored, so the flag is forced on. For a section without keys
    // the dialog shows 0 by 0 with "No Matrix Change" ticked, which checkSize accepts because 0 is
    // a multiple of 16.
    if (p.Width == 0 || p.Height == 0)
        p.NoChange = true;
    p.FrameRateIndex = (index >= 0 && index < kRateCount) ? index : 0;
    return p;
}

TMpegPreset TFormMpegOption::PresetForFrameRate(int* index) {
    int format = MPEGFormat->ItemIndex();
    if (format < 0 || format >= kFormatCount)
        format = fiVcd;
    if (*index < 0)
        *index = 0;
    // The corrected rate goes back to the caller. For DVD with *index 4 (30 fps) the result is
    // 720x576 and *index becomes 2.
    if (!freeSize(format)) {
        TMpegPreset p = fixedPreset(format, *index);
        *index = p.FrameRateIndex;
        return p;
    }
    TMpegPreset p;
    // The size comes from the stored preset and not from the edits, so a rate change shows the
    // stored size again.
    if (IniPtr ini = openIni(kConfigFile, kPresetSections[format])) {
        p.Width = ini->ReadInt("Width", 0);
        p.Height = ini->ReadInt("Height", 0);
        p.NoChange = ini->ReadInt("NoChg", 0) != 0;
    }
    if (p.Width == 0 || p.Height == 0)
        p.NoChange = true;
    p.FrameRateIndex = *index;
    return p;
}

void TFormMpegOption::SavePreset(int width, int height, int frameRateIndex, bool noChange) {
    int format = MPEGFormat->ItemIndex();
    // Loading falls back to VCD here, but saving stops, so that a missing selection cannot
    // overwrite the VCD preset.
    if (format < 0 || format >= kFormatCount)
        return;
    IniPtr ini = openIni(kConfigFile, kPresetSections[format]);
    if (!ini)
        return;
    if (freeSize(format)) {
        ini->WriteInt("Width", width);
        ini->WriteInt("Height", height);
        ini->WriteInt("NoChg", noChange ? 1 : 0);
    }
    ini->WriteInt("FrameRate", frameRateIndex);
}

void TFormMpegOption::showPreset(const TMpegPreset& preset) {
    // Read from the format list and not from the preset, so the list must already show the right
    // format when this is called.
    const bool editable = freeSize(MPEGFormat->ItemIndex());
    edWidth->setEnabled(editable);
    edHeight->setEnabled(editable);
    // A rate outside the list clears the selection, as no entry could stand for it.
    FrameRate->SetItemIndex(preset.FrameRateIndex >= 0 && preset.FrameRateIndex < kRateCount
                                ? preset.FrameRateIndex
                                : -1);
    sizeNotChange->setChecked(preset.NoChange);
    edWidth->SetText(decimal(preset.Width));
    edHeight->SetText(decimal(preset.Height));
}

void TFormMpegOption::MPEGFormatChange() {
    showPreset(LoadPreset());
}

void TFormMpegOption::FrameRateChange() {
    int index = FrameRate->ItemIndex();
    TMpegPreset p = PresetForFrameRate(&index);
    // Writes the possibly corrected rate back into the list. Picking 24 fps for SVCD shows 25 fps
    // with 480x576.
    FrameRate->SetItemIndex(index);
    sizeNotChange->setChecked(p.NoChange);
    edWidth->SetText(decimal(p.Width));
    edHeight->SetText(decimal(p.Height));
}

void TFormMpegOption::suiButton3Click() {
    // Stores what the controls show now as the preset of the current format; LoadPreset returns it
    // the next time that format is chosen. It does not reset the controls.
    SavePreset(platform::DecimalValue(edWidth->Text()), platform::DecimalValue(edHeight->Text()),
               FrameRate->ItemIndex(), sizeNotChange->isChecked());
}

void TFormMpegOption::suiButton1Click() {
    if (!SaveDialog1->Execute())
        return;
    // Kept in a named string so that the pointer given to openIni stays valid until the handler
    // ends.
    const std::string path = platform::FromQt(SaveDialog1->FileName);
    IniPtr ini = openIni(path.c_str(), kProfileSection);
    if (!ini)
        return;
    const int format = MPEGFormat->ItemIndex();
    // The format goes into the profile because the section name is the same for each format; in
    // config.ini the section itself tells them apart.
    ini->WriteInt("Type", format);
    if (freeSize(format)) {
        ini->WriteInt("Width", platform::DecimalValue(edWidth->Text()));
        ini->WriteInt("Height", platform::DecimalValue(edHeight->Text()));
        ini->WriteInt("NoChg", sizeNotChange->isChecked() ? 1 : 0);
    }
    ini->WriteInt("FrameRate", FrameRate->ItemIndex());
}

void TFormMpegOption::suiButton2Click() {
    if (!OpenDialog1->Execute())
        return;
    const std::string path = platform::FromQt(OpenDialog1->FileName);
    IniPtr ini = openIni(path.c_str(), kProfileSection);
    if (!ini)
        return;
    int format = ini->ReadInt("Type", fiVcd);
    if (format < 0 || format >= kFormatCount)
        format = fiVcd;
    TMpegPreset p;
    p.Width = ini->ReadInt("Width", 0);
    p.Height = ini->ReadInt("Height", 0);
    // The default is 1 here, against 0 in LoadPreset, so a profile without this key keeps the
    // source size even if it holds a width and height.
    p.NoChange = ini->ReadInt("NoChg", 1) != 0;
    p.FrameRateIndex = ini->ReadInt("FrameRate", 0);
    // Has to come before showPreset, which enables or disables the size edits by the selected
    // format. For the fixed formats only the stored rate is used and the size is computed anew.
    MPEGFormat->SetItemIndex(format);
    // A stored rate outside the list leaves the list without a selection (MPEG I and II).
    showPreset(freeSize(format) ? p : fixedPreset(format, p.FrameRateIndex));
}

bool TFormMpegOption::checkSize(TSuiEdit* edit) {
    // The remainder decides: 352 is 22 times 16 and passes, 350 leaves 14 and is refused. The
    // sizes in fixedPreset are multiples of 16, so they pass as well.
    if (platform::DecimalValue(edit->Text()) % 16 == 0)
        return true;
    platform::ShowError(this, QStringLiteral("Width and height should be dived by 16"));
    edit->setFocus();
    return false;
}

void TFormMpegOption::edWidthExit() {
    checkSize(edWidth);
}

void TFormMpegOption::edHeightExit() {
    checkSize(edHeight);
}

void TFormMpegOption::suiButton5Click() {
    // A failure while checking keeps the dialog open with the user's entries.
    try {
        runChecksAndClose();
    } catch (const std::exception&) {
    }
}

void TFormMpegOption::runChecksAndClose() {
    // Height is not checked while the width fails, so the user sees one message at a time and the
    // focus stays on the first wrong field.
    if (!checkSize(edWidth) || !checkSize(edHeight))
        return;
    if (!CheckTaskPaths(pathRows()))
        return;
    // Reached only after the checks have passed; each earlier return leaves the dialog open.
    SetModalResult(mrOk);
}

TTaskPathRows TFormMpegOption::pathRows() {
    // Gathers the edits and media dialogs that the path helpers work on, so the three "..."
    // buttons and the OK check share one description. The manager is passed by address, and ".mpg"
    // is the extension for this kind of task.
    return {this, edVideo, edAudio, edDest, OpenDialogMedia, SaveDialogMedia, &TaskManager, ".mpg"};
}

void TFormMpegOption::suiButton6Click() {
    ChooseVideoFile(pathRows());
}

void TFormMpegOption::suiButton7Click() {
    ChooseAudioFile(pathRows());
}

void TFormMpegOption::suiButton8Click() {
    ChooseDestinationFile(pathRows());
}

} // namespace zolvane
