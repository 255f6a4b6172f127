// The settings dialog's window, navigation and the General, Mixer, VOX, Automation and About
// pages: what each control stores and what it makes the program do.

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "settingsdialog/eventrule.h"
#include "settingsdialogfixture.h"
#include "ui/autostart.h"

namespace {

// Creating the dialog does not show it; the caller does. The Close button hides it, and the object
// stays usable afterwards.
TEST_F(SettingsDialogTest, IsAHiddenNonModalDialogTitledSettings) {
    SettingsDialog& d = create();
    EXPECT_EQ(d.windowTitle(), "Settings");
    EXPECT_FALSE(d.isModal());
    EXPECT_FALSE(d.isVisible());
    d.show();
    EXPECT_TRUE(d.isVisible());
    d.closebutton->click();
    EXPECT_FALSE(d.isVisible());
}

// The pictures are loaded at the first show (a dialog never opened loads none); shown, every
// node and the folder button carry theirs, and the tree is wide enough for its nodes.
TEST_F(SettingsDialogTest, TheFirstShowGivesTheTreeAndTheFolderButtonTheirIcons) {
    SettingsDialog& d = create();
    d.show();
    // Collects the tree's two levels, the pages and the children beneath them, so one loop can
    // check every icon.
    std::vector<QTreeWidgetItem*> nodes;
    for (int i = 0; i < d.nav->topLevelItemCount(); ++i) {
        nodes.push_back(d.nav->topLevelItem(i));
        for (int c = 0; c < d.nav->topLevelItem(i)->childCount(); ++c)
            nodes.push_back(d.nav->topLevelItem(i)->child(c));
    }
    // Seven pages and five codecs. A node added to the tree has to be counted here, and it needs a
    // picture of its own for the loop below.
    ASSERT_EQ(nodes.size(), 12u);
    for (QTreeWidgetItem* node : nodes) {
        SCOPED_TRACE(node->text(0).toStdString());
        EXPECT_FALSE(node->icon(0).isNull());
    }
    EXPECT_FALSE(d.BitBtn1->icon().isNull());
    // The minimum width covers the column with its icons, so node texts are not cut off even when
    // the layout gives the tree no more than its minimum.
    EXPECT_GE(d.nav->minimumWidth(), d.nav->columnWidth(0));
    EXPECT_GE(d.nav->width(), d.nav->minimumWidth());
}

// Collapsing the codecs node by code is undone at once, so it reads as expanded right after
// setExpanded(false). Selecting a node then has to turn to the page at the same position in the
// tree.
TEST_F(SettingsDialogTest, TreeNeverCollapsesAndEachNodeShowsItsPage) {
    SettingsDialog& d = create();
    QTreeWidgetItem* codecsNode = d.nav->topLevelItem(2);
    ASSERT_EQ(d.nav->topLevelItemCount(), 7);
    ASSERT_EQ(codecsNode->childCount(), 5);
    EXPECT_TRUE(codecsNode->isExpanded());
    codecsNode->setExpanded(false);
    EXPECT_TRUE(codecsNode->isExpanded());

    // Object names of the pages in tree order. The Codecs page is named "mp3", which is the name
    // to look for when the third node is tested.
    const char* pages[] = {"files", "mixer", "mp3", "vox", "automation", "schedule", "about"};
    for (int i = 0; i < 7; ++i) {
        d.nav->setCurrentItem(d.nav->topLevelItem(i));
        EXPECT_EQ(d.Notebook1->currentWidget()->objectName(), pages[i]);
    }
    // A codec node chooses its codec in the list without running the list's handler.
    for (int codec : {2, 0, 4, 1, 3}) {
        // The child's position equals the codec's row and the index of its page in Notebook2. The
        // order 2, 0, 4, 1, 3 makes every step a jump, so each selection has to move both.
        d.nav->setCurrentItem(codecsNode->child(codec));
        EXPECT_EQ(d.Notebook1->currentIndex(), 2);
        EXPECT_EQ(d.codecs->currentRow(), codec);
        EXPECT_EQ(d.Notebook2->currentIndex(), codec);
    }
}

// Each box is clicked on and off again where both directions matter, and the checks follow
// directly: nothing on this page waits for OK or Close.
TEST_F(SettingsDialogTest, GeneralPageStoresAndActsAtOnce) {
    SettingsDialog& d = create();
    // This box also controls its neighbour: the naming rules button can be used only while
    // automatic names are on, so it must be enabled before it is clicked below.
    d.auto_->click();
    EXPECT_TRUE(config.autoNameEnabled);
    EXPECT_TRUE(d.autoconfig->isEnabled());
    d.autoconfig->click();
    EXPECT_EQ(host.calls.back(), "namingrules");
    d.auto_->click();
    EXPECT_FALSE(config.autoNameEnabled);
    EXPECT_FALSE(d.autoconfig->isEnabled());

    d.stay->click();
    EXPECT_TRUE(config.stayOnTop);
    EXPECT_EQ(host.calls.back(), "top on");
    d.stay->click();
    EXPECT_FALSE(config.stayOnTop);
    EXPECT_EQ(host.calls.back(), "top off");

    d.startup->click();
    EXPECT_TRUE(config.startRecordingOnLaunch);

    // The box has the opposite sense of its effect: ticking it switches hot keys off, so the host
    // closes them, and clearing it loads them again.
    d.hotkeys->click();
    EXPECT_TRUE(config.hotkeysDisabled);
    EXPECT_EQ(host.calls.back(), "closehotkeys");
    d.hotkeys->click();
    EXPECT_FALSE(config.hotkeysDisabled);
    EXPECT_EQ(host.calls.back(), "loadhotkeys");

    // The click below only toggles. The test first makes sure that the default is on, since
    // otherwise it would be switching the question on.
    ASSERT_TRUE(config.askOnExit);
    d.ask->click();
    EXPECT_FALSE(config.askOnExit);

    // The result is read back through isautostart() and not from the record, as the autostart
    // entry itself is the state here.
    d.winboot->click();
    EXPECT_TRUE(isautostart());
    d.winboot->click();
    EXPECT_FALSE(isautostart());
}

// `callsBeforeFormat` lists, in order, what restoring the boxes makes the host do. An empty list
// means that boxes left unticked cause no calls at all.
struct CreationCase {
    const char* name;
    bool stayOnTop;
    bool hotkeysDisabled;
    std::vector<std::string> callsBeforeFormat;  // host calls before "showinfo 4"
};

void PrintTo(const CreationCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogCreation : public SettingsDialogTest,
                               public ::testing::WithParamInterface<CreationCase> {};

TEST_P(SettingsDialogCreation, StoredCheckBoxesActOnlyWhenSet) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.stayOnTop = GetParam().stayOnTop;
        r.hotkeysDisabled = GetParam().hotkeysDisabled;
    });
    SettingsDialog& d = create();
    // "showinfo 4" marks the end of the part under test: whatever the host was asked before it
    // came from the stored check boxes.
    const auto format = std::find(host.calls.begin(), host.calls.end(), "showinfo 4");
    ASSERT_NE(format, host.calls.end());
    EXPECT_EQ(std::vector<std::string>(host.calls.begin(), format), GetParam().callsBeforeFormat);
    // Hot keys are the program's to register at start-up: the dialog never registers them.
    EXPECT_EQ(count("loadhotkeys"), 0);
    EXPECT_EQ(d.stay->isChecked(), GetParam().stayOnTop);
    EXPECT_EQ(d.hotkeys->isChecked(), GetParam().hotkeysDisabled);
    EXPECT_FALSE(d.isVisible());
}

