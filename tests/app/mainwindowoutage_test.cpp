// The main window as a player when its sound server is killed under a playing file (offscreen,
// on a sound server of the test's own, of the kind the suite runs on: PulseAudio, or PipeWire
// with its pulse server; started before the window first connects). Pause,
// a jump of the position bar, Resume and Play then each tell the failure in one message and
// leave the window ready, with the file kept for the next Play; the window runs on, and once a
// server is back, Resume plays again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/mainwindow.h"
#include "capture/serverlinkwatch.h"
#include "core/recordingcontroller.h"
#include "playback/playbackchannel.h"
#include "privatepulse.h"
#include "settings/configfile.h"
#include "settingsdialog/settingsdialog.h"
#include "testservers.h"

namespace {

class PlayerForm : public MainWindow {
public:
    using MainWindow::MainWindow;
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        boxes.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return true; }
    std::vector<std::string> boxes;
};

bool waitFor(const std::function<bool()>& done, qint64 guardMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > guardMs) return false;  // a hang, not a slow machine
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

enum class Action { Pause, SeekClick, SeekDrag, Resume, Play };

struct OutageCase {
    const char* name;
    Action action;
};

void PrintTo(const OutageCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowOutage : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        dir = folder.path().toStdString() + "/";
        form = std::make_unique<PlayerForm>(SettingsFolders{dir, dir + "appdata/", ""});
        ASSERT_TRUE(form->FormCreate());
        ASSERT_NE(form->playbackChannel(), nullptr);
        form->show();
        path = dir + "tone.wav";
        ASSERT_EQ(testservers::run("sox -n -r 44100 -c 2 -b 16 '" + path +
                                   "' synth 20 sine 1000 vol 0.3"),
                  0);
    }
    void TearDown() override {
        if (form) form->close();
        form.reset();
    }

    PlaybackChannel& channel() { return *form->playbackChannel(); }
    RecordingState& state() { return form->controller().state(); }

    // As after a recording of path: Play plays it.
    void playAWhile() {
        state().lastFileName = path;
        form->PlayButtonClick();
        ASSERT_TRUE(waitFor([&] { return channel().Position() > 300; }));
        ASSERT_EQ(form->statusText(), "Play");
    }

    // Kills the server; returns once the window has seen it go.
    void killServer() {
        server.kill();
        ASSERT_TRUE(waitFor([&] { return form->infoLineText() == "Server lost..."; }))
            << form->infoLineText();
    }

    // Ready in recording mode, with the file kept for Play.
    void expectReadyWithTheFileKept() {
        EXPECT_EQ(form->statusText(), "Ready");
        EXPECT_EQ(state().transportMode, kRecordingMode);
        EXPECT_FALSE(state().paused);
        EXPECT_TRUE(form->buttonEnabled(TransportButton::Record));
        EXPECT_TRUE(form->buttonEnabled(TransportButton::Play));
        EXPECT_EQ(state().lastFileName, path);
        EXPECT_EQ(channel().FileName(), "");
    }

    PrivatePulse server{PrivatePulse::suiteKind()};
    QTemporaryDir folder;
    std::string dir;
    std::string path;
    std::unique_ptr<PlayerForm> form;
};

class MainWindowOutageAction : public MainWindowOutage,
                             public ::testing::WithParamInterface<OutageCase> {};

TEST_P(MainWindowOutageAction, GivesOneMessageAndLeavesTheWindowReadyAndRunning) {
    const Action action = GetParam().action;
    playAWhile();
    if (action == Action::Resume) {
        form->pauseClick();
        ASSERT_EQ(form->statusText(), "Paused");
        ASSERT_EQ(channel().state(), PlaybackChannel::Paused);
    }
    killServer();
    if (action != Action::Resume && action != Action::Play) {
        // A playing channel finds its buffer lost at its next refill.
        ASSERT_TRUE(waitFor([&] { return channel().state() == PlaybackChannel::Stopped; }));
        ASSERT_EQ(form->statusText(), "Play");
    }

    switch (action) {
        case Action::Pause:
        case Action::Resume:
            form->pauseClick();
            break;
        case Action::SeekClick:
            form->SliderMouseUp(60);
            break;
        case Action::SeekDrag:
            form->SliderStopTracking();
            break;
        case Action::Play:
            form->PlayButtonClick();
            break;
    }
    ASSERT_EQ(form->boxes.size(), 1u);
    EXPECT_NE(form->boxes[0].find("Opening the playback stream failed: no sound server is running"),
              std::string::npos)
        << form->boxes[0];
    expectReadyWithTheFileKept();

    // The window runs on: Play tries the file again and tells the failure again.
    form->PlayButtonClick();
    EXPECT_EQ(form->boxes.size(), 2u);
    expectReadyWithTheFileKept();
    // Stop in recording mode, with nothing recorded, changes nothing of that.
    form->StopClick();
    EXPECT_EQ(form->boxes.size(), 2u);
    EXPECT_EQ(state().lastFileName, path);
}

