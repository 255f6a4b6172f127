// The main window offscreen on scripts/test's private sound server, recording from the pipe
// source "line" that the test feeds: Play does nothing while a recording is under way, Stop
// finishes the file when the source has stopped delivering.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/mainwindow.h"
#include "capture/serverlinkwatch.h"
#include "core/recordingcontroller.h"
#include "playback/playbackchannel.h"
#include "ringreader.h"
#include "ui/levelmeter.h"
#include "ui/skinlabel.h"
#include "testservers.h"

namespace {

class WindowForm : public MainWindow {
public:
    using MainWindow::MainWindow;
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
    std::vector<std::string> shown;
};

// Index of the source "line" in the server's order (the program's capture device order).
int lineIndex() {
    std::string out;
    testservers::run("pactl list short sources", &out);
    std::istringstream lines(out);
    std::string line;
    for (int index = 0; std::getline(lines, line); ++index) {
        std::istringstream fields(line);
        std::string number, name;
        if (fields >> number >> name && name == "line") return index;
    }
    return -1;
}

uint32_t le32(const QByteArray& bytes, int at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

class MainWindowWindow : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }
    void TearDown() override {
        if (form) form->close();
        form.reset();
    }

    // The window recording WAV files with automatic names into the test's folder, from "line".
    void start(const std::function<void(Config&)>& more = nullptr) {
        dir = folder.path().toStdString() + "/";
        const SettingsFolders folders{dir, dir + "appdata/", ""};
        Config config;
        defaultconfig(config, folders);
        config.cardIndex = lineIndex();
        ASSERT_GE(config.cardIndex, 0);
        config.mixerLine = 0;
        config.archiveDir = dir;
        config.codecIndex = 2;
        config.autoNameEnabled = true;
        if (more) more(config);
        WindowForm writer(folders);
        ASSERT_TRUE(saveconfig("kvr.xml", config, folders, writer));
        form = std::make_unique<WindowForm>(folders);
        ASSERT_TRUE(form->FormCreate());
        form->show();
    }

    RecordingState& state() { return form->controller().state(); }

    QTemporaryDir folder;
    std::string dir;
    std::unique_ptr<WindowForm> form;
};

// Puts the window into one of the states of a recording under way.
struct BusyCase {
    const char* name;
    bool vox;
    std::function<void(MainWindow&)> drive;
};

void PrintTo(const BusyCase& c, std::ostream* out) {
    *out << c.name;
}

class MainWindowPlayWhileBusy : public MainWindowWindow,
                              public ::testing::WithParamInterface<BusyCase> {};

TEST_P(MainWindowPlayWhileBusy, PlayDoesNothingAndTheRecordingStaysInSight) {
    const BusyCase& c = GetParam();
    start([&](Config& config) {
        config.voxEnabled = c.vox;
        config.voxThreshold = 1000;
    });
    // A previous recording that Play would play.
    const std::string previous = dir + "previous.wav";
    {
        std::ofstream file(previous, std::ios::binary);
        const std::vector<uint8_t> tone = testservers::sine(440, 1, 44100, 2, 8000);
        file.write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size()));
    }
    form->StartClick();
    c.drive(*form);
    state().lastFileName = previous;
    const std::string status = form->statusText();
    ASSERT_TRUE(form->controller().recordingInProgress());

    form->PlayButtonClick();  // what the Play button and the Play hot key both run
    form->StartPlayback(previous);

    EXPECT_EQ(state().transportMode, kRecordingMode);
    EXPECT_EQ(form->statusText(), status);
    EXPECT_EQ(form->playbackChannel()->state(), PlaybackChannel::Stopped);
    EXPECT_FALSE(form->buttonEnabled(TransportButton::Play));
    form->StopClick();
    ASSERT_TRUE(pumpUntil([&] { return !form->controller().recordingInProgress(); }, 20000));
    EXPECT_EQ(form->statusText(), "Ready!");
    EXPECT_TRUE(form->buttonEnabled(TransportButton::Play));
}

