// The recording-source operations against a scripted mixer and a page double: line listing,
// detection of the playback-mix line, choosing a line, the level knob in both modes and the
// device lists.

#include <gtest/gtest.h>

#include "fakepage.h"
#include "mixer/recordingsource.h"
#include "mixerfixtures.h"
#include "settings/config.h"

namespace {

// ---- autodetect ----

struct DetectCase {
    const char* name;
    std::vector<std::string> items;
    int expected;
};

class Autodetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Autodetect, ChoosesTheLastExactMatchElseItemOne) {
    EXPECT_EQ(autodetect(GetParam().items), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Autodetect,
    ::testing::Values(
        DetectCase{"StereoMixThird", {"Microphone", "Line In", "Stereo Mix", "CD Audio"}, 2},
        DetectCase{"LastMatchWins", {"Stereo Mix", "Microphone", "What U Hear"}, 2},
        DetectCase{"LowerCaseDoesNotMatch", {"stereo mix", "Microphone"}, 1},
        DetectCase{"TrailingBlankDoesNotMatch", {"Microphone", "Stereo Mix "}, 1},
        DetectCase{"OneItemWithoutMatch", {"Microphone"}, 1},
        DetectCase{"EmptyList", {}, 1},
        DetectCase{"FirstItemMatches", {"WAVE", "Microphone"}, 0},
        DetectCase{"QuotedName", {"Mic", "\"What U Hear\"", "Line"}, 1},
        DetectCase{"AccentedName", {"Mic", "Line", "Mixage st\xC3\xA9r\xC3\xA9o"}, 2},
        DetectCase{"LastTableEntry", {"Mic", "Line", "CD", "Gemengde uitvoer"}, 3},
        DetectCase{"TableEntriesAreNotSubstrings", {"Mic", "Stereo Mix 2", "Stereo"}, 1}),
    CaseName{});

TEST(StereoMixNames, HoldsTheFifteenNamesInOrder) {
    ASSERT_EQ(stereoMixNames.size(), 15u);
    EXPECT_EQ(stereoMixNames[0], "WAVE");
    EXPECT_EQ(stereoMixNames[1], "Stereo Mix");
    EXPECT_EQ(stereoMixNames[13], "\"What U Hear\"");
    EXPECT_EQ(stereoMixNames[13].size(), 13u);
    EXPECT_EQ(stereoMixNames[14], "Gemengde uitvoer");
}

// ---- playback volume ----

class PlaybackVolume : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PlaybackVolume, FollowsTheLogarithmicKnob) {
    EXPECT_EQ(playbackVolumeForKnob(GetParam().first), GetParam().second);
}

// 2048 lands on 312.5 steps, which rounds to the even 312 (313 would give -3758).
INSTANTIATE_TEST_SUITE_P(Positions, PlaybackVolume,
                         ::testing::Values(std::pair{0, -10000}, std::pair{1, -10000},
                                           std::pair{100, -6990}, std::pair{2048, -3761},
                                           std::pair{6554, -2499}, std::pair{32768, -752},
                                           std::pair{65535, 0}));

// ---- the page's operations ----

class RecordingSourceTest : public ::testing::Test {
protected:
    void make(std::vector<ScriptDevice> devices) {
        script = scriptWith(std::move(devices));
        mixer = std::make_unique<MixerModel>(std::make_unique<ScriptedMixerBackend>(script));
        source = std::make_unique<RecordingSource>(*mixer, page, config, boxes);
    }
    void makeStandard() { make({standardDevice()}); }

    std::shared_ptr<MixerScript> script;
    std::unique_ptr<MixerModel> mixer;
    FakePage page;
    Config config;
    RecordingBoxes boxes;
    std::unique_ptr<RecordingSource> source;
};

TEST_F(RecordingSourceTest, RebuildListsTheLinesAndUnmutesTheDestination) {
    makeStandard();
    source->createPage();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(page.lines, (std::vector<std::string>{"Mic", "Line In", "CD", "Aux", "Phone"}));
    EXPECT_EQ(source->recordDestination(), 0);
    // Its own level goes back unchanged, its mute off.
    EXPECT_EQ(script->writes, (std::vector<ControlWrite>{{kDestLevel, {100, 200}},
                                                         {kDestMute, {0}}}));
}