INSTANTIATE_TEST_SUITE_P(Player, MainWindowOutageAction,
                         ::testing::Values(OutageCase{"Pause", Action::Pause},
                                           OutageCase{"PositionBarClick", Action::SeekClick},
                                           OutageCase{"PositionBarDrag", Action::SeekDrag},
                                           OutageCase{"Resume", Action::Resume},
                                           OutageCase{"Play", Action::Play}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MainWindowOutage, ResumeOnceTheServerIsBackPlaysOnFromWhereItWasPaused) {
    playAWhile();
    form->pauseClick();
    const int32_t pausedAt = channel().Position();
    killServer();
    ASSERT_TRUE(server.start());
    form->pauseClick();
    EXPECT_TRUE(form->boxes.empty()) << form->boxes.front();
    EXPECT_EQ(form->statusText(), "Play");
    EXPECT_EQ(state().transportMode, kPlaybackMode);
    EXPECT_EQ(channel().state(), PlaybackChannel::Playing);
    ASSERT_TRUE(waitFor([&] { return channel().Position() > pausedAt + 300; }));
    EXPECT_LT(channel().Position(), pausedAt + 5000) << "it goes on, it does not start over";
    std::string inputs;
    server.pactl("list short sink-inputs", &inputs);
    EXPECT_NE(inputs.find("s16le 2ch 44100Hz"), std::string::npos) << inputs;
}

// The sound server restarted under the window, then an output and an input loaded on the new
// server: both lists show them (the settings' lists too), the devices of the server that went
// are gone from them, and the new input and its line record when chosen, without a message.
TEST_F(MainWindowOutage, DeviceListsFollowTheRestartedServer) {
    QComboBox* cardbox = form->settingsDialog()->cardbox;
    QComboBox* pcardbox = form->settingsDialog()->pcardbox;
    auto lists = [&](QComboBox* box, const char* text) {
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i).contains(QLatin1String(text))) return true;
        return false;
    };
    ASSERT_EQ(server.pactl("load-module module-null-sink sink_name=old_output "
                           "sink_properties=device.description=Old_Output"),
              0);
    ASSERT_TRUE(waitFor([&] { return lists(pcardbox, "Old_Output"); }));
    ASSERT_TRUE(lists(cardbox, "Old_Output")) << "its monitor";

    killServer();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitFor([&] { return form->infoLineText() != "Server lost..."; }))
        << "the capture stream did not come back";
    ASSERT_EQ(server.pactl("load-module module-null-sink sink_name=new_output "
                           "sink_properties=device.description=New_Output"),
              0);
    ASSERT_EQ(server.pactl("load-module module-pipe-source source_name=new_input file=" + dir +
                           "new_input.fifo format=s16le rate=44100 channels=2 "
                           "source_properties=device.description=New_Input"),
              0);

    EXPECT_TRUE(waitFor([&] { return lists(pcardbox, "New_Output"); }))
        << "the new output is not listed";
    EXPECT_TRUE(waitFor([&] { return lists(cardbox, "New_Input"); }))
        << "the new input is not listed";
    EXPECT_TRUE(waitFor([&] { return !lists(pcardbox, "Old_Output"); }))
        << "the output of the server that went is still listed";
    EXPECT_TRUE(waitFor([&] { return !lists(cardbox, "Old_Output"); }))
        << "the monitor of the server that went is still listed";
    const auto playback = form->playbackDeviceNames();
    EXPECT_NE(std::find(playback.begin(), playback.end(), "New_Output"), playback.end());
    const auto capture = form->captureDeviceNames();
    EXPECT_NE(std::find(capture.begin(), capture.end(), "New_Input"), capture.end());

    cardbox->setCurrentIndex(cardbox->findText(QStringLiteral("New_Input")));
    form->settingsDialog()->cardboxChange();
    EXPECT_EQ(form->config().cardIndex, cardbox->findText(QStringLiteral("New_Input")));
    // The device's own line (a device change detects "Stereo Mix").
    QComboBox* linebox = form->settingsDialog()->linebox;
    ASSERT_EQ(linebox->itemText(0).toStdString(), "New_Input");
    linebox->setCurrentIndex(0);
    form->settingsDialog()->lineboxChange();
    EXPECT_TRUE(form->boxes.empty()) << form->boxes.front();
    EXPECT_TRUE(waitFor([&] {
        std::string outputs;
        server.pactl("list short source-outputs", &outputs);
        std::istringstream lines(outputs);
        std::string line;
        while (std::getline(lines, line))
            if (server.sourceOfOutput(uint32_t(std::stoul(line))) == "new_input") return true;
        return false;
    })) << "no stream records the new input";
}

// A stopped server (SIGSTOP) answers nothing. The window's requests give up at their deadline
// instead of waiting for libpulse's 30 s, so each action below comes back within a few seconds;
// the bound tells a window that waited for the server from one that gave up, nothing finer.
constexpr qint64 kAnswerBoundMs = 5000;

qint64 timed(const std::function<void()>& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return timer.elapsed();
}

