// The recording-source operations against a scripted source back end and a page double: line
// listing, detection of the playback-mix line, choosing a line, the level knob in both modes and
// the device lists.

#include <gtest/gtest.h>

#include "fakepage.h"
#include "logcapture.h"
#include "mixer/recordingsource.h"
#include "mixerfixtures.h"
#include "settings/settings.h"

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

// ---- the source model ----

using Log = std::vector<std::string>;

TEST(SourceModel, OpensDeviceZeroAndReadsItsLines) {
    auto script = scriptWith({standardDevice()});
    SourceModel sources(std::make_unique<ScriptedSourceBackend>(script));
    EXPECT_EQ(sources.deviceCount(), 1);
    EXPECT_EQ(sources.device(), 0);
    EXPECT_EQ(sources.deviceName(), "Test Card");
    ASSERT_EQ(sources.lines().size(), 4u);
    EXPECT_EQ(sources.lines()[1].name, "Line In");
    EXPECT_EQ(sources.chosenLine(), 1);

    // A device that cannot be opened leaves none open, and no lines.
    script->devices.push_back(standardDevice());
    script->devices[1].canOpen = false;
    sources.openDevice(1);
    EXPECT_EQ(sources.device(), -1);
    EXPECT_TRUE(sources.lines().empty());
    EXPECT_EQ(sources.chosenLine(), -1);
    SourceModel::LineState state;
    EXPECT_FALSE(sources.readLine(-1, state));
    EXPECT_FALSE(sources.setLevel(-1, 5, 5));
    EXPECT_TRUE(script->log.empty());
}

struct ReadCase {
    const char* name;
    int line;
    bool exists;
    SourceModel::LineState expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SourceModelRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SourceModelRead, ReportsTheLine) {
    ScriptDevice device = standardDevice();
    device.lines.push_back(applicationLine("Player"));
    auto script = scriptWith({device});
    SourceModel sources(std::make_unique<ScriptedSourceBackend>(script));
    SourceModel::LineState state;
    EXPECT_EQ(sources.readLine(GetParam().line, state), GetParam().exists);
    const SourceModel::LineState& e = GetParam().expected;
    EXPECT_EQ(state.hasLevel, e.hasLevel);
    EXPECT_EQ(state.leftLevel, e.leftLevel);
    EXPECT_EQ(state.rightLevel, e.rightLevel);
    EXPECT_EQ(state.isStereo, e.isStereo);
    EXPECT_EQ(state.mute, e.mute);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceModelRead,
    ::testing::Values(
        // The recording takes "Line In", muted as the device's own source is.
        ReadCase{"RecordedNow", -1, true, {600, 700, true, true, true}},
        ReadCase{"MonoLineReadsLeftOnBothSides", 0, true, {500, 500, true, false, false}},
        ReadCase{"StereoLine", 1, true, {600, 700, true, true, false}},
        ReadCase{"LineWithoutLevel", 2, true, {}},
        ReadCase{"ApplicationLineHasNoLevel", 4, true, {}},
        ReadCase{"BeyondTheLines", 5, false, {}}, ReadCase{"BelowMinusOne", -2, false, {}}),
    CaseName{});

// Channel 0 takes left and every further channel right, so a level meant for "both channels"
// reaches every channel of a device that has more than two; an application's line takes none.
TEST(SourceModel, LevelsReachEveryChannelAndApplicationsTakeNone) {
    ScriptDevice device = standardDevice();
    device.lines.push_back(inputLine("Surround", {1, 1, 1, 1}));
    device.lines.push_back(applicationLine("Player"));
    auto script = scriptWith({device});
    SourceModel sources(std::make_unique<ScriptedSourceBackend>(script));
    EXPECT_TRUE(sources.setLevel(4, 10, 20));
    EXPECT_TRUE(sources.setLevel(0, 30, -1));
    EXPECT_TRUE(sources.setLevel(-1, 40, -1));
    EXPECT_FALSE(sources.setLevel(5, 50, 50));  // an application's line takes no level
    EXPECT_TRUE(sources.setLevel(1, -1, -1));  // -1 leaves the level alone
    EXPECT_FALSE(sources.setLevel(6, 60, 60));
    EXPECT_EQ(script->log, (Log{"level 4: 10 20 20 20", "level 0: 30", "recording level: 40 40"}));
    EXPECT_EQ(script->devices[0].lines[1].level, (std::vector<uint32_t>{40, 40}));
}

