// The AVI task dialog: the codec list of the outside AVI encoder, frame rate, size and the
// three paths of one AVI task.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_seams.h"

namespace zolvane {

class TTaskManager;
struct TTaskPathRows;

// The entry a new codec list selects: the first name beginning with "XVID", else "divx",
// else "Indeo", letter case ignored; each search starts at the second entry and ends with
// the first. -1 when no name matches.
int FindPreferredCodec(const QStringList& names);

class TFormAVIOption : public TForm {
    Q_OBJECT

  public:
    explicit TFormAVIOption(QWidget* parent = nullptr);

    QLabel* Label1; // "Video Codecs"
    TSuiComboBox* aviCodecs;
    QGroupBox* suiGroupBox1; // "Video Setting"
    QLabel* Label2;          // "FrameRate"
    TSuiComboBox* FrameRate;
    QCheckBox* sizeNotChange; // "No Matrix Change"
    QLabel* Label3;           // "Width/Height"
    TSuiEdit* edWidth;
    QLabel* Label4; // "/"
    TSuiEdit* edHeight;
    QLabel* Label5; // "Video Source"
    TSuiEdit* edVideo;
    TSuiButton* suiButton6; // "..."
    QLabel* Label6;         // "Audio Source"
    TSuiEdit* edAudio;
    TSuiButton* suiButton7; // "..."
    QLabel* Label7;         // "Destination File"
    TSuiEdit* edDest;
    TSuiButton* suiButton8; // "..."
    TSuiButton* suiButton5; // "&OK"
    TSuiButton* suiButton4; // "&Cancel"
    TOpenDialog* OpenDialogMedia;
    TSaveDialog* SaveDialogMedia;

    TTaskManager* TaskManager = nullptr;

    // Fills the codec list from a new AVIEncode object, once; without the class the list
    // stays empty. The caller has called CoInitialize.
    void FormCreate() override;
    void suiButton5Click(); // OK
    void suiButton6Click();
    void suiButton7Click();
    void suiButton8Click();

  private:
    TTaskPathRows pathRows();
};

extern TFormAVIOption* FormAVIOption;

} // namespace zolvane
