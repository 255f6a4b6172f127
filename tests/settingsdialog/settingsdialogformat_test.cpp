// The Codecs page of the settings dialog: the MP3 lists, the encoding-mode pages, CD quality,
// the WMA list and its missing-runtime state, and "Select this format".

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include "settingsdialogfixture.h"
#include "writers/wmaformats.h"

namespace {

// Item texts in list order, so a test can compare the first and last entries and the length
// without knowing the rates between them.
QStringList items(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// `item` is the row chosen in the sample rate list. The other fields describe what all three
// bitrate lists must then hold: their length and their two end entries.
struct RateCase {
    int item;
    int count;
    QString first;
    QString last;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type it prints. It gives a failing case a readable parameter instead of a dump of bytes.
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << "samplerate item " << c.item;
}

class SettingsDialogMp3Rates : public SettingsDialogTest,
                               public ::testing::WithParamInterface<RateCase> {};

// One expectation serves the constant, maximum and average bitrate lists alike, because a sample
// rate gives all three the same entries. The entries run from high to low, so "the highest" is
// index 0.
TEST_P(SettingsDialogMp3Rates, BitrateListsFollowTheSampleRateAndSelectTheHighest) {
    SettingsDialog& d = create();
    choose(d.samplerate, GetParam().item);
    for (const QComboBox* list : {d.bitrate, d.maxbitrate, d.avgbitrate}) {
        SCOPED_TRACE(list->objectName().toStdString());
        const QStringList texts = items(list);
        // An ASSERT and not an EXPECT: the test must stop here if the length is wrong, since
        // front() and back() may not be called on an empty list.
        ASSERT_EQ(texts.size(), GetParam().count);
        EXPECT_EQ(texts.front(), GetParam().first);
        EXPECT_EQ(texts.back(), GetParam().last);
        EXPECT_EQ(list->currentIndex(), 0);
    }
}

// Three groups of rates: items 0 to 2 offer 14 bitrates from 320 to 32, items 3 and 4 offer 14
// from 160 to 8, and items 5 and 6 offer 12 from 128 to 8.
INSTANTIATE_TEST_SUITE_P(Rates, SettingsDialogMp3Rates,
                         ::testing::Values(RateCase{0, 14, "320", "32"},
                                           RateCase{1, 14, "320", "32"},
                                           RateCase{2, 14, "320", "32"},
                                           RateCase{3, 14, "160", "8"}, RateCase{4, 14, "160", "8"},
                                           RateCase{5, 12, "128", "8"},
                                           RateCase{6, 12, "128", "8"}));

// The record keeps list indexes, not rates or kbit/s. Sample rate 3 is 22050, whose bitrates begin
// at 160 and end at 8: index 2 shows 128, index 13 is the last of the 14, and index 40 lies past
// the end, so that list is left at -1.
TEST_F(SettingsDialogTest, StoredMp3SettingsAreShownAndAnUnknownIndexSelectsNothing) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.mp3Rate = 3;
        r.mp3Bitrate = 2;
        r.mp3MaxBitrate = 13;
        r.mp3AvgBitrate = 40;
        r.mp3Quality = 7;
        r.mp3Mode = 3;
    });
    SettingsDialog& d = create();
    EXPECT_EQ(d.samplerate->currentText(), "22050");
    EXPECT_EQ(d.bitrate->currentText(), "128");
    EXPECT_EQ(d.maxbitrate->currentText(), "8");
    EXPECT_EQ(d.avgbitrate->currentIndex(), -1);
    EXPECT_EQ(d.vbrquality->value(), 7);
    EXPECT_EQ(d.mode->currentText(), "Mono");
}

// The sample rate items end well before 9, so nothing is selected there. Without a rate there are
// no bitrates to offer, and the lists checked stay empty instead of being filled for some default
// rate.
TEST_F(SettingsDialogTest, NoSampleRateLeavesTheBitrateListsEmpty) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.mp3Rate = 9; });
    SettingsDialog& d = create();
    EXPECT_EQ(d.samplerate->currentIndex(), -1);
    EXPECT_EQ(d.bitrate->count(), 0);
    EXPECT_EQ(d.avgbitrate->count(), 0);
}

// `mode` serves twice: it is the item of the encoding mode list and also the index of the page
// that Notebook3 must show for it.
struct ModeCase {
    int mode;
    bool maxShown;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << "vbrmode " << c.mode;
}

