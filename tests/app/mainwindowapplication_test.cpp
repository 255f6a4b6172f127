// The main window recording one application alone, against the private sound server: kvr.xml
// naming an application starts with that application's line chosen (also while it plays
// nothing), the file then holds that application and nothing of another one playing at the
// same time, the level knob leaves the server alone and says why, and a device line chosen again
// leaves kvr.xml without the application.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/mainwindow.h"
#include "core/recordingcontroller.h"
#include "ringreader.h"
#include "settingsdialog/settingsdialog.h"
#include "testservers.h"
#include "ui/levelknob.h"
#include "ui/skinlabel.h"

namespace {

class ApplicationForm : public MainWindow {
public:
    using MainWindow::MainWindow;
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

int sourceIndexOf(const std::string& wanted) {
    std::istringstream lines(pactl("list short sources"));
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name && name == wanted) return n;
    }
    return -1;
}

// A stereo tone of hz as a WAV file.
void writeTone(const std::string& path, double hz, double seconds) {
    const std::vector<uint8_t> pcm = testservers::sine(hz, seconds, 44100, 2, 12000);
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const auto size = static_cast<uint32_t>(pcm.size());
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << le32(36 + size) << "WAVEfmt " << le32(16) << le16(1) << le16(2)
        << le32(44100) << le32(44100 * 4) << le16(4) << le16(16) << "data" << le32(size);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(size));
}

