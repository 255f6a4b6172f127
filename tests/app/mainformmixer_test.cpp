// The main window's mixer side against the private sound server: start-up selects the stored or
// detected source line and moves the capture stream to it, the knob sets the level the server
// applies, and AGC turns the server's level down on a loud input and up on a quiet one.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/mainform.h"
#include "core/recordingcontroller.h"
#include "mixer/pulsemixerbackend.h"
#include "mixer/recordingsource.h"
#include "playback/playbackoutput.h"
#include "ringreader.h"
#include "settings/tmanager.h"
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

// A recording device chosen in the settings that went away a moment before (its module
// unloaded): a message, capture goes back to the device it came from, and the recording in
// progress goes on in the same file.
TEST_F(MainFormMixer, ARecordingDeviceGoneWhenChosenGivesAMessageAndTheRecordingGoesOn) {
    std::string module = pactl("load-module module-pipe-source source_name=kestrova_spare file=" +
                               folder.path().toStdString() +
                               "/spare.fifo source_properties=device.description=Spare");
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_FALSE(module.empty());
    ASSERT_EQ(module.find_first_not_of("0123456789"), std::string::npos) << module;
    start(0, [](Config& c) {
        c.codecIndex = 2;
        c.autoNameEnabled = true;
        c.startRecordingOnLaunch = true;
    });
    const int line = form->config.cardIndex;
    const RecordingState& state = form->controller().state();
    ASSERT_TRUE(state.recordingActive);
    QComboBox* cardbox = form->settingsDialog()->cardbox;
    const int spare = cardbox->findText(QStringLiteral("Spare"));
    ASSERT_GE(spare, 0);

    pactl("unload-module " + module);
    ASSERT_TRUE(pumpUntil(
        [] {
            const auto names = sourceNames();
            return std::find(names.begin(), names.end(), "kestrova_spare") == names.end();
        },
        10000));
    cardbox->setCurrentIndex(spare);
    form->settingsDialog()->cardboxChange();

    EXPECT_EQ(form->shown, std::vector<std::string>{"Sound Capture Creation Error"});
    EXPECT_EQ(form->config.cardIndex, line);
    EXPECT_EQ(cardbox->currentIndex(), line) << "the list shows the device that records";
    EXPECT_EQ(form->config.mixerLine, 0);
    EXPECT_EQ(streamSource(), "line");
    ASSERT_TRUE(state.recordingActive);

    // What the line plays from now on reaches the same file.
    const QString file = QString::fromStdString(state.recordFileName);
    const qint64 before = QFileInfo(file).size();
    {
        std::thread feeder(
            [] { testservers::writeToLine(testservers::sine(440, 1, 44100, 2, 16000)); });
        const bool grew =
            pumpUntil([&] { return QFileInfo(file).size() >= before + 176400; }, 20000);
        feeder.join();
        ASSERT_TRUE(grew);
    }
    form->StopClick();
    ASSERT_TRUE(pumpUntil([&] { return !state.recordingActive; }, 10000));
    EXPECT_EQ(state.recordFileName, file.toStdString());
    std::string raw;
    ASSERT_EQ(testservers::run("sox '" + file.toStdString() + "' -t s16 -c 1 -", &raw), 0);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const int16_t sample = int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8);
        if (std::abs(sample) > 8000) ++loud;
    }
    // A 440 Hz sine spends about half of its time above half its amplitude.
    EXPECT_GT(loud, 44100u * 4 / 10) << "the tone fed after the failed choice is in the file";
}

// The playback device list at start: the stored device is selected in the list and plays; one
// that is gone leaves the default output (the list's first entry) with a note beside the list.
// A second sink makes three devices: the default output, "speakers" and "Second".
struct PlaybackListCase {
    const char* name;
    int stored;
    int shown;
    bool note;
};

void PrintTo(const PlaybackListCase& c, std::ostream* out) {
    *out << c.name;
}

class MainFormPlaybackList : public MainFormMixer,
                             public ::testing::WithParamInterface<PlaybackListCase> {
protected:
    void TearDown() override {
        MainFormMixer::TearDown();
        if (!module.empty()) pactl("unload-module " + module);
    }
    std::string module;
};

TEST_P(MainFormPlaybackList, ShowsTheStoredDeviceSelectedAtStart) {
    const PlaybackListCase& c = GetParam();
    module = pactl(
        "load-module module-null-sink sink_name=kestrova_second "
        "sink_properties=device.description=Second");
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_EQ(module.find_first_not_of("0123456789"), std::string::npos) << module;
    start(0, [&](Config& config) { config.playbackCard = c.stored; });
    EXPECT_TRUE(form->shown.empty());
    QComboBox* pcardbox = form->settingsDialog()->pcardbox;
    ASSERT_EQ(pcardbox->count(), 3);
    EXPECT_EQ(pcardbox->currentIndex(), c.shown);
    EXPECT_EQ(form->playbackOutput()->SelectedDevice(), c.shown) << "the list shows what plays";
    EXPECT_EQ(!form->settingsDialog()->pcardnote->isHidden(), c.note);
    EXPECT_EQ(form->config.playbackCard, c.stored) << "the stored choice is kept";
    // A device chosen by the user is the one in use: the note goes.
    pcardbox->setCurrentIndex(1);
    form->settingsDialog()->pcardboxChange();
    EXPECT_TRUE(form->settingsDialog()->pcardnote->isHidden());
    EXPECT_EQ(form->config.playbackCard, 1);
}

INSTANTIATE_TEST_SUITE_P(MainForm, MainFormPlaybackList,
                         ::testing::Values(PlaybackListCase{"SecondOfThree", 1, 1, false},
                                           PlaybackListCase{"ThirdOfThree", 2, 2, false},
                                           PlaybackListCase{"DefaultOutput", 0, 0, false},
                                           PlaybackListCase{"StoredDeviceGone", 5, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
