#pragma once
// One run of the real program for the end-to-end tests: a private program folder holding a copy
// of the executable, a private HOME, XDG_CONFIG_HOME and runtime folder (so each run is its own
// single-instance session), the process, and the helpers that look at and drive its window on
// the private Xvfb display. Test thread only.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "settings/config.h"
#include "settings/configfile.h"

class ProgramRun {
public:
    ProgramRun();
    ~ProgramRun();  // kills a process still running

    QString programDir() const { return root_.path() + "/prog/"; }
    QString destinationDir() const { return root_.path() + "/dest"; }
    QString runtimeDir() const { return root_.path() + "/runtime"; }
    // The folders as the program sees them in this run.
    SettingsFolders folders() const;
    // The settings a first start uses, as loadconfig fills them without a file.
    Config defaults() const;
    // Settings that record from the pipe source "line" (its own line, not the detected "Stereo
    // Mix") into the destination folder with automatic names; at once on launch if asked.
    // cardIndex is -1 when the server has no source "line".
    Config recordingFromLine(int codecIndex, bool recordAtOnce) const;
    // Writes kvr.xml into the program folder.
    void writeSettings(const Config& config) const;
    // The program folder's kvr.xml, empty when there is none.
    std::string settingsText() const;

    // An environment variable for the processes started from now on.
    void setEnvironment(const QString& name, const QString& value) {
        extraEnv_.insert(name, value);
    }

    // The processes started from now on see these folders read-only, as on a read-only mount:
    // each runs in a mount namespace of its own where they are bound read-only onto themselves
    // (unshare and mount; the binds end with the process). canMountReadOnly() tells whether
    // this machine lets the test do that.
    void setReadOnlyFolders(const QStringList& folders) { readOnly_ = folders; }
    static bool canMountReadOnly();

    // The standard error of the processes started from now on goes to this file.
    void setErrorFile(const QString& path) { errorFile_ = path; }

    // Starts the executable with arguments (another process of the same run shares the
    // runtime folder).
    std::unique_ptr<QProcess> launch(const QStringList& arguments = {}) const;
    // Starts the program once no window of an earlier run is left on the display: the display
    // can keep an ended program's window mapped for a moment, and the window searches below
    // would take it for this run's.
    void start(const QStringList& arguments = {});
    QProcess& process() { return *process_; }
    // Waits until the main window is mapped; returns its geometry on the screen (null when it
    // did not appear in time).
    QRect waitForWindow(int timeoutMs = 15000) const;
    // The X11 id of the mapped main window, empty when there is none.
    std::string windowId() const;
    // Number of mapped windows titled "Kestrova" (or title).
    int visibleWindowCount(const char* title = "Kestrova") const;
    // Waits for the process to end; false when it did not.
    bool waitForExit(int timeoutMs = 15000);

    // The whole screen from Xvfb's framebuffer file, with the pointer moved out of the way.
    static QImage screen();
    // Pixels of `expected` that differ (in colour) from `picture` at `at`.
    static int differingPixels(const QImage& picture, QPoint at, const QImage& expected);
    static void click(QPoint at);
    static void key(const char* keys);
    // Index of the sound server's source `name` in the program's capture device list (the
    // server's order of sources), -1 when there is none.
    static int sourceIndex(const std::string& name);

private:
    QTemporaryDir root_;
    QProcessEnvironment extraEnv_;
    QString errorFile_;
    QStringList readOnly_;
    std::unique_ptr<QProcess> process_;
};

// An Xvfb display of the test's own, of a given size, for as long as it lives: DISPLAY and
// KESTROVA_TEST_FBDIR of this process (and so of the programs and tools it starts from now on)
// point at it, and go back to scripts/test's display when it ends. The server is stopped by
// its process id.
class OwnDisplay {
public:
    OwnDisplay(int width, int height);
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    // False when the display did not come up.
    bool ready() const { return ready_; }

private:
    QTemporaryDir dir_;
    QByteArray savedDisplay_;
    QByteArray savedFbDir_;
    long pid_ = 0;
    bool ready_ = false;
};

// A 440 Hz tone (silence with amplitude 0) into the line in real time, 50 ms a chunk, until
// destroyed, so that blocks keep coming the way they do from a live source. Like a live source
// it never waits for a reader: what the FIFO has no room for (nobody records the line) is
// dropped, so ending it never hangs. Its own thread only writes into the line's FIFO.
class LiveLine {
public:
    explicit LiveLine(int amplitude);
    ~LiveLine();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
