// Scheduled recordings in the real program on the private display and sound server, on the real
// clock: an entry already running at launch is recorded from then to its end, a later one
// starts and ends at its times with nothing recorded between them, and a recording of the user's
// that runs at a scheduled start is neither stopped nor joined by a second one. Entries are
// whole minutes, so each test takes two to four minutes of real time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QThread>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "programrun.h"
#include "settings/configfile.h"
#include "testservers.h"
#include "ui/artwork.h"
#include "ui/skinlabel.h"
#include "ui/textfit.h"

namespace {

// The automatic names hold the local date and time of the file's start to the second (YY is
// the year's four digits, MN the month's number).
constexpr const char* kNameExpression = "YY-MN-DD-HH-NN-SS";

QStringList recordings(const ProgramRun& run) {
    return QDir(run.destinationDir()).entryList({"*.wav"}, QDir::Files, QDir::Name);
}

// When a file began, from its automatic name.
QDateTime startOf(const QString& name) {
    return QDateTime::fromString(name.left(19), QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

// Seconds of audio in a WAV file the program wrote (16-bit, rate and channels from its header).
double secondsIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44) return -1;
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::memcpy(&channels, bytes.constData() + 22, 2);
    std::memcpy(&rate, bytes.constData() + 24, 4);
    if (rate == 0 || channels == 0) return -1;
    return static_cast<double>(bytes.size() - 44) / (2.0 * channels * rate);
}

// Sleeps until the wall clock has reached when.
void sleepUntil(const QDateTime& when) {
    for (qint64 left = QDateTime::currentDateTime().msecsTo(when); left > 0;
         left = QDateTime::currentDateTime().msecsTo(when)) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 500)));
    }
}

ScheduleEntry entryAt(const QDateTime& start, int minutes) {
    const QDate d = start.date();
    const QTime t = start.time();
    return ScheduleEntry{
        {d.year(), d.month(), d.day(), t.hour(), t.minute()}, minutes, Repeat::Once};
}

class ProgramSchedule : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }

    // WAV from the line, named to the second, the tone playing into the line.
    Config settings(bool recordAtOnce) const {
        Config config = run.recordingFromLine(2, recordAtOnce);
        config.autoNameExpression = kNameExpression;
        return config;
    }

    // Waits (up to timeoutMs) until the information line shows text, drawn as the program's
    // skinned label draws it; false when it never did.
    bool waitForInfoLine(const QRect& window, const std::string& text, int timeoutMs) const {
        const QImage argb = Artwork::background().convertToFormat(QImage::Format_ARGB32);
        const QRect place(243, 67, 86, 12);
        QWidget parent;
        SkinLabel label(&parent);
        label.setImage(&argb);
        label.setGeometry(place);
        // A text longer than the line keeps its last words, as the window shows it.
        QFont font(QStringLiteral("arial"));
        font.setPointSize(8);
        const QString shown =
            keepLastWords(QString::fromStdString(text), QFontMetrics(font), place.width());
        label.ShowText(shown, "arial", 8, Qt::white);
        const QImage expected = label.rendered()
                                    .copy(QRect(QPoint(0, 0), place.size()))
                                    .convertToFormat(QImage::Format_RGB32);
        for (int waited = 0; waited <= timeoutMs; waited += 200) {
            const QImage screen = ProgramRun::screen();
            if (!screen.isNull() &&
                ProgramRun::differingPixels(screen, window.topLeft() + place.topLeft(), expected) ==
                    0) {
                return true;
            }
            QThread::msleep(200);
        }
        return false;
    }

    void endProgram() {
        ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
        ASSERT_TRUE(run.waitForExit()) << "SIGTERM did not end the program";
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 0);
    }

    ProgramRun run;
};