class SettingsDialogEncodingMode : public SettingsDialogTest,
                                   public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SettingsDialogEncodingMode, ShowsItsPageAndTheMaximumBitrateOnlyWhenVariable) {
    // From the stored value at creation and from the user's choice afterwards.
    settings.edit(SettingsPart::All, [&](Config& r) { r.mp3VbrMode = GetParam().mode; });
    // The dialog is not shown in this test, so isVisible() would be false for every control. The
    // checks use isHidden(), which tells whether the control itself was hidden.
    SettingsDialog& d = create();
    EXPECT_EQ(d.Notebook3->currentIndex(), GetParam().mode);
    EXPECT_EQ(!d.maxbitrate->isHidden(), GetParam().maxShown);
    EXPECT_EQ(!d.maxbitlabel->isHidden(), GetParam().maxShown);
    // The next mode, wrapping round: 0 gives 1, 1 gives 2, 2 gives 0. With three cases that go to
    // the neighbour and back, each pair of modes is switched in both directions.
    const int other = (GetParam().mode + 1) % 3;
    choose(d.vbrmode, other);
    EXPECT_EQ(d.Notebook3->currentIndex(), other);
    EXPECT_EQ(!d.maxbitrate->isHidden(), other != 0);
    choose(d.vbrmode, GetParam().mode);
    EXPECT_EQ(!d.maxbitrate->isHidden(), GetParam().maxShown);
}

INSTANTIATE_TEST_SUITE_P(Modes, SettingsDialogEncodingMode,
                         ::testing::Values(ModeCase{0, false}, ModeCase{1, true},
                                           ModeCase{2, true}));

// The two stored values use different scales. The rate is a list index (4 is 16000, 1 is 44100),
// while the mode is a channel count (1 is Mono, 2 is Stereo), although Stereo comes first in the
// list.
TEST_F(SettingsDialogTest, CdQualityShows44100StereoGreyedAndIsStoredSo) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.wavRate = 4;
        r.wavMode = 1;
        r.codecIndex = 2;
    });
    SettingsDialog& d = create();
    EXPECT_EQ(d.wavrate->currentText(), "16000");
    EXPECT_EQ(d.wavmode->currentText(), "Mono");
    EXPECT_TRUE(d.wavrate->isEnabled());

    d.cdquality->click();
    EXPECT_EQ(d.wavrate->currentText(), "44100");
    EXPECT_EQ(d.wavmode->currentText(), "Stereo");
    EXPECT_FALSE(d.wavrate->isEnabled());
    EXPECT_FALSE(d.wavmode->isEnabled());
    // OK stores what the greyed lists show: rate index 1 and two channels replace the 4 and 1 the
    // record held before, and capture is reconfigured to match.
    d.ok->click();
    EXPECT_EQ(config.wavRate, 1);
    EXPECT_EQ(config.wavMode, 2);
    EXPECT_TRUE(config.wavCdQuality);
    EXPECT_EQ(host.calls.back(), "reconfig 44100 2");

    // Unticked: both lists usable again, their selections kept.
    d.cdquality->click();
    EXPECT_TRUE(d.wavrate->isEnabled());
    EXPECT_TRUE(d.wavmode->isEnabled());
    EXPECT_EQ(d.wavrate->currentText(), "44100");
}

// Rate index 3 alone would show 22050. The stored tick takes precedence at creation, so the page
// opens on 44100 with both lists greyed, as if the user had just clicked the box.
TEST_F(SettingsDialogTest, StoredCdQualityGreysTheWavLists) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.wavCdQuality = true;
        r.wavRate = 3;
    });
    SettingsDialog& d = create();
    EXPECT_TRUE(d.cdquality->isChecked());
    EXPECT_EQ(d.wavrate->currentText(), "44100");
    EXPECT_FALSE(d.wavrate->isEnabled());
    EXPECT_FALSE(d.wavmode->isEnabled());
}

// The choices made on the pages and what must come of them. The MP3 and WAV fields are both set in
// every case, so a case also shows that the page of the other codec has no influence on capture.
struct SelectCase {
    const char* name;
    int codec;
    int mp3Rate, mp3Mode;  // list items
    int wavRate, wavMode;  // list items
    const char* reconfig;  // the host call expected
    int currentRate, currentMode;
};

