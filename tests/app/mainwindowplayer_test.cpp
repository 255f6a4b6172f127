// The main window as a player, offscreen, on scripts/test's private sound server: a file plays
// into the speakers, its end returns the window to recording mode ("Ready!", the knob back at
// the recording level), Stop returns it with "Ready", and a file that cannot be played leaves it
// ready for the next action.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <fstream>

#include "app/mainwindow.h"
#include "core/recordingcontroller.h"
#include "playback/playbackchannel.h"
#include "testservers.h"
#include "ui/skinlabel.h"

namespace {

class PlayerForm : public MainWindow {
public:
    using MainWindow::MainWindow;
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        boxes.push_back(text);
    }
    std::vector<std::string> boxes;
};

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) return false;  // a hang, not a slow machine
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

void writeTone(const std::string& path, double seconds) {
    const std::vector<uint8_t> data = testservers::sine(1000, seconds, 44100, 2, 12000);
    std::ofstream file(path, std::ios::binary);
    const auto put32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    put32(36 + uint32_t(data.size()));
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(176400);
    put16(4);
    put16(16);
    file.write("data", 4);
    put32(uint32_t(data.size()));
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

class MainWindowPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        dir = folder.path().toStdString() + "/";
        form = std::make_unique<PlayerForm>(SettingsFolders{dir, dir + "appdata/", ""});
        ASSERT_TRUE(form->FormCreate());
        ASSERT_NE(form->playbackChannel(), nullptr);
        form->settings().edit(SettingsPart::All, [&](Config& r) { r.mixerPlayback = 50000; });
        // The recording level is the recorded line's on the server.
        recordLevel = form->config().mixerRecord;
        ASSERT_EQ(form->knobPosition(), recordLevel);
        ASSERT_NE(recordLevel, 50000);
        form->show();
    }

    QTemporaryDir folder;
    std::string dir;
    std::unique_ptr<PlayerForm> form;
    int recordLevel = 0;
};

}  // namespace

TEST_F(MainWindowPlayer, TheEndOfTheFileReturnsToRecordingMode) {
    const std::string path = dir + "tone.wav";
    writeTone(path, 0.8);
    RecordingState& state = form->controller().state();
    form->StartPlayback(path);
    EXPECT_EQ(form->statusText(), "Play");
    EXPECT_EQ(state.transportMode, kPlaybackMode);
    EXPECT_EQ(form->knobPosition(), 50000);
    EXPECT_FALSE(form->buttonEnabled(TransportButton::Record));
    EXPECT_TRUE(form->buttonEnabled(TransportButton::Stop));
    ASSERT_TRUE(waitFor([&] { return form->statusText() == "Ready!"; }));
    EXPECT_EQ(state.transportMode, kRecordingMode);
    EXPECT_EQ(form->knobPosition(), recordLevel) << "the knob shows the recording level again";
    EXPECT_TRUE(form->buttonEnabled(TransportButton::Record));
    EXPECT_EQ(state.lastFileName, path) << "Play plays it again";
    EXPECT_EQ(form->playbackChannel()->FileName(), "");
    EXPECT_TRUE(form->boxes.empty());
}

TEST_F(MainWindowPlayer, StopDuringPlaybackShowsReady) {
    const std::string path = dir + "long.wav";
    writeTone(path, 10);
    form->controller().state().lastFileName = path;
    form->PlayButtonClick();
    ASSERT_TRUE(waitFor([&] { return form->playbackChannel()->Position() > 300; }));
    form->StopClick();
    EXPECT_EQ(form->statusText(), "Ready");
    EXPECT_EQ(form->controller().state().transportMode, kRecordingMode);
    EXPECT_EQ(form->knobPosition(), recordLevel);
    EXPECT_EQ(form->controller().state().lastFileName, path);
    EXPECT_EQ(form->playbackChannel()->state(), PlaybackChannel::Stopped);
}

TEST_F(MainWindowPlayer, KnobTurnedDuringPlaybackIsThePlaybackVolume) {
    const std::string path = dir + "long.wav";
    writeTone(path, 10);
    form->StartPlayback(path);
    form->setKnobPosition(32768);
    form->volumemainChange();
    EXPECT_EQ(form->config().mixerPlayback, 32768);
    EXPECT_EQ(form->config().mixerRecord, recordLevel) << "the recording level is not touched";
    form->StopClick();
}

