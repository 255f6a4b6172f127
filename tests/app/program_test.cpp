// The real program on the private display and sound server: first start, start-on-launch with
// the Stop hot key, a second instance, and termination signals during a recording.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <thread>

#include "privatepulse.h"
#include "programrun.h"
#include "settings/configfile.h"
#include "testservers.h"
#include "ui/artwork.h"
#include "ui/timedisplay.h"
#include "ui/skinlabel.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
const QSize kWindowSize(352, 228);

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList recordings(const ProgramRun& run, const char* pattern) {
    return QDir(run.destinationDir()).entryList({pattern}, QDir::Files);
}

// The audio of a file as 16-bit mono at 44100 Hz, through ffmpeg.
std::vector<int16_t> decodeMono(const QString& path) {
    std::string raw;
    const int status = testservers::run(
        "ffmpeg -v error -i '" + path.toStdString() + "' -f s16le -ac 1 -ar 44100 -", &raw);
    if (status != 0) return {};
    std::vector<int16_t> samples(raw.size() / 2);
    if (!samples.empty()) memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }

    // Settings that record from the pipe source "line" as soon as the program starts.
    Config recordOnLaunch(int codecIndex) const { return run.recordingFromLine(codecIndex, true); }

    ProgramRun run;
};

TEST_F(Program, FirstStartIsCentredShapedAndReadyAndExitSavesItsPosition) {
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull()) << "no window appeared";
    EXPECT_EQ(window, QRect(QPoint((kScreenWidth - kWindowSize.width()) / 2,
                                   (kScreenHeight - kWindowSize.height()) / 2),
                            kWindowSize));

    const QImage screen = ProgramRun::screen();
    ASSERT_FALSE(screen.isNull());
    const QRgb desktop = screen.pixel(5, 5);

    // Outside the outline the desktop shows; inside, the picture and its controls.
    const QImage picture = Artwork::background();
    const QRgb key = picture.pixel(1, 0);
    int outside = 0, outsideShowingDesktop = 0, inside = 0, insideShowingDesktop = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width() - 1; ++x) {
            const bool isDesktop = screen.pixel(window.x() + x, window.y() + y) == desktop;
            if ((picture.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF)) {
                ++outside;
                outsideShowingDesktop += isDesktop;
            } else {
                ++inside;
                insideShowingDesktop += isDesktop;
            }
        }
    }
    ASSERT_GT(outside, 0) << "the picture has no outline";
    EXPECT_EQ(outsideShowingDesktop, outside);
    EXPECT_LT(insideShowingDesktop, inside / 100);

    // "00:00:00" in the time display, glyph for glyph.
    TimeDisplay timebox;
    timebox.setFontBitmap(Artwork::digitFont());
    timebox.setFontWidth(Artwork::kDigitWidth);
    timebox.setFontHeight(Artwork::kDigitHeight);
    timebox.setText("00:00:00");
    const QImage digits = timebox.rendered().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(ProgramRun::differingPixels(screen, window.topLeft() + QPoint(241, 36), digits), 0);

    // The labels' texts, drawn as the skinned label draws them over the picture.
    struct LabelCase {
        QRect place;
        const char* text;
        QColor colour;
    };
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (const LabelCase& c :
         {LabelCase{{243, 81, 87, 12}, "Ready!", Qt::white},
          LabelCase{{243, 67, 86, 12}, "Format: MP3", Qt::white},
          LabelCase{{15, 106, 214, 12}, "Click the Record button to start...", Qt::black}}) {
        QWidget parent;
        SkinLabel label(&parent);
        label.setImage(&argb);
        label.setGeometry(c.place);
        label.ShowText(c.text, "arial", 8, c.colour);
        const QImage text = label.rendered().convertToFormat(QImage::Format_RGB32);
        const QPoint at = window.topLeft() + c.place.topLeft();
        EXPECT_EQ(ProgramRun::differingPixels(screen, at, text), 0) << c.text;
    }

    ProgramRun::click(window.topLeft() + QPoint(301 + 10, 6 + 10));  // the exit button
    ASSERT_TRUE(run.waitForExit()) << "the exit button did not end the program";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    Config expected = run.defaults();
    // The first device is the monitor "speakers.monitor", whose only line "Stereo Mix" is
    // detected and stored.
    expected.mixerLine = 0;
    expected.positionX = window.x();
    expected.positionY = window.y();
    // The device is stored by its source too (its description is the server's).
    Config saved;
    ASSERT_TRUE(configFromXml(run.settingsText(), saved));
    EXPECT_EQ(saved.cardSource, "speakers.monitor");
    expected.cardSource = saved.cardSource;
    expected.cardDescription = saved.cardDescription;
    // The recording level is the line's own, as the server has it.
    expected.mixerRecord = testservers::sourceLevel("speakers.monitor");
    EXPECT_EQ(run.settingsText(), configToXml(expected));
}

