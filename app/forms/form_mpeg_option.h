// The MPEG task dialog: format, frame rate and size of one MPEG task with the per-format
// presets in config.ini, profile files, and the three paths.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_seams.h"

namespace zolvane {

class TTaskManager;
struct TTaskPathRows;

// Indices of the format list; each is the task's output type.
enum TMpegFormatIndex : int {
    fiMpeg1 = 0,
    fiVcd = 1,
    fiMpeg2 = 2,
    fiSvcd = 3,
    fiDvd = 4,
};

// The audio sample rate a task of the format index gets: 44100 Hz for MPEG I, VCD and SVCD
// (an SVCD disc requires it), 48000 Hz for MPEG II and DVD.
int MpegTaskSampleRate(int formatIndex);
// Every AVI task gets 48000 Hz.
inline constexpr int kAviTaskSampleRate = 48000;

// Size, frame-rate index and keep-size flag of a format's preset.
struct TMpegPreset {
    int Width = 0;
    int Height = 0;
    int FrameRateIndex = 0;
    bool NoChange = false;
};

class TFormMpegOption : public TForm {
    Q_OBJECT

  public:
    explicit TFormMpegOption(QWidget* parent = nullptr);

    QLabel* Label1; // "Format"
    TSuiComboBox* MPEGFormat;
    QGroupBox* suiGroupBox1; // "MPEG Setting"
    QLabel* Label2;          // "FrameRate"
    TSuiComboBox* FrameRate;
    QCheckBox* sizeNotChange; // "No Matrix Change"
    QLabel* Label3;           // "Width/Height"
    TSuiEdit* edWidth;
    QLabel* Label4; // "/"
    TSuiEdit* edHeight;
    TSuiButton* suiButton1; // "Save Profile"
    TSuiButton* suiButton2; // "Load Profile"
    TSuiButton* suiButton3; // "Set to Default"
    QLabel* Label5;         // "Video Source"
    TSuiEdit* edVideo;      // read-only
    TSuiButton* suiButton6; // "..."
    QLabel* Label6;         // "Audio Source"
    TSuiEdit* edAudio;
    TSuiButton* suiButton7; // "..."
    QLabel* Label7;         // "Destination File"
    TSuiEdit* edDest;
    TSuiButton* suiButton8; // "..."
    TSuiButton* suiButton5; // "&OK"
    TSuiButton* suiButton4; // "&Cancel"
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;
    TOpenDialog* OpenDialogMedia;
    TSaveDialog* SaveDialogMedia;

    // The manager of the window showing the dialog, set before every showing; only the
    // destination check uses it.
    TTaskManager* TaskManager = nullptr;

    // The preset of the current format from config.ini.
    TMpegPreset LoadPreset();
    // The size and flag of the current format at frame-rate index *index (-1: none, which
    // becomes 0); VCD, SVCD and DVD change *index to a rate their size table has.
    TMpegPreset PresetForFrameRate(int* index);
    // Stores the current format's preset keys in config.ini (VCD, SVCD, DVD: the rate only).
    void SavePreset(int width, int height, int frameRateIndex, bool noChange);

    void MPEGFormatChange();
    void FrameRateChange();
    void suiButton3Click(); // Set to Default
    void suiButton1Click(); // Save Profile
    void suiButton2Click(); // Load Profile
    void edWidthExit();
    void edHeightExit();
    void suiButton5Click(); // OK
    void suiButton6Click(); // video "..."
    void suiButton7Click(); // audio "..."
    void suiButton8Click(); // destination "..."

  private:
    // Puts a preset into the controls; the size edits are enabled for MPEG I and II only.
    void showPreset(const TMpegPreset& preset);
    // Shows the size message and returns the focus to edit when its value is no multiple of
    // 16; answers whether it is one.
    bool checkSize(TSuiEdit* edit);
    void runChecksAndClose();
    TTaskPathRows pathRows();
};

extern TFormMpegOption* FormMpegOption;

} // namespace zolvane
