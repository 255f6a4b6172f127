/*
 * Drives a Settings object through its setters and checks both sides of each change: the value
 * left in the record and the parts the listeners were told of. Heard subscribes when it is built
 * and collects parts in order, so a test creates it after any setup whose notifications should not
 * count. The parameterized test makes every change twice, since a setter must stay silent when the
 * value is already there. The remaining tests cover rules that join several fields, wholesale
 * edits, and a listener that unsubscribes during its own call.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the listeners heard, in order.
struct Heard {
    // The listener holds this object's address and is not taken back on destruction. A Heard must
    // therefore stay where it was built, and the settings must not be changed once it is gone.
    explicit Heard(Settings& settings) {
        settings.listen([this](SettingsPart part) { parts.push_back(part); });
    }
    std::vector<SettingsPart> parts;
};

// A row gives one setter call, the part it must announce and a check on the record. The change
// must take a fresh Settings away from its initial values, otherwise no part would be told at all.
struct ChangeCase {
    const char* name;
    std::function<void(Settings&)> change;
    SettingsPart part;
    std::function<bool(const Config&)> holds;
};

class SettingsChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SettingsChange, TellsItsPartOnceAndOnlyWhenSomethingChanged) {
    const ChangeCase& c = GetParam();
    Settings settings;
    Heard heard(settings);
    c.change(settings);
    EXPECT_TRUE(c.holds(settings.record()));
    EXPECT_EQ(heard.parts, std::vector<SettingsPart>{c.part});
    // The second identical call leaves the list at one entry.
    c.change(settings);
    EXPECT_EQ(heard.parts.size(), 1u) << "the same value again is no change";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsChange,
    ::testing::Values(
        ChangeCase{"RecordingDevice", [](Settings& s) { s.setRecordingDevice(3); },
                   SettingsPart::RecordingDevice, [](const Config& r) { return r.cardIndex == 3; }},
        ChangeCase{"RememberedDevice",
                   [](Settings& s) { s.rememberRecordingDevice("usb.mic", "USB Mic"); },
                   SettingsPart::RecordingDevice,
                   [](const Config& r) {
                       return r.cardSource == "usb.mic" && r.cardDescription == "USB Mic";
                   }},
        ChangeCase{"Line", [](Settings& s) { s.setRecordedLine(2); }, SettingsPart::RecordedLine,
                   [](const Config& r) { return r.mixerLine == 2; }},
        ChangeCase{"Application", [](Settings& s) { s.setRecordedApplication("Firefox"); },
                   SettingsPart::RecordedLine,
                   [](const Config& r) { return r.sourceApplication == "Firefox"; }},
        ChangeCase{"PlaybackDevice", [](Settings& s) { s.setPlaybackDevice(1); },
                   SettingsPart::PlaybackDevice,
                   [](const Config& r) { return r.playbackCard == 1; }},
        ChangeCase{"RecordingLevel", [](Settings& s) { s.setRecordingLevel(100); },
                   SettingsPart::RecordingLevel,
                   [](const Config& r) { return r.mixerRecord == 100; }},
        ChangeCase{"PlaybackLevel", [](Settings& s) { s.setPlaybackLevel(100); },
                   SettingsPart::PlaybackLevel,
                   [](const Config& r) { return r.mixerPlayback == 100; }},
        ChangeCase{"Folder", [](Settings& s) { s.setRecordingsFolder("/tmp/takes"); },
                   SettingsPart::RecordingsFolder,
                   [](const Config& r) { return r.archiveDir == "/tmp/takes"; }},
        ChangeCase{"Position", [](Settings& s) { s.setWindowPosition(10, 20); },
                   SettingsPart::WindowPosition,
                   [](const Config& r) { return r.positionX == 10 && r.positionY == 20; }},
        ChangeCase{"Naming", [](Settings& s) { s.setNamingRules("take-NUM", 5); },
                   SettingsPart::Naming,
                   [](const Config& r) {
                       return r.autoNameExpression == "take-NUM" && r.autoNameNumber == 5;
                   }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Settings, ChoosingALineForgetsTheApplicationAndTheReverseKeepsTheLine) {
    Settings settings;
    settings.setRecordedLine(2);
    settings.setRecordedApplication("Firefox");
    EXPECT_EQ(settings.record().mixerLine, 2) << "the device's line is kept for later";
    Heard heard(settings);
    settings.setRecordedLine(2);
    EXPECT_EQ(settings.record().sourceApplication, "");
    EXPECT_EQ(heard.parts, std::vector<SettingsPart>{SettingsPart::RecordedLine})
        << "the same line with an application forgotten is a change";
}

TEST(Settings, ANewStartNumberBeginsTheCounterAgainAndTheSameNumberKeepsIt) {
    Settings settings;
    settings.setNamingRules("NUM", 100);
    settings.advanceNameCounter();
    settings.advanceNameCounter();
    // Only the expression differs here. The start number is still 100, so the two names already
    // counted stay counted; the later step from 100 to 7 puts the counter back to 0.
    settings.setNamingRules("take-NUM", 100);
    EXPECT_EQ(settings.record().autoNameCounter, 2);
    settings.setNamingRules("take-NUM", 7);
    EXPECT_EQ(settings.record().autoNameCounter, 0);
}

TEST(Settings, EditAndReplaceTellTheirParts) {
    Settings settings;
    Heard heard(settings);
    settings.edit(SettingsPart::Options, [](Config& r) { r.voxEnabled = true; });
    // A fresh Config has voxEnabled off, so replace must undo the edit above as well as bring in
    // codec 2: the record is exchanged as a whole, not merged.
    Config stored;
    stored.codecIndex = 2;
    settings.replace(stored);
    EXPECT_EQ(heard.parts, (std::vector<SettingsPart>{SettingsPart::Options, SettingsPart::All}));
    EXPECT_FALSE(settings.record().voxEnabled);
    EXPECT_EQ(settings.record().codecIndex, 2);
}

TEST(Settings, AListenerThatForgetsItselfWhileToldLeavesTheOthersTold) {
    Settings settings;
    int first = 0;
    int second = 0;
    // Declared ahead of the lambda and captured by reference, because listen returns the handle
    // only after the lambda has been handed over.
    int handle = 0;
    handle = settings.listen([&](SettingsPart) {
        ++first;
        settings.forget(handle);
    });
    settings.listen([&](SettingsPart) { ++second; });
    // During this first change the first listener removes itself, and the second must still be
    // reached. The next change then finds only the second, which gives counts of 1 and 2.
    settings.setRecordingLevel(1);
    settings.setRecordingLevel(2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

}  // namespace