TEST_F(Program, RecordsAtOnceOnLaunchAndTheStopHotKeyEndsTheFile) {
    const Config settings = recordOnLaunch(2);  // WAV, so the bytes can be compared exactly
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    run.writeSettings(settings);
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ASSERT_EQ(recordings(run, "*.wav").size(), 1) << "not recording after start-up";

    const std::vector<uint8_t> spoken = testservers::pattern(44100 * 3 / 2, 2, 11);
    testservers::writeToLine(spoken);
    {
        // The line goes on like a live source (with silence), so that the next block, which
        // carries out the Stop, comes within a block's time.
        LiveLine silence(0);
        QThread::msleep(1500);
        ProgramRun::key("ctrl+alt+s");
        QThread::msleep(1500);
    }
    // Any counting pattern is a shifted copy of another; a tone tells the two apart.
    const std::vector<uint8_t> afterStop = testservers::sine(440, 1, 44100, 2, 12345);
    testservers::writeToLine(afterStop);
    QThread::msleep(1000);
    ASSERT_EQ(run.process().state(), QProcess::Running);
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());

    const QStringList files = recordings(run, "*.wav");
    ASSERT_EQ(files.size(), 1) << "Stop started another file";
    const QByteArray wav = readAll(run.destinationDir() + "/" + files[0]);
    ASSERT_GT(wav.size(), 44);
    const QByteArray data = wav.mid(44);
    const QByteArray spokenBytes(reinterpret_cast<const char*>(spoken.data()), spoken.size());
    EXPECT_NE(data.indexOf(spokenBytes), -1) << "the played pattern is not in the file";
    const QByteArray lateBytes(reinterpret_cast<const char*>(afterStop.data()), 4096);
    EXPECT_EQ(data.indexOf(lateBytes), -1) << "the file went on after Ctrl+Alt+S";
    // The header counts exactly the data that is there.
    const auto le32 = [&](int at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(wav[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), static_cast<uint32_t>(wav.size() - 8));
    EXPECT_EQ(le32(40), static_cast<uint32_t>(wav.size() - 44));
}

TEST_F(Program, DraggingByThePictureMovesTheWindowAndSnapsToTheWorkArea) {
    run.start();
    const QRect start = run.waitForWindow();
    ASSERT_FALSE(start.isNull());
    // A point of the picture between the file label and the time display.
    const QPoint grip = start.topLeft() + QPoint(236, 110);
    const auto drag = [&](QPoint from, QPoint to) {
        testservers::run("xdotool mousemove " + std::to_string(from.x()) + " " +
                         std::to_string(from.y()) + " sleep 0.2 mousedown 1 sleep 0.2 " +
                         "mousemove " + std::to_string((from.x() + to.x()) / 2) + " " +
                         std::to_string((from.y() + to.y()) / 2) + " sleep 0.2 mousemove " +
                         std::to_string(to.x()) + " " + std::to_string(to.y()) +
                         " sleep 0.2 mouseup 1 sleep 0.5");
    };
    drag(grip, grip + QPoint(100, 50));
    EXPECT_EQ(run.waitForWindow().topLeft(), start.topLeft() + QPoint(100, 50));

    // Proposed 7 pixels from the left edge and 8 from the bottom: it snaps onto both.
    const QPoint moved = start.topLeft() + QPoint(100, 50);
    const QPoint target(7, kScreenHeight - kWindowSize.height() - 8);
    drag(moved + QPoint(236, 110), target + QPoint(236, 110));
    EXPECT_EQ(run.waitForWindow().topLeft(), QPoint(0, kScreenHeight - kWindowSize.height()));

    // A right-button drag does not move it.
    const QPoint snapped(0, kScreenHeight - kWindowSize.height());
    testservers::run("xdotool mousemove 236 " + std::to_string(snapped.y() + 110) +
                     " mousedown 3 sleep 0.2 mousemove 400 300 sleep 0.2 mouseup 3 sleep 0.5");
    EXPECT_EQ(run.waitForWindow().topLeft(), snapped);
}

