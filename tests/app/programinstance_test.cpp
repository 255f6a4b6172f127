// The real program as the single instance of its user: command-line actions handed to the
// running instance or carried out by a fresh start, the Record key while its own "Save As"
// dialog is open, and a start without a runtime folder where another user holds the fallback.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "programrun.h"
#include "testservers.h"

namespace {

QStringList recordings(const ProgramRun& run) {
    return QDir(run.destinationDir()).entryList({"*.wav"}, QDir::Files);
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

// A WAV file whose header counts exactly the data that follows it: the writer has finished it.
bool finishedWav(const QByteArray& wav) {
    return wav.size() > 44 && le32(wav, 4) == static_cast<uint32_t>(wav.size() - 8) &&
           le32(wav, 40) == static_cast<uint32_t>(wav.size() - 44);
}

// Polls until done() holds; the bound only keeps a broken build from hanging the test.
bool waitUntil(const std::function<bool()>& done, int boundMs = 15000) {
    for (int waited = 0; waited < boundMs; waited += 100) {
        if (done()) return true;
        QThread::msleep(100);
    }
    return done();
}

class ProgramInstance : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }

    // Runs `kestrova action` beside the running program; its exit code, -1 when it did not end.
    int send(const char* action) {
        const std::unique_ptr<QProcess> sender = run.launch({action});
        if (!sender->waitForFinished(15000) || sender->exitStatus() != QProcess::NormalExit)
            return -1;
        return sender->exitCode();
    }

    ProgramRun run;
};

TEST_F(ProgramInstance, RecordAndStopFromTheCommandLineMakeOneFinishedRecording) {
    const Config settings = run.recordingFromLine(2, false);  // WAV, named automatically
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    run.writeSettings(settings);
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ASSERT_TRUE(recordings(run).isEmpty());

    ASSERT_EQ(send("--record"), 0);
    ASSERT_TRUE(waitUntil([&] { return recordings(run).size() == 1; })) << "not recording";
    const std::vector<uint8_t> spoken = testservers::pattern(44100, 2, 21);
    testservers::writeToLine(spoken);
    {
        // The line goes on like a live source, so that the block that carries out the Stop
        // comes within a block's time.
        LiveLine silence(0);
        QThread::msleep(1000);
        ASSERT_EQ(send("--stop"), 0);
        const QString path = run.destinationDir() + "/" + recordings(run).value(0);
        EXPECT_TRUE(waitUntil([&] { return finishedWav(readAll(path)); }))
            << "--stop did not finish the file";
    }
    const std::vector<uint8_t> afterStop = testservers::sine(440, 1, 44100, 2, 12345);
    testservers::writeToLine(afterStop);
    EXPECT_EQ(run.process().state(), QProcess::Running);
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());

    const QStringList files = recordings(run);
    ASSERT_EQ(files.size(), 1);
    const QByteArray wav = readAll(run.destinationDir() + "/" + files[0]);
    ASSERT_TRUE(finishedWav(wav));
    const QByteArray data = wav.mid(44);
    EXPECT_NE(data.indexOf(QByteArray(reinterpret_cast<const char*>(spoken.data()),
                                      static_cast<qsizetype>(spoken.size()))),
              -1)
        << "the fed pattern is not in the file";
    EXPECT_EQ(data.indexOf(QByteArray(reinterpret_cast<const char*>(afterStop.data()), 4096)), -1)
        << "the file went on after --stop";
}

TEST_F(ProgramInstance, RecordWithNoInstanceRunningStartsTheProgramRecording) {
    const Config settings = run.recordingFromLine(2, false);
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    run.writeSettings(settings);
    run.start({"--record"});
    ASSERT_FALSE(run.waitForWindow().isNull());
    ASSERT_TRUE(waitUntil([&] { return recordings(run).size() == 1; })) << "not recording";
    const std::vector<uint8_t> spoken = testservers::pattern(44100 / 2, 2, 5);
    testservers::writeToLine(spoken);
    {
        LiveLine silence(0);  // carries the fed sound through the server's last block
        QThread::msleep(1000);
    }
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.process().exitCode(), 0);

    const QStringList files = recordings(run);
    ASSERT_EQ(files.size(), 1);
    const QByteArray wav = readAll(run.destinationDir() + "/" + files[0]);
    ASSERT_TRUE(finishedWav(wav));
    EXPECT_NE(wav.indexOf(QByteArray(reinterpret_cast<const char*>(spoken.data()),
                                     static_cast<qsizetype>(spoken.size()))),
              -1);
}

