// The MPEG and AVI task dialogs: layout and initial state, presets over config.ini, profile
// files, OK's checks, the "..." flows, the destination check and the codec list.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/program_folder.h"
#include "app/core/task_manager.h"
#include "app/forms/form_avi_option.h"
#include "app/forms/form_mpeg_option.h"
#include "platform/com/com.h"
#include "tests/support/gui/gui_support.h"
#include "tests/support/gui/seam_fakes.h"
#include "tests/support/outside_fakes.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace zolvane {
namespace {

using gui_test::WhenModal;
using testsupport::readFileBytes;
using testsupport::TempDir;

// Selects an entry as the user does: the control's own user-choice signal.
void choose(TSuiComboBox* list, int index) {
    // The index is set before the signal goes out, so a handler that reads ItemIndex sees the new
    // entry. Qt sends activated only for a choice made by the user, so setting the index alone
    // would not run the dialog's handlers.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

QStringList itemTexts(const TSuiComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->Count(); ++i)
        texts.append(list->ItemText(i));
    return texts;
}

// Each test gets a fresh program folder, fake message boxes and scripted file dialogs.
class DialogTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so dir_ already has a path here, and the folder
    // is in place before a test body creates its dialog.
    DialogTest() { SetProgramFolderForTesting(dir_.path()); }
    // A destructor body runs before the members are destroyed, so the program folder is taken off
    // dir_ while that directory object still exists.
    ~DialogTest() override { SetProgramFolderForTesting(""); }

    // Gives the raw bytes, so the tests can compare line ends, key order and text that the dialog
    // should leave alone.
    std::string config() const { return readFileBytes(dir_.file("config.ini")); }
    // A negative size means that there is no file. An empty config.ini would still count as
    // existing, which is what the tests for "nothing written" need.
    bool configExists() const { return testsupport::fileSize(dir_.file("config.ini")) >= 0; }

    // No class from the user's registry: the AVI dialog's codec list stays empty here.
    testsupport::PrivateRegistry registry_;
    TempDir dir_;
    gui_test::RecordingMessages messages_;
    // Tests put the results of the coming file dialogs into answers, in the order in which the
    // dialogs open, with nullopt for a cancelled one. What the dialog asked for is then found in
    // requests.
    gui_test::ScriptedFileDialogs files_;
};

// --- Layout and initial state -------------------------------------------------------------

TEST_F(DialogTest, MpegDialogStartsWithItsListsAndSelections) {
    TFormMpegOption form;
    EXPECT_EQ(form.objectName(), "FormMpegOption");
    EXPECT_EQ(form.Caption(), "Mpeg Option");
    EXPECT_EQ(itemTexts(form.MPEGFormat), QStringList({"MPEG I", "VCD", "MPEG II", "SVCD", "DVD"}));
    EXPECT_EQ(form.MPEGFormat->ItemIndex(), 1);
    EXPECT_EQ(itemTexts(form.FrameRate),
              QStringList({"23.976 fps (NTSC)", "24.00 fps", "25 .00fps (PAL)", "29.97 fps(NTSC)",
                           "30.00 fps"}));
    // VCD is selected at the start, yet no rate is chosen and the size edits are open. The preset
    // is applied when a format is chosen, not when the form is built; choosing VCD would give rate
    // 0 and a fixed 352x240.
    EXPECT_EQ(form.FrameRate->ItemIndex(), -1);
    EXPECT_FALSE(form.sizeNotChange->isChecked());
    EXPECT_TRUE(form.edWidth->isEnabled());
    EXPECT_TRUE(form.edHeight->isEnabled());
    // The video name is read-only and is filled through its "..." button, while the audio name can
    // also be typed.
    EXPECT_TRUE(form.edVideo->isReadOnly());
    EXPECT_FALSE(form.edAudio->isReadOnly());
    EXPECT_EQ(form.suiGroupBox1->title(), "MPEG Setting");
    EXPECT_EQ(form.suiButton1->text(), "Save Profile");
    EXPECT_EQ(form.suiButton2->text(), "Load Profile");
    EXPECT_EQ(form.suiButton3->text(), "Set to Default");
    EXPECT_EQ(form.suiButton5->text(), "&OK");
    EXPECT_EQ(form.suiButton4->text(), "&Cancel");

    // These paths only fill the edits for the screenshot. The test never presses OK, so nothing is
    // done with them.
    form.edVideo->SetText("/home/user/clips/holiday.avi");
    form.edAudio->SetText("/home/user/clips/holiday.avi");
    form.edDest->SetText("/home/user/clips/holiday.avi.mpg");
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.size(), QSize(442, 336));
    gui_test::SaveScreenshot(&form, "FormMpegOption");
    form.Close();
}