TEST_F(Program, AStoredStayOnTopPutsTheWindowIntoTheAboveState) {
    for (const bool onTop : {false, true}) {
        ProgramRun one;
        Config settings = one.defaults();
        settings.stayOnTop = onTop;
        one.writeSettings(settings);
        one.start();
        ASSERT_FALSE(one.waitForWindow().isNull());
        std::string state;
        testservers::run("xprop -id " + one.windowId() + " _NET_WM_STATE", &state);
        EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE") != std::string::npos, onTop) << state;
        one.process().terminate();
        EXPECT_TRUE(one.waitForExit());
    }
}

TEST_F(Program, WithoutASoundServerItSaysSoAndEndsWithoutTouchingTheSettings) {
    run.setEnvironment("PULSE_SERVER", run.runtimeDir() + "/no-such-server");
    run.start();
    std::string box;
    // It waits 15 s for a server to appear before it gives up.
    for (int waited = 0; box.empty() && waited < 40000; waited += 100) {
        QThread::msleep(100);
        testservers::run(
            "xdotool search --onlyvisible --name '^Sound card enumeration error!$' 2>/dev/null",
            &box);
    }
    ASSERT_FALSE(box.empty()) << "no \"Sound card enumeration error!\" box";
    EXPECT_EQ(run.visibleWindowCount(), 0) << "the main window showed";
    // A box that has just mapped may not take keys yet: answer again until the program ends.
    bool ended = false;
    for (int tries = 0; !ended && tries < 15; ++tries) {
        testservers::run("xdotool key --window " + box.substr(0, box.find('\n')) + " Return");
        ended = run.waitForExit(1000);
    }
    ASSERT_TRUE(ended) << "answering the box did not end the program";
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(run.settingsText(), "");
    EXPECT_FALSE(QDir(run.programDir()).exists("kvr.xml.broken"));
}

// A start before the sound server (at login): it says that it waits, and goes on once the
// server is there.
TEST_F(Program, AServerThatComesUpLaterIsWaitedFor) {
    PrivatePulse pulse;
    run.setEnvironment("PULSE_SERVER", QString::fromStdString(pulse.serverAddress()));
    run.start();
    std::string notice;
    for (int waited = 0; notice.empty() && waited < 10000; waited += 100) {
        QThread::msleep(100);
        testservers::run(
            "xdotool search --onlyvisible --name '^Kestrova: waiting for the sound server$' "
            "2>/dev/null",
            &notice);
    }
    ASSERT_FALSE(notice.empty()) << "no sign that it waits";
    EXPECT_EQ(run.visibleWindowCount(), 0);
    const bool hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    const QByteArray ownServer = qgetenv("PULSE_SERVER");
    const bool started = pulse.start();  // points this process's PULSE_SERVER at it too
    if (hadServer) {
        qputenv("PULSE_SERVER", ownServer);
    } else {
        qunsetenv("PULSE_SERVER");
    }
    ASSERT_TRUE(started);
    const QRect window = run.waitForWindow(20000);
    ASSERT_FALSE(window.isNull()) << "the window did not come once the server was there";
    EXPECT_EQ(run.process().state(), QProcess::Running);
    ProgramRun::click(window.topLeft() + QPoint(301 + 10, 6 + 10));  // the exit button
    EXPECT_TRUE(run.waitForExit());
}

