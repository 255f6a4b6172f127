// The settings dialog in the real program on the private display and sound server: shown by the
// Options button and Ctrl+Alt+O during a recording, a format chosen with "Select this format"
// and recorded, and changes that survive a restart. The dialog is driven by its keyboard: the
// tree with the arrow keys, the controls by their mnemonics.

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <sstream>

#include "programrun.h"
#include "settings/configfile.h"
#include "testservers.h"

namespace {

// Mapped windows titled title.
std::vector<std::string> windowsTitled(const std::string& title) {
    std::string out;
    testservers::run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null", &out);
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

// Waits until the settings dialog is mapped; its window id, empty when it did not appear.
std::string waitForSettings(int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        const std::vector<std::string> ids = windowsTitled("Settings");
        if (!ids.empty()) return ids.front();
        QThread::msleep(100);
    }
    return {};
}

bool waitForSettingsHidden(int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (windowsTitled("Settings").empty()) return true;
        QThread::msleep(100);
    }
    return false;
}

// Keys to the settings dialog, which gets the input focus first.
void keysToDialog(const std::string& window, const std::string& keys) {
    testservers::run("xdotool windowfocus --sync " + window + " key --delay 120 " + keys);
    QThread::msleep(300);
}

// The tree's node for WMA (4) or WAV (5) counted from General at the top.
std::string treeDown(int steps) {
    std::string keys = "Home";
    for (int i = 0; i < steps; ++i) keys += " Down";
    return keys;
}

QStringList recordings(const ProgramRun& run, const char* pattern) {
    return QDir(run.destinationDir()).entryList({pattern}, QDir::Files);
}

std::string probe(const QString& path, const char* entries) {
    std::string out;
    testservers::run("ffprobe -v error -select_streams a:0 -show_entries stream=" +
                         std::string(entries) + " -of csv=p=0 '" + path.toStdString() + "'",
                     &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class ProgramSettings : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }

    // Record, some audio on the line, Stop; the one file this made.
    QString recordAFewSeconds(const char* pattern) {
        ProgramRun::key("ctrl+alt+r");
        QThread::msleep(500);
        testservers::writeToLine(testservers::sine(1000, 2, 44100, 2, 8000));
        QThread::msleep(2000);
        ProgramRun::key("ctrl+alt+s");
        QThread::msleep(1500);
        const QStringList files = recordings(run, pattern);
        if (files.size() != 1) return {};
        return run.destinationDir() + "/" + files.front();
    }

    ProgramRun run;
};

TEST_F(ProgramSettings, OptionsButtonAndHotKeyShowTheDialogWhileARecordingGoesOn) {
    const Config settings = run.recordingFromLine(2, true);
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    run.writeSettings(settings);
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull());
    ASSERT_EQ(recordings(run, "*.wav").size(), 1) << "not recording after start-up";
    // Created at start-up, hidden until asked for.
    EXPECT_TRUE(windowsTitled("Settings").empty());

    ProgramRun::key("ctrl+alt+o");
    const std::string dialog = waitForSettings();
    ASSERT_FALSE(dialog.empty()) << "Ctrl+Alt+O did not show the settings";
    keysToDialog(dialog, "alt+c");
    ASSERT_TRUE(waitForSettingsHidden()) << "\"&Close\" did not hide the settings";

    // The Options button on the picture (140, 146).
    ProgramRun::click(window.topLeft() + QPoint(152, 153));
    ASSERT_FALSE(waitForSettings().empty()) << "the Options button did not show the settings";

    // Not modal: the recording went on throughout and the window still takes the Stop key.
    const QString file = run.destinationDir() + "/" + recordings(run, "*.wav").front();
    const qint64 sizeBefore = QFileInfo(file).size();
    testservers::writeToLine(testservers::sine(1000, 1, 44100, 2, 8000));
    QThread::msleep(1500);
    EXPECT_GT(QFileInfo(file).size(), sizeBefore) << "the recording stopped";
    ProgramRun::key("ctrl+alt+s");
    QThread::msleep(1000);
    ASSERT_EQ(run.process().state(), QProcess::Running);
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(recordings(run, "*.wav").size(), 1);
    EXPECT_EQ(probe(file, "sample_rate,channels"), "44100,2");
}

TEST_F(ProgramSettings, Wav22050MonoChosenInTheDialogIsWhatGetsRecordedAndKept) {
    run.writeSettings(run.recordingFromLine(0, false));
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ProgramRun::key("ctrl+alt+o");
    const std::string dialog = waitForSettings();
    ASSERT_FALSE(dialog.empty());
    // The WAV node; "Sample Rate:" 22050 (the first item starting with 2), "Mode:" Mono,
    // "Select this format", "&Close".
    keysToDialog(dialog, treeDown(5));
    keysToDialog(dialog, "alt+r 2 alt+m m alt+l alt+c");
    ASSERT_TRUE(waitForSettingsHidden());

    const QString file = recordAFewSeconds("*.wav");
    ASSERT_FALSE(file.isEmpty()) << "no single WAV file";
    EXPECT_EQ(probe(file, "codec_name,sample_rate,channels"), "pcm_s16le,22050,1");

    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    const std::string saved = run.settingsText();
    EXPECT_NE(saved.find("<codec index=\"2\"/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<current rate=\"22050\" mode=\"1\"/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<wav mode=\"1\" rate=\"3\""), std::string::npos) << saved;
}

TEST_F(ProgramSettings, SwitchingToWmaRecordsAWmaFile) {
    run.writeSettings(run.recordingFromLine(2, false));
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ProgramRun::key("ctrl+alt+o");
    const std::string dialog = waitForSettings();
    ASSERT_FALSE(dialog.empty());
    // The WMA node shows the list with its first row chosen; select it and close.
    keysToDialog(dialog, treeDown(4));
    keysToDialog(dialog, "alt+l alt+c");
    ASSERT_TRUE(waitForSettingsHidden());

    const QString file = recordAFewSeconds("*.wma");
    ASSERT_FALSE(file.isEmpty()) << "no single WMA file";
    EXPECT_EQ(probe(file, "codec_name,sample_rate,channels"), "wmav2,44100,2");
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
}

TEST_F(ProgramSettings, ChangesSurviveARestart) {
    const Config settings = run.defaults();
    ASSERT_TRUE(settings.askOnExit);
    run.writeSettings(settings);
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ProgramRun::key("ctrl+alt+o");
    const std::string dialog = waitForSettings();
    ASSERT_FALSE(dialog.empty());
    // General page: "Always stay on top" on, "Disable HotKeys" on, "Ask confirmation on exit"
    // off. (Without a window manager the above state shows only on a window mapped with it.)
    keysToDialog(dialog, "Home alt+t alt+h alt+x alt+c");
    ASSERT_TRUE(waitForSettingsHidden());
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());

    const std::string first = run.settingsText();
    ASSERT_NE(first.find("<confirmations ask=\"0\"/>"), std::string::npos) << first;

    // The next start reads them back: the window goes on top and the file comes out the same.
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    std::string state;
    testservers::run("xprop -id " + run.windowId() + " _NET_WM_STATE", &state);
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    Config reread;
    ASSERT_TRUE(configFromXml(run.settingsText(), reread));
    EXPECT_TRUE(reread.stayOnTop);
    EXPECT_FALSE(reread.askOnExit);
    EXPECT_TRUE(reread.hotkeysDisabled);
}

}  // namespace