void PrintTo(const SelectCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogSelect : public SettingsDialogTest,
                             public ::testing::WithParamInterface<SelectCase> {};

// Sets a value on the MP3 and WAV pages, presses OK once and checks that the settings of both
// pages are stored, whichever codec is selected, while only the selected codec decides the capture
// format.
TEST_P(SettingsDialogSelect, StoresEveryPageAndReconfiguresCapture) {
    const SelectCase& c = GetParam();
    SettingsDialog& d = create();
    d.codecs->setCurrentRow(c.codec);
    // The sample rate goes first: the bitrate lists follow it and return to their first entry, so
    // choosing it after the bitrates would lose the items 3, 4 and 5 picked below.
    choose(d.samplerate, c.mp3Rate);
    choose(d.mode, c.mp3Mode);
    choose(d.vbrmode, 2);
    choose(d.bitrate, 3);
    choose(d.maxbitrate, 4);
    choose(d.avgbitrate, 5);
    d.vbrquality->setValue(2);
    d.crc->click();
    choose(d.wavrate, c.wavRate);
    choose(d.wavmode, c.wavMode);
    // Drops the calls made during creation, so the comparison below can demand exactly two calls
    // in order: the format label first, then the reconfiguration.
    host.calls.clear();
    d.ok->click();

    EXPECT_EQ(config.codecIndex, c.codec);
    EXPECT_EQ(config.mp3Rate, c.mp3Rate);
    EXPECT_EQ(config.mp3Mode, c.mp3Mode);
    EXPECT_EQ(config.mp3VbrMode, 2);
    EXPECT_EQ(config.mp3Bitrate, 3);
    EXPECT_EQ(config.mp3MaxBitrate, 4);
    EXPECT_EQ(config.mp3AvgBitrate, 5);
    EXPECT_EQ(config.mp3Quality, 2);
    EXPECT_TRUE(config.mp3Crc);
    EXPECT_EQ(config.wavRate, c.wavRate);
    // Turns the list item into the stored channel count: item 0 (Stereo) gives 2 and item 1 (Mono)
    // gives 1. The MP3 mode above is stored as its plain list item instead.
    EXPECT_EQ(config.wavMode, 2 - c.wavMode);
    EXPECT_FALSE(config.wavCdQuality);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"showinfo 4", c.reconfig}));
    EXPECT_EQ(config.currentRate, c.currentRate);
    EXPECT_EQ(config.currentMode, c.currentMode);
    EXPECT_TRUE(boxes.shown.empty());
}

// The pages disagree on purpose. In Mp3JointStereo48000 the WAV page says 8000 mono, and in
// WavStereo8000 the MP3 page says mono, so reading the wrong page would change the expected call.
INSTANTIATE_TEST_SUITE_P(
    Formats, SettingsDialogSelect,
    ::testing::Values(SelectCase{"Mp3Mono22050", 0, 3, 3, 0, 0, "reconfig 22050 1", 22050, 1},
                      SelectCase{"Mp3JointStereo48000", 0, 0, 1, 6, 1, "reconfig 48000 2", 48000,
                                 2},
                      SelectCase{"WavMono22050", 2, 1, 0, 3, 1, "reconfig 22050 1", 22050, 1},
                      SelectCase{"WavStereo8000", 2, 1, 3, 6, 0, "reconfig 8000 2", 8000, 2}),
    [](const auto& test) { return std::string(test.param.name); });

// FLAC and Opus record from the capture format in use, whatever the MP3 and WAV pages say, and
// store their level and bitrate with the rest; the other codecs' choices keep them too.
TEST_F(SettingsDialogTest, FlacAndOpusKeepTheCaptureFormatAndStoreTheirSettings) {
    // `codec` is the row in the codec list; the other two values are entered on the FLAC and Opus
    // pages in every pass, whichever codec is chosen.
    struct Case {
        int codec;
        int compression;
        int bitrate;
    };
    host.rate = 22050;
    host.channels = 1;
    SettingsDialog& d = create();
    EXPECT_EQ(d.flaccompression->value(), 5);
    EXPECT_EQ(d.opusbitrate->value(), 96);
    // Rows 3 and 4 are FLAC and Opus. Row 2, WAV, comes last as the contrast: it does take the
    // 48000 stereo of its page, yet level 3 and bitrate 16 are still stored.
    for (const Case& c : {Case{3, 8, 96}, Case{4, 0, 256}, Case{2, 3, 16}}) {
        SCOPED_TRACE(c.codec);
        d.codecs->setCurrentRow(c.codec);
        EXPECT_EQ(d.Notebook2->currentIndex(), c.codec);
        choose(d.wavrate, 0);  // 48000 Hz, stereo: used by WAV only
        choose(d.wavmode, 0);
        d.flaccompression->setValue(c.compression);
        d.opusbitrate->setValue(c.bitrate);
        // Set again in each pass, so the expected "reconfig 22050 1" does not depend on what the
        // pass before left in the host.
        host.rate = 22050;
        host.channels = 1;
        host.calls.clear();
        d.ok->click();
        EXPECT_EQ(config.codecIndex, c.codec);
        EXPECT_EQ(config.flacCompression, c.compression);
        EXPECT_EQ(config.opusBitrate, c.bitrate);
        EXPECT_EQ(host.calls.back(), c.codec == 2 ? "reconfig 48000 2" : "reconfig 22050 1");
    }
    EXPECT_TRUE(boxes.shown.empty());
    // The last pass left the level at 3, so this is a real change and the label has to be
    // rewritten.
    d.flaccompression->setValue(8);
    EXPECT_EQ(d.flaclevel->text(), "Level 8 (smallest)");
}