struct ScaleCase {
    const char* name;
    QPoint stored;  // in the display's pixels
    QPoint shown;   // where the window appears on the display
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramScaled : public Program, public ::testing::WithParamInterface<ScaleCase> {};

// At QT_SCALE_FACTOR=2 the 1280 x 1024 display is 640 x 512 in the program's coordinates.
TEST_P(ProgramScaled, TheStoredPositionIsWhereTheWindowShowsAndIsSavedAgain) {
    const ScaleCase& c = GetParam();
    Config config = run.defaults();
    config.positionX = c.stored.x();
    config.positionY = c.stored.y();
    run.writeSettings(config);
    run.setEnvironment("QT_SCALE_FACTOR", "2");
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull()) << "no window appeared";
    EXPECT_EQ(window, QRect(c.shown, kWindowSize * 2));
    ProgramRun::click(window.topLeft() + QPoint(301 + 10, 6 + 10) * 2);  // the exit button
    ASSERT_TRUE(run.waitForExit());
    const std::string saved = run.settingsText();
    const std::string position = "<position x=\"" + std::to_string(c.shown.x()) + "\" y=\"" +
                                 std::to_string(c.shown.y()) + "\"";
    EXPECT_NE(saved.find(position), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramScaled,
    ::testing::Values(ScaleCase{"RoundTrip", {464, 398}, {464, 398}},
                      // Mostly off the screen: brought wholly onto it.
                      ScaleCase{"MostlyOffTheScreen", {1100, 900}, {576, 568}}),
    [](const auto& test) { return std::string(test.param.name); });

struct SmallScreenCase {
    const char* name;
    const char* scale;  // QT_SCALE_FACTOR
    QPoint shown;       // where the window appears on the display
};

void PrintTo(const SmallScreenCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramSmallScreen : public Program,
                           public ::testing::WithParamInterface<SmallScreenCase> {};

// A place stored on a larger screen (700, 600), read on a 1024 x 768 one: the whole window is
// on the screen, the transport buttons in reach, at either scale.
TEST_P(ProgramSmallScreen, AWindowStoredHalfOffTheScreenIsWholeOnIt) {
    const SmallScreenCase& c = GetParam();
    OwnDisplay display(1024, 768);
    ASSERT_TRUE(display.ready()) << "the 1024 x 768 display did not start";
    Config config = run.defaults();
    config.positionX = 700;
    config.positionY = 600;
    run.writeSettings(config);
    run.setEnvironment("QT_SCALE_FACTOR", c.scale);
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull()) << "no window appeared";
    const int scale = std::atoi(c.scale);
    EXPECT_EQ(window, QRect(c.shown, kWindowSize * scale));
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(window));
    ProgramRun::click(window.topLeft() + QPoint(301 + 10, 6 + 10) * scale);  // the exit button
    EXPECT_TRUE(run.waitForExit());
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSmallScreen,
                         ::testing::Values(SmallScreenCase{"Unscaled", "1", {672, 540}},
                                           // 512 x 384 in the program's coordinates.
                                           SmallScreenCase{"TwiceTheScale", "2", {320, 312}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Program, ASecondInstanceEndsAndTheFirstStays) {
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    const std::unique_ptr<QProcess> second = run.launch();
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second instance kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    QThread::msleep(500);
    EXPECT_EQ(run.process().state(), QProcess::Running);
    EXPECT_EQ(run.visibleWindowCount(), 1);
}

TEST_F(Program, AStaleSocketOfACrashedInstanceDoesNotStopTheNextStart) {
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull()) << "the first start showed no window";
    run.process().kill();  // leaves its socket and lock files behind
    ASSERT_TRUE(run.waitForExit());
    for (int waited = 0; run.visibleWindowCount() > 0 && waited < 5000; waited += 100)
        QThread::msleep(100);
    ASSERT_TRUE(QFile::exists(run.runtimeDir() + "/Kestrova")) << "no stale socket to test with";
    run.start();
    EXPECT_FALSE(run.waitForWindow(30000).isNull()) << "the start after the crash showed none";
}

TEST_F(Program, NeedlesRestInSilenceAndRiseWithSound) {
    Config settings = run.defaults();
    settings.cardIndex = ProgramRun::sourceIndex("line");
    settings.mixerLine = 0;
    ASSERT_GE(settings.cardIndex, 0);
    run.writeSettings(settings);
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull());
    const QRect meters(window.topLeft() + QPoint(14, 32), QSize(206, 68));

    // Silence for a while: the needles are at rest and the refresh has nothing to do.
    QThread::msleep(1500);
    const QImage rest = ProgramRun::screen().copy(meters);
    ASSERT_FALSE(rest.isNull());

    // A loud tone wakes them; after it the needles fall back to rest.
    std::thread feeder(
        [] { testservers::writeToLine(testservers::sine(1000, 3, 44100, 2, 30000)); });
    bool rose = false;
    for (int waited = 0; !rose && waited < 3000; waited += 400)
        rose = ProgramRun::screen().copy(meters) != rest;
    feeder.join();
    EXPECT_TRUE(rose) << "the needles did not move with the tone";
    bool fell = false;
    for (int waited = 0; !fell && waited < 10000; waited += 400)
        fell = ProgramRun::screen().copy(meters) == rest;
    EXPECT_TRUE(fell) << "the needles did not come back to rest";
}

