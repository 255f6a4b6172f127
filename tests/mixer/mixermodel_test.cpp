// The mixer model against a scripted back end: opening, the snapshot, ReadLineState and
// WriteLineState with their -1 conventions and selector rules, and the change events.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "mixer/mixermodel.h"
#include "mixerfixtures.h"

// GoogleTest prints failed comparisons with this. It and operator== stay outside the unnamed
// namespace below, because lookup by argument searches the namespace of LineState.
void PrintTo(const LineState& s, std::ostream* os) {
    *os << "{L" << s.leftLevel << " R" << s.rightLevel << " sw" << s.switchValue
        << " levelDis" << s.levelDisabled << " swDis" << s.switchDisabled << " stereo"
        << s.isStereo << " viaSel" << s.viaSelector << "}";
}

// Compares field by field. A field added to LineState must be added here and in PrintTo, or the
// tests will not notice a wrong value in it.
bool operator==(const LineState& a, const LineState& b) {
    return a.leftLevel == b.leftLevel && a.rightLevel == b.rightLevel &&
           a.switchValue == b.switchValue && a.levelDisabled == b.levelDisabled &&
           a.switchDisabled == b.switchDisabled && a.isStereo == b.isStereo &&
           a.viaSelector == b.viaSelector;
}

namespace {

// The model owns the back end, while the script is shared with the test. The test can therefore
// change the script, read the writes and fire notices while the model is in use.
std::unique_ptr<MixerModel> mixerOn(const std::shared_ptr<MixerScript>& script) {
    return std::make_unique<MixerModel>(std::make_unique<ScriptedMixerBackend>(script));
}

// ---- Opening and the snapshot ----

struct OpenCase {
    const char* name;
    std::function<void(MixerScript&)> setUp;
    int expectedCount;
    int expectedMixerId;
    int expectedDestinations;
    // These two count successful opens only: the row with two refusals followed by a success
    // expects 1, not 3.
    int openedWithNotify;
    int openedWithoutNotify;
};

class MixerOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(MixerOpen, OpensDeviceZeroAsDescribed) {
    const OpenCase& c = GetParam();
    auto script = scriptWith({standardDevice()});
    // Must run before mixerOn(), because the model opens its first device while it is being
    // constructed.
    c.setUp(*script);
    auto mixer = mixerOn(script);
    EXPECT_EQ(mixer->MixerCount(), c.expectedCount);
    EXPECT_EQ(mixer->MixerId(), c.expectedMixerId);
    EXPECT_EQ(mixer->Destinations().Count(), c.expectedDestinations);
    EXPECT_EQ(script->openedWithNotify, c.openedWithNotify);
    EXPECT_EQ(script->openedWithoutNotify, c.openedWithoutNotify);
    // Without an open mixer, reads and writes report false, the caller's state keeps its defaults
    // and nothing reaches the back end.
    if (c.expectedMixerId == -1) {
        LineState state;
        EXPECT_FALSE(mixer->ReadLineState(0, -1, state));
        EXPECT_EQ(state, LineState{});
        EXPECT_FALSE(mixer->WriteLineState(0, -1, 1, 1, 1));
        EXPECT_TRUE(script->writes.empty());
    }
}

// Opening is tried up to three times with notices, then once without. Two refusals still end with
// notices, three lead to the open without them, and if that fails too the id is -1 while the
// device is still counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerOpen,
    ::testing::Values(
        OpenCase{"NoDeviceAtAll", [](MixerScript& s) { s.devices.clear(); }, 0, -1, 0, 0, 0},
        OpenCase{"CaptureDeviceWithoutMixer", [](MixerScript& s) { s.mixerOfCapture = {-1}; },
                 1, -1, 0, 0, 0},
        OpenCase{"OpensWithNotices", [](MixerScript&) {}, 1, 0, 1, 1, 0},
        OpenCase{"ThirdAttemptWithNotices",
                 [](MixerScript& s) { s.failingOpensWithNotify = 2; }, 1, 0, 1, 1, 0},
        OpenCase{"WithoutNoticesAfterThreeRefusals",
                 [](MixerScript& s) { s.failingOpensWithNotify = 3; }, 1, 0, 1, 0, 1},
        OpenCase{"CannotBeOpened",
                 [](MixerScript& s) {
                     s.failingOpensWithNotify = 3;
                     s.openWithoutNotifyFails = true;
                 },
                 1, -1, 0, 0, 0}),
    CaseName{});