TEST_F(RecordingSourceTest, TheLastRecordingDestinationWithControlsIsUsed) {
    ScriptDevice device = standardDevice();
    ScriptDestination second = device.destinations[0];
    second.line.info.lineId = 0xD1;
    second.line.controls = {levelControl(60, {5, 5})};
    second.sources = {line(0x30, "Stereo Mix", 2, {levelControl(61, {1, 1})})};
    ScriptDestination noControls = second;
    noControls.line.info.lineId = 0xD2;
    noControls.line.controls.clear();
    noControls.sources = {line(0x40, "Ignored", 2, {})};
    ScriptDestination playback = second;
    playback.line.info.lineId = 0xD3;
    playback.line.info.componentType = 4;
    playback.line.controls = {levelControl(62, {5, 5})};
    playback.sources = {line(0x50, "Ignored too", 2, {})};
    device.destinations = {device.destinations[0], second, noControls, playback};
    make({device});

    source->rebuild();
    EXPECT_EQ(source->recordDestination(), 1);
    EXPECT_EQ(page.lines, std::vector<std::string>{"Stereo Mix"});
}

TEST_F(RecordingSourceTest, NoMixerAtAllDetachesTheList) {
    make({});
    page.lines = {"kept"};
    page.lineSelected = 0;
    source->createPage();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kNoMixerText});
    EXPECT_EQ(page.lines, std::vector<std::string>{"kept"});
    // Choosing a line in the list does nothing now.
    source->lineboxSelected();
    EXPECT_EQ(config.mixerLine, -1);
    // The knob cannot set a level.
    source->volumemainChange(1000, 1);
    EXPECT_EQ(boxes.shown.back(), kCantSetVolumeText);
    EXPECT_EQ(config.mixerRecord, 1000);
}

// AGC without a mixer that takes the level: one refusal to tell per recording, no box of its
// own, and the level from before held until the next recording starts.
TEST_F(RecordingSourceTest, AgcRefusedIsToldOncePerRecordingAndHoldsTheLevel) {
    make({});
    source->createPage();
    boxes.shown.clear();
    source->agcRestart(30000);
    struct Step {
        int asked;
        int holds;
        bool refusedNow;
    };
    for (const Step& step : {Step{29500, 30000, true}, Step{29000, 30000, false},
                             Step{29500, 30000, false}}) {
        const RecordingSource::AgcStep got = source->agcStep(step.asked);
        EXPECT_EQ(got.level, step.holds) << step.asked;
        EXPECT_EQ(got.refusedNow, step.refusedNow) << step.asked;
    }
    source->agcRestart(20000);  // the next recording
    EXPECT_TRUE(source->agcStep(19500).refusedNow);
    EXPECT_EQ(source->agcStep(19000).level, 20000);
    EXPECT_TRUE(boxes.shown.empty()) << "the caller shows the one box, after the block";
}

TEST_F(RecordingSourceTest, AgcStepsReachAWorkingMixer) {
    makeStandard();
    source->createPage();
    source->agcRestart(30000);
    for (int level : {29500, 29000, 40000}) {
        const RecordingSource::AgcStep got = source->agcStep(level);
        EXPECT_EQ(got.level, level);
        EXPECT_FALSE(got.refusedNow);
    }
}

TEST_F(RecordingSourceTest, DeviceWithoutMixerKeepsTheListAndReportsFalse) {
    makeStandard();
    script->mixerOfCapture = {0, -1};
    config.cardIndex = 1;
    page.lines = {"kept"};
    source->rebuild();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kNoMixerControlText});
    EXPECT_EQ(page.lines, std::vector<std::string>{"kept"});
    // Still attached: the list's choice runs, but the mixer reports nothing.
    page.lineSelected = 0;
    source->lineboxSelected();
    EXPECT_EQ(config.mixerLine, 0);
    EXPECT_TRUE(page.warningVisible);
    source->setvolume(100);
    EXPECT_EQ(boxes.shown.back(), kCantSetVolumeText);
}

struct LineChoiceCase {
    const char* name;
    int selected;          // -1: none
    int expectedLine;      // what mixerLine becomes
    int expectedVia;
    bool warning;
    std::vector<ControlWrite> writes;
};

class LineChoice : public RecordingSourceTest,
                   public ::testing::WithParamInterface<LineChoiceCase> {};