TEST_F(DialogTest, AviDialogStartsWithItsListsAndSelections) {
    testsupport::FakeScript script;
    // The script has to be installed before the form is created, because the constructor is what
    // fills the codec list.
    script.codecs = {{"Full Frames (Uncompressed)", 0}, {"XviD MPEG-4 Codec", 0x44495658}};
    testsupport::OutsideFakes fakes(script);
    // COM is needed only while the form is constructed. The encoder object is released as soon as
    // the list is filled, so the dialog can be shown after CoUninitialize.
    CoInitialize(nullptr);
    TFormAVIOption form;
    CoUninitialize();
    EXPECT_EQ(form.objectName(), "FormAVIOption");
    EXPECT_EQ(form.Caption(), "AVI Options");
    EXPECT_EQ(itemTexts(form.FrameRate), QStringList({"23.976 fps (NTSC)", "24 fps", "25 fps (PAL)",
                                                      "29.97 fps(NTSC)", "30 fps"}));
    // Unlike the MPEG dialog, which starts without a rate, this one starts at 25 fps.
    EXPECT_EQ(form.FrameRate->ItemIndex(), 2);
    EXPECT_FALSE(form.sizeNotChange->isChecked());
    EXPECT_EQ(form.suiGroupBox1->title(), "Video Setting");
    EXPECT_EQ(form.Label1->text(), "Video Codecs");
    form.edVideo->SetText("/home/user/clips/holiday.mov");
    form.edAudio->SetText("/home/user/clips/holiday.mov");
    form.edDest->SetText("/home/user/clips/holiday.mov.avi");
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.size(), QSize(432, 343));
    gui_test::SaveScreenshot(&form, "FormAVIOption");
    form.Close();
}

TEST(TaskSampleRate, Svcd44100LikeMpeg1AndVcd) {
    EXPECT_EQ(MpegTaskSampleRate(fiMpeg1), 44100);
    EXPECT_EQ(MpegTaskSampleRate(fiVcd), 44100);
    EXPECT_EQ(MpegTaskSampleRate(fiMpeg2), 48000);
    // SVCD is the case to watch: its picture is MPEG II, but its sound goes with the 44100 group
    // and not with the 48000 of MPEG II and DVD.
    EXPECT_EQ(MpegTaskSampleRate(fiSvcd), 44100);
    EXPECT_EQ(MpegTaskSampleRate(fiDvd), 48000);
    EXPECT_EQ(kAviTaskSampleRate, 48000);
}

// --- Presets --------------------------------------------------------------------------------

struct Shown {
    // What the dialog displays after a step. rateIndex is a position in the FrameRate list, so 0
    // is 23.976, 2 is 25, 3 is 29.97 and 4 is 30 fps, with -1 for no selection.
    int width, height, rateIndex;
    bool noChange, sizeEditable;
    // Compares all the members, so a single EXPECT_EQ checks size, rate, tick box and enabled
    // state together.
    bool operator==(const Shown&) const = default;
};

// googletest uses this to print both sides of a failed comparison in readable form.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.width << "x" << s.height << " rate " << s.rateIndex << " nochg " << s.noChange
              << (s.sizeEditable ? " editable" : " fixed");
}

// An empty edit and one with "0" both come out as 0, because toInt gives 0 for text that is not a
// number. Size counts as editable only if both edits are enabled.
Shown shown(const TFormMpegOption& f) {
    return {f.edWidth->Text().toInt(), f.edHeight->Text().toInt(), f.FrameRate->ItemIndex(),
            f.sizeNotChange->isChecked(), f.edWidth->isEnabled() && f.edHeight->isEnabled()};
}

struct PresetCase {
    const char* name;
    const char* config; // null: no config.ini
    // Index in the MPEGFormat list: 0 MPEG I, 1 VCD, 2 MPEG II, 3 SVCD, 4 DVD.
    int format;
    Shown expected;
};

// Makes googletest show the case name in place of the bytes of the struct.
void PrintTo(const PresetCase& c, std::ostream* os) {
    *os << c.name;
}

// DialogTest as a base gives each case its own program folder, so a config.ini written for one
// preset is not seen by the next.
class PresetTest : public DialogTest, public ::testing::WithParamInterface<PresetCase> {};

// For VCD, SVCD and DVD the size follows from the rate and the edits are locked. VCD keeps rates 0
// and 3 with 352x240, and a stored 4 becomes 2 with 352x288. SVCD and DVD keep 3 with a height of
// 480, while other stored rates, such as 0 for SVCD or 1 for DVD, become 2 with 576. Without a
// file VCD shows rate 0, and the other two show rate 2.
TEST_P(PresetTest, FormatChangeShowsPreset) {
    const PresetCase& c = GetParam();
    if (c.config)
        dir_.writeFile("config.ini", c.config);
    TFormMpegOption form;
    if (c.format == 1)
        choose(form.MPEGFormat, 0); // so that choosing VCD is a change
    choose(form.MPEGFormat, c.format);
    EXPECT_EQ(shown(form), c.expected);
    EXPECT_EQ(configExists(), c.config != nullptr) << "reading creates no file";
}