// An unreadable line is dropped together with its place in the list, whereas a line whose controls
// cannot be listed stays, with no controls. Indices in the snapshot can therefore be lower than
// the device's own.
TEST(MixerSnapshot, LeavesOutWhatCannotBeReadAndKeepsDeviceOrder) {
    ScriptDevice device = standardDevice();
    ScriptDestination broken = device.destinations[0];
    // Only the line itself fails to read; that is enough to leave out the whole destination.
    broken.line.failLine = true;
    broken.line.info.lineId = 0xDF;
    broken.line.controls.clear();
    broken.sources.clear();
    ScriptDestination playback;
    playback.line = line(0xE0, "Playback", 2, {levelControl(50, {9, 9})});
    device.destinations = {broken, device.destinations[0], playback};
    device.destinations[1].sources[1].failLine = true;   // "Line In" unreadable
    device.destinations[1].sources[2].failControls = true;  // "CD" without its control list
    auto script = scriptWith({device});
    auto mixer = mixerOn(script);

    // Counts the three destinations the device has, including the unreadable one, while
    // Destinations() holds the two that could be read.
    EXPECT_EQ(mixer->NumberOfLine, 3);
    ASSERT_EQ(mixer->Destinations().Count(), 2);
    // The unreadable first destination is left out, so index 0 is the device's destination 1.
    const MixerDestination* recording = mixer->Destinations().Item(0);
    EXPECT_EQ(recording->LineInfo.name, "Recording");
    EXPECT_EQ(recording->Mixer, mixer.get());
    EXPECT_EQ(recording->Controls.Count(), 3);
    // Five sources less the unreadable "Line In". "CD" thus moves from index 2 to index 1.
    ASSERT_EQ(recording->Connections.Count(), 4);
    EXPECT_EQ(recording->Connections.Item(1)->LineInfo.name, "CD");
    EXPECT_EQ(recording->Connections.Item(1)->Controls.Count(), 0);
    // An index one past the end gives a null pointer, for connections, controls and destinations
    // alike.
    EXPECT_EQ(recording->Connections.Item(4), nullptr);
    EXPECT_EQ(recording->Controls.Item(3), nullptr);
    EXPECT_EQ(mixer->Destinations().Item(2), nullptr);
    EXPECT_EQ(mixer->Destinations().Item(-1), nullptr);
}

TEST(MixerSnapshot, DescriptionAndReopening) {
    ScriptDevice second = standardDevice();
    second.caps.manufacturerId = 7;
    second.caps.productId = 0x1234;
    second.caps.driverVersion = 0x500;
    second.caps.productName = "Second";
    // Fewer sources than the first device has, so a snapshot left over from before the switch
    // would be noticed.
    second.destinations[0].sources.resize(2);
    auto script = scriptWith({standardDevice(), second});
    auto mixer = mixerOn(script);
    EXPECT_EQ(mixer->Manufacturer, "Microsoft");
    EXPECT_EQ(mixer->ProductName, "Test Card");

    // Switching replaces the description as well as the snapshot. The manufacturer id 7 has no
    // known name and is shown as a number with "Unknown".
    mixer->setMixerId(1);
    EXPECT_EQ(mixer->MixerId(), 1);
    EXPECT_EQ(mixer->Manufacturer, "7 = Unknown");
    EXPECT_EQ(mixer->ProductId, 0x1234);
    EXPECT_EQ(mixer->DriverVersion, 0x500u);
    EXPECT_EQ(mixer->ProductName, "Second");
    EXPECT_EQ(mixer->Destinations().Item(0)->Connections.Count(), 2);

    mixer->setMixerId(5);  // a capture device without a mixer
    EXPECT_EQ(mixer->MixerId(), -1);
    // A failed switch must also drop the previous device's lines, or they would seem to belong to
    // a mixer that is not open.
    EXPECT_EQ(mixer->Destinations().Count(), 0);
}

// ---- ReadLineState ----

struct ReadCase {
    const char* name;
    std::function<void(MixerScript&)> setUp;
    // A source's index, or -1 for the destination itself.
    int line;
    LineState expected;
};

// The arguments follow the field order of LineState, which is filled by position; reordering its
// fields would mix up the expected values.
LineState state(int left, int right, int sw, bool levelDisabled, bool switchDisabled,
                bool stereo, bool viaSelector) {
    return LineState{left, right, sw, levelDisabled, switchDisabled, stereo, viaSelector};
}

class MixerRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MixerRead, ReportsTheLineState) {
    const ReadCase& c = GetParam();
    auto script = scriptWith({standardDevice()});
    c.setUp(*script);
    auto mixer = mixerOn(script);
    LineState got;
    // True means that the line exists, not that it has values: the NoControls row also expects
    // true, with a default state.
    EXPECT_TRUE(mixer->ReadLineState(0, c.line, got));
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(script->writes.empty());
}