// The amplitude of samples at hz (Goertzel): a tone's amplitude times the share of the
// samples it fills.
double amplitudeAt(const std::vector<int16_t>& samples, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / 44100);
    double s1 = 0, s2 = 0;
    for (const int16_t x : samples) {
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return samples.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

class MainWindowApplication : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }
    void TearDown() override {
        if (form) form->close();
        form.reset();
        if (testservers::available()) pactl("set-source-volume line 100%");
    }

    // The window started on the pipe source "line" with kvr.xml naming application.
    void start(const std::string& application) {
        const std::string dir = folder.path().toStdString() + "/";
        folders = SettingsFolders{dir, dir + "appdata/", ""};
        Config config;
        defaultconfig(config, folders);
        config.cardIndex = sourceIndexOf("line");
        ASSERT_GE(config.cardIndex, 0);
        config.mixerLine = 0;
        config.mixerRecord = 1000;
        config.sourceApplication = application;
        config.autoNameEnabled = true;
        config.codecIndex = 2;
        config.archiveDir = dir;
        ApplicationForm writer(folders);
        ASSERT_TRUE(saveconfig("kvr.xml", config, folders, writer));
        form = std::make_unique<ApplicationForm>(folders);
        ASSERT_TRUE(form->FormCreate());
    }

    std::string settingsText() const {
        std::ifstream in(folders.programDir + "kvr.xml", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string infoLine() const { return form->infoLineText(); }
    QString hint(const char* name) const { return form->findChild<QWidget*>(name)->toolTip(); }

    QTemporaryDir folder;
    SettingsFolders folders;
    std::unique_ptr<ApplicationForm> form;
};

// Alpha (440 Hz) and Beta (880 Hz) play at once on the speakers; the window records Alpha
// alone, as kvr.xml says.
TEST_F(MainWindowApplication, StoredApplicationIsRecordedAloneWhileAnotherPlays) {
    start("Alpha");
    ASSERT_TRUE(form->shown.empty()) << form->shown.front();
    const std::string dir = folder.path().toStdString() + "/";
    writeTone(dir + "alpha.tone", 440, 2.5);
    writeTone(dir + "beta.tone", 880, 2.5);
    form->StartClick();
    std::atomic<int> played{0};
    auto play = [&](const char* name, const char* file) {
        return std::thread([&, name, file] {
            testservers::run(std::string("paplay -d speakers --client-name=") + name +
                             " --property=application.name=" + name + " '" + dir + file +
                             "' >/dev/null 2>&1");
            ++played;
        });
    };
    std::thread alpha = play("Alpha", "alpha.tone");
    std::thread beta = play("Beta", "beta.tone");
    pumpUntil([&] { return played == 2; }, 30000);
    alpha.join();
    beta.join();
    form->StopClick();
    ASSERT_TRUE(pumpUntil([&] { return !form->controller().state().recordingActive; }, 10000));
    const QStringList files = QDir(folder.path()).entryList({"*.wav"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    std::string raw;
    ASSERT_EQ(testservers::run("ffmpeg -v error -i '" + dir + files[0].toStdString() +
                                   "' -f s16le -ac 1 -ar 44100 -",
                               &raw),
              0);
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    const double alphaAmplitude = amplitudeAt(samples, 440);
    const double betaAmplitude = amplitudeAt(samples, 880);
    // Alpha's tone (amplitude 12000, 2.5 s of the 4.75 s file) is in the file: all of it but
    // about its first eighth of a second on an unhurried machine; more than half is asked for.
    EXPECT_GT(alphaAmplitude, 12000 * 0.3) << samples.size() << " samples";
    EXPECT_LT(betaAmplitude, alphaAmplitude * 0.01) << "Beta is less than 40 dB below Alpha";
}

// Alpha plays nothing: its line is chosen all the same, the information line names it, the
// knob sets nothing and says why; "line" chosen again in the settings dialog records that
// source, and the file written at exit has no application line.
TEST_F(MainWindowApplication, DeviceLineChosenAgainLeavesNoApplicationInTheSettings) {
    pactl("set-source-volume line 100%");
    start("Alpha");
    ASSERT_TRUE(form->shown.empty()) << form->shown.front();
    QComboBox* linebox = form->settingsDialog()->linebox;
    EXPECT_EQ(linebox->currentText().toStdString(), "Alpha");
    EXPECT_EQ(linebox->currentIndex(), linebox->count() - 1);
    EXPECT_TRUE(infoLine() == "Recording: Alpha" || infoLine() == "Rec: Alpha") << infoLine();
    EXPECT_LE(form->findChild<QWidget*>("dformat")->width(), MainWindow::kInfoLineWidth);
    EXPECT_TRUE(hint("volumemain").contains("Alpha"));
    EXPECT_EQ(form->knobPosition(), 1000);

    form->setKnobPosition(40000);
    form->volumemainChange();
    EXPECT_EQ(form->knobPosition(), 1000) << "the knob shows the level that stays";
    EXPECT_EQ(form->config().mixerRecord, 1000);
    EXPECT_NE(pactl("get-source-volume line").find("65536 / 100%"), std::string::npos);
    EXPECT_EQ(infoLine(), "App: no level");
    EXPECT_LE(form->findChild<QWidget*>("dformat")->width(), MainWindow::kInfoLineWidth);
    EXPECT_TRUE(hint("dformat").contains("does not apply to an application"));
    EXPECT_TRUE(form->shown.empty());

    linebox->setCurrentIndex(0);
    emit linebox->activated(0);
    EXPECT_EQ(form->config().sourceApplication, "");
    EXPECT_EQ(form->config().mixerLine, 0);
    EXPECT_EQ(infoLine(), "Format: WAV");
    EXPECT_EQ(hint("volumemain").toStdString(), MainWindow::kKnobHint);
    form->setKnobPosition(40000);
    form->volumemainChange();
    EXPECT_EQ(form->config().mixerRecord, 40000);

    form->close();
    form.reset();
    const std::string text = settingsText();
    EXPECT_EQ(text.find("<source"), std::string::npos) << text;
    EXPECT_NE(text.find("line=\"0\""), std::string::npos) << text;
}

// A name longer than the information line is shortened there and whole in its hint.
TEST_F(MainWindowApplication, LongApplicationNameIsShortenedToFitTheInformationLine) {
    const std::string name = "A Very Long Internet Radio Player Name";
    start(name);
    const std::string shown = infoLine();
    EXPECT_EQ(shown.rfind("Rec: A", 0), 0u) << shown;
    EXPECT_LT(shown.size(), name.size());
    EXPECT_LE(form->findChild<QWidget*>("dformat")->width(), MainWindow::kInfoLineWidth);
    EXPECT_TRUE(hint("dformat").contains(QString::fromStdString(name)));
}

}  // namespace
