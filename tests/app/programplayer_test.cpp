// The real program as a player, on the private display and sound server: what it has just
// recorded plays into "speakers" (recorded from "speakers.monitor"), a click on the position bar
// jumps to its share of the file, Stop shows "Ready", the end of the file shows "Ready!", and the
// knob shows the playback level while a file plays and the recording level again after it.
//
// The line is fed frames that count themselves, the recording is WAV and playback runs at the
// knob's full level, so every frame heard tells exactly which frame of the recording it is.

#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

#include "monitorrecorder.h"
#include "playbacktestutil.h"
#include "programrun.h"
#include "testservers.h"
#include "ui/artwork.h"
#include "ui/levelknob.h"
#include "ui/skinlabel.h"

using namespace playbacktest;

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;                       // 16-bit stereo
constexpr int64_t kStartSlack = kRate / 4;           // the monitor misses a starting stream's first
constexpr int kSliderLeft = 16, kSliderWidth = 204;  // the position bar in the window
// The recording level is the line's on the server (100% while it records, for an exact
// recording; then set to kRecordLevel from outside).
constexpr int kRecordLevel = 20000, kPlaybackLevel = 65535;

// Polls until done() holds; the limit only stops a hang.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) return false;
        QThread::msleep(50);
    }
    return true;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uint32_t le32(const QByteArray& bytes, int at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The status label as the window draws it over its picture.
QImage statusLabel(const char* text) {
    static const QImage picture = Artwork::background().convertToFormat(QImage::Format_ARGB32);
    QWidget parent;
    SkinLabel label(&parent);
    label.setImage(&picture);
    label.setGeometry(243, 81, 87, 12);
    label.ShowText(QString::fromLatin1(text), "arial", 8, Qt::white);
    return label.rendered().convertToFormat(QImage::Format_RGB32);
}

// The level knob at a position, as the window draws it.
QImage knobAt(int position) {
    static const QImage picture = Artwork::background().convertToFormat(QImage::Format_ARGB32);
    QWidget parent;
    LevelKnob knob(&parent);
    knob.setImage(&picture);
    knob.setBackground(Artwork::knobBackground());
    knob.setForeground(Artwork::knobPointer());
    knob.setMap(Artwork::knobMap());
    knob.setMax(65535);
    knob.setGeometry(250, 124, 81, 81);
    knob.setPosition(position);
    return knob.render().convertToFormat(QImage::Format_RGB32);
}

// The runs of counted frames in a WAV file's data (of 16-bit stereo), for failure messages.
std::string countedRunsIn(const QByteArray& wav) {
    const QByteArray data = wav.mid(44);
    std::vector<int16_t> samples(size_t(data.size()) / 2);
    std::memcpy(samples.data(), data.constData(), samples.size() * 2);
    return std::to_string(data.size()) + " bytes, counts " +
           describeRuns(heardRuns(samples, false).runs);
}

class ProgramPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_SERVERS();
        // Levels other tests may have left: the recording and the playback must be exact.
        testservers::run(
            "pactl set-source-volume line 100%; pactl set-source-mute line 0; "
            "pactl set-sink-volume speakers 100%; pactl set-sink-mute speakers 0");
    }
    void TearDown() override {
        if (testservers::available()) testservers::run("pactl set-source-volume line 100%");
    }

    // True once the window shows `status` and the knob at `knob`.
    bool shows(const char* status, int knob) const {
        const QImage screen = ProgramRun::screen();
        return ProgramRun::differingPixels(screen, window.topLeft() + QPoint(243, 81),
                                           statusLabel(status)) == 0 &&
               ProgramRun::differingPixels(screen, window.topLeft() + QPoint(250, 124),
                                           knobAt(knob)) == 0;
    }
    void click(QPoint inWindow) const { ProgramRun::click(window.topLeft() + inWindow); }
    void clickPlay() const { click({138 + 10, 171 + 10}); }
    void clickStop() const { click({96 + 10, 171 + 10}); }
    // A click on the position bar, x pixels from its left end.
    void clickBar(int x) const { click({kSliderLeft + x, 124 + 8}); }

    ProgramRun run;
    QRect window;
};