const auto kNothing = [](MixerScript&) {};

// A level that is absent or cannot be read shows as -1 on both sides with levelDisabled set, and a
// missing switch as -1 with switchDisabled set. A one-channel level is reported on both sides, so
// 500 becomes 500/500.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerRead,
    ::testing::Values(
        ReadCase{"DestinationStereoWithMute", kNothing, -1,
                 state(100, 200, 1, false, false, true, false)},
        ReadCase{"OneChannelLevelNotChosen", kNothing, 0,
                 state(500, 500, 0, false, false, false, true)},
        ReadCase{"StereoLevelChosen", kNothing, 1, state(600, 700, 1, false, false, true, true)},
        ReadCase{"UniformTwoChannelsReadAsOneOwnSwitch", kNothing, 2,
                 state(800, 800, 0, false, false, false, false)},
        ReadCase{"DisabledLevelInNoSelector", kNothing, 3,
                 state(1, 2, -1, true, true, true, false)},
        ReadCase{"NoControls", kNothing, 4, LineState{}},
        ReadCase{"FailedValueRequestCountsAsAbsent",
                 [](MixerScript& s) { s.control(kLineInLevel)->failValues = true; }, 1,
                 state(-1, -1, 1, true, false, false, true)},
        ReadCase{"LevelWithItemListIsSkipped",
                 [](MixerScript& s) { s.control(kMicLevel)->info.flags |= kControlFlagMultiple; },
                 0, state(-1, -1, 0, true, false, false, true)},
        ReadCase{"DisabledSelector",
                 [](MixerScript& s) { s.control(kDestSelector)->info.flags |= kControlFlagDisabled; },
                 1, state(600, 700, 1, false, true, true, true)},
        ReadCase{"MultipleChoiceSelectorCounts",
                 [](MixerScript& s) { s.control(kDestSelector)->info.controlType = kControlTypeMixer; },
                 0, state(500, 500, 0, false, false, false, true)},
        ReadCase{"SelectorWithoutTextsIsSkipped",
                 [](MixerScript& s) { s.control(kDestSelector)->texts.clear(); }, 1,
                 state(600, 700, -1, false, true, true, false)},
        // A non-uniform selector over two channels lists each line twice; only the entries at
        // odd positions (n-1, 2n-1, ...) count.
        ReadCase{"NonUniformSelectorLooksAtEveryNthEntry",
                 [](MixerScript& s) {
                     ScriptControl& sel = *s.control(kDestSelector);
                     // Assigned, not added, so that other flags the selector had are gone, a
                     // uniform one included.
                     sel.info.flags = kControlFlagMultiple;
                     sel.info.multipleItems = 4;
                     sel.texts = {{kMicLine, 0, ""}, {kLineInLine, 0, ""}, {kLineInLine, 0, ""},
                                  {kMicLine, 0, ""}};
                     // With n = 2 the entries at positions 1 and 3 count: "Line In" with 0 and
                     // "Mic" with 0. The expected switch value is therefore 0; looking at position
                     // 0 would find "Mic" with 1.
                     sel.values = {1, 0, 1, 0};
                 },
                 0, state(500, 500, 0, false, false, false, true)}),
    CaseName{});

// ---- WriteLineState ----

struct WriteCase {
    const char* name;
    std::function<void(MixerScript&)> setUp;
    int line;
    int left, right, sw;
    // Compared as a whole, so order counts too: the level is written before the switch or
    // selector.
    std::vector<ControlWrite> expected;
};

class MixerWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(MixerWrite, WritesExactlyTheseControls) {
    const WriteCase& c = GetParam();
    auto script = scriptWith({standardDevice()});
    c.setUp(*script);
    auto mixer = mixerOn(script);
    // True even in the rows that expect no write: the line was found, there was just nothing to
    // change.
    EXPECT_TRUE(mixer->WriteLineState(0, c.line, c.left, c.right, c.sw));
    EXPECT_EQ(script->writes, c.expected);
}