INSTANTIATE_TEST_SUITE_P(
    Program, MainWindowPlayWhileBusy,
    ::testing::Values(BusyCase{"Recording", false, [](MainWindow&) {}},
                      BusyCase{"Listening", true, [](MainWindow&) {}},
                      BusyCase{"Paused", false, [](MainWindow& f) { f.pauseClick(); }},
                      BusyCase{"PausedWhileListening", true,
                               [](MainWindow& f) { f.pauseClick(); }},
                      BusyCase{"Stopping", false, [](MainWindow& f) { f.StopClick(); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MainWindowWindow, StopFinishesTheFileWhenTheSourceHasGoneSilent) {
    start();
    form->StartClick();
    ASSERT_TRUE(state().recordingActive);
    const QString path = QString::fromStdString(state().recordFileName);
    // Half a second of sound arrives; then the feeder stops and the source delivers nothing.
    const LevelMeter* left = form->findChild<LevelMeter*>(QStringLiteral("ch_left"));
    ASSERT_NE(left, nullptr);
    {
        std::thread feeder([] {
            testservers::writeToLine(testservers::sine(440, 0.5, 44100, 2, 20000));
        });
        const bool heard =
            pumpUntil([&] { return left->frameIndex() != left->frameFor(0); }, 20000);
        feeder.join();
        ASSERT_TRUE(heard) << "no sound reached the recording";
    }

    QElapsedTimer stopping;
    stopping.start();
    form->StopClick();
    ASSERT_TRUE(pumpUntil([&] { return !state().recordingActive; }, 20000));
    // A pipe source without a feeder sends its next block only once it is taken as idle,
    // three seconds on; the stop must not wait for it.
    EXPECT_LT(stopping.elapsed(), 2000);
    EXPECT_EQ(form->statusText(), "Ready!");
    EXPECT_TRUE(form->buttonEnabled(TransportButton::Play));
    EXPECT_EQ(state().lastFileName, path.toStdString());

    // The file is finished: its header counts every byte in it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 44 + 4096) << "what arrived is in the file";
    EXPECT_EQ(le32(bytes, 4), uint32_t(bytes.size() - 8));
    EXPECT_EQ(le32(bytes, 40), uint32_t(bytes.size() - 44));
    EXPECT_TRUE(form->shown.empty());
}

TEST_F(MainWindowWindow, ServerNewsFitsTheInformationLineAndTheFormatLineComesBack) {
    start();
    const SkinLabel* line = form->findChild<SkinLabel*>(QStringLiteral("dformat"));
    ASSERT_NE(line, nullptr);
    const QRect place = line->geometry();
    EXPECT_EQ(line->text(), "Format: WAV");

    form->showServerNews(kServerLostText);
    EXPECT_EQ(line->text(), "Server lost...");
    EXPECT_EQ(line->toolTip().toStdString(), kServerLostText) << "the whole text on hovering";
    EXPECT_LE(line->geometry().right(), place.right()) << "cut off at the window's edge";
    form->StartClick();
    EXPECT_EQ(line->text(), "Server lost...") << "a loss is news for as long as it lasts";

    form->showServerNews(ServerLinkWatch::backText(2400));
    EXPECT_EQ(line->text(), "Server back");
    EXPECT_EQ(line->toolTip(), "Sound server back after 2.4 s");
    EXPECT_LE(line->geometry().right(), place.right());
    form->StopClick();
    EXPECT_EQ(line->text(), "Format: WAV") << "the return is old news at the next Stop";
    EXPECT_EQ(line->toolTip(), "Output Format");
    ASSERT_TRUE(pumpUntil([&] { return !form->controller().recordingInProgress(); }, 20000));

    form->showServerNews(ServerLinkWatch::backText(900));
    form->StartClick();
    EXPECT_EQ(line->text(), "Format: WAV") << "and at the next Record";
    form->StopClick();
    ASSERT_TRUE(pumpUntil([&] { return !form->controller().recordingInProgress(); }, 20000));

    // The recording device's news in the same short forms; its absence stays while it lasts.
    struct News {
        std::string text;
        const char* shown;
        bool lasts;
    };
    const News deviceNews[] = {
        {kDeviceGoneText, "Device gone...", true},
        {ServerLinkWatch::deviceBackText(3100), "Device back", false},
    };
    for (const News& news : deviceNews) {
        form->showServerNews(news.text);
        EXPECT_EQ(line->text(), news.shown) << news.text;
        EXPECT_EQ(line->toolTip().toStdString(), news.text);
        EXPECT_LE(line->geometry().right(), place.right()) << news.text;
        form->StartClick();
        EXPECT_EQ(line->text(), news.lasts ? news.shown : "Format: WAV") << news.text;
        form->StopClick();
        ASSERT_TRUE(pumpUntil([&] { return !form->controller().recordingInProgress(); }, 20000));
    }
}

// Texts longer than their labels' room stay inside it, shortened at whole words (the
// information line keeps its last words) or with the name's middle left out (the file line),
// the whole text on hovering.
TEST_F(MainWindowWindow, LongTextsStayInsideTheirLabelsWithTheWholeTextOnHovering) {
    start();
    const SkinLabel* line = form->findChild<SkinLabel*>(QStringLiteral("dformat"));
    const SkinLabel* file = form->findChild<SkinLabel*>(QStringLiteral("fname"));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(file, nullptr);
    const QRect linePlace = line->geometry();
    const QRect filePlace = file->geometry();

    const std::string disk = "Disk space left: under 1 min";
    form->showInfo(disk);
    EXPECT_LE(line->geometry().right(), linePlace.right()) << "runs off the display";
    EXPECT_TRUE(line->text().endsWith("under 1 min")) << line->text().toStdString();
    EXPECT_TRUE(QString::fromStdString(disk).endsWith(line->text().mid(1)))
        << "whole words: " << line->text().toStdString();
    EXPECT_EQ(line->toolTip().toStdString(), disk);
    form->showInfo({});
    EXPECT_EQ(line->text(), "Format: WAV");
    EXPECT_EQ(line->toolTip(), "Output Format");

    const std::string name = "2026-12-18 an interview with a very long name, part two.wav";
    form->showFileName("File:  " + name, "/music/" + name);
    EXPECT_LE(file->geometry().right(), filePlace.right()) << "runs off the display";
    EXPECT_TRUE(file->text().startsWith("File:  2026")) << file->text().toStdString();
    EXPECT_TRUE(file->text().endsWith(".wav")) << file->text().toStdString();
    EXPECT_EQ(file->toolTip().toStdString(), "/music/" + name);
}

TEST_F(MainWindowWindow, NeedlesComeToRestWhenTheSoundStops) {
    start();
    const LevelMeter* left = form->findChild<LevelMeter*>(QStringLiteral("ch_left"));
    ASSERT_NE(left, nullptr);
    const int rest = left->frameFor(0);
    {
        std::thread feeder([] {
            // Quiet enough that the needle's own fall (400 units per 50 ms) takes under a
            // second.
            testservers::writeToLine(testservers::sine(440, 0.6, 44100, 2, 6000));
        });
        const bool rose = pumpUntil([&] { return left->frameIndex() != rest; }, 20000);
        feeder.join();
        ASSERT_TRUE(rose);
    }
    // The feeder has stopped: the source delivers nothing (on PulseAudio until it is taken as
    // idle, three seconds on), and nothing plays. The needle must not hang where it was.
    QElapsedTimer falling;
    falling.start();
    ASSERT_TRUE(pumpUntil([&] { return left->frameIndex() == rest; }, 20000));
    EXPECT_LT(falling.elapsed(), 2500);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-no-system-bus");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