TEST_F(ProgramPlayer, PlaysWhatWasJustRecordedJumpsStopsAndEnds) {
    Config settings = run.recordingFromLine(2, true);  // WAV, recording at once
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    settings.mixerRecord = kRecordLevel;
    settings.mixerPlayback = kPlaybackLevel;
    run.writeSettings(settings);
    run.start();
    window = run.waitForWindow();
    ASSERT_FALSE(window.isNull());
    const QStringList files = QDir(run.destinationDir()).entryList({"*.wav"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << "not recording after start-up";
    const QString path = run.destinationDir() + "/" + files[0];

    // Eight seconds of counted frames, then Stop once the file holds all of them.
    const std::vector<uint8_t> fed = countingFrames(8 * kRate, 2);
    testservers::writeToLine(fed);
    const QByteArray fedBytes(reinterpret_cast<const char*>(fed.data()), int(fed.size()));
    const QByteArray lastFed = fedBytes.right(4096);
    ASSERT_TRUE(waitFor([&] { return readAll(path).indexOf(lastFed) != -1; }))
        << "the recording does not hold what the line was fed; it holds "
        << countedRunsIn(readAll(path));
    ProgramRun::key("ctrl+alt+s");
    QByteArray wav;
    ASSERT_TRUE(waitFor([&] {
        wav = readAll(path);
        return wav.size() > 44 && le32(wav, 40) == uint32_t(wav.size() - 44);
    })) << "Stop did not finish the file";
    const QByteArray data = wav.mid(44);
    const int fedAt = data.indexOf(fedBytes.left(4096));
    ASSERT_GE(fedAt, 0);
    ASSERT_EQ(fedAt % kFrameBytes, 0);
    const int64_t fedFrom = fedAt / kFrameBytes;  // where the counting starts in the file
    const int64_t fileFrames = data.size() / kFrameBytes;
    const int32_t lengthMs = int32_t(fileFrames * 1000 / kRate);

    // Play plays the file just recorded: its counted frames are heard from the first on.
    const ScratchDir scratch;
    MonitorRecorder heard(scratch.file("heard.raw"));
    ASSERT_TRUE(heard.connected());
    clickPlay();
    ASSERT_TRUE(waitFor([&] { return heard.holdsFrame(kRate / 2); })) << "Play was not heard";
    EXPECT_TRUE(waitFor([&] { return shows("Play", kPlaybackLevel); }))
        << "no \"Play\", or the knob does not show the playback level";
    // The line's recording level set elsewhere meanwhile (the desktop's sound settings): the
    // knob shows it once it is the recording level again. (20000 of the server's volume is
    // level 20000.)
    testservers::run("pactl set-source-volume line 20000");

    // A click on the bar jumps to length * x / width: aimed 6 s into the counting, far enough
    // ahead that playback from the start has not reached it when a busy machine delivers the
    // click late.
    const int x = int((fedFrom + 6 * kRate) * 1000 / kRate * kSliderWidth / lengthMs);
    const int64_t target = int64_t(lengthMs) * x / kSliderWidth * kRate / 1000 - fedFrom;
    ASSERT_GT(target, 5 * kRate);
    ASSERT_LT(target, 8 * kRate - kRate / 2);
    clickBar(x);
    // The jump is heard as a run that starts at the target. Playback from the start goes on
    // until the click is delivered, and on a busy machine it may reach the target first: a
    // frame heard beyond the target does not tell that the jump was made.
    std::vector<std::pair<int64_t, int64_t>> runs;
    EXPECT_TRUE(waitFor([&] {
        runs = heard.runs().runs;
        return std::any_of(runs.begin(), runs.end(), [&](const auto& span) {
            return span.first >= target && span.second >= span.first + kRate / 4;
        });
    })) << "nothing heard after the jump: "
        << describeRuns(runs);
    ASSERT_GE(runs.size(), 2u) << describeRuns(runs);
    EXPECT_LE(runs.front().first, kStartSlack) << describeRuns(runs);
    EXPECT_LT(runs.front().second, target) << describeRuns(runs);
    EXPECT_GE(runs.back().first, target) << describeRuns(runs);
    EXPECT_LE(runs.back().first, target + kStartSlack) << describeRuns(runs);

    // Stop: silence, "Ready", the knob at the recording level.
    clickStop();
    EXPECT_TRUE(waitFor([&] { return shows("Ready", kRecordLevel); }))
        << "no \"Ready\" after Stop, or the knob stays at the playback level";
    const size_t heardAtStop = heard.frames().size();
    QThread::msleep(1000);
    EXPECT_LE(heard.frames().size(), heardAtStop + kStartSlack) << "it went on playing";

    // Play again from the start, jump close to the end and let the file end there.
    clickPlay();
    ASSERT_TRUE(waitFor([&] { return shows("Play", kPlaybackLevel); }));
    clickBar(kSliderWidth - 4);
    EXPECT_TRUE(waitFor([&] { return shows("Ready!", kRecordLevel); }))
        << "no \"Ready!\" at the end, or the knob stays at the playback level";
    heard.stop();

    ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.waitForExit());
}

// The file line as the window draws it over its picture.
QImage fileLabel(const QString& text) {
    static const QImage picture = Artwork::background().convertToFormat(QImage::Format_ARGB32);
    QWidget parent;
    SkinLabel label(&parent);
    label.setImage(&picture);
    label.setGeometry(15, 106, 214, 12);
    label.ShowText(text, "arial", 8, Qt::black);
    return label.rendered().convertToFormat(QImage::Format_RGB32);
}

// 'kestrova FILE' hands FILE to the Kestrova that runs, or starts Kestrova with it: either way
// the file line names it, nothing plays yet, and Play plays it from its start.
class ProgramPlayerHandOver : public ProgramPlayer, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramPlayerHandOver, PlayPlaysTheFileGivenOnTheCommandLine) {
    const bool alreadyRunning = GetParam();
    const ScratchDir scratch;
    const std::string file = scratch.file("handed over.wav");
    constexpr int64_t kFrames = 6 * kRate;
    writeWav(file, pcmFormat(kRate, 2, 16), countingFrames(kFrames, 2));
    Config settings = run.recordingFromLine(2, false);
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    settings.mixerRecord = kRecordLevel;
    settings.mixerPlayback = kPlaybackLevel;
    run.writeSettings(settings);
    const QString argument = QString::fromStdString(file);
    if (alreadyRunning) {
        run.start();
        window = run.waitForWindow();
        ASSERT_FALSE(window.isNull());
        const std::unique_ptr<QProcess> sender = run.launch({argument});
        ASSERT_TRUE(sender->waitForFinished(15000)) << "the second start kept running";
        EXPECT_EQ(sender->exitCode(), 0);
    } else {
        run.start({argument});
        window = run.waitForWindow();
        ASSERT_FALSE(window.isNull());
    }
    const QImage expectedLine = fileLabel(QStringLiteral("File:  handed over.wav"));
    EXPECT_TRUE(waitFor([&] {
        return ProgramRun::differingPixels(ProgramRun::screen(), window.topLeft() + QPoint(15, 106),
                                           expectedLine) == 0;
    })) << "the file line does not name the file";
    EXPECT_EQ(ProgramRun::differingPixels(ProgramRun::screen(), window.topLeft() + QPoint(243, 81),
                                          statusLabel("Ready!")),
              0)
        << "it plays before Play";
    EXPECT_EQ(run.visibleWindowCount(), 1);

    MonitorRecorder heard(scratch.file("heard.raw"));
    ASSERT_TRUE(heard.connected());
    clickPlay();
    ASSERT_TRUE(waitFor([&] { return heard.holdsFrame(kRate); })) << "Play was not heard";
    const std::vector<std::pair<int64_t, int64_t>> runs = heard.runs().runs;
    ASSERT_FALSE(runs.empty());
    EXPECT_LE(runs.front().first, kStartSlack) << describeRuns(runs);
    heard.stop();
    ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.waitForExit());
}

INSTANTIATE_TEST_SUITE_P(Starts, ProgramPlayerHandOver, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& started) {
                             return std::string(started.param ? "ToTheRunningInstance"
                                                              : "WithNoInstanceRunning");
                         });

}  // namespace