// The levels a source model sends: to a device line or the source recorded now, each answer
// told with its level; none to an application's line or a line that is not there.
TEST(SourceModel, SendsLevelsOnlyWhereALevelIsAndTellsEachAnswer) {
    ScriptDevice device = standardDevice();
    device.lines.push_back(applicationLine("Player"));
    auto script = scriptWith({device});
    SourceModel sources(std::make_unique<ScriptedSourceBackend>(script));
    std::vector<std::string> answers;
    sources.onLevelAnswer = [&](const SourceModel::LevelAnswer& answer) {
        answers.push_back(std::to_string(answer.level) + (answer.taken ? " taken" : " refused"));
    };
    EXPECT_FALSE(sources.sendLevel(4, 50));
    EXPECT_FALSE(sources.sendLevel(5, 50));
    EXPECT_TRUE(script->writes.empty());
    EXPECT_TRUE(sources.sendLevel(-1, 40));
    EXPECT_TRUE(sources.sendLevel(2, 60));  // "Aux": the server reports no level to set
    EXPECT_EQ(script->answerAllWrites(), 2);
    EXPECT_EQ(answers, (std::vector<std::string>{"40 taken", "60 refused"}));
    EXPECT_EQ(script->log, Log{"recording level: 40 40"});
}

TEST(SourceModel, NoticesReachTheirHandler) {
    auto script = scriptWith({standardDevice()});
    SourceModel sources(std::make_unique<ScriptedSourceBackend>(script));
    Log heard;
    sources.onLinesChanged = [&] { heard.push_back("lines"); };
    sources.onLevelsChanged = [&] { heard.push_back("levels"); };
    script->notify(SourceBackend::Change::Levels);
    script->notify(SourceBackend::Change::Lines);
    EXPECT_EQ(heard, (Log{"levels", "lines"}));
    // A handler may open the device again, which replaces the notice callback.
    sources.onLinesChanged = [&] {
        sources.openDevice(0);
        heard.push_back("reopened");
    };
    script->notify(SourceBackend::Change::Lines);
    script->notify(SourceBackend::Change::Lines);
    EXPECT_EQ(heard, (Log{"levels", "lines", "reopened", "reopened"}));
}

// ---- the page's operations ----

class RecordingSourceTest : public ::testing::Test {
protected:
    void make(std::vector<ScriptDevice> devices) {
        script = scriptWith(std::move(devices));
        sources = std::make_unique<SourceModel>(std::make_unique<ScriptedSourceBackend>(script));
        source = std::make_unique<RecordingSource>(*sources, page, settings, boxes);
        source->setAgcRefused([this](int level) { agcRefusals.push_back(level); });
        source->setServerLevel([this](int level) { shownLevels.push_back(level); });
    }
    void makeStandard() { make({standardDevice()}); }
    // The standard device with "Phone" (3, at 300/300) chosen.
    void choosePhone() {
        makeStandard();
        source->createPage();
        page.setLineIndex(3);
        source->lineboxChange();
        script->log.clear();
    }

    std::shared_ptr<SourceScript> script;
    std::unique_ptr<SourceModel> sources;
    FakePage page;
    Settings settings;
    const Config& config = settings.record();
    RecordingBoxes boxes;
    std::unique_ptr<RecordingSource> source;
    std::vector<int> agcRefusals;  // the levels AGC's refusals went back to
    std::vector<int> shownLevels;  // the server's levels handed to the knob
};

TEST_F(RecordingSourceTest, RebuildListsTheLinesAndUnmutesTheRecordedSource) {
    makeStandard();
    source->createPage();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(page.lines, (std::vector<std::string>{"Mic", "Line In", "Aux", "Phone"}));
    EXPECT_EQ(script->log, Log{"recording mute: 0"});
    // Not muted: nothing to ask.
    script->log.clear();
    source->rebuild();
    EXPECT_TRUE(script->log.empty());
}

