// The main window's mixer side against the private sound server: start-up selects the stored or
// detected source line and moves the capture stream to it, the knob sets the level the server
// applies, and AGC turns the server's level down on a loud input and up on a quiet one.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <sstream>
#include <thread>

#include "app/mainform.h"
#include "mixer/pulsemixerbackend.h"
#include "mixer/recordingsource.h"
#include "ringreader.h"
#include "testservers.h"

namespace {

class MixerForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
    std::vector<std::string> shown;
};

std::string pactl(const std::string& args) {
    std::string out;
    testservers::run("pactl " + args + " 2>&1", &out);
    return out;
}

// Names of the server's sources in its order (the program's capture device order).
std::vector<std::string> sourceNames() {
    std::istringstream lines(pactl("list short sources"));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name) names.push_back(name);
    }
    return names;
}

// The source the only record stream reads from, by name.
std::string streamSource() {
    std::istringstream fields(pactl("list short source-outputs"));
    std::string stream, source;
    if (!(fields >> stream >> source)) return "";
    std::istringstream lines(pactl("list short sources"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string index, name;
        if (f >> index >> name && index == source) return name;
    }
    return "";
}

uint32_t lineVolume() {
    const std::string text = pactl("get-source-volume line");
    unsigned value = 0;
    const size_t at = text.find("front-left: ");
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "front-left: %u /", &value) != 1)
        ADD_FAILURE() << text;
    return value;
}

class MainFormMixer : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }
    void TearDown() override {
        if (form) form->close();
        form.reset();
        if (testservers::available()) pactl("set-source-volume line 100%");
    }

    // The window started with these settings on the pipe source "line".
    void start(int storedLine, const std::function<void(Config&)>& more = nullptr) {
        const std::string dir = folder.path().toStdString() + "/";
        const SettingsFolders folders{dir, dir + "appdata/", ""};
        Config config;
        defaultconfig(config, folders);
        const auto names = sourceNames();
        const auto line = std::find(names.begin(), names.end(), "line");
        ASSERT_NE(line, names.end());
        config.cardIndex = static_cast<int>(line - names.begin());
        config.mixerLine = storedLine;
        config.archiveDir = dir;
        if (more) more(config);
        MixerForm writer(folders);
        ASSERT_TRUE(saveconfig("kvr.xml", config, folders, writer));
        form = std::make_unique<MixerForm>(folders);
        ASSERT_TRUE(form->FormCreate());
        ASSERT_NE(form->recordingSource(), nullptr);
    }

    QTemporaryDir folder;
    std::unique_ptr<MixerForm> form;
};

TEST_F(MainFormMixer, StartUpDetectsStereoMixAndRecordsFromIt) {
    start(-1);
    EXPECT_TRUE(form->shown.empty());
    EXPECT_EQ(form->config.mixerLine, 1);
    EXPECT_EQ(streamSource(), "speakers.monitor");
}

TEST_F(MainFormMixer, StartUpKeepsAStoredLineAndTheServersLevel) {
    start(0, [](Config& c) { c.mixerRecord = 1000; });
    EXPECT_TRUE(form->shown.empty());
    EXPECT_EQ(form->config.mixerLine, 0);
    EXPECT_EQ(streamSource(), "line");
    EXPECT_EQ(form->knobPosition(), 1000);
    EXPECT_EQ(lineVolume(), 65536u);  // the knob shows the stored level, it sets nothing
}

TEST_F(MainFormMixer, KnobSetsTheRecordingLevel) {
    start(0);
    form->setKnobPosition(20000);
    form->volumemainChange();
    EXPECT_EQ(form->config.mixerRecord, 20000);
    EXPECT_EQ(lineVolume(), PulseMixerBackend::volumeForLevel(20000));
}

TEST_F(MainFormMixer, AgcTurnsTheServersLevelDownOnLoudInputAndUpOnQuietInput) {
    start(0, [](Config& c) {
        c.agcEnabled = true;
        c.agcMode = 500;
        c.mixerRecord = 60000;
    });
    ASSERT_EQ(form->knobPosition(), 60000);
    {
        std::thread feeder(
            [] { testservers::writeToLine(testservers::sine(440, 1, 44100, 2, 32700)); });
        const bool lowered = pumpUntil([&] { return form->knobPosition() < 60000; }, 20000);
        feeder.join();
        ASSERT_TRUE(lowered);
    }
    pumpUntil([] { return false; }, 300);
    const int low = form->knobPosition();
    EXPECT_EQ(form->config.mixerRecord, low);
    EXPECT_EQ(lineVolume(), PulseMixerBackend::volumeForLevel(static_cast<uint32_t>(low)));

    {
        std::thread feeder(
            [] { testservers::writeToLine(testservers::sine(440, 1, 44100, 2, 8000)); });
        const bool raised = pumpUntil([&] { return form->knobPosition() > low; }, 20000);
        feeder.join();
        ASSERT_TRUE(raised);
    }
    pumpUntil([] { return false; }, 300);
    EXPECT_GT(lineVolume(), PulseMixerBackend::volumeForLevel(static_cast<uint32_t>(low)));
    EXPECT_EQ(lineVolume(),
              PulseMixerBackend::volumeForLevel(static_cast<uint32_t>(form->knobPosition())));
}

}  // namespace