TEST_P(LineChoice, AppliesTheChosenLine) {
    const LineChoiceCase& c = GetParam();
    makeStandard();
    source->createPage();
    script->writes.clear();
    page.setLineIndex(c.selected);
    source->lineboxSelected();
    EXPECT_EQ(config.mixerLine, c.expectedLine);
    EXPECT_EQ(page.lineSelected, c.expectedLine);
    EXPECT_EQ(source->lineViaSelector(), c.expectedVia);
    EXPECT_EQ(page.warningVisible, c.warning);
    EXPECT_EQ(script->writes, c.writes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineChoice,
    ::testing::Values(
        LineChoiceCase{"NoSelectionTakesItemZero", -1, 0, 1, false,
                       {{kMicLevel, {500}}, {kDestSelector, {1, 0, 0}}}},
        LineChoiceCase{"SelectorLineBecomesTheOnlySource", 1, 1, 1, false,
                       {{kLineInLevel, {600, 700}}, {kDestSelector, {0, 1, 0}}}},
        LineChoiceCase{"OwnSwitchIsUnmuted", 2, 2, 0, false,
                       {{kCdLevel, {800}}, {kCdMute, {0}}}},
        LineChoiceCase{"DisabledLevelShowsTheWarning", 3, 3, 0, true, {{kAuxLevel, {1, 2}}}},
        LineChoiceCase{"NoControlsShowsTheWarning", 4, 4, 0, true, {}}),
    CaseName{});

TEST_F(RecordingSourceTest, ControlChangeRereadsTheLineAndWritesNothing) {
    makeStandard();
    source->createPage();
    page.setLineIndex(2);
    source->lineboxChange();
    ASSERT_EQ(source->lineViaSelector(), 0);
    script->writes.clear();
    page.warningVisible = false;

    page.setLineIndex(-1);
    script->notify(MixerBackend::Change::Control, script->handle, kDestLevel);
    EXPECT_EQ(page.lineSelected, 0);
    EXPECT_EQ(config.mixerLine, 0);
    EXPECT_EQ(source->lineViaSelector(), 1);
    EXPECT_TRUE(script->writes.empty());
    EXPECT_FALSE(page.warningVisible);
}

TEST_F(RecordingSourceTest, KnobInRecordingModeSetsTheChosenLineAndReselectsIt) {
    makeStandard();
    source->createPage();
    page.setLineIndex(0);
    source->lineboxChange();
    script->writes.clear();
    int playbackVolume = 1;
    source->setPlaybackVolume([&](int v) { playbackVolume = v; });

    source->volumemainChange(40000, 1);
    EXPECT_EQ(config.mixerRecord, 40000);
    EXPECT_EQ(script->writes, (std::vector<ControlWrite>{{kMicLevel, {40000}},
                                                         {kDestSelector, {1, 0, 0}}}));
    EXPECT_EQ(playbackVolume, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RecordingSourceTest, KnobInPlaybackModeSetsOnlyThePlaybackVolume) {
    makeStandard();
    source->createPage();
    script->writes.clear();
    config.mixerRecord = 123;
    std::vector<int> volumes;
    source->setPlaybackVolume([&](int v) { volumes.push_back(v); });
    source->volumemainChange(0, 2);
    source->volumemainChange(65535, 2);
    EXPECT_EQ(volumes, (std::vector<int>{-10000, 0}));
    EXPECT_EQ(config.mixerPlayback, 65535);
    EXPECT_EQ(config.mixerRecord, 123);
    EXPECT_TRUE(script->writes.empty());
}

TEST_F(RecordingSourceTest, WithoutALineTheLevelGoesToTheDestination) {
    makeStandard();
    source->createPage();
    script->writes.clear();
    source->setvolume(3000);  // nothing selected: -1 addresses the destination
    EXPECT_EQ(script->writes, (std::vector<ControlWrite>{{kDestLevel, {3000, 3000}},
                                                         {kDestMute, {1}}}));
}

struct StoredLineCase {
    const char* name;
    int stored;
    int expectedLine;
};

class StoredLine : public RecordingSourceTest,
                   public ::testing::WithParamInterface<StoredLineCase> {};

TEST_P(StoredLine, StartUpSelectsTheStoredOrDetectedLine) {
    ScriptDevice device = standardDevice();
    device.destinations[0].sources[3].info.name = "Stereo Mix";
    make({device});
    source->createPage();
    config.mixerLine = GetParam().stored;
    source->selectStoredLine();
    EXPECT_EQ(config.mixerLine, GetParam().expectedLine);
    EXPECT_EQ(page.lineSelected, GetParam().expectedLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredLine,
                         ::testing::Values(StoredLineCase{"DetectsWhenNegative", -1, 3},
                                           StoredLineCase{"KeepsAStoredLine", 1, 1},
                                           StoredLineCase{"BeyondTheListTakesItemZero", 9, 0}),
                         CaseName{});

// The standard device with an application line after its own lines, named as one of them.
ScriptDevice deviceWithApplication() {
    constexpr uint32_t kAppLine = 0x20;
    ScriptDevice device = standardDevice();
    ScriptDestination& recording = device.destinations[0];
    recording.line.controls[2] = selectorControl(
        kDestSelector, kControlTypeMux, {kMicLine, kLineInLine, kCdLine, kAppLine}, {0, 1, 0, 0});
    recording.sources.push_back(line(kAppLine, "Line In", 2, {}, kComponentTypeApplication));
    return device;
}

// An application's line is chosen through the selector and stored by its name (not mixing it up
// with a device line of the same name); the device line stays stored beside it, and the knob
// and AGC write nothing while it is chosen.
TEST_F(RecordingSourceTest, ApplicationLineIsStoredByNameAndLeftWithoutLevel) {
    make({deviceWithApplication()});
    source->createPage();
    config.mixerLine = 2;
    config.mixerRecord = 1000;
    script->writes.clear();
    page.setLineIndex(5);
    source->lineboxChange();
    EXPECT_EQ(config.sourceApplication, "Line In");
    EXPECT_EQ(source->recordedApplication(), "Line In");
    EXPECT_EQ(config.mixerLine, 2);
    EXPECT_FALSE(page.warningVisible);
    EXPECT_EQ(script->writes, (std::vector<ControlWrite>{{kDestSelector, {0, 0, 0, 1}}}));

    source->followDeviceList();
    EXPECT_EQ(page.lineSelected, 5);

    int refused = 0;
    source->setLevelRefused([&] { ++refused; });
    script->writes.clear();
    source->volumemainChange(40000, 1);
    source->setvolume(30000);
    source->agcRestart(1000);
    const RecordingSource::AgcStep step = source->agcStep(2000);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(config.mixerRecord, 1000);
    EXPECT_EQ(step.level, 1000);
    EXPECT_FALSE(step.refusedNow);
    EXPECT_TRUE(script->writes.empty());
    EXPECT_TRUE(boxes.shown.empty());

    // The device line of the same name: the application is no longer stored.
    page.setLineIndex(1);
    source->lineboxChange();
    EXPECT_EQ(config.sourceApplication, "");
    EXPECT_EQ(config.mixerLine, 1);
    source->followDeviceList();
    EXPECT_EQ(page.lineSelected, 1);

    // Stored, it is chosen at start-up over the device line.
    config.sourceApplication = "Line In";
    source->selectStoredLine();
    EXPECT_EQ(page.lineSelected, 5);
    EXPECT_EQ(config.mixerLine, 1);
}

TEST_F(RecordingSourceTest, CardboxChangeSwitchesDeviceThenAppliesTheDetectedLine) {
    ScriptDevice other = standardDevice();
    other.destinations[0].sources[0].info.name = "Stereo Mix";
    make({standardDevice(), other});
    source->createPage();
    std::vector<int> selected;
    source->setCardSelect([&](int index) {
        selected.push_back(index);
        config.cardIndex = index;
        source->followCaptureDevice();
    });
    config.mixerLine = 2;
    page.card = 1;
    script->writes.clear();
    source->cardboxChange();
    EXPECT_EQ(selected, std::vector<int>{1});
    EXPECT_EQ(mixer->MixerId(), 1);
    EXPECT_EQ(config.mixerLine, 0);
    EXPECT_EQ(script->writes.back(), (ControlWrite{kDestSelector, {1, 0, 0}}));
}

TEST_F(RecordingSourceTest, PcardboxChangeSelectsThePlaybackDeviceAndStoresIt) {
    makeStandard();
    std::vector<int> selected;
    source->setPlaybackDeviceSelect([&](int index) { selected.push_back(index); });
    page.playbackCard = 2;
    source->pcardboxChange();
    EXPECT_EQ(selected, std::vector<int>{2});
    EXPECT_EQ(config.playbackCard, 2);
}

}  // namespace