// A selector is written as a complete list. With "Line In" chosen, choosing "Mic" gives {1, 0, 0}
// for a single-choice selector but {1, 1, 0} for a multiple-choice one. For levels, a right value
// of -1 copies the left, and channels beyond the second repeat the right: 1 and 2 over four
// channels give {1, 2, 2, 2}.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerWrite,
    ::testing::Values(
        WriteCase{"MinusOnesChangeNothing", kNothing, 1, -1, -1, -1, {}},
        WriteCase{"StereoLevelRightMinusOneIsLeft", kNothing, 1, 900, -1, -1,
                  {{kLineInLevel, {900, 900}}}},
        WriteCase{"StereoLevelBothChannels", kNothing, 1, 900, 901, -1,
                  {{kLineInLevel, {900, 901}}}},
        WriteCase{"OneChannelLevel", kNothing, 0, 42, 43, -1, {{kMicLevel, {42}}}},
        WriteCase{"UniformLevelOneValue", kNothing, 2, 5, 6, -1, {{kCdLevel, {5}}}},
        WriteCase{"MoreChannelsTakeTheRightValue",
                  [](MixerScript& s) { s.devices[0].destinations[0].sources[1].info.channels = 4; },
                  1, 1, 2, -1, {{kLineInLevel, {1, 2, 2, 2}}}},
        WriteCase{"OwnSwitchNeverTouchesSelector", kNothing, 2, -1, -1, 0, {{kCdMute, {0}}}},
        WriteCase{"SelectorLineBecomesTheOnlyChosen", kNothing, 0, -1, -1, 1,
                  {{kDestSelector, {1, 0, 0}}}},
        WriteCase{"SelectorSwitchZeroLeavesNoneChosen", kNothing, 1, -1, -1, 0,
                  {{kDestSelector, {0, 0, 0}}}},
        WriteCase{"MultipleChoiceKeepsTheOthers",
                  [](MixerScript& s) { s.control(kDestSelector)->info.controlType = kControlTypeMixer; },
                  0, -1, -1, 1, {{kDestSelector, {1, 1, 0}}}},
        WriteCase{"LineAbsentFromSelectorWritesNoSelector", kNothing, 3, -1, -1, 1, {}},
        WriteCase{"OnlyTheFirstSelectorIsUsed",
                  [](MixerScript& s) {
                      auto& controls = s.devices[0].destinations[0].line.controls;
                      // The new first selector lists only the "Aux" line. "Mic" is in the second
                      // one, but the search does not go on to it, so nothing is written.
                      controls.insert(controls.begin(),
                                      selectorControl(99, kControlTypeMux, {kAuxLine}, {1}));
                  },
                  0, -1, -1, 1, {}},
        WriteCase{"LevelAndSelectionTogether", kNothing, 0, 7, 7, 1,
                  {{kMicLevel, {7}}, {kDestSelector, {1, 0, 0}}}},
        WriteCase{"DestinationLevelAndMute", kNothing, -1, 7, 8, 0,
                  {{kDestLevel, {7, 8}}, {kDestMute, {0}}}}),
    CaseName{});

TEST(MixerLines, IndicesNamingNoLineReportFalse) {
    auto script = scriptWith({standardDevice()});
    auto mixer = mixerOn(script);
    // In order: a source past the last, a source below -1, a source of a missing destination, a
    // negative destination, and a missing destination asked for itself.
    const std::pair<int, int> missing[] = {{0, 5}, {0, -2}, {1, 0}, {-1, -1}, {1, -1}};
    for (const auto& [d, s] : missing) {
        LineState got;
        EXPECT_FALSE(mixer->ReadLineState(d, s, got)) << d << "," << s;
        EXPECT_FALSE(mixer->WriteLineState(d, s, 1, 1, 1)) << d << "," << s;
    }
    EXPECT_TRUE(script->writes.empty());
}

// ---- Change events ----

TEST(MixerEvents, NoticesFireTheirEventWithHandleAndId) {
    auto script = scriptWith({standardDevice()});
    auto mixer = mixerOn(script);
    // The script has a notify callback only if the model handed one over on opening; calling an
    // empty one below would break the test.
    ASSERT_TRUE(script->notify);
    // Without handlers the notices are dropped.
    script->notify(MixerBackend::Change::Line, script->handle, 5);

    // The letter tells which handler ran, and the vector keeps the order, so a notice sent to the
    // wrong handler or delivered twice fails the comparison.
    std::vector<std::tuple<char, MixerModel*, int, int>> fired;
    mixer->OnLineChange = [&](MixerModel* m, int h, int id) { fired.emplace_back('L', m, h, id); };
    mixer->OnControlChange = [&](MixerModel* m, int h, int id) {
        fired.emplace_back('C', m, h, id);
    };
    script->notify(MixerBackend::Change::Control, script->handle, kDestLevel);
    script->notify(MixerBackend::Change::Line, script->handle, kMicLine);
    const int handle = script->handle;
    // The handlers get the model itself, the handle as it was passed in, and the id of the control
    // or line that changed.
    EXPECT_EQ(fired, (std::vector<std::tuple<char, MixerModel*, int, int>>{
                         {'C', mixer.get(), handle, int(kDestLevel)},
                         {'L', mixer.get(), handle, int(kMicLine)}}));
}

}  // namespace