// The order counts when both are set: hot keys are closed before the window is put on top.
// Swapping the two steps in the dialog would fail the last case.
INSTANTIATE_TEST_SUITE_P(
    Stored, SettingsDialogCreation,
    ::testing::Values(CreationCase{"Nothing", false, false, {}},
                      CreationCase{"StayOnTop", true, false, {"top on"}},
                      CreationCase{"HotKeysOff", false, true, {"closehotkeys"}},
                      CreationCase{"Both", true, true, {"closehotkeys", "top on"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Only shows stored values. Automatic names are on, so the rules button is enabled from the start,
// and the unticked autostart box must not create an entry just by being displayed.
TEST_F(SettingsDialogTest, StoredGeneralSettingsAreShown) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoNameEnabled = true;
        r.askOnExit = false;
        r.startRecordingOnLaunch = true;
        r.archiveDir = "/srv/takes";
    });
    SettingsDialog& d = create();
    EXPECT_TRUE(d.auto_->isChecked());
    EXPECT_TRUE(d.autoconfig->isEnabled());
    EXPECT_FALSE(d.ask->isChecked());
    EXPECT_TRUE(d.startup->isChecked());
    EXPECT_EQ(d.destfolder->text(), "/srv/takes");
    EXPECT_FALSE(d.winboot->isChecked());
    EXPECT_FALSE(isautostart());
}

TEST_F(SettingsDialogTest, AnAutostartEntryFoundAtCreationIsRewrittenWithThisProgram) {
    const QString entry = autostartFilePath();
    // Opening a QFile for writing does not create missing directories, so the entry's directory is
    // made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Kestrova\nExec=/old/place/kestrova\n");
    // Closing writes the buffered text out before the dialog looks for the entry, and lets the
    // same object be opened again for reading below.
    file.close();
    SettingsDialog& d = create();
    EXPECT_TRUE(d.winboot->isChecked());
    // Read again after creation: the old program path must be gone and the path of the running
    // program must be in its place, without the user having touched the box.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.indexOf("/old/place"), -1);
    EXPECT_NE(text.indexOf(QCoreApplication::applicationFilePath()), -1);
}

// `browseAnswer` is what the folder browser returns, with an empty optional meaning Cancel, and
// `browseStart` records the folder it was opened in.
TEST_F(SettingsDialogTest, BrowsingForAFolder) {
    QTemporaryDir chosen;
    // "gone" is a name inside the temporary directory that is not created, so the stored
    // destination points to nothing.
    settings.edit(SettingsPart::All,
                  [&](Config& r) { r.archiveDir = xdgConfig.path().toStdString() + "/gone"; });
    SettingsDialog& d = create();
    // A destination that no longer exists is forgotten; cancelling keeps it so.
    browseAnswer.reset();
    d.BitBtn1->click();
    // The stored folder is cleared before the browser opens, so it starts with no folder and the
    // record stays empty after Cancel. The edit still shows the old path.
    EXPECT_EQ(browseStart, "");
    EXPECT_EQ(config.archiveDir, "");
    EXPECT_EQ(d.destfolder->text().toStdString(), xdgConfig.path().toStdString() + "/gone");

    browseAnswer = chosen.path();
    d.BitBtn1->click();
    EXPECT_EQ(config.archiveDir, chosen.path().toStdString());
    EXPECT_EQ(d.destfolder->text(), chosen.path());
    // An existing destination is where the browser starts.
    browseAnswer.reset();
    d.BitBtn1->click();
    EXPECT_EQ(browseStart, chosen.path());
    EXPECT_EQ(config.archiveDir, chosen.path().toStdString());
    EXPECT_TRUE(boxes.shown.empty()) << "a folder that takes files is not warned about";
    // Hidden entries are included, so a test file whose name begins with a dot would be noticed
    // too.
    EXPECT_TRUE(QDir(chosen.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "the check leaves nothing behind";
}

TEST_F(SettingsDialogTest, ChoosingAFolderThatCannotBeWrittenWarnsWithItsPath) {
    SettingsDialog& d = create();
    // Beneath a regular file nothing can be made, for root too.
    const QString blocker = xdgConfig.path() + "/plainfile";
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(blocker).open(QIODevice::WriteOnly);
    browseAnswer = blocker + "/takes";
    d.BitBtn1->click();
    // The chosen path passes through a regular file. The warning must quote it in full, so the
    // user can see which folder was meant.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "The folder \"" + blocker.toStdString() +
                                  "/takes\" cannot be written: recordings cannot be saved there.");
}

// Creation both shows and corrects the stored VOX values: an action of 7 selects the second button
// and is written back as 2, while the valid 4 seconds of pre-roll stay as they are.
TEST_F(SettingsDialogTest, VoxPageFromTheRecord) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.voxEnabled = true;
        r.voxThreshold = 1;
        r.voxSilence = 0;
        r.voxAction = 7;
        r.prerollSeconds = 4;
    });
    SettingsDialog& d = create();
    EXPECT_TRUE(d.VoxBox->isChecked());
    EXPECT_EQ(d.preroll->value(), 4);
    EXPECT_EQ(config.prerollSeconds, 4);
    // The bar already stood at 1: shown by the extra run of its handler.
    EXPECT_EQ(d.threshold1->text(), "-90 dB");
    EXPECT_EQ(d.silence1->text(), "0");
    // The interval is in milliseconds, a thousand per second of reaction time. A time of 0 becomes
    // 10 ms and not an interval of 0.
    EXPECT_EQ(host.voxInterval, 10);
    EXPECT_TRUE(d.Action2->isChecked());
    EXPECT_FALSE(d.Action1->isChecked());
    EXPECT_EQ(config.voxAction, 2);
}