// Opus is the stored codec, but the FLAC page must be filled as well: its level 0 and the matching
// label are there before the user turns to it.
TEST_F(SettingsDialogTest, FlacAndOpusPagesShowTheStoredSettings) {
    settings.edit(SettingsPart::All, [](Config& r) {
        r.codecIndex = 4;
        r.flacCompression = 0;
        r.opusBitrate = 32;
    });
    SettingsDialog& d = create();
    EXPECT_EQ(d.codecs->currentRow(), 4);
    EXPECT_EQ(d.Notebook2->currentIndex(), 4);
    EXPECT_EQ(d.flaccompression->value(), 0);
    EXPECT_EQ(d.flaclevel->text(), "Level 0 (fastest)");
    EXPECT_EQ(d.opusbitrate->value(), 32);
    // The 4 is not the codec index, though both are 4 here: the same call is expected in tests
    // that start with MP3.
    EXPECT_EQ(host.calls.front(), "showinfo 4");
}

TEST_F(SettingsDialogTest, SelectingWmaCapturesInTheChosenRowsFormat) {
    SettingsDialog& d = create();
    d.codecs->setCurrentRow(1);
    ASSERT_TRUE(d.wmaListBuilt());
    // With at least two rows, the last row is not also the first, so the choice below can be told
    // from a selection left at the top.
    ASSERT_GT(d.wmaconfig->count(), 1);
    EXPECT_TRUE(d.ok->isEnabled());
    const int rowIndex = d.wmaconfig->count() - 1;
    d.wmaconfig->setCurrentRow(rowIndex);
    // The expected rate and channels come from the same table the list shows, so the test holds
    // whatever formats that table contains.
    const WmaFormatRow row = d.wmaFormatTable().row(rowIndex);
    d.ok->click();
    EXPECT_EQ(config.codecIndex, 1);
    EXPECT_EQ(config.wmaCodec, rowIndex);
    EXPECT_EQ(host.calls.back(), "reconfig " + std::to_string(row.sampleRate) + " " +
                                     std::to_string(row.channelCount));
    EXPECT_EQ(config.currentRate, row.sampleRate);
}

// Stored indexes that select nothing. Each case spoils the value its own codec needs: a rate past
// the end, a rate of -1, or a WMA row far beyond the list.
struct RefusedCase {
    const char* name;
    int codec;
    int mp3Rate;
    int wavRate;
    int wmaCodec;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsDialogRefused : public SettingsDialogTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SettingsDialogRefused, AChoiceWithoutRateOrFormatRowChangesNothing) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.mp3Rate = GetParam().mp3Rate;
        r.wavRate = GetParam().wavRate;
        r.wmaCodec = GetParam().wmaCodec;
        r.codecIndex = GetParam().codec;
    });
    SettingsDialog& d = create();
    // Copied after creation, not before, because creating the dialog may itself correct stored
    // values. Only what OK changes must show as a difference.
    const Config before = config;
    host.calls.clear();
    d.ok->click();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(config.codecIndex, before.codecIndex);
    EXPECT_EQ(config.currentRate, before.currentRate);
    EXPECT_EQ(config.mp3Rate, before.mp3Rate);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].find("before selecting this format"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Choices, SettingsDialogRefused,
                         ::testing::Values(RefusedCase{"Mp3WithoutRate", 0, 7, 1, 0},
                                           RefusedCase{"WavWithoutRate", 2, 1, -1, 0},
                                           RefusedCase{"WmaRowBeyondTheList", 1, 1, 1, 5000}),
                         [](const auto& test) { return std::string(test.param.name); });

