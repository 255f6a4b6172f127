// The real program where a recording must survive the desktop: killed outright (SIGKILL) in the
// middle of a recording, every format's file still decodes; and the desktop is asked not to
// suspend while a recording or VOX listening runs (a login manager of the test's own on a
// private system bus sees the sleep inhibitor taken and released).
//
// Threads: the test's thread drives the program; a feeder thread writes into the line's FIFO.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "programrun.h"
#include "testservers.h"

namespace {

QStringList recordings(const ProgramRun& run) {
    return QDir(run.destinationDir()).entryList(QDir::Files);
}

// The audio of a file as 16-bit mono at 44100 Hz, through ffmpeg; empty when it does not decode.
std::vector<int16_t> decodeMono(const QString& path) {
    std::string raw;
    testservers::run("ffmpeg -v error -i '" + path.toStdString() + "' -f s16le -ac 1 -ar 44100 -",
                     &raw);
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

class ProgramSurvival : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }

    Config recordOnLaunch(int codecIndex) const {
        Config config = run.defaults();
        config.startRecordingOnLaunch = true;
        config.autoNameEnabled = true;
        config.archiveDir = run.destinationDir().toStdString();
        config.codecIndex = codecIndex;
        config.cardIndex = ProgramRun::sourceIndex("line");
        config.mixerLine = 0;  // the pipe's own line, not the detected "Stereo Mix"
        return config;
    }

    ProgramRun run;
};

struct KilledFormat {
    const char* name;
    int codecIndex;
};

void PrintTo(const KilledFormat& f, std::ostream* os) {
    *os << f.name;
}

class ProgramKilled : public ProgramSurvival, public ::testing::WithParamInterface<KilledFormat> {};

INSTANTIATE_TEST_SUITE_P(Program, ProgramKilled,
                         ::testing::Values(KilledFormat{"MP3", 0}, KilledFormat{"WMA", 1},
                                           KilledFormat{"WAV", 2}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// What reached the disk before the kill decodes: at least 3 of the 5 seconds of tone.
TEST_P(ProgramKilled, FiveSecondsInTheFileDecodesAtLeastThreeSecondsOfTheTone) {
    const Config settings = recordOnLaunch(GetParam().codecIndex);
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    run.writeSettings(settings);
    {
        LiveLine tone(16000);
        run.start();
        ASSERT_FALSE(run.waitForWindow().isNull());
        QThread::msleep(5000);
        ::kill(static_cast<pid_t>(run.process().processId()), SIGKILL);
        ASSERT_TRUE(run.waitForExit());
    }
    const QStringList files = recordings(run);
    ASSERT_EQ(files.size(), 1);
    const auto samples = decodeMono(run.destinationDir() + "/" + files[0]);
    const auto loud = std::count_if(samples.begin(), samples.end(),
                                    [](int16_t s) { return std::abs(s) > 8000; });
    // A 440 Hz sine spends about half of its time above half its amplitude.
    EXPECT_GE(static_cast<double>(loud) / 44100, 3.0 * 0.45) << files[0].toStdString();
    EXPECT_GE(static_cast<double>(samples.size()) / 44100, 3.0) << files[0].toStdString();
}

// A private system bus with the test's own login manager on it.
class FakeLoginManager {
public:
    FakeLoginManager() {
        const QString config = dir_.path() + "/system.conf";
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>system</type><listen>unix:path=%1/bus</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                       "<allow own=\"*\"/><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                       .arg(dir_.path())
                       .toUtf8());
        file.close();
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        bus_.waitForStarted(5000);
        QElapsedTimer timer;
        timer.start();
        while (!bus_.canReadLine() && timer.elapsed() < 10000) bus_.waitForReadyRead(100);
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        manager_.setProcessEnvironment(env);
        manager_.start(QStringLiteral(FAKE_LOGIN1), {});
        manager_.waitForStarted(5000);
    }
    ~FakeLoginManager() {
        manager_.kill();
        manager_.waitForFinished(5000);
        bus_.kill();
        bus_.waitForFinished(5000);
    }

    QString address() const { return address_; }

    // Waits until the manager has printed `line` (or timeoutMs passes); true when it did.
    bool waitFor(const QString& line, int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (manager_.canReadLine()) {
                const QString got = QString::fromUtf8(manager_.readLine()).trimmed();
                events_.append(got);
                if (got.startsWith(line)) return true;
            }
            if (timer.elapsed() > timeoutMs) return false;
            manager_.waitForReadyRead(100);
        }
    }
    // Every line printed so far, with what arrives within settleMs.
    QStringList events(int settleMs = 300) {
        waitFor(QStringLiteral("\x01never"), settleMs);
        return events_;
    }

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess manager_;
    QString address_;
    QStringList events_;
};

enum class Ending { StopHotKey, Sigterm };

struct InhibitCase {
    const char* name;
    bool vox;  // listening for sound rather than recording at once
    Ending ending;
};

void PrintTo(const InhibitCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramInhibit : public ProgramSurvival, public ::testing::WithParamInterface<InhibitCase> {};

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramInhibit,
    ::testing::Values(InhibitCase{"RecordingStopped", false, Ending::StopHotKey},
                      InhibitCase{"RecordingEndedBySigterm", false, Ending::Sigterm},
                      InhibitCase{"VoxListeningStopped", true, Ending::StopHotKey}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_P(ProgramInhibit, OneSleepInhibitorIsHeldWhileItRecords) {
    FakeLoginManager login;
    ASSERT_TRUE(login.waitFor(QStringLiteral("ready"))) << "the fake login manager did not start";
    Config settings = recordOnLaunch(2);
    settings.voxEnabled = GetParam().vox;
    ASSERT_GE(settings.cardIndex, 0);
    run.writeSettings(settings);
    run.setEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), login.address());

    LiveLine silence(0);
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ASSERT_TRUE(login.waitFor(QStringLiteral("taken"))) << "no inhibitor was taken";
    EXPECT_EQ(login.events().filter(QStringLiteral("taken")),
              QStringList{QStringLiteral("taken sleep Kestrova Recording_in_progress block")});

    if (GetParam().ending == Ending::StopHotKey) {
        ProgramRun::key("ctrl+alt+s");
        ASSERT_TRUE(login.waitFor(QStringLiteral("released"))) << "Stop kept the inhibitor";
        EXPECT_EQ(run.process().state(), QProcess::Running);
        run.process().terminate();
        ASSERT_TRUE(run.waitForExit());
    } else {
        ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
        ASSERT_TRUE(login.waitFor(QStringLiteral("released")));
        ASSERT_TRUE(run.waitForExit());
    }
    const QStringList events = login.events();
    EXPECT_EQ(events.filter(QStringLiteral("taken")).size(), 1) << events.join('|').toStdString();
    EXPECT_EQ(events.filter(QStringLiteral("released")).size(), 1)
        << events.join('|').toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
