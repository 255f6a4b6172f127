// Where the real program puts recordings when nothing has been chosen: the user's Music folder,
// made at the first recording when it does not exist, with "Save As" and "Open" starting there;
// and never a program folder that cannot be written (bound read-only in a mount namespace of the program's
// own, since the tests run as root, who may write anywhere else).

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <functional>

#include "programrun.h"
#include "testservers.h"
#include "ui/artwork.h"
#include "ui/skinlabel.h"

namespace {

// Polls until done() holds; the bound only keeps a broken build from hanging the test.
bool waitUntil(const std::function<bool()>& done, int boundMs = 15000) {
    for (int waited = 0; waited < boundMs; waited += 100) {
        if (done()) return true;
        QThread::msleep(100);
    }
    return done();
}

QStringList filesIn(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files);
}

// A label of the window (the file line or the status line) as the window draws it.
QImage label(const QRect& place, const QString& text, QColor color) {
    static const QImage picture = Artwork::background().convertToFormat(QImage::Format_ARGB32);
    QWidget parent;
    SkinLabel drawn(&parent);
    drawn.setImage(&picture);
    drawn.setGeometry(place);
    drawn.ShowText(text, "arial", 8, color);
    return drawn.rendered().convertToFormat(QImage::Format_RGB32);
}
const QRect kFileLine(15, 106, 214, 12);
const QRect kStatusLine(243, 81, 87, 12);

// Types a bare file name into the dialog titled title and accepts it.
void typeInto(const char* title, const char* name) {
    testservers::run(std::string("w=$(xdotool search --onlyvisible --name '^") + title +
                     "$' | head -1); xdotool windowfocus --sync $w type --delay 50 '" + name +
                     "'; xdotool key Return");
}

class ProgramFolders : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_SERVERS(); }

    QString home() const { return QFileInfo(run.programDir() + "../home").canonicalFilePath(); }
    QString configHome() const {
        return QFileInfo(run.programDir() + "../config").canonicalFilePath();
    }

    ProgramRun run;
};

TEST_F(ProgramFolders, FirstStartWithoutMusicFolderMakesItAndTheDialogsStartThere) {
    const QString music = home() + "/Music";
    ASSERT_FALSE(QFileInfo::exists(music));
    ASSERT_TRUE(run.settingsText().empty());  // a first start: no kvr.xml anywhere
    run.start();
    const QRect window = run.waitForWindow();
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(QFileInfo::exists(music)) << "made before anything was recorded";

    // Record asks for a name (no automatic names at first); a bare name is saved in the folder
    // the dialog starts in.
    ProgramRun::key("ctrl+alt+r");
    ASSERT_TRUE(waitUntil([&] { return run.visibleWindowCount("Save As") == 1; }))
        << "Record showed no \"Save As\"";
    EXPECT_TRUE(QFileInfo(music).isDir()) << "Record did not make the Music folder";
    typeInto("Save As", "firsttake");
    ASSERT_TRUE(waitUntil([&] { return filesIn(music, "firsttake.*").size() == 1; }))
        << "the recording is not in " << music.toStdString() << "; the program folder holds "
        << filesIn(run.programDir(), "firsttake.*").join(' ').toStdString();
    ProgramRun::key("ctrl+alt+s");
    const auto showing = [&](const QRect& place, const QImage& expected) {
        return waitUntil([&] {
            return ProgramRun::differingPixels(ProgramRun::screen(),
                                               window.topLeft() + place.topLeft(), expected) == 0;
        });
    };
    ASSERT_TRUE(showing(kStatusLine, label(kStatusLine, "Ready!", Qt::white)))
        << "the recording did not end";

    // Open starts there too: a bare name of a file in the Music folder is found.
    {
        QFile other(music + "/other take.wav");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(64, '\0'));
    }
    ProgramRun::key("ctrl+alt+f");
    ASSERT_TRUE(waitUntil([&] { return run.visibleWindowCount("Open") == 1; }))
        << "Open file showed no \"Open\"";
    typeInto("Open", "other take.wav");
    EXPECT_TRUE(showing(kFileLine, label(kFileLine, "File:  other take.wav", Qt::black)))
        << "the file in the Music folder was not opened";

    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.process().exitCode(), 0);
    const QFileInfo recording(music + "/" + filesIn(music, "firsttake.*").value(0));
    EXPECT_GT(recording.size(), 0);
    EXPECT_TRUE(filesIn(run.programDir(), "firsttake.*").isEmpty());
}

// Settings of an earlier version that kept the program folder as the destination, a program
// folder that cannot be written and a Music folder that cannot be made: the recording goes to
// the home folder, the last one left.
TEST_F(ProgramFolders, ReadOnlyProgramFolderIsNeverChosen) {
    if (!ProgramRun::canMountReadOnly())
        GTEST_SKIP() << "needs root and mount namespaces (unshare --mount)";
    Config settings = run.recordingFromLine(2, true);  // WAV, named automatically, at once
    ASSERT_GE(settings.cardIndex, 0) << "no source \"line\"";
    settings.archiveDir = run.programDir().toStdString();
    run.writeSettings(settings);
    const QString locked = home() + "/locked";
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile dirs(configHome() + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_MUSIC_DIR=\"$HOME/locked/Music\"\n");
    dirs.close();
    run.setReadOnlyFolders({run.programDir(), locked});

    run.start();
    ASSERT_FALSE(run.waitForWindow().isNull());
    ASSERT_TRUE(waitUntil([&] { return filesIn(home(), "*.wav").size() == 1; }))
        << "not recording into the home folder";
    testservers::writeToLine(testservers::pattern(44100 / 4, 2, 3));
    {
        LiveLine silence(0);  // the blocks that carry the fed sound and the end go on
        QThread::msleep(1000);
    }
    run.process().terminate();
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_TRUE(filesIn(run.programDir(), "*.wav").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(locked + "/Music"));
    EXPECT_GT(QFileInfo(home() + "/" + filesIn(home(), "*.wav").value(0)).size(), 44);
}

}  // namespace