TEST_F(MainWindowPlayer, AFileThatCannotBePlayedLeavesTheWindowReady) {
    const std::string path = dir + "words.mp3";
    std::ofstream(path) << "only words, no sound\n";
    form->StartPlayback(path);
    ASSERT_EQ(form->boxes.size(), 1u);
    EXPECT_EQ(form->boxes[0], "Opening the file failed: Invalid data found when processing input");
    EXPECT_EQ(form->controller().state().transportMode, kRecordingMode);
    EXPECT_EQ(form->statusText(), "Ready");
    EXPECT_TRUE(form->buttonEnabled(TransportButton::Record));
    EXPECT_EQ(form->knobPosition(), recordLevel);
    EXPECT_EQ(form->controller().state().lastFileName, "") << "the next Play asks for a file";
}

// While a file plays, the information line names the file's format (read from the file, not
// its name), not the output format or the program recorded; Stop and the file's end bring the
// output format back.
TEST_F(MainWindowPlayer, TheInformationLineShowsTheFormatOfTheFilePlaying) {
    form->settings().edit(SettingsPart::All, [](Config& r) { r.codecIndex = 0; });
    form->showinfo(4);
    ASSERT_EQ(form->infoLineText(), "Format: MP3");
    const auto* line = form->findChild<SkinLabel*>(QStringLiteral("dformat"));
    ASSERT_NE(line, nullptr);
    const std::string path = dir + "tone.mp3";  // WAV inside
    writeTone(path, 0.8);

    form->StartPlayback(path);
    EXPECT_EQ(form->infoLineText(), "Format: WAV");
    EXPECT_EQ(line->toolTip(), "The file playing: WAV, 44100 Hz, stereo");
    form->showinfo(4);  // what the settings dialog does when it changes the output format
    EXPECT_EQ(form->infoLineText(), "Format: WAV");
    form->StopClick();
    EXPECT_EQ(form->infoLineText(), "Format: MP3");
    EXPECT_EQ(line->toolTip(), "Output Format");

    form->StartPlayback(path);
    EXPECT_EQ(form->infoLineText(), "Format: WAV");
    ASSERT_TRUE(waitFor([&] { return form->statusText() == "Ready!"; }));
    EXPECT_EQ(form->infoLineText(), "Format: MP3");
}

// Open file: the file line shows the file chosen, with its path as the hint, and Play plays it.
// A file chosen while another plays stops that one; during a recording nothing changes.
TEST_F(MainWindowPlayer, OpenShowsTheChosenFileAndPlayPlaysIt) {
    const std::string first = dir + "first take.wav";
    const std::string second = dir + "second.wav";
    writeTone(first, 30);
    writeTone(second, 30);
    const SkinLabel* line = form->findChild<SkinLabel*>(QStringLiteral("fname"));
    ASSERT_NE(line, nullptr);
    RecordingState& state = form->controller().state();

    form->openFile(first);
    EXPECT_EQ(line->text(), QStringLiteral("File:  first take.wav"));
    EXPECT_EQ(line->toolTip(), QString::fromStdString(first));
    EXPECT_EQ(state.transportMode, kRecordingMode) << "Open played the file";
    form->PlayButtonClick();
    EXPECT_EQ(form->statusText(), "Play");
    EXPECT_EQ(form->playbackChannel()->FileName(), first);

    // Another file while the first plays: the first stops, the second is ready to play.
    form->openFile(second);
    EXPECT_EQ(state.transportMode, kRecordingMode);
    EXPECT_EQ(form->statusText(), "Ready");
    EXPECT_EQ(form->playbackChannel()->state(), PlaybackChannel::Stopped);
    EXPECT_EQ(line->text(), QStringLiteral("File:  second.wav"));
    EXPECT_EQ(state.lastFileName, second);
    form->PlayButtonClick();
    EXPECT_EQ(form->playbackChannel()->FileName(), second);
    form->StopClick();
    EXPECT_TRUE(form->boxes.empty());

    // During a recording the file line keeps the recording's name, and Play keeps its file.
    form->settings().edit(SettingsPart::All, [&](Config& r) {
        r.autoNameEnabled = true;
        r.archiveDir = dir;
    });
    form->StartClick();
    ASSERT_TRUE(form->controller().recordingInProgress());
    const QString recordingLine = line->text();
    form->openFile(first);
    EXPECT_EQ(line->text(), recordingLine);
    ASSERT_EQ(form->boxes.size(), 1u);
    EXPECT_NE(form->boxes[0].find("first take.wav"), std::string::npos) << form->boxes[0];
    form->StopClick();
    EXPECT_TRUE(waitFor([&] { return !form->controller().recordingInProgress(); }));
    EXPECT_NE(state.lastFileName, first);
}