struct SignalCase {
    int number;
    const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramSignal : public Program, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignal, DuringARecordingLeavesAFinishedFileAndSavedSettings) {
    Config settings = recordOnLaunch(0);  // MP3
    ASSERT_GE(settings.cardIndex, 0);
    ASSERT_TRUE(settings.askOnExit) << "the question must not hold up the end";
    run.writeSettings(settings);
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull());

    testservers::writeToLine(testservers::sine(1000, 2, 44100, 2, 16000));
    QThread::msleep(1000);
    ::kill(static_cast<pid_t>(run.process().processId()), GetParam().number);
    ASSERT_TRUE(run.waitForExit()) << GetParam().name << " did not end the program";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);

    settings.positionX = window.x();
    settings.positionY = window.y();
    settings.cardSource = "line";
    settings.cardDescription = "Line";
    settings.mixerRecord = testservers::sourceLevel("line");
    EXPECT_EQ(run.settingsText(), configToXml(settings));

    const QStringList files = recordings(run, "*.mp3");
    ASSERT_EQ(files.size(), 1);
    const std::vector<int16_t> samples = decodeMono(run.destinationDir() + "/" + files[0]);
    ASSERT_GT(samples.size(), 44100u * 3 / 2) << "the file does not hold the tone";
    // The tone's level and pitch: a second of it from a quarter second after its start has an
    // RMS near 16000 / sqrt 2 and about 2000 zero crossings. (How much silence follows it depends
    // on how fast the server took the feed.)
    const auto toneAt = std::find_if(samples.begin(), samples.end(),
                                     [](int16_t v) { return std::abs(v) > 8000; });
    ASSERT_NE(toneAt, samples.end()) << "the file does not hold the tone";
    const size_t start = static_cast<size_t>(toneAt - samples.begin()) + 44100 / 4;
    ASSERT_GE(samples.size(), start + 44100) << "the tone was cut short";
    double sum = 0;
    int crossings = 0, loud = 0;
    for (size_t i = start + 1; i < start + 44100 && i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        loud += std::abs(samples[i]) > 8000;
    }
    const double rms = std::sqrt(sum / 44100);
    EXPECT_NEAR(rms, 16000 / std::sqrt(2.0), 1500);
    EXPECT_NEAR(crossings, 2000, 60);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSignal,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"},
                                           SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Extreme values in kvr.xml, each of which once crashed, hung or misplaced the program: each
// loads, starts, records a second of the tone and ends normally (under the sanitizer build
// too, where any report ends the process abnormally).
struct ExtremeCase {
    const char* name;
    int codecIndex;
    std::function<void(Config&)> change;
};