TEST_F(ProgramSchedule, RunningEntryFromLaunchToItsEndThenALaterOneAtItsTimesNothingBetween) {
    const LiveLine tone(8000);
    QDateTime now = QDateTime::currentDateTime();
    QDateTime minute = now;
    minute.setTime(QTime(now.time().hour(), now.time().minute()));
    // The first entry began this minute and still has at least 20 s to run after the start-up.
    const int firstMinutes = now.time().second() < 40 ? 1 : 2;
    const QDateTime firstEnd = minute.addSecs(60 * firstMinutes);
    const QDateTime secondStart = firstEnd.addSecs(60);
    const QDateTime secondEnd = secondStart.addSecs(60);
    Config config = settings(false);
    config.schedule = {entryAt(minute, firstMinutes), entryAt(secondStart, 1)};
    run.writeSettings(config);

    const QDateTime launched = QDateTime::currentDateTime();
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull()) << "no window appeared";
    const QDateTime shown = QDateTime::currentDateTime();
    EXPECT_TRUE(waitForInfoLine(
        window, "Scheduled until " + firstEnd.toString("HH:mm").toStdString(), 10000));

    // Between the two: the line tells the next start, and nothing records.
    sleepUntil(firstEnd.addSecs(5));
    EXPECT_TRUE(waitForInfoLine(
        window, "Next: " + QLocale::c().toString(secondStart, "ddd HH:mm").toStdString(), 10000));
    EXPECT_EQ(recordings(run).size(), 1);
    sleepUntil(secondStart.addSecs(20));
    EXPECT_TRUE(waitForInfoLine(
        window, "Scheduled until " + secondEnd.toString("HH:mm").toStdString(), 10000));
    sleepUntil(secondEnd.addSecs(5));
    endProgram();

    const QStringList files = recordings(run);
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    // The first: from the launch (the file began during the start-up) to the entry's end.
    const QDateTime firstBegan = startOf(files[0]);
    ASSERT_TRUE(firstBegan.isValid()) << files[0].toStdString();
    ASSERT_TRUE(startOf(files[1]).isValid()) << files[1].toStdString();
    EXPECT_GE(launched.secsTo(firstBegan), -1) << "began before the launch";
    EXPECT_LE(launched.secsTo(firstBegan), launched.secsTo(shown) + 1);
    const double firstSeconds = secondsIn(run.destinationDir() + "/" + files[0]);
    EXPECT_NEAR(firstSeconds, firstBegan.secsTo(firstEnd), 1.5) << files[0].toStdString();
    // The second: at its start, for its minute, within a second.
    EXPECT_LE(std::abs(startOf(files[1]).secsTo(secondStart)), 1) << files[1].toStdString();
    EXPECT_NEAR(secondsIn(run.destinationDir() + "/" + files[1]), 60.0, 1.0);
}

TEST_F(ProgramSchedule, TheUsersRecordingRunsOnThroughAScheduledStartAndNoSecondFileIsMade) {
    const LiveLine tone(8000);
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime start = now.addSecs(now.time().second() < 40 ? 60 : 120);
    start.setTime(QTime(start.time().hour(), start.time().minute()));
    Config config = settings(true);  // the user's recording: Record pressed at launch
    config.schedule = {entryAt(start, 1)};
    run.writeSettings(config);

    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull()) << "no window appeared";
    const QDateTime end = start.addSecs(60);
    sleepUntil(end.addSecs(5));
    ASSERT_EQ(recordings(run).size(), 1);
    endProgram();
    const QDateTime ended = QDateTime::currentDateTime();

    const QStringList files = recordings(run);
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    // One file, from the launch to the program's end: neither stopped at the entry's end nor
    // split at its start.
    ASSERT_TRUE(startOf(files[0]).isValid()) << files[0].toStdString();
    const double seconds = secondsIn(run.destinationDir() + "/" + files[0]);
    // It ran five seconds past the entry's end; the name gives its start to the second only.
    EXPECT_GE(seconds, startOf(files[0]).secsTo(end) + 3) << files[0].toStdString();
    EXPECT_LE(seconds, startOf(files[0]).secsTo(ended) + 1);
}

}  // namespace

int main(int argc, char** argv) {
    // This process renders reference pictures offscreen; the program itself uses the display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