// The first pair is what the record holds before creation and the second what it must hold
// afterwards; `shown` is the label next to the threshold bar.
struct ClampCase {
    int threshold, silence;
    int storedThreshold, storedSilence;
    QString shown;
};

void PrintTo(const ClampCase& c, std::ostream* out) {
    *out << "threshold " << c.threshold << ", reaction time " << c.silence;
}

class SettingsDialogVoxClamp : public SettingsDialogTest,
                               public ::testing::WithParamInterface<ClampCase> {};

// Out-of-range values are not only displayed clamped but also stored clamped, so the record, the
// label and the host's interval agree. For example, 75 seconds becomes 60 in the record and 60000
// ms in the host.
TEST_P(SettingsDialogVoxClamp, StoredValuesEndInsideTheBarsRanges) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.voxThreshold = GetParam().threshold;
        r.voxSilence = GetParam().silence;
    });
    SettingsDialog& d = create();
    EXPECT_EQ(config.voxThreshold, GetParam().storedThreshold);
    EXPECT_EQ(config.voxSilence, GetParam().storedSilence);
    EXPECT_EQ(d.threshold1->text(), GetParam().shown);
    EXPECT_EQ(d.silence1->text(), QString::number(GetParam().storedSilence));
    EXPECT_EQ(host.voxInterval, GetParam().storedSilence * 1000);
    EXPECT_TRUE(d.Action1->isChecked());
}

// The labels fit 20*log10(threshold / 32768), rounded: 16384 is half of full scale, about -6.02,
// shown as -6 dB, and 1635 gives about -26. Full scale gives 0 dB, and the lowest position, 1,
// gives about -90.3. A threshold of 0 has no logarithm, which is why -5 ends at 1.
INSTANTIATE_TEST_SUITE_P(Values, SettingsDialogVoxClamp,
                         ::testing::Values(ClampCase{1635, 2, 1635, 2, "-26 dB"},
                                           ClampCase{40000, 75, 32768, 60, "0 dB"},
                                           ClampCase{-5, 5, 1, 5, "-90 dB"},
                                           ClampCase{16384, 60, 16384, 60, "-6 dB"}));