// Record again, by the hot key and by the command line, while the first press's "Save As" is
// open: still one dialog. The settings key pressed after them shows its window only once the
// presses before it have been handled, so the count is taken after them.
// --schedule with no Kestrova running: the entry is added to the stored settings, which keep
// everything else, and no window is started; bad input changes nothing.
TEST_F(ProgramInstance, ScheduleWithNoInstanceRunningIsAddedToTheStoredSettings) {
    Config settings = run.recordingFromLine(2, false);
    settings.schedule = {{{2031, 1, 1, 6, 0}, 30, Repeat::Once}};
    run.writeSettings(settings);
    const std::unique_ptr<QProcess> adder =
        run.launch({"--schedule", "2030-01-02T03:04", "15", "weekly"});
    ASSERT_TRUE(adder->waitForFinished(15000));
    EXPECT_EQ(adder->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(adder->exitCode(), 0) << adder->readAllStandardError().toStdString();
    EXPECT_EQ(run.visibleWindowCount(), 0);
    Config expected = settings;
    expected.schedule.push_back({{2030, 1, 2, 3, 4}, 15, Repeat::Weekly});
    EXPECT_EQ(run.settingsText(), configToXml(expected));

    const std::unique_ptr<QProcess> bad = run.launch({"--schedule", "2030-01-02T03:04", "0"});
    ASSERT_TRUE(bad->waitForFinished(15000));
    EXPECT_EQ(bad->exitCode(), 2);
    EXPECT_EQ(run.settingsText(), configToXml(expected));
}

// --schedule beside the running Kestrova: it takes the entry and stores it at once, and keeps it
// when it exits; the sender ends with status 0 and no second window.
TEST_F(ProgramInstance, ScheduleToTheRunningInstanceIsStoredAtOnce) {
    const Config settings = run.recordingFromLine(2, false);
    run.writeSettings(settings);
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    // Far enough ahead that nothing starts during the test.
    const QDateTime start = QDateTime::currentDateTime().addDays(2);
    const std::string startText = start.toString("yyyy-MM-ddTHH:mm").toStdString();
    const std::unique_ptr<QProcess> adder =
        run.launch({"--schedule", QString::fromStdString(startText), "20", "daily"});
    ASSERT_TRUE(adder->waitForFinished(15000));
    EXPECT_EQ(adder->exitCode(), 0) << adder->readAllStandardError().toStdString();
    const std::string line =
        "  <schedule start=\"" + startText + "\" minutes=\"20\" repeat=\"daily\"/>\r\n";
    EXPECT_TRUE(waitUntil([&] { return run.settingsText().find(line) != std::string::npos; }))
        << run.settingsText();
    EXPECT_EQ(run.visibleWindowCount(), 1);
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_NE(run.settingsText().find(line), std::string::npos);
    EXPECT_TRUE(recordings(run).isEmpty());
}

TEST_F(ProgramInstance, RecordWhileItsSaveDialogIsOpenOpensNoSecondDialog) {
    Config settings = run.recordingFromLine(2, false);
    settings.autoNameEnabled = false;  // Record asks for a name
    run.writeSettings(settings);
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());

    ProgramRun::key("ctrl+alt+r");
    ASSERT_TRUE(waitUntil([&] { return run.visibleWindowCount("Save As") == 1; }))
        << "Ctrl+Alt+R showed no \"Save As\"";
    ProgramRun::key("ctrl+alt+r");
    EXPECT_EQ(send("--record"), 0) << "the request was not taken";
    ProgramRun::key("ctrl+alt+o");
    ASSERT_TRUE(waitUntil([&] { return run.visibleWindowCount("Settings") == 1; }))
        << "the settings key was not handled";
    EXPECT_EQ(run.visibleWindowCount("Save As"), 1);
    EXPECT_EQ(run.process().state(), QProcess::Running);
}

// No runtime folder, Qt's stand-in for it belongs to another user, and that user has planted
// the fallback name as a link to a folder of theirs that everyone may write: nothing of the
// program lands there, it starts, and a second start reaches it.
TEST_F(ProgramInstance, WithoutARuntimeFolderItKeepsOutOfAFolderPlantedByAnotherUser) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    QTemporaryDir tmp;
    const std::string tmpPath = tmp.path().toStdString();
    ASSERT_EQ(::chmod(tmpPath.c_str(), 01777), 0);
    const std::string qtRuntime = tmpPath + "/runtime-" + ::getpwuid(::geteuid())->pw_name;
    const std::string others = tmpPath + "/others";
    for (const std::string& folder : {qtRuntime, others}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chmod(others.c_str(), 0777), 0);
    const std::string fallback = tmpPath + "/kestrova-" + std::to_string(::geteuid());
    ASSERT_EQ(::symlink(others.c_str(), fallback.c_str()), 0);
    ASSERT_EQ(::lchown(fallback.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    run.setEnvironment("XDG_RUNTIME_DIR", "");
    run.setEnvironment("TMPDIR", tmp.path());
    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    const std::unique_ptr<QProcess> second = run.launch();
    ASSERT_TRUE(second->waitForFinished(15000)) << "the second start kept running";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(run.process().state(), QProcess::Running);
    EXPECT_EQ(run.visibleWindowCount(), 1);
    EXPECT_TRUE(QDir(QString::fromStdString(others))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                    .isEmpty())
        << "the program wrote into the other user's folder";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // QProcess only; the program itself uses the display
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