TEST_F(RecordingSourceTest, NoCaptureDeviceAtAllDetachesTheList) {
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

// AGC without a line that takes the level: one refusal to tell per recording, no box of its
// own, and the level from before held until the next recording starts.
TEST_F(RecordingSourceTest, AgcRefusedIsToldOncePerRecordingAndHoldsTheLevel) {
    make({});
    source->createPage();
    boxes.shown.clear();
    source->agcRestart(30000);
    for (int asked : {29500, 29000, 29500}) EXPECT_EQ(source->agcStep(asked), 30000) << asked;
    EXPECT_EQ(agcRefusals, std::vector<int>{30000});
    source->agcRestart(20000);  // the next recording
    EXPECT_EQ(source->agcStep(19500), 20000);
    EXPECT_EQ(source->agcStep(19000), 20000);
    EXPECT_EQ(agcRefusals, (std::vector<int>{30000, 20000}));
    EXPECT_TRUE(boxes.shown.empty()) << "the caller shows the one box, after the block";
}

// AGC's steps go to the server one at a time without waiting for it: the knob follows each
// step at once, a step made while a write is on its way waits, a newer one replaces it, and
// the newest reaches the line once the answers have come.
TEST_F(RecordingSourceTest, AgcStepsReachTheChosenLineOneWriteAtATimeTheNewestWinning) {
    choosePhone();
    source->agcRestart(30000);
    for (int level : {29500, 29000, 40000}) {
        EXPECT_EQ(source->agcStep(level), level);
        EXPECT_EQ(script->writes.size(), 1u) << "one write on its way at " << level;
    }
    EXPECT_EQ(script->answerAllWrites(), 2);
    EXPECT_EQ(script->log, (Log{"level 3: 29500 29500", "level 3: 40000 40000"}));
    EXPECT_EQ(script->devices[0].lines[3].level, (std::vector<uint32_t>{40000, 40000}));
    EXPECT_TRUE(agcRefusals.empty());
}

// AGC's write not taken: the server refused it (its source gone between the step and the
// write), or no answer came in time. Told once, with the level the server took last, which
// AGC holds; the step waiting behind it is dropped; logged once with what failed. The next
// recording steps again.
struct AgcRefusalCase {
    const char* name;
    bool serverRefuses;
    const char* noAnswer;  // the answer given instead, when set
    const char* logged;
};

void PrintTo(const AgcRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class AgcRefusal : public RecordingSourceTest,
                   public ::testing::WithParamInterface<AgcRefusalCase> {};

TEST_P(AgcRefusal, IsToldOnceAndAgcHoldsTheLevelTheServerTookLast) {
    const AgcRefusalCase& c = GetParam();
    LogCapture log;
    choosePhone();
    source->agcRestart(30000);
    EXPECT_EQ(source->agcStep(29000), 29000);
    ASSERT_TRUE(script->answerWrite());
    script->refuse = c.serverRefuses;
    EXPECT_EQ(source->agcStep(28000), 28000);
    EXPECT_EQ(source->agcStep(27000), 27000);  // waits behind it
    EXPECT_TRUE(agcRefusals.empty()) << "nothing is refused before the answer";
    ASSERT_TRUE(script->answerWrite(c.noAnswer));
    EXPECT_EQ(agcRefusals, std::vector<int>{29000});
    EXPECT_TRUE(script->writes.empty()) << "the step waiting is dropped";
    script->refuse = false;
    script->log.clear();
    EXPECT_EQ(source->agcStep(26000), 29000) << "AGC holds";
    EXPECT_TRUE(script->writes.empty());
    EXPECT_TRUE(script->log.empty());
    EXPECT_EQ(agcRefusals.size(), 1u);
    EXPECT_TRUE(boxes.shown.empty()) << "the caller tells it";
    const auto logged = log.find("kestrova.mixer", QtWarningMsg, c.logged);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].text.find("28000"), std::string::npos) << logged[0].text;

    source->agcRestart(29000);
    EXPECT_EQ(source->agcStep(28500), 28500);
    script->answerAllWrites();
    EXPECT_EQ(script->devices[0].lines[3].level, (std::vector<uint32_t>{28500, 28500}));
    EXPECT_EQ(agcRefusals.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgcRefusal,
    ::testing::Values(AgcRefusalCase{"ServerRefuses", true, "", "refused by the script"},
                      AgcRefusalCase{"NoAnswerInTime", false, "no answer within 500 ms",
                                     "no answer within 500 ms"}),
    CaseName{});

// The knob turned while AGC's writes are on their way: the step waiting is dropped (it would
// land after the knob's level), and the one on its way, taken, is not what AGC holds to: a
// refusal afterwards goes back to the knob's level.
TEST_F(RecordingSourceTest, TheKnobTurnedWhileAgcWritesAreOnTheirWayWins) {
    choosePhone();
    source->agcRestart(30000);
    source->agcStep(29000);
    source->agcStep(28000);
    source->volumemainChange(10000, 1);
    EXPECT_EQ(script->answerAllWrites(), 1);
    EXPECT_EQ(script->devices[0].lines[3].level, (std::vector<uint32_t>{10000, 10000}));
    script->refuse = true;
    source->agcStep(9500);
    script->answerAllWrites();
    EXPECT_EQ(agcRefusals, std::vector<int>{10000});
}

// The device's lines opened again while AGC's write is on its way (a device came or went):
// that write's answer is dropped, and the next step goes out at once instead of waiting for it.
TEST_F(RecordingSourceTest, ReopeningTheLinesDropsTheWriteOnItsWayAndAgcGoesOn) {
    choosePhone();
    source->agcRestart(30000);
    source->agcStep(29000);
    ASSERT_EQ(script->writes.size(), 1u);
    source->followDeviceList();
    ASSERT_EQ(page.lineSelected, 3);
    EXPECT_TRUE(script->writes.empty());
    EXPECT_EQ(source->agcStep(28000), 28000);
    EXPECT_EQ(script->writes.size(), 1u) << "sent at once";
    script->answerAllWrites();
    EXPECT_EQ(script->devices[0].lines[3].level, (std::vector<uint32_t>{28000, 28000}));
    EXPECT_TRUE(agcRefusals.empty());
}

// A level the knob sets that the server refuses: "Can't set volume level" each time, also on
// a line without a level the server reports.
TEST_F(RecordingSourceTest, ALevelTheKnobSetsThatIsRefusedIsToldEachTime) {
    choosePhone();
    script->refuse = true;
    source->setvolume(1000);
    source->setvolume(2000);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{kCantSetVolumeText, kCantSetVolumeText}));
    EXPECT_EQ(script->devices[0].lines[3].level, (std::vector<uint32_t>{300, 300}));
    script->refuse = false;
    boxes.shown.clear();
    page.setLineIndex(2);
    source->lineboxChange();
    source->setvolume(1000);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kCantSetVolumeText});
}