void PrintTo(const ExtremeCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramExtremeSettings : public Program,
                               public ::testing::WithParamInterface<ExtremeCase> {};

constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();

TEST_P(ProgramExtremeSettings, LoadStartRecordAndEnd) {
    Config settings = recordOnLaunch(GetParam().codecIndex);
    ASSERT_GE(settings.cardIndex, 0);
    GetParam().change(settings);
    run.writeSettings(settings);
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull()) << "no window appeared";
    const QRect visible = window.intersected(QRect(0, 0, kScreenWidth, kScreenHeight));
    EXPECT_GE(visible.width(), 48) << "the window is out of reach";
    EXPECT_GE(visible.height(), 48) << "the window is out of reach";

    testservers::writeToLine(testservers::sine(1000, 1.5, 44100, 2, 16000));
    // Until the recording holds about a second (at the lowest rate and bitrate the lists give),
    // or, for WAV, half a second of the tone: the line delivers nothing before the tone, and
    // the tone may reach the file a block at a time.
    const bool wav = GetParam().codecIndex == 2;
    const auto grown = [this, wav] {
        qint64 largest = 0;
        QString largestPath;
        for (const QString& name : QDir(run.destinationDir()).entryList(QDir::Files)) {
            const QString path = run.destinationDir() + "/" + name;
            if (QFileInfo(path).size() <= largest) continue;
            largest = QFileInfo(path).size();
            largestPath = path;
        }
        if (!wav || largest < 44) return largest >= 7000;
        // The header's byte rate (offset 28) tells how many bytes half a second takes.
        const QByteArray header = readAll(largestPath).left(32);
        const auto* p = reinterpret_cast<const uint8_t*>(header.constData());
        const qint64 perSecond = p[28] | p[29] << 8 | p[30] << 16 | qint64(p[31]) << 24;
        return perSecond > 0 && largest >= 44 + perSecond / 2;
    };
    for (int waited = 0; !grown() && waited < 20000; waited += 100) QThread::msleep(100);
    ASSERT_TRUE(grown()) << "nothing was recorded";
    ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.waitForExit()) << "SIGTERM did not end the program";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0);

    QStringList files = QDir(run.destinationDir()).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    const std::vector<int16_t> samples = decodeMono(run.destinationDir() + "/" + files[0]);
    EXPECT_GT(samples.size(), 44100u / 4) << "the first file holds no audio";
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramExtremeSettings,
    ::testing::Values(
        ExtremeCase{"RateMinusOneMp3", 0, [](Config& c) { c.currentRate = -1; }},
        ExtremeCase{"RateHighestWav", 2, [](Config& c) { c.currentRate = kHighest; }},
        ExtremeCase{"ModeLowestWav", 2, [](Config& c) { c.currentMode = kLowest; }},
        ExtremeCase{"VoxSilenceHighest", 2,
                    [](Config& c) {
                        c.voxEnabled = true;
                        c.voxSilence = kHighest;
                    }},
        ExtremeCase{"VoxSilenceLowest", 2,
                    [](Config& c) {
                        c.voxEnabled = true;
                        c.voxSilence = kLowest;
                    }},
        ExtremeCase{"VoxThresholdLowest", 2,
                    [](Config& c) {
                        c.voxEnabled = true;
                        c.voxThreshold = kLowest;
                    }},
        ExtremeCase{"PositionHighest", 2,
                    [](Config& c) {
                        c.positionX = kHighest;
                        c.positionY = kHighest;
                    }},
        ExtremeCase{"PositionLowest", 2,
                    [](Config& c) {
                        c.positionX = kLowest;
                        c.positionY = kLowest;
                    }},
        ExtremeCase{"PositionOffEveryScreen", 2,
                    [](Config& c) {
                        c.positionX = 5000;
                        c.positionY = -3000;
                    }},
        ExtremeCase{"AgcStepAndLevelHighest", 2,
                    [](Config& c) {
                        c.agcEnabled = true;
                        c.agcMode = kHighest;
                        c.mixerRecord = kHighest;
                    }},
        ExtremeCase{"SplitterLowest", 2,
                    [](Config& c) {
                        c.splitterEnabled = true;
                        c.splitterTimeLimit = kLowest;
                    }},
        ExtremeCase{"AutoNameNumberHighest", 2,
                    [](Config& c) {
                        c.autoNameExpression = "take-NUM";
                        c.autoNameNumber = kHighest;
                    }},
        ExtremeCase{"AbrMaximumBelowAverage", 0,
                    [](Config& c) {
                        c.mp3VbrMode = 2;
                        c.mp3AvgBitrate = 5;  // 128 kbit/s
                        c.mp3MaxBitrate = 6;  // 112 kbit/s
                    }},
        ExtremeCase{"AbrMaximumBelowMinimum", 0,
                    [](Config& c) {
                        c.mp3VbrMode = 2;
                        c.mp3Bitrate = 5;      // 128 kbit/s
                        c.mp3AvgBitrate = 13;  // 32 kbit/s
                        c.mp3MaxBitrate = 13;  // 32 kbit/s
                    }}),
    [](const auto& test) { return std::string(test.param.name); });

// A termination signal while a start-up message box waits for an answer ends the program; the
// window never appears.
TEST_F(Program, SigtermWhileTheSettingsMessageIsOpenEndsTheProgram) {
    QFile broken(run.programDir() + "kvr.xml");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<Config><wma");
    broken.close();
    run.start();
    const QRect box = run.waitForWindow();
    ASSERT_FALSE(box.isNull()) << "no message box appeared";
    ASSERT_NE(box.size(), kWindowSize) << "the main window showed instead of the message";
    ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.waitForExit()) << "SIGTERM was lost while the box was open";
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_TRUE(QFile::exists(run.programDir() + "kvr.xml.broken"));
}

// A damaged lock file in the runtime folder never stops a start.
class ProgramDamagedLock : public Program, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramDamagedLock, DoesNotStopTheStart) {
    const QString lock = run.runtimeDir() + "/Kestrova.lock";
    if (std::string(GetParam()) == "Folder") {
        ASSERT_TRUE(QDir().mkpath(lock + "/inside"));
    } else {
        QFile file(lock);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(std::string(GetParam()) == "Garbage" ? QByteArray("\xff\xfe garbage\n", 11)
                                                         : QByteArray("1\nkestrova\nelsewhere\n"));
    }
    run.start();
    EXPECT_FALSE(run.waitForWindow(30000).isNull()) << "the damaged lock stopped the start";
    EXPECT_EQ(run.process().state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramDamagedLock,
                         ::testing::Values("Garbage", "Folder", "OtherHost"),
                         [](const auto& test) { return std::string(test.param); });

}  // namespace

int main(int argc, char** argv) {
    // This process renders reference pictures offscreen; the program itself uses the display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