TEST_F(SettingsDialogTest, VoxControlsStoreAtOnce) {
    SettingsDialog& d = create();
    // 3277 is a tenth of 32768, which is -20 dB.
    d.TrashBar->setValue(3277);
    EXPECT_EQ(config.voxThreshold, 3277);
    EXPECT_EQ(d.threshold1->text(), "-20 dB");
    d.SilenceBar->setValue(5);
    EXPECT_EQ(config.voxSilence, 5);
    EXPECT_EQ(host.voxInterval, 5000);
    EXPECT_EQ(d.silence1->text(), "5");
    // The smallest reaction time again gives the 10 ms interval, this time through the bar and not
    // from the stored record.
    d.SilenceBar->setValue(0);
    EXPECT_EQ(host.voxInterval, 10);
    d.Action2->click();
    EXPECT_EQ(config.voxAction, 2);
    d.Action1->click();
    EXPECT_EQ(config.voxAction, 1);
    d.VoxBox->click();
    EXPECT_TRUE(config.voxEnabled);

    // "Keep [n] s before the sound": whole seconds 0..10, stored at once.
    EXPECT_EQ(d.preroll->value(), 0);
    d.preroll->setValue(3);
    EXPECT_EQ(config.prerollSeconds, 3);
    // The spin box clamps before its handler stores anything: 25 ends as 10 and -1 as 0, so the
    // record cannot receive a value outside the range.
    d.preroll->setValue(25);
    EXPECT_EQ(config.prerollSeconds, 10);
    d.preroll->setValue(-1);
    EXPECT_EQ(config.prerollSeconds, 0);
    // The label is looked up by its text among the widgets beside the spin box, so the sentence
    // around the number is checked as the user reads it.
    const auto labels = d.preroll->parentWidget()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == "s before the sound";
    }));
}

// What the user leaves in the edit after typing: its whole text, then the edit's signal.
void typeInto(QLineEdit* edit, const QString& text) {
    // setText() does not emit textEdited, which Qt keeps for changes made by the user. The signal
    // is therefore sent by hand, with the text already in place as it would be after real typing.
    edit->setText(text);
    emit edit->textEdited(text);
}

// The edit and the bar drive each other: typed text moves the bar, and a moved bar writes its
// value back into the edit. Text without a number leaves the bar alone, so 12 survives two blanks.
TEST_F(SettingsDialogTest, TypingTheReactionTime) {
    SettingsDialog& d = create();
    d.SilenceBar->setValue(12);
    typeInto(d.silence1, "  ");
    EXPECT_EQ(d.SilenceBar->value(), 12);
    EXPECT_EQ(config.voxSilence, 12);

    // "99": the bar stops at 60 and the edit shows what it took.
    typeInto(d.silence1, "99");
    EXPECT_EQ(d.SilenceBar->value(), 60);
    EXPECT_EQ(d.silence1->text(), "60");
    EXPECT_EQ(config.voxSilence, 60);
    EXPECT_EQ(host.voxInterval, 60000);

    // Already at 60: nothing moves, so the typed text stays.
    host.voxInterval = -1;
    typeInto(d.silence1, "99");
    EXPECT_EQ(d.SilenceBar->value(), 60);
    EXPECT_EQ(d.silence1->text(), "99");
    EXPECT_EQ(host.voxInterval, -1);
    EXPECT_EQ(config.voxSilence, 60);

    // The leading blank is ignored when the number is read. The bar moves from 60 to 7, so its
    // handler rewrites the edit without the blank.
    typeInto(d.silence1, " 7");
    EXPECT_EQ(d.SilenceBar->value(), 7);
    EXPECT_EQ(config.voxSilence, 7);
    EXPECT_EQ(d.silence1->text(), "7");
}

TEST_F(SettingsDialogTest, TheReactionTimeEditTakesTwoPlacesOfDigitsOrBlanks) {
    SettingsDialog& d = create();
    d.silence1->clear();
    d.silence1->setFocus();
    // Real key events this time, so the edit's own filter is tested: the "x" is dropped and the
    // digits on either side join to 45.
    QTest::keyClicks(d.silence1, "4x5");
    EXPECT_EQ(d.silence1->text(), "45");
    EXPECT_EQ(config.voxSilence, 45);
    // Both places are taken, so another digit must not make the text longer.
    QTest::keyClicks(d.silence1, "1");
    EXPECT_EQ(d.silence1->text().size(), 2);
}