INSTANTIATE_TEST_SUITE_P(
    TaskDialogs, PresetTest,
    ::testing::Values(
        PresetCase{"NoFileMpeg1", nullptr, 0, {0, 0, 0, true, true}},
        PresetCase{"NoFileVcd", nullptr, 1, {352, 240, 0, false, false}},
        PresetCase{"NoFileMpeg2", nullptr, 2, {0, 0, 0, true, true}},
        PresetCase{"NoFileSvcd", nullptr, 3, {480, 576, 2, false, false}},
        PresetCase{"NoFileDvd", nullptr, 4, {720, 576, 2, false, false}},
        PresetCase{"Svcd2997", "[svcd]\r\nFrameRate=0x3\r\n", 3, {480, 480, 3, false, false}},
        PresetCase{"Svcd23976", "[SVCD]\r\nFrameRate=0x0\r\n", 3, {480, 576, 2, false, false}},
        PresetCase{"Vcd2997", "[VCD]\nFrameRate=0x3\n", 1, {352, 240, 3, false, false}},
        PresetCase{"Vcd30", "[VCD]\r\nFrameRate=0x4\r\n", 1, {352, 288, 2, false, false}},
        PresetCase{"Dvd2997", "[DVD]\r\nFrameRate=0x3\r\n", 4, {720, 480, 3, false, false}},
        PresetCase{"Dvd24", "[DVD]\r\nFrameRate=0x1\r\n", 4, {720, 576, 2, false, false}},
        PresetCase{"Mpeg1Stored",
                   "[MPEGI]\r\nWidth=0x140\r\nHeight=0xf0\r\nNoChg=0x0\r\nFrameRate=0x4\r\n",
                   0,
                   {320, 240, 4, false, true}},
        PresetCase{"Mpeg1ZeroHeightKeepsSize",
                   "[MPEGI]\r\nWidth=0x140\r\nNoChg=0x0\r\n",
                   0,
                   {320, 0, 0, true, true}},
        PresetCase{"Mpeg2RateOutsideList",
                   "[MPEGII]\r\nWidth=0x2d0\r\nHeight=0x240\r\n"
                   "FrameRate=0x7\r\n",
                   2,
                   {720, 576, 0, false, true}},
        PresetCase{
            "Mpeg2NegativeRate", "[MPEGII]\r\nFrameRate=0xffffffff\r\n", 2, {0, 0, 0, true, true}},
        PresetCase{"DecimalTextReadsZero",
                   "[MPEGI]\r\nWidth=320\r\nHeight=0xf0\r\n",
                   0,
                   {0, 240, 0, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
    const char* name;
    const char* config;
    int format;
    // The FrameRate index picked by hand after the format's preset has been shown.
    int chosen;
    Shown expected;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class RateTest : public DialogTest, public ::testing::WithParamInterface<RateCase> {};

// The rate has to be chosen after the format, because the format change sets a rate of its own and
// would overwrite it.
TEST_P(RateTest, RateChangeShowsSizeForRate) {
    const RateCase& c = GetParam();
    if (c.config)
        dir_.writeFile("config.ini", c.config);
    TFormMpegOption form;
    if (c.format == 1)
        choose(form.MPEGFormat, 0); // so that choosing VCD is a change
    choose(form.MPEGFormat, c.format);
    choose(form.FrameRate, c.chosen);
    EXPECT_EQ(shown(form), c.expected);
}

// In the fixed formats a rate that does not fit is moved and the size goes with it: VCD at 24 fps
// (index 1) ends at index 2 with 352x288. MPEG II accepts the chosen rate as it is, here 4 over a
// stored 2, and shows the stored 0x2d0 by 0x240, which is 720x576.
INSTANTIATE_TEST_SUITE_P(
    TaskDialogs, RateTest,
    ::testing::Values(RateCase{"Vcd24Becomes25", nullptr, 1, 1, {352, 288, 2, false, false}},
                      RateCase{"Vcd23976", nullptr, 1, 0, {352, 240, 0, false, false}},
                      RateCase{"Dvd2997", nullptr, 4, 3, {720, 480, 3, false, false}},
                      RateCase{"Dvd30Becomes25", nullptr, 4, 4, {720, 576, 2, false, false}},
                      RateCase{"Svcd2997", nullptr, 3, 3, {480, 480, 3, false, false}},
                      RateCase{"Mpeg2KeepsRateTakesStoredSize",
                               "[MPEGII]\r\nWidth=0x2d0\r\nHeight=0x240\r\nFrameRate=0x2\r\n",
                               2,
                               4,
                               {720, 576, 4, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, SetToDefaultWritesFormatSectionInOrder) {
    // The file starts with a comment line and a foreign section, to show that storing a preset
    // leaves both as they were and adds its own section at the end.
    dir_.writeFile("config.ini", "; skin\r\n[INI]\r\nIndex=2\r\n");
    TFormMpegOption form;
    // Format and rate come first. Choosing them loads preset values into the other controls, which
    // would replace a size entered earlier.
    choose(form.MPEGFormat, 0);
    choose(form.FrameRate, 4);
    QTest::keyClicks(form.edWidth, "320");
    form.edHeight->SetText("240");
    form.sizeNotChange->setChecked(true);
    QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    // The values are written as lower-case hex, so 320 becomes 0x140 and 240 becomes 0xf0. The key
    // order is part of the expected bytes.
    EXPECT_EQ(config(), "; skin\r\n[INI]\r\nIndex=2\r\n"
                        "[MPEGI]\r\nWidth=0x140\r\nHeight=0xf0\r\nNoChg=0x1\r\nFrameRate=0x4\r\n");

    choose(form.MPEGFormat, 1);
    choose(form.FrameRate, 3);
    QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    // The VCD section holds only the rate, because its size is worked out from the rate. The MPEGI
    // section written before stays untouched.
    EXPECT_EQ(config(), "; skin\r\n[INI]\r\nIndex=2\r\n"
                        "[MPEGI]\r\nWidth=0x140\r\nHeight=0xf0\r\nNoChg=0x1\r\nFrameRate=0x4\r\n"
                        "[VCD]\r\nFrameRate=0x3\r\n");
    EXPECT_TRUE(messages_.shown.isEmpty());
}

// --- Profiles -------------------------------------------------------------------------------

TEST_F(DialogTest, VcdProfileHoldsTypeAndRateAndLoadsBack) {
    TFormMpegOption form;
    // The form starts on VCD, so only the rate has to be picked to get Type=0x1 and FrameRate=0x3
    // in the profile.
    choose(form.FrameRate, 3);
    const QString profile = QString::fromStdString(dir_.file("vcd.ini"));
    files_.answers = {profile};
    QTest::mouseClick(form.suiButton1, Qt::LeftButton);
    ASSERT_EQ(files_.requests.size(), 1u);
    EXPECT_TRUE(files_.requests[0].save);
    EXPECT_EQ(files_.requests[0].filter, "*.ini|*.ini");
    EXPECT_EQ(files_.requests[0].defaultExt, "ini");
    EXPECT_EQ(readFileBytes(profile.toStdString()),
              "[MPEGZRQ_CFG]\r\nType=0x1\r\nFrameRate=0x3\r\n");

    // Moves to a format with open size edits, so that loading the profile has to bring back the
    // VCD selection, the fixed size and the locked edits.
    choose(form.MPEGFormat, 0);
    ASSERT_TRUE(form.edWidth->isEnabled());
    files_.answers = {profile};
    QTest::mouseClick(form.suiButton2, Qt::LeftButton);
    EXPECT_FALSE(files_.requests.back().save);
    EXPECT_EQ(files_.requests.back().filter, "*.ini|*.ini");
    EXPECT_EQ(form.MPEGFormat->ItemIndex(), 1);
    EXPECT_EQ(shown(form), (Shown{352, 240, 3, false, false}));
    // Profiles are kept apart from the presets: neither saving nor loading one creates config.ini.
    EXPECT_FALSE(configExists());
}

TEST_F(DialogTest, Mpeg2ProfileHoldsAllFiveKeysInOrder) {
    TFormMpegOption form;
    // The format is chosen first because its preset fills the size, rate and tick box that are set
    // below.
    choose(form.MPEGFormat, 2);
    choose(form.FrameRate, 1);
    form.edWidth->SetText("720");
    form.edHeight->SetText("576");
    form.sizeNotChange->setChecked(false);
    const std::string profile = dir_.file("m2.ini");
    files_.answers = {QString::fromStdString(profile)};
    QTest::mouseClick(form.suiButton1, Qt::LeftButton);
    // With a free size the profile needs width, height and tick box too: 720 is 0x2d0, 576 is
    // 0x240, and an unticked box is written as 0x0 and not left out.
    EXPECT_EQ(readFileBytes(profile), "[MPEGZRQ_CFG]\r\nType=0x2\r\nWidth=0x2d0\r\nHeight=0x240\r\n"
                                      "NoChg=0x0\r\nFrameRate=0x1\r\n");
    files_.answers = {std::nullopt};
    QTest::mouseClick(form.suiButton1, Qt::LeftButton); // cancelled: nothing written
    EXPECT_FALSE(configExists());
}

struct LoadCase {
    const char* name;
    const char* profile;
    int format;
    // The state after loading, with the size already worked out from the type and rate in the
    // profile.
    Shown expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadProfileTest : public DialogTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadProfileTest, SelectsFormatAndComputesSize) {
    const LoadCase& c = GetParam();
    const std::string path = dir_.writeFile("p.ini", c.profile);
    TFormMpegOption form;
    // No case expects rate 1, so a selection that merely survived the load would fail the
    // comparison.
    form.FrameRate->SetItemIndex(1);
    files_.answers = {QString::fromStdString(path)};
    QTest::mouseClick(form.suiButton2, Qt::LeftButton);
    EXPECT_EQ(form.MPEGFormat->ItemIndex(), c.format);
    EXPECT_EQ(shown(form), c.expected);
}

// Loading a profile differs from showing a preset. A missing NoChg ticks the box even with a size
// of 320x240, and a stored 0x0 leaves it unticked even when the size is 0. A rate of 7 clears the
// selection and does not fall back to the first entry. A Type of 9, or no profile section at all,
// selects VCD, and a DVD profile without a rate gets index 2.
INSTANTIATE_TEST_SUITE_P(
    TaskDialogs, LoadProfileTest,
    ::testing::Values(
        LoadCase{"Mpeg1WithoutNoChgTicks",
                 "[MPEGZRQ_CFG]\r\nType=0x0\r\nWidth=0x140\r\nHeight=0xf0\r\nFrameRate=0x4\r\n",
                 0,
                 {320, 240, 4, true, true}},
        LoadCase{"Mpeg1RateOutsideListNoSelection",
                 "[MPEGZRQ_CFG]\r\nType=0x0\r\nNoChg=0x0\r\n"
                 "FrameRate=0x7\r\n",
                 0,
                 {0, 0, -1, false, true}},
        LoadCase{"TypeOutsideIsVcd",
                 "[MPEGZRQ_CFG]\r\nType=0x9\r\nFrameRate=0x1\r\n",
                 1,
                 {352, 288, 2, false, false}},
        LoadCase{
            "Svcd2997", "[mpegzrq_cfg]\nType=0x3\nFrameRate=0x3\n", 3, {480, 480, 3, false, false}},
        LoadCase{"DvdDefaultRate", "[MPEGZRQ_CFG]\r\nType=0x4\r\n", 4, {720, 576, 2, false, false}},
        LoadCase{"OtherSectionOnlyGivesDefaults",
                 "[INI]\r\nType=0x0\r\n",
                 1,
                 {352, 240, 0, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- OK --------------------------------------------------------------------------------------

struct OkCase {
    const char* name;
    bool avi;
    // Sizes are kept as text, so that an empty edit can be tried as well as "0".
    const char* width;
    const char* height;
    const char* video;
    const char* audio;
    const char* dest;
    const char* message; // null: the dialog closes with OK
    const char* focus;   // the edit that gets the focus back, or null
};

void PrintTo(const OkCase& c, std::ostream* os) {
    *os << c.name;
}

// Expected by both the OK checks and the check on leaving a size edit, and compared character by
// character.
const char* const kSizeMessage = "Error: Width and height should be dived by 16";

class OkTest : public DialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkTest, FirstFailingCheckOnly) {
    const OkCase& c = GetParam();
    // The two dialogs are handled through their common base, and the controls are found by object
    // name. Both must therefore keep the same names for their edits and buttons.
    std::unique_ptr<TForm> form;
    if (c.avi) {
        form = std::make_unique<TFormAVIOption>();
    } else {
        form = std::make_unique<TFormMpegOption>();
    }
    auto edit = [&](const char* name) { return form->findChild<TSuiEdit*>(name); };
    edit("edWidth")->SetText(c.width);
    edit("edHeight")->SetText(c.height);
    edit("edVideo")->SetText(c.video);
    edit("edAudio")->SetText(c.audio);
    edit("edDest")->SetText(c.dest);
    QWidget* focusAfter = nullptr;
    // Set up before ShowModal, which does not return until the dialog closes. The clicks run from
    // inside its modal loop.
    WhenModal<TForm>([&](TForm* f) {
        QTest::mouseClick(f->findChild<TSuiButton*>("suiButton5"), Qt::LeftButton);
        // Still visible after OK means that a check refused the input. The focus is noted before
        // Cancel is pressed, and without that press ShowModal would not return.
        if (f->isVisible()) {
            focusAfter = f->focusWidget();
            QTest::mouseClick(f->findChild<TSuiButton*>("suiButton4"), Qt::LeftButton);
        }
    });
    const int result = form->ShowModal();
    if (c.message) {
        EXPECT_EQ(result, mrCancel);
        // The list must hold exactly one message, which shows that checking stops at the first
        // failure although later fields are wrong too.
        EXPECT_EQ(messages_.shown, QStringList({c.message}));
        if (c.focus) {
            EXPECT_EQ(focusAfter, edit(c.focus));
        }
    } else {
        EXPECT_EQ(result, mrOk);
        EXPECT_TRUE(messages_.shown.isEmpty()) << messages_.shown.join("; ").toStdString();
    }
}

// Each MPEG case passes the checks of the one before it, which fixes the order width, height,
// video, audio, destination. 100 leaves 4 when divided by 16 and is refused, while 96 is 6 times
// 16 and passes. An empty or zero size passes too, as VideoThird shows. The AVI dialog takes
// 100x50 and goes straight to the file names.
INSTANTIATE_TEST_SUITE_P(
    TaskDialogs, OkTest,
    ::testing::Values(
        OkCase{"WidthFirst", false, "100", "50", "", "", "", kSizeMessage, "edWidth"},
        OkCase{"HeightSecond", false, "96", "50", "", "", "", kSizeMessage, "edHeight"},
        OkCase{"VideoThird", false, "", "0", "", "", "",
               "Error: Must specify the input video file name!", nullptr},
        OkCase{"AudioFourth", false, "16", "16", "/v.avi", "", "",
               "Error: Must specify the input audio file name!", nullptr},
        OkCase{"DestinationFifth", false, "16", "16", "/v.avi", "/a.wav", "",
               "Error: Must specify the output file name!", nullptr},
        OkCase{"MpegAccepted", false, "352", "288", "/v.avi", "/a.wav", "/o.mpg", nullptr, nullptr},
        OkCase{"AviHasNoSizeRule", true, "100", "50", "/v.avi", "/a.wav", "/o.avi", nullptr,
               nullptr},
        OkCase{"AviVideoFirst", true, "100", "50", "", "", "",
               "Error: Must specify the input video file name!", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, LeavingSizeEditChecksIt) {
    TFormMpegOption form;
    form.Show();
    // Focus changes reach the edits only in an active window, so waiting for it to be merely
    // exposed would not be enough.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const char* text : {"100", "96", "0", "", "17", "32"}) {
        // Messages pile up across the rounds, so each value starts with an empty list.
        messages_.shown.clear();
        form.edWidth->setFocus();
        ASSERT_TRUE(gui_test::WaitUntil([&] { return form.edWidth->hasFocus(); }));
        form.edWidth->clear();
        QTest::keyClicks(form.edWidth, text);
        form.edAudio->setFocus();
        // Lets events queued by the focus change run before the message and the final focus are
        // checked.
        QApplication::processEvents();
        // 100 is 6 times 16 plus 4 and 17 is 16 plus 1, so both are refused. 96 and 32 are
        // multiples of 16, and 0 and empty text are accepted as they are by OK.
        const bool bad = std::string(text) == "100" || std::string(text) == "17";
        EXPECT_EQ(messages_.shown, bad ? QStringList({kSizeMessage}) : QStringList()) << text;
        // A refused value pulls the focus back to the width edit; otherwise it stays in the audio
        // edit the user moved to.
        EXPECT_EQ(QApplication::focusWidget(), bad ? form.edWidth : form.edAudio) << text;
    }
    messages_.shown.clear();
    form.edHeight->setFocus();
    // The text is set without typing, which shows that leaving the edit checks its content whether
    // or not keys were pressed.
    form.edHeight->SetText("8");
    form.edAudio->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(messages_.shown, QStringList({kSizeMessage}));
    EXPECT_EQ(QApplication::focusWidget(), form.edHeight);
    form.Close();
}

// --- The three "..." buttons -------------------------------------------------------------

template <class Form> void checkVideoFlow(gui_test::ScriptedFileDialogs& files, const char* ext) {
    Form form;
    // Two answers, because choosing a video while the destination is empty opens a save dialog
    // straight after the open dialog.
    files.answers = {QString("/clips/a.avi"), QString("/out/a.x")};
    QTest::mouseClick(form.suiButton6, Qt::LeftButton);
    ASSERT_EQ(files.requests.size(), 2u);
    EXPECT_FALSE(files.requests[0].save);
    EXPECT_TRUE(files.requests[1].save);
    EXPECT_TRUE(files.requests[1].overwritePrompt);
    // The extension is added to the whole video name and does not replace the old one:
    // /clips/a.avi is proposed as /clips/a.avi.mpg, or as /clips/a.avi.avi in the AVI dialog.
    EXPECT_EQ(files.requests[1].fileName, QString("/clips/a.avi") + ext);
    EXPECT_EQ(form.edVideo->Text(), "/clips/a.avi");
    // The audio edit was empty, so it takes the video's name. The destination below is the save
    // dialog's answer, used unchanged.
    EXPECT_EQ(form.edAudio->Text(), "/clips/a.avi");
    EXPECT_EQ(form.edDest->Text(), "/out/a.x");

    // With audio and destination filled only the video changes.
    files.answers = {QString("/clips/b.avi")};
    QTest::mouseClick(form.suiButton6, Qt::LeftButton);
    // Just one more request than before: with a destination already set, no save dialog follows.
    EXPECT_EQ(files.requests.size(), 3u);
    EXPECT_EQ(form.edVideo->Text(), "/clips/b.avi");
    EXPECT_EQ(form.edAudio->Text(), "/clips/a.avi");
    EXPECT_EQ(form.edDest->Text(), "/out/a.x");

    files.answers = {QString("/clips/b.wav")};
    QTest::mouseClick(form.suiButton7, Qt::LeftButton);
    EXPECT_EQ(form.edAudio->Text(), "/clips/b.wav");
    EXPECT_FALSE(files.requests.back().save);

    // Cancelling changes nothing.
    files.answers = {std::nullopt, std::nullopt, std::nullopt};
    QTest::mouseClick(form.suiButton6, Qt::LeftButton);
    QTest::mouseClick(form.suiButton7, Qt::LeftButton);
    QTest::mouseClick(form.suiButton8, Qt::LeftButton);
    EXPECT_EQ(form.edVideo->Text(), "/clips/b.avi");
    EXPECT_EQ(form.edAudio->Text(), "/clips/b.wav");
    EXPECT_EQ(form.edDest->Text(), "/out/a.x");
}

TEST_F(DialogTest, MpegVideoChoiceFillsAudioAndProposesMpg) {
    checkVideoFlow<TFormMpegOption>(files_, ".mpg");
}

TEST_F(DialogTest, AviVideoChoiceFillsAudioAndProposesAvi) {
    checkVideoFlow<TFormAVIOption>(files_, ".avi");
}

template <class Form>
void checkDestination(gui_test::ScriptedFileDialogs& files, gui_test::RecordingMessages& messages) {
    // Declared before the form that gets a pointer to it, so it is destroyed after the form.
    TTaskManager manager(true);
    manager.AddTask(otMpeg1, "/clips/a.avi", "/clips/a.avi", "/out/x.mpg", 0, 0, 25.0, 44100,
                    false);
    Form form;
    form.TaskManager = &manager;
    // An old name is put in first, to show that a refused choice empties the edit and does not
    // bring the earlier name back.
    form.edDest->SetText("/out/old.mpg");
    files.answers = {QString("/out/x.mpg")};
    QTest::mouseClick(form.suiButton8, Qt::LeftButton);
    EXPECT_EQ(messages.shown, QStringList({"Error: Can not specify the output file name!"}));
    EXPECT_EQ(form.edDest->Text(), "");

    messages.shown.clear();
    // Names are compared with case, so X.mpg is a different file from the listed x.mpg and is
    // accepted without a message.
    files.answers = {QString("/out/X.mpg")};
    QTest::mouseClick(form.suiButton8, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(form.edDest->Text(), "/out/X.mpg");
    manager.Shutdown();
}

TEST_F(DialogTest, MpegDestinationOfListedTaskRefusedCaseVariantTaken) {
    checkDestination<TFormMpegOption>(files_, messages_);
}

// The listed task is an MPEG one, so this also shows that the AVI dialog refuses a destination
// taken by a task of another kind.
TEST_F(DialogTest, AviDestinationOfListedTaskRefusedCaseVariantTaken) {
    checkDestination<TFormAVIOption>(files_, messages_);
}

// --- Codec list ---------------------------------------------------------------------------

struct CodecCase {
    const char* name;
    // Names and ids in the order in which the encoder reports them; the list must keep that order.
    std::vector<std::pair<std::string, int32_t>> codecs;
    int selected;
};

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.name;
}

class CodecListTest : public ::testing::TestWithParam<CodecCase> {
  protected:
    // COM stays initialised for the whole test body. The form and the fakes are locals of that
    // body, so they are gone before TearDown ends COM.
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
    testsupport::PrivateRegistry registry_;
};

TEST_P(CodecListTest, ListsNamesWithIdsAndSelectsPreferred) {
    const CodecCase& c = GetParam();
    testsupport::FakeScript script;
    script.codecs = c.codecs;
    testsupport::OutsideFakes fakes(script);
    // The recorder is shared between tests, so it is cleared right before the form is built and
    // the counts below belong to this form alone.
    testsupport::recorder().clear();
    TFormAVIOption form;
    EXPECT_EQ(testsupport::recorder().count("AVIEncode.create"), 1u);
    EXPECT_EQ(testsupport::recorder().count("AVIEncode.release"), 1u) << "released once filled";
    // Stops the test on a wrong count, because the loop below reads entries by index.
    ASSERT_EQ(form.aviCodecs->Count(), static_cast<int>(c.codecs.size()));
    for (size_t i = 0; i < c.codecs.size(); ++i) {
        EXPECT_EQ(form.aviCodecs->ItemText(static_cast<int>(i)).toStdString(), c.codecs[i].first);
        EXPECT_EQ(form.aviCodecs->ItemData(static_cast<int>(i)), c.codecs[i].second);
    }
    EXPECT_EQ(form.aviCodecs->ItemIndex(), c.selected);
}

// Names are matched without regard to case. The search begins at the second entry and comes to the
// first one last: with Xvid names at 0 and 1 it picks 1, and with one only at 0 it picks 0. DivX
// wins over Indeo wherever they stand, as with DivX at 0 and Indeo at 1. No match or an empty list
// leaves -1.
INSTANTIATE_TEST_SUITE_P(
    TaskDialogs, CodecListTest,
    ::testing::Values(
        CodecCase{
            "XvidAfterFullFrames", {{"Full Frames", 0}, {"XviD MPEG-4 Codec", 0x44495658}}, 1},
        CodecCase{"DivxBeforeIndeoNotAtStart", {{"DivX Pro 5.0", 1}, {"Intel Indeo 5.10", 2}}, 0},
        CodecCase{"SearchStartsAtSecond", {{"xvid a", 1}, {"XVID b", 2}}, 1},
        CodecCase{"SearchWrapsToFirst", {{"XVID a", 1}, {"b", 2}}, 0},
        CodecCase{"DivxBeatsIndeo", {{"Indeo 5", 1}, {"a", 2}, {"DIVX", 3}}, 2},
        CodecCase{"IndeoLast", {{"a", 1}, {"indeo video", 2}}, 1},
        CodecCase{"NamesInUtf8", {{"Kodek \xc3\xa9t\xc3\xa9", 7}, {"Xvid \xe2\x80\x94 4", 8}}, 1},
        CodecCase{"NoMatch", {{"a", 1}, {"b", 2}}, -1}, CodecCase{"Empty", {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecList, WithoutTheClassTheListStaysEmpty) {
    testsupport::PrivateRegistry registry;
    testsupport::FakeScript script;
    // Makes creating the encoder fail. The dialog must still open, with no entries and no
    // selection.
    script.unavailable = {"AVIEncode"};
    testsupport::OutsideFakes fakes(script);
    CoInitialize(nullptr);
    TFormAVIOption form;
    CoUninitialize();
    EXPECT_EQ(form.aviCodecs->Count(), 0);
    EXPECT_EQ(form.aviCodecs->ItemIndex(), -1);
}

// Packs the characters with the first in the lowest byte: "XVID" is 0x58, 0x56, 0x49, 0x44 and
// gives 0x44495658. The array type takes only four characters and the terminator. Going through
// uint8_t stops a negative char from filling the upper bits, and uint32_t keeps the shift by 24
// from overflowing a signed int.
int32_t fourcc(const char (&s)[5]) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

TEST(CodecList, RealOutsideLibraryListsFourCcsAndSelectsXvid) {
    // The private registry is set up first, then the module is registered, and the form comes last
    // because it looks for the encoder class while it is built.
    testsupport::PrivateRegistry registry;
    testsupport::runCommand(testsupport::shellQuote(REGSVR_PATH) + " " +
                            testsupport::shellQuote(OUTSIDE_MODULE_PATH) + " >/dev/null 2>&1");
    CoInitialize(nullptr);
    {
        // The inner block destroys the form before CoUninitialize is called.
        TFormAVIOption form;
        ASSERT_GE(form.aviCodecs->Count(), 2);
        // Without a selection the index would be -1, which the lines below must not use for
        // reading an entry.
        ASSERT_GE(form.aviCodecs->ItemIndex(), 0);
        EXPECT_EQ(form.aviCodecs->ItemText(form.aviCodecs->ItemIndex()), "XviD MPEG-4 Codec");
        EXPECT_EQ(form.aviCodecs->ItemData(form.aviCodecs->ItemIndex()), fourcc("XVID"));
        QStringList names = itemTexts(form.aviCodecs);
        // Found by name, since its position in the list is not part of the check. indexOf gives -1
        // for a missing name, so that is ruled out before the id is read.
        int divx = static_cast<int>(names.indexOf("DivX 5 compatible MPEG-4"));
        ASSERT_GE(divx, 0);
        EXPECT_EQ(form.aviCodecs->ItemData(divx), fourcc("DX50"));
    }
    CoUninitialize();
}

} // namespace
} // namespace zolvane