TEST_F(MainWindowOutage, AStoppedServerLeavesPauseJumpAndStopAnswering) {
    playAWhile();
    server.pause();
    EXPECT_LT(timed([&] { form->pauseClick(); }), kAnswerBoundMs) << "Pause";
    EXPECT_EQ(form->statusText(), "Paused");
    // A jump needs a new stream, which the server does not make: one message, and the window
    // is ready with the file kept.
    EXPECT_LT(timed([&] { form->SliderMouseUp(60); }), kAnswerBoundMs) << "a jump";
    if (form->buttonEnabled(TransportButton::Stop)) {
        EXPECT_LT(timed([&] { form->StopClick(); }), kAnswerBoundMs) << "Stop";
    }
    EXPECT_EQ(state().transportMode, kRecordingMode);
    EXPECT_TRUE(form->buttonEnabled(TransportButton::Play));
    EXPECT_LE(form->boxes.size(), 1u) << "a request given up is told once";
    EXPECT_EQ(state().lastFileName, path);
}

// The window recording WAV files from the private server's "line" into the test's folder.
class MainWindowStoppedServer : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        ASSERT_TRUE(server.start());
        dir = folder.path().toStdString() + "/";
        const SettingsFolders folders{dir, dir + "appdata/", ""};
        Config config;
        defaultconfig(config, folders);
        std::string sources;
        server.pactl("list short sources", &sources);
        config.cardIndex = -1;
        std::istringstream lines(sources);
        std::string line;
        for (int index = 0; std::getline(lines, line); ++index)
            if (line.find("\tline\t") != std::string::npos) config.cardIndex = index;
        ASSERT_GE(config.cardIndex, 0) << sources;
        config.mixerLine = 0;
        config.archiveDir = dir;
        config.codecIndex = 2;
        config.autoNameEnabled = true;
        PlayerForm writer(folders);
        ASSERT_TRUE(saveconfig("kvr.xml", config, folders, writer));
        form = std::make_unique<PlayerForm>(folders);
        ASSERT_TRUE(form->FormCreate());
        form->show();
    }
    void TearDown() override {
        server.resume();
        if (form) form->close();
        form.reset();
    }

    // Records a second of a tone fed into the line; returns once the file holds it.
    void recordTone() {
        const std::vector<uint8_t> pattern = testservers::sine(440, 1, 44100, 2, 16000);
        form->StartClick();
        ASSERT_TRUE(form->recordingRunning());
        // Fed from a thread of its own: the window's thread handles the blocks meanwhile.
        std::atomic<bool> fed{false};
        std::thread feeder([&] { fed = server.writeToLine(pattern); });
        const bool held = waitFor([&] { return holdsTone(bytes(file())); });
        feeder.join();
        ASSERT_TRUE(fed);
        ASSERT_TRUE(held);
    }

    std::string file() const { return form->controller().state().recordFileName; }
    std::vector<uint8_t> bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Half a second of the tone fed (PipeWire may resample the line: no byte comparison).
    static bool holdsTone(const std::vector<uint8_t>& data) {
        size_t loud = 0;
        for (size_t i = 44; i + 1 < data.size(); i += 2)
            loud += std::abs(int16_t(data[i] | data[i + 1] << 8)) > 8000;
        return loud >= 44100;  // stereo samples: half a second
    }
    // A finished WAV: its header counts exactly the data that is there.
    void expectFinished(const std::string& path) const {
        const std::vector<uint8_t> wav = bytes(path);
        ASSERT_GT(wav.size(), 44u) << path;
        uint32_t riff = 0, data = 0;
        std::memcpy(&riff, wav.data() + 4, 4);
        std::memcpy(&data, wav.data() + 40, 4);
        EXPECT_EQ(riff, wav.size() - 8) << path;
        EXPECT_EQ(data, wav.size() - 44) << path;
        EXPECT_TRUE(holdsTone(wav)) << path << " lacks what was fed before the server stopped";
    }

    PrivatePulse server{PrivatePulse::suiteKind()};
    QTemporaryDir folder;
    std::string dir;
    std::unique_ptr<PlayerForm> form;
};

TEST_F(MainWindowStoppedServer, StopFinishesTheFileTheSettingsOpenAndAWokenServerRecordsAgain) {
    recordTone();
    const std::string first = file();
    server.pause();
    EXPECT_LT(timed([&] { form->StopClick(); }), kAnswerBoundMs) << "Stop";
    // The file ends from the blocks already received, without the server.
    ASSERT_TRUE(waitFor([&] { return !form->recordingRunning(); }));
    expectFinished(first);
    EXPECT_LT(timed([&] { form->setbuttonClick(); }), kAnswerBoundMs) << "Options";
    ASSERT_NE(form->settingsDialog(), nullptr);
    EXPECT_TRUE(form->settingsDialog()->isVisible());
    form->settingsDialog()->hide();

    server.resume();
    recordTone();
    ASSERT_NE(file(), first);
    form->StopClick();
    ASSERT_TRUE(waitFor([&] { return !form->recordingRunning(); }));
    expectFinished(file());
}

TEST_F(MainWindowStoppedServer, ExitEndsWithAFinishedFile) {
    recordTone();
    const std::string recording = file();
    server.pause();
    EXPECT_LT(timed([&] { form->close(); }), kAnswerBoundMs) << "Exit";
    form.reset();
    expectFinished(recording);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-no-system-bus");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