// Each time is stored as one number of seconds and shown in two boxes: 605 is 10 min 5 s and 75 is
// 1 min 15 s.
TEST_F(SettingsDialogTest, AutomationTimesTakeEffectAsTheyChange) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.splitterTimeLimit = 605;
        r.splitterEnabled = true;
        r.autoStopSeconds = 75;
    });
    SettingsDialog& d = create();
    EXPECT_EQ(d.timelimit->value(), 10);
    EXPECT_EQ(d.timelimitsec->value(), 5);
    EXPECT_EQ(d.stopmin->value(), 1);
    EXPECT_EQ(d.stopsec->value(), 15);
    EXPECT_TRUE(d.splitteron->isChecked());
    EXPECT_FALSE(d.autostop->isChecked());
    // Showing the stored times changes nothing, not even for a moment.
    EXPECT_EQ(config.splitterTimeLimit, 605);
    EXPECT_EQ(config.autoStopSeconds, 75);

    // Changing one box recomputes the total from both: 2 * 60 + 15 is 135, and clearing the
    // seconds then leaves 120.
    d.stopmin->setValue(2);
    EXPECT_EQ(config.autoStopSeconds, 135);
    d.stopsec->setValue(0);
    EXPECT_EQ(config.autoStopSeconds, 120);
    // The seconds go to 0 first, so that setting the minutes to 0 afterwards gives a total of 0
    // and reaches the lower limit of 1 s.
    d.timelimitsec->setValue(0);
    EXPECT_EQ(config.splitterTimeLimit, 600);
    // A split time of 0 is stored as 1 s, while typing as on Close.
    d.timelimit->setValue(0);
    EXPECT_EQ(config.splitterTimeLimit, 1);
    d.show();
    // Close must leave both times as they are; in particular it must not turn the 1 s back into
    // the 0 still shown in the boxes.
    d.closebutton->click();
    EXPECT_EQ(config.splitterTimeLimit, 1);
    EXPECT_EQ(config.autoStopSeconds, 120);
    EXPECT_FALSE(d.isVisible());

    // Negative times cannot be entered.
    d.stopmin->setValue(-3);
    d.timelimitsec->setValue(-1);
    EXPECT_EQ(d.stopmin->value(), 0);
    EXPECT_EQ(d.timelimitsec->value(), 0);
    d.splitteron->click();
    EXPECT_FALSE(config.splitterEnabled);
}

// The record holds a number and the list holds names, with a conversion each way: 250 shows as the
// Normal entry, and picking items 2 and 0 stores 100 and 500.
TEST_F(SettingsDialogTest, AgcModesBothWays) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.agcEnabled = true;
        r.agcMode = 250;
    });
    SettingsDialog& d = create();
    EXPECT_TRUE(d.agc->isChecked());
    EXPECT_TRUE(d.agcmode->isEnabled());
    EXPECT_EQ(d.agcmode->currentText(), "Normal (recommended)");
    // Shown, not rewritten, until the user picks an item.
    EXPECT_EQ(config.agcMode, 250);
    choose(d.agcmode, 2);
    EXPECT_EQ(config.agcMode, 100);
    choose(d.agcmode, 0);
    EXPECT_EQ(config.agcMode, 500);
    // Switching AGC off greys the list but keeps the mode, so the earlier choice is still there
    // when it is switched on again.
    d.agc->click();
    EXPECT_FALSE(config.agcEnabled);
    EXPECT_FALSE(d.agcmode->isEnabled());
    EXPECT_EQ(config.agcMode, 500);
}

// An unknown mode is left in the record and merely shown as no selection, unlike the VOX values,
// which are corrected at creation.
TEST_F(SettingsDialogTest, AgcModeOutsideTheListSelectsNothing) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.agcMode = 600; });
    SettingsDialog& d = create();
    EXPECT_EQ(d.agcmode->currentIndex(), -1);
    EXPECT_FALSE(d.agcmode->isEnabled());
    EXPECT_EQ(config.agcMode, 600);
}

// The stored card 5 is beyond the two devices listed, so the first one is selected and the record
// is changed to 0 to match.
TEST_F(SettingsDialogTest, MixerPageShowsItsListsWithoutAMixer) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = 5; });
    SettingsDialog& d = create();
    EXPECT_EQ(d.cardbox->count(), 2);
    EXPECT_EQ(d.cardbox->itemText(1), "Monitor of Speakers");
    EXPECT_EQ(config.cardIndex, 0);
    EXPECT_EQ(d.cardbox->currentIndex(), 0);
    EXPECT_EQ(d.pcardbox->count(), 2);
    // With no mixer there is no source line to select. The label says so, and the tooltip still
    // names an example of a source.
    EXPECT_EQ(d.Label33->text(), "Source Line Not Selected!");
    EXPECT_NE(d.linebox->toolTip().indexOf("\"Stereo Mix\""), -1);
    // With no mixer wired, choosing does nothing more.
    choose(d.cardbox, 1);
    choose(d.pcardbox, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

// Each hook adds its name to `ran`, so one comparison checks both which hooks ran and in what
// order.
TEST_F(SettingsDialogTest, MixerHooksRunOnTheUsersChoices) {
    std::vector<std::string> ran;
    MixerPageHooks hooks;
    hooks.rebuild = [&] { ran.push_back("rebuild"); };
    hooks.cardboxChange = [&] { ran.push_back("card"); };
    hooks.lineboxChange = [&] { ran.push_back("line"); };
    hooks.pcardboxChange = [&] { ran.push_back("playback"); };
    settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = 1; });
    SettingsDialog& d = create(hooks);
    // Creation rebuilds the source lines once. Selecting the stored card 1 in the list must not
    // run the card hook, because no user chose it.
    EXPECT_EQ(ran, std::vector<std::string>{"rebuild"});
    EXPECT_EQ(d.cardbox->currentIndex(), 1);
    // The rebuild hook of this test only records its name, so a line has to be added by hand
    // before one can be chosen. QComboBox makes the first item of an empty list current by itself;
    // the expected order, with "line" after "card", shows that this does not count as a choice.
    d.linebox->addItem("Stereo Mix");
    choose(d.cardbox, 0);
    choose(d.linebox, 0);
    choose(d.pcardbox, 1);
    EXPECT_EQ(ran, (std::vector<std::string>{"rebuild", "card", "line", "playback"}));
}

