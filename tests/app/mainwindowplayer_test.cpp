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
        form->settings().edit(SettingsPart::All, [&](Config& r) {
            r.mixerRecord = 20000;
            r.mixerPlayback = 50000;
        });
        form->setKnobPosition(form->config().mixerRecord);
        form->show();
    }

    QTemporaryDir folder;
    std::string dir;
    std::unique_ptr<PlayerForm> form;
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
    EXPECT_EQ(form->knobPosition(), 20000) << "the knob shows the recording level again";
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
    EXPECT_EQ(form->knobPosition(), 20000);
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
    EXPECT_EQ(form->config().mixerRecord, 20000) << "the recording level is not touched";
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
    EXPECT_EQ(form->knobPosition(), 20000);
    EXPECT_EQ(form->controller().state().lastFileName, "") << "the next Play asks for a file";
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