TEST_F(RecordingSourceTest, DeviceThatCannotBeOpenedKeepsTheListAndReportsFalse) {
    ScriptDevice gone = standardDevice();
    gone.canOpen = false;
    make({standardDevice(), gone});
    settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = 1; });
    page.lines = {"kept"};
    source->rebuild();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kNoMixerControlText});
    EXPECT_EQ(page.lines, std::vector<std::string>{"kept"});
    // Still attached: the list's choice runs, but nothing can be read or chosen.
    page.lineSelected = 0;
    source->lineboxSelected();
    EXPECT_EQ(config.mixerLine, 0);
    EXPECT_TRUE(page.warningVisible);
    source->setvolume(100);
    EXPECT_EQ(boxes.shown.back(), kCantSetVolumeText);
    EXPECT_TRUE(script->log.empty());
}

struct LineChoiceCase {
    const char* name;
    int selected;      // -1: none
    int expectedLine;  // what mixerLine becomes
    bool warning;
};

class LineChoice : public RecordingSourceTest,
                   public ::testing::WithParamInterface<LineChoiceCase> {};

TEST_P(LineChoice, AppliesTheChosenLine) {
    const LineChoiceCase& c = GetParam();
    makeStandard();
    source->createPage();
    script->log.clear();
    page.setLineIndex(c.selected);
    source->lineboxSelected();
    EXPECT_EQ(config.mixerLine, c.expectedLine);
    EXPECT_EQ(page.lineSelected, c.expectedLine);
    EXPECT_EQ(page.warningVisible, c.warning);
    // The line is chosen, and its level left as it is.
    EXPECT_EQ(script->log, Log{"choose " + std::to_string(c.expectedLine)});
    EXPECT_EQ(sources->chosenLine(), c.expectedLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineChoice,
                         ::testing::Values(LineChoiceCase{"NoSelectionTakesItemZero", -1, 0, false},
                                           LineChoiceCase{"StereoLine", 1, 1, false},
                                           LineChoiceCase{"LineWithoutLevelShowsTheWarning", 2, 2,
                                                          true},
                                           LineChoiceCase{"LastLine", 3, 3, false}),
                         CaseName{});

TEST_F(RecordingSourceTest, LevelsChangeRereadsTheLineAndWritesNothing) {
    makeStandard();
    source->createPage();
    page.setLineIndex(2);
    source->lineboxChange();
    script->log.clear();
    page.warningVisible = false;

    page.setLineIndex(-1);
    script->notify(SourceBackend::Change::Levels);
    EXPECT_EQ(page.lineSelected, 0);
    EXPECT_EQ(config.mixerLine, 0);
    EXPECT_TRUE(script->log.empty());
    EXPECT_FALSE(page.warningVisible);
}

// The chosen line's level as the server has it is the recording level: taken when the line is
// applied and whenever the server reports levels changed (by anyone), louder channel first;
// nothing is written back. An application's line has none: the stored level stays.
TEST_F(RecordingSourceTest, TheChosenLinesLevelOnTheServerIsTheRecordingLevel) {
    makeStandard();
    settings.setRecordingLevel(32768);
    source->createPage();
    page.setLineIndex(1);  // "Line In", 600/700
    source->lineboxChange();
    EXPECT_EQ(config.mixerRecord, 700);
    EXPECT_EQ(shownLevels, std::vector<int>{700});
    script->log.clear();

    script->devices[0].lines[1].level = {9000, 4000};  // set elsewhere
    script->notify(SourceBackend::Change::Levels);
    EXPECT_EQ(config.mixerRecord, 9000);
    EXPECT_EQ(shownLevels, (std::vector<int>{700, 9000}));
    EXPECT_TRUE(script->log.empty()) << "reading the level writes nothing";

    // AGC's next step starts from it, and a refusal goes back to it.
    source->agcRestart(config.mixerRecord);
    script->refuse = true;
    source->agcStep(9500);
    script->answerAllWrites();
    EXPECT_EQ(agcRefusals, std::vector<int>{9000});

    page.setLineIndex(2);  // "Aux": the server reports no level
    source->lineboxChange();
    EXPECT_EQ(config.mixerRecord, 9000);
    EXPECT_EQ(shownLevels.size(), 2u);
}

// A change of levels reported while AGC's write is unanswered may show a level older than the
// one sent: the knob is not moved back; once the answers are in, the level the server has then
// is taken.
TEST_F(RecordingSourceTest, ALevelChangeWhileAgcWritesAreUnansweredIsTakenOnceTheyAre) {
    choosePhone();
    shownLevels.clear();
    source->agcRestart(300);
    source->agcStep(1300);
    source->agcStep(2300);  // waits behind it
    script->devices[0].lines[3].level = {800, 800};
    script->notify(SourceBackend::Change::Levels);
    EXPECT_TRUE(shownLevels.empty());
    EXPECT_EQ(config.mixerRecord, 300) << "AGC's caller stores its steps";
    ASSERT_TRUE(script->answerWrite());
    EXPECT_TRUE(shownLevels.empty()) << "a write is still on its way";
    EXPECT_EQ(script->answerAllWrites(), 1);
    EXPECT_EQ(shownLevels, std::vector<int>{2300});
    EXPECT_EQ(config.mixerRecord, 2300);

    // Without a change reported meanwhile, an answer reads nothing.
    source->agcStep(3300);
    script->answerAllWrites();
    EXPECT_EQ(shownLevels.size(), 1u);
}

TEST_F(RecordingSourceTest, KnobInRecordingModeSetsTheChosenLineAndChoosesItAgain) {
    makeStandard();
    source->createPage();
    page.setLineIndex(0);
    source->lineboxChange();
    script->log.clear();
    int playbackVolume = 1;
    source->setPlaybackVolume([&](int v) { playbackVolume = v; });

    source->volumemainChange(40000, 1);
    EXPECT_EQ(config.mixerRecord, 40000);
    EXPECT_EQ(script->log, (Log{"level 0: 40000", "choose 0"}));
    EXPECT_EQ(playbackVolume, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RecordingSourceTest, KnobInPlaybackModeSetsOnlyThePlaybackVolume) {
    makeStandard();
    source->createPage();
    script->log.clear();
    settings.edit(SettingsPart::All, [&](Config& r) { r.mixerRecord = 123; });
    std::vector<int> volumes;
    source->setPlaybackVolume([&](int v) { volumes.push_back(v); });
    source->volumemainChange(0, 2);
    source->volumemainChange(65535, 2);
    EXPECT_EQ(volumes, (std::vector<int>{-10000, 0}));
    EXPECT_EQ(config.mixerPlayback, 65535);
    EXPECT_EQ(config.mixerRecord, 123);
    EXPECT_TRUE(script->log.empty());
}

// With no line chosen on the page the level goes to the source recorded now, and only the
// level: turning the knob must not mute what is recorded.
TEST_F(RecordingSourceTest, WithoutALineTheLevelGoesToTheSourceRecordedNow) {
    makeStandard();
    source->createPage();
    script->log.clear();
    source->setvolume(3000);  // nothing selected
    EXPECT_EQ(script->log, Log{"recording level: 3000 3000"});
    EXPECT_FALSE(script->devices[0].own.mute);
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
    device.lines[2] = monitorLine({900, 900});
    make({device});
    source->createPage();
    settings.edit(SettingsPart::All, [&](Config& r) { r.mixerLine = GetParam().stored; });
    source->selectStoredLine();
    EXPECT_EQ(config.mixerLine, GetParam().expectedLine);
    EXPECT_EQ(page.lineSelected, GetParam().expectedLine);
    EXPECT_EQ(sources->chosenLine(), GetParam().expectedLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredLine,
                         ::testing::Values(StoredLineCase{"DetectsWhenNegative", -1, 2},
                                           StoredLineCase{"KeepsAStoredLine", 1, 1},
                                           StoredLineCase{"BeyondTheListTakesItemZero", 9, 0}),
                         CaseName{});

// An application's line is chosen and stored by its name (not mixing it up with a device line
// of the same name); the device line stays stored beside it, and the knob and AGC write
// nothing while it is chosen.
TEST_F(RecordingSourceTest, ApplicationLineIsStoredByNameAndLeftWithoutLevel) {
    ScriptDevice device = standardDevice();
    device.lines.push_back(applicationLine("Line In"));
    make({device});
    source->createPage();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.mixerLine = 2;
        r.mixerRecord = 1000;
    });
    script->log.clear();
    page.setLineIndex(4);
    source->lineboxChange();
    EXPECT_EQ(config.sourceApplication, "Line In");
    EXPECT_EQ(source->recordedApplication(), "Line In");
    EXPECT_EQ(config.mixerLine, 2);
    EXPECT_FALSE(page.warningVisible);
    EXPECT_EQ(script->log, Log{"choose 4"});

    source->followDeviceList();
    EXPECT_EQ(page.lineSelected, 4);

    int refused = 0;
    source->setLevelRefused([&] { ++refused; });
    script->log.clear();
    source->volumemainChange(40000, 1);
    source->setvolume(30000);
    source->agcRestart(1000);
    EXPECT_EQ(source->agcStep(2000), 1000);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(config.mixerRecord, 1000);
    EXPECT_TRUE(agcRefusals.empty()) << "no level to turn is no refusal";
    EXPECT_TRUE(script->writes.empty());
    EXPECT_TRUE(script->log.empty());
    EXPECT_TRUE(boxes.shown.empty());

    // The device line of the same name: the application is no longer stored.
    page.setLineIndex(1);
    source->lineboxChange();
    EXPECT_EQ(config.sourceApplication, "");
    EXPECT_EQ(config.mixerLine, 1);
    source->followDeviceList();
    EXPECT_EQ(page.lineSelected, 1);

    // Stored, it is chosen at start-up over the device line.
    settings.edit(SettingsPart::All, [&](Config& r) { r.sourceApplication = "Line In"; });
    source->selectStoredLine();
    EXPECT_EQ(page.lineSelected, 4);
    EXPECT_EQ(config.mixerLine, 1);
}

TEST_F(RecordingSourceTest, CardboxChangeSwitchesDeviceThenAppliesTheDetectedLine) {
    ScriptDevice other = standardDevice();
    other.name = "Other Card";
    other.lines[0] = monitorLine({900, 900});
    make({standardDevice(), other});
    source->createPage();
    std::vector<int> selected;
    source->setCardSelect([&](int index) {
        selected.push_back(index);
        settings.edit(SettingsPart::All, [&](Config& r) { r.cardIndex = index; });
        source->followCaptureDevice();
    });
    settings.edit(SettingsPart::All, [&](Config& r) { r.mixerLine = 2; });
    page.card = 1;
    script->log.clear();
    source->cardboxChange();
    EXPECT_EQ(selected, std::vector<int>{1});
    EXPECT_EQ(sources->device(), 1);
    EXPECT_EQ(sources->deviceName(), "Other Card");
    EXPECT_EQ(config.mixerLine, 0);
    EXPECT_EQ(script->log.back(), "choose 0");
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