// An exception from the rebuild hook must not leave create(). It turns into one message, and the
// reaction time of 7 on the VOX page shows that the remaining pages were still filled.
TEST_F(SettingsDialogTest, AFailingLineListingIsReportedAndCreationGoesOn) {
    MixerPageHooks hooks;
    hooks.rebuild = [] { throw std::runtime_error("no mixer"); };
    settings.edit(SettingsPart::All, [&](Config& r) { r.voxSilence = 7; });
    SettingsDialog& d = create(hooks);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Mixers Lines Enumeration Error"});
    EXPECT_EQ(d.silence1->text(), "7");
}

// The two addresses given to the About page and what clicking both labels must open, in order. An
// empty string means that the build has no such address.
struct AboutCase {
    const char* name;
    const char* site;
    const char* mail;
    std::vector<QString> opened;
};

class SettingsDialogAbout : public SettingsDialogTest,
                            public ::testing::WithParamInterface<AboutCase> {};

// Only addresses the build was given are shown and opened: never a made-up one.
TEST_P(SettingsDialogAbout, ShowsThisBuildsVersionAndOnlyTheLinksItWasGiven) {
    const AboutCase& c = GetParam();
    SettingsDialog& d = create();
    EXPECT_EQ(d.versionlabel->text(), QStringLiteral("Version: " KESTROVA_VERSION));
    d.setAboutLinks(QString::fromLatin1(c.site), QString::fromLatin1(c.mail));
    // An address and its label go together: the label is shown exactly when the string is not
    // empty.
    EXPECT_EQ(!d.website->isHidden(), *c.site != 0);
    EXPECT_EQ(!d.Label13->isHidden(), *c.mail != 0);
    // Both signals are sent even when a label is hidden, so the handler itself must open nothing
    // without an address. The argument "link" must not be opened either: what counts is the
    // address set before, with "mailto:" put in front of a mail address.
    emit d.website->linkActivated("link");
    emit d.Label13->linkActivated("link");
    EXPECT_EQ(opened, c.opened);
    for (QLabel* label : d.findChildren<QLabel*>())
        EXPECT_EQ(label->text().indexOf("example."), -1) << label->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Links, SettingsDialogAbout,
    ::testing::Values(
        AboutCase{"None", "", "", {}},
        AboutCase{"Both", "https://kestrova.test/", "help@kestrova.test",
                  {"https://kestrova.test/", "mailto:help@kestrova.test"}},
        AboutCase{"SiteOnly", "https://kestrova.test/", "", {"https://kestrova.test/"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Does not call setAboutLinks(), so the labels hold whatever the build supplied, and that must not
// be a placeholder address.
TEST_F(SettingsDialogTest, TheBuildsOwnLinksAreNoPlaceholders) {
    SettingsDialog& d = create();
    EXPECT_EQ(d.website->text().indexOf("example."), -1);
    EXPECT_EQ(d.Label13->text().indexOf("example."), -1);
}

// The event rule, control by control.
TEST(SettingsEventRule, CodeRunsHandlersOnlyAsTheRuleSays) {
    // The handler passed in adds 1 and every connected signal adds 100, so the total tells not
    // only that something ran but by which way.
    int runs = 0;
    const ControlHandler handler = [&runs] { ++runs; };

    QCheckBox box;
    QObject::connect(&box, &QCheckBox::clicked, [&runs] { runs += 100; });
    // The box is already unticked, so nothing changes and the handler stays quiet. Ticking it runs
    // the handler once, and ticking it again does not.
    setCheckedFromCode(&box, false, handler);
    EXPECT_EQ(runs, 0);
    setCheckedFromCode(&box, true, handler);
    EXPECT_EQ(runs, 1);
    setCheckedFromCode(&box, true, handler);
    EXPECT_EQ(runs, 1);

    QComboBox list;
    list.addItems({"a", "b"});
    // Adding items to an empty list selects the first one, so the selection is removed again. This
    // comes before the connection, which keeps the setup out of the count.
    list.setCurrentIndex(-1);
    QObject::connect(&list, &QComboBox::currentIndexChanged, [&runs] { runs += 100; });
    // Selecting by code runs nothing, neither signal nor handler, so the count stays at 1. An
    // index outside the list, 7 of 2 items, ends as no selection.
    selectFromCode(&list, 1);
    selectFromCode(&list, 7);
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(runs, 1);

    QSlider bar;
    bar.setRange(0, 60);
    QObject::connect(&bar, &QSlider::valueChanged, [&runs] { runs += 100; });
    // 99 is clamped to 60 and the bar moves there from 0. The total grows by 1, not by 101, so the
    // handler ran while valueChanged did not reach the connected slot.
    setPositionFromCode(&bar, 99, handler);
    EXPECT_EQ(bar.value(), 60);
    EXPECT_EQ(runs, 2);
    setPositionFromCode(&bar, 75, handler);  // clamps to where it already is
    EXPECT_EQ(runs, 2);
    setPositionFromCode(&bar, 3, handler);
    EXPECT_EQ(runs, 3);
}

// The VOX page's icon is no play triangle, which reads as the tree's expand arrow.
TEST_F(SettingsDialogTest, TheVoxPageIconIsNoPlayTriangle) {
    SettingsDialog& d = create();
    // Icons are loaded at the first show; before that there would be no picture to compare.
    d.show();
    const QIcon vox = d.nav->topLevelItem(static_cast<int>(SettingsPage::Vox))->icon(0);
    ASSERT_FALSE(vox.isNull());
    const QImage shown = vox.pixmap(16, 16).toImage();
    const QImage play = d.style()->standardIcon(QStyle::SP_MediaPlay).pixmap(16, 16).toImage();
    // Both pictures are brought to one pixel format first. Images in different formats can compare
    // as different even when they look the same, and the test would then pass without proving
    // anything.
    EXPECT_NE(shown.convertToFormat(QImage::Format_ARGB32),
              play.convertToFormat(QImage::Format_ARGB32));
    d.hide();
}

// A screen reader reads every control the keyboard can reach: none of them is nameless.
TEST_F(SettingsDialogTest, NoFocusableControlWithoutAnAccessibleName) {
    SettingsDialog& d = create();
    d.show();
    // Counts the controls that were really examined, so that the test cannot succeed by skipping
    // them all.
    int checked = 0;
    // Goes through the controls of all pages, not just the current one: a control on a page that
    // is not in front is not visible, but isHidden() is still false for it.
    for (QWidget* w : d.findChildren<QWidget*>()) {
        // A control hidden for good (a link the build has no address for) is never reached.
        if (w->window() != &d || w->focusPolicy() == Qt::NoFocus || w->isHidden()) continue;
        // The editors inside spin boxes and lists are named through their owner.
        if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
            qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
        ++checked;
    }
    // Fails if the filters above ever drop most of the dialog's controls.
    EXPECT_GT(checked, 20);
    // The navigation tree's pages are named too.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(d.nav);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), "Settings pages");
    d.hide();
}

}  // namespace

namespace {

// What the General page says about this desktop's hot keys and stay-on-top, as the program
// learns it (the portal answers after the dialog exists).
TEST_F(SettingsDialogTest, GeneralPageSaysWhereHotKeysWorkAndNamesTheCommandsToBind) {
    SettingsDialog& d = create();
    d.show();  // the portal's answer may come after the dialog has its size
    EXPECT_TRUE(d.hotkeysNote->isHidden()) << "keys that work everywhere need no note";
    EXPECT_EQ(d.stay->text(), "Always stay on &top");

    // A reach and a phrase that must appear in its note. The phrase is enough to tell the two
    // notes apart without fixing their full wording.
    struct Case {
        SettingsDialogHost::HotKeyReach reach;
        const char* says;
    };
    for (const Case& c : {Case{SettingsDialogHost::HotKeyReach::Nowhere, "no global hot keys"},
                          Case{SettingsDialogHost::HotKeyReach::OwnWindows, "only while"}}) {
        host.reach = c.reach;
        // The reach is changed in the host first, then this call brings the note up to date. The
        // same call later hides the note again when the reach becomes Everywhere.
        d.showDesktopNotes();
        const QString note = d.hotkeysNote->text();
        EXPECT_FALSE(d.hotkeysNote->isHidden()) << c.says;
        EXPECT_TRUE(note.contains(c.says)) << note.toStdString();
        // Both notes must list all of these commands, because in either case a key bound in the
        // desktop's own settings is the way to control the program from other windows.
        for (const char* action :
             {"--record", "--pause", "--stop", "--options", "--manual", "--open-file", "--play"})
            EXPECT_TRUE(note.contains(QString("kestrova ") + action)) << action;
        // Shown whole: the dialog grows to the note's lines, none of which is wrapped. (The
        // new size goes up the dialog's layouts a level per round of the event loop.)
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_FALSE(d.hotkeysNote->wordWrap());
        // The size actually given is compared with the size the text needs. A smaller value would
        // mean that lines are cut off.
        EXPECT_GE(d.hotkeysNote->height(), d.hotkeysNote->sizeHint().height()) << c.says;
        EXPECT_GE(d.hotkeysNote->width(), d.hotkeysNote->sizeHint().width()) << c.says;
    }

    // The portal turned out to work after all: the note goes.
    host.reach = SettingsDialogHost::HotKeyReach::Everywhere;
    d.showDesktopNotes();
    EXPECT_TRUE(d.hotkeysNote->isHidden());

    // A separate matter from the hot keys: where the desktop controls stacking, the text of the
    // box says so, but the box stays usable.
    host.desktopDecides = true;
    d.showDesktopNotes();
    EXPECT_TRUE(d.stay->text().contains("desktop decides")) << d.stay->text().toStdString();
    // The box still stores the choice, which a later start on X11 uses.
    d.stay->click();
    EXPECT_TRUE(config.stayOnTop);
}

}  // namespace

namespace {

// F1 on each page opens that page's own topic of the manual, and the manual has the page and
// the anchor the topic names.
TEST_F(SettingsDialogTest, F1OpensThePagesOwnTopicOfTheManual) {
    SettingsDialog& d = create();
    d.show();
    d.activateWindow();
    // Waits until the window is active, because the focus widget used for the key press below
    // depends on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    struct Case {
        QTreeWidgetItem* node;
        const char* topic;
    };
    QTreeWidgetItem* codecs = d.nav->topLevelItem(int(SettingsPage::Codecs));
    // Codec nodes can have a topic of their own: WMA leads to its anchor in the formats page,
    // while FLAC (child 3) uses the page as a whole, like the Codecs node itself.
    const Case cases[] = {
        {d.nav->topLevelItem(int(SettingsPage::General)), "settings.html"},
        {d.nav->topLevelItem(int(SettingsPage::Mixer)), "recording.html#input"},
        {codecs, "formats.html"},
        {codecs->child(1), "formats.html#wma"},
        {codecs->child(3), "formats.html"},
        {d.nav->topLevelItem(int(SettingsPage::Vox)), "vox.html"},
        {d.nav->topLevelItem(int(SettingsPage::Automation)), "automation.html"},
        {d.nav->topLevelItem(int(SettingsPage::Schedule)), "automation.html#schedule"},
        {d.nav->topLevelItem(int(SettingsPage::About)), "index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        d.nav->setCurrentItem(c.node);
        // `opened` collects every request, so it is emptied before each key press; exactly one
        // entry may follow.
        opened.clear();
        // The key goes to the widget that has the focus, as it does for a real user, so F1 must
        // work from there and not just when the dialog itself receives it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d,
                        Qt::Key_F1);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QStringLiteral("help ") + c.topic);

        const QString topic = QString::fromLatin1(c.topic);
        // Splits the topic at "#": "formats.html#wma" gives the page "formats.html" and the anchor
        // "wma", while "vox.html" gives an empty anchor and only the page is checked.
        const QString page = topic.section(u'#', 0, 0);
        const QString anchor = topic.section(u'#', 1);
        // The page is read from the manual's own directory, so renaming a page or removing an
        // anchor there fails this test even if the dialog is unchanged.
        QFile file(QStringLiteral(KESTROVA_HELP_DIR "/") + page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no page " << page.toStdString();
        if (!anchor.isEmpty()) {
            EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains("id=\"" + anchor + "\""))
                << "no anchor " << anchor.toStdString();
        }
    }
    d.hide();
}

}  // namespace

namespace {

// A screen reader names each list box by its label, not by the item it shows ("44100"), and
// reads the VOX threshold in percent.
TEST_F(SettingsDialogTest, ListBoxesAreNamedByTheirLabelsAndTheThresholdReadsInPercent) {
    SettingsDialog& d = create();
    // Names repeat where labels do: the MP3 and WAV pages each have a "Sample Rate" and a "Mode".
    // The names must match the label text without any mnemonic or colon.
    const std::vector<std::pair<QComboBox*, const char*>> labelled = {
        {d.pcardbox, "Select Playback Device"}, {d.cardbox, "Select Recording Device"},
        {d.linebox, "Select Recording Source"}, {d.agcmode, "AGC Mode"},
        {d.samplerate, "Sample Rate"},           {d.mode, "Mode"},
        {d.vbrmode, "Encoding Mode"},            {d.bitrate, "Bitrate"},
        {d.maxbitrate, "Maximum Bitrate"},       {d.avgbitrate, "Targeted Bitrate"},
        {d.wavrate, "Sample Rate"},              {d.wavmode, "Mode"},
    };
    for (const auto& [box, name] : labelled) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(face, nullptr) << name;
        EXPECT_EQ(face->text(QAccessible::Name), name) << box->objectName().toStdString();
        // The shown item belongs in the accessible value. Checked together with the name, this
        // makes sure that the label did not simply replace the item for a screen reader.
        EXPECT_EQ(face->text(QAccessible::Value), box->currentText()) << name;
    }
    // No list box is left to its item for a name.
    for (QComboBox* box : d.findChildren<QComboBox*>()) {
        const QString name = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << box->objectName().toStdString();
        EXPECT_TRUE(box->currentText().isEmpty() || name != box->currentText())
            << box->objectName().toStdString() << " is named by its item " << name.toStdString();
    }

    // Half of 32768. The percentage is taken of full scale and not of the way along the bar, which
    // starts at 1, so the result is exactly 50.
    d.TrashBar->setValue(16384);
    QAccessibleValueInterface* threshold =
        QAccessible::queryAccessibleInterface(d.TrashBar)->valueInterface();
    // The value interface is optional in Qt's accessibility classes and may be null, so the test
    // stops here before using it.
    ASSERT_NE(threshold, nullptr);
    EXPECT_DOUBLE_EQ(threshold->currentValue().toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(threshold->maximumValue().toDouble(), 100.0);
}

}  // namespace