// During a recording OK keeps the choice aside and tells the user; applyPendingFormat() carries it
// out later with the same two host calls that an immediate OK makes.
TEST_F(SettingsDialogTest, SelectingDuringARecordingWaitsForItsEnd) {
    SettingsDialog& d = create();
    host.recording = true;
    d.codecs->setCurrentRow(2);
    choose(d.wavrate, 3);
    choose(d.wavmode, 1);
    host.calls.clear();
    d.ok->click();
    // The running writer keeps its format and its codec.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(config.codecIndex, 0);
    EXPECT_EQ(config.currentRate, 44100);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "The new format applies when the current recording ends.");
    EXPECT_TRUE(d.hasPendingFormat());

    host.recording = false;
    // Rate item 3 and mode item 1 were chosen above, so the held choice becomes 22050 Hz with one
    // channel.
    d.applyPendingFormat();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"showinfo 4", "reconfig 22050 1"}));
    EXPECT_EQ(config.codecIndex, 2);
    EXPECT_EQ(config.wavRate, 3);
    EXPECT_EQ(config.currentRate, 22050);
    EXPECT_EQ(config.currentMode, 1);
    EXPECT_FALSE(d.hasPendingFormat());
    // Applying used up the pending choice, so a second call must do nothing: the count stays at 1.
    d.applyPendingFormat();
    EXPECT_EQ(count("reconfig 22050 1"), 1);
}

TEST_F(SettingsDialogTest, WmaListIsBuiltOnlyWhenFirstNeeded) {
    SettingsDialog& d = create();
    EXPECT_FALSE(d.wmaListBuilt());
    // With MP3 stored, creation leaves the WMA list alone; opening the Codecs page is what fills
    // it, one row per entry of the format table.
    d.showPage(SettingsPage::Codecs);
    EXPECT_TRUE(d.wmaListBuilt());
    EXPECT_EQ(d.wmaconfig->count(), static_cast<int>(d.wmaFormatTable().wmaconfig.size()));
    EXPECT_EQ(d.wmaconfig->currentRow(), config.wmaCodec);
    EXPECT_TRUE(d.wmawarning->isHidden());
}

// A stored WMA choice needs its row selected straight away, so here the list cannot wait for the
// page to be opened.
TEST_F(SettingsDialogTest, StoredWmaBuildsTheListAtCreation) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.codecIndex = 1;
        r.wmaCodec = 2;
    });
    SettingsDialog& d = create();
    EXPECT_TRUE(d.wmaListBuilt());
    EXPECT_EQ(d.wmaconfig->currentRow(), 2);
    EXPECT_EQ(d.codecs->currentRow(), 1);
    EXPECT_EQ(d.Notebook2->currentIndex(), 1);
    EXPECT_EQ(config.codecIndex, 1);
}

TEST_F(SettingsDialogTest, MissingWmaRuntimeShowsTheWarningAndTheManualsPage) {
    // Must precede create(), because the dialog decides about the stored WMA codec while it is
    // being built.
    simulateMissingWMRuntime(true);
    settings.edit(SettingsPart::All, [&](Config& r) { r.codecIndex = 1; });
    SettingsDialog& d = create();
    // The stored WMA choice became MP3 before the format label was shown.
    EXPECT_EQ(config.codecIndex, 0);
    EXPECT_EQ(host.calls.front(), "showinfo 4");
    EXPECT_EQ(d.codecs->currentRow(), 0);
    EXPECT_FALSE(d.wmaconfig->isEnabled());
    EXPECT_EQ(d.wmaconfig->count(), 0);
    EXPECT_FALSE(d.wmawarning->isHidden());
    EXPECT_FALSE(d.wmalink->isHidden());
    EXPECT_NE(d.wmawarning->text().indexOf("FFmpeg"), -1);
    EXPECT_EQ(d.wmawarning->text().indexOf("Windows"), -1);

    d.codecs->setCurrentRow(1);
    EXPECT_FALSE(d.ok->isEnabled());
    d.codecs->setCurrentRow(2);
    EXPECT_TRUE(d.ok->isEnabled());

    // Emitting the signal stands in for a click on the link text. The "help:" prefix leads to the
    // manual, which the fixture records as "help " and the page.
    emit d.wmalink->linkActivated(QStringLiteral("help:formats.html"));
    EXPECT_EQ(opened, std::vector<QString>{"help formats.html"});

    // Reached through the tree the button is not re-evaluated; the choice is still refused.
    d.nav->setCurrentItem(d.nav->topLevelItem(2)->child(1));
    EXPECT_EQ(d.codecs->currentRow(), 1);
    host.calls.clear();
    // click() does nothing on a disabled button. OK is still enabled from row 2, so the click gets
    // through and the refusal has to come from the handler: one message, no host call.
    d.ok->click();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(config.codecIndex, 0);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

}  // namespace
