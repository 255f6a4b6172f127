#include "programrun.h"

#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <sstream>

#include "testservers.h"

ProgramRun::ProgramRun() {
    QDir root(root_.path());
    for (const char* sub : {"prog", "home", "config", "runtime", "dest"}) root.mkpath(sub);
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(QStringLiteral(KESTROVA_EXE), programDir() + "kestrova");
}

ProgramRun::~ProgramRun() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

SettingsFolders ProgramRun::folders() const {
    // No user-dirs.dirs and no XDG_MUSIC_DIR: the Music folder is ~/Music, whether or not it
    // exists yet.
    return {programDir().toStdString(), (root_.path() + "/config/kestrova/").toStdString(),
            (root_.path() + "/home/Music").toStdString()};
}

Config ProgramRun::defaults() const {
    Config config;
    defaultconfig(config, folders());
    return config;
}

Config ProgramRun::recordingFromLine(int codecIndex, bool recordAtOnce) const {
    Config config = defaults();
    config.startRecordingOnLaunch = recordAtOnce;
    config.autoNameEnabled = true;
    config.archiveDir = destinationDir().toStdString();
    config.codecIndex = codecIndex;
    config.cardIndex = sourceIndex("line");
    config.mixerLine = 0;
    return config;
}

void ProgramRun::writeSettings(const Config& config) const {
    QFile file(programDir() + "kvr.xml");
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(configToXml(config)));
}

std::string ProgramRun::settingsText() const {
    QFile file(programDir() + "kvr.xml");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

std::unique_ptr<QProcess> ProgramRun::launch(const QStringList& arguments) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");  // ours is offscreen; the program uses the display
    // The test's own display alone, whatever desktop session the tests were started from
    // (a Wayland session would send the program to that desktop's portal), and the run's own
    // Music folder.
    for (const char* name :
         {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_MUSIC_DIR"})
        env.remove(name);
    env.insert("HOME", root_.path() + "/home");
    env.insert("XDG_CONFIG_HOME", root_.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", runtimeDir());
    // Never the machine's own system bus (a real login manager): a test that wants one sets
    // its private bus's address.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root_.path() + "/no-system-bus");
    env.insert(extraEnv_);
#ifdef KESTROVA_LSAN_SUPPRESSIONS
    // The sanitizer build ends the program with a failure for any leak at exit; the known ones
    // of the libraries underneath are not the program's.
    if (!env.contains("LSAN_OPTIONS"))
        env.insert("LSAN_OPTIONS", "suppressions=" KESTROVA_LSAN_SUPPRESSIONS);
#endif
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(root_.path());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    if (!errorFile_.isEmpty()) {
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->setStandardErrorFile(errorFile_, QIODevice::Append);
    }
    if (readOnly_.isEmpty()) {
        process->start(programDir() + "kestrova", arguments);
    } else {
        // sh binds each folder read-only onto itself, then becomes the program (same process
        // id); unshare gives it mounts of its own, private, so nothing reaches the machine's.
        QString script = QStringLiteral("set -e; ");
        for (const QString& folder : readOnly_)
            script += QStringLiteral("mount --bind -o ro '%1' '%1'; ").arg(folder);
        script += QStringLiteral("exec \"$0\" \"$@\"");
        process->start(QStringLiteral("unshare"),
                       QStringList{"--mount", "--propagation", "private", "sh", "-c", script,
                                   programDir() + "kestrova"} +
                           arguments);
    }
    process->waitForStarted(5000);
    return process;
}

bool ProgramRun::canMountReadOnly() {
    static const bool can = [] {
        QTemporaryDir folder;
        const std::string path = folder.path().toStdString();
        // Read-only there, and the test's own view of the folder unchanged.
        return testservers::run(
                   "unshare --mount --propagation private sh -c \"mount --bind -o ro '" + path +
                   "' '" + path + "' && ! touch '" + path + "/probe' 2>/dev/null\"") == 0 &&
               !QFileInfo::exists(folder.path() + "/probe");
    }();
    return can;
}

QRect ProgramRun::waitForWindow(int timeoutMs) const {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        std::string out;
        testservers::run(
            "for w in $(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null); do "
            "xdotool getwindowgeometry --shell $w; done",
            &out);
        std::istringstream lines(out);
        std::string line;
        int x = 0, y = 0, w = 0, h = 0;
        while (std::getline(lines, line)) {
            sscanf(line.c_str(), "X=%d", &x);
            sscanf(line.c_str(), "Y=%d", &y);
            sscanf(line.c_str(), "WIDTH=%d", &w);
            sscanf(line.c_str(), "HEIGHT=%d", &h);
        }
        if (w > 1 && h > 1) {
            QThread::msleep(300);  // let it draw
            return QRect(x, y, w, h);
        }
        QThread::msleep(100);
    }
    return {};
}

void ProgramRun::start(const QStringList& arguments) {
    for (int waited = 0; visibleWindowCount() > 0 && waited < 5000; waited += 100)
        QThread::msleep(100);
    // No key of an earlier run is left held down. xdotool sends a key to a focused window as a
    // press and a release through the server, but to any other window as events of its own:
    // when a key press closes its window (a box answered with Return), the release goes to a
    // window that no longer has the focus and never reaches the server, which then holds the
    // key down and repeats it into whatever window takes the focus next, such as this run's
    // first message box.
    testservers::run("xdotool keyup Return Escape space Control_L Alt_L Shift_L 2>/dev/null");
    process_ = launch(arguments);
}

std::string ProgramRun::windowId() const {
    std::string out;
    testservers::run("xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null", &out);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string size;
        testservers::run("xdotool getwindowgeometry " + line + " | grep Geometry", &size);
        if (size.find("1x1") == std::string::npos) return line;
    }
    return {};
}

int ProgramRun::visibleWindowCount(const char* title) const {
    std::string out;
    testservers::run(
        std::string("xdotool search --onlyvisible --name '^") + title + "$' 2>/dev/null", &out);
    int count = 0;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string size;
        testservers::run("xdotool getwindowgeometry " + line + " | grep Geometry", &size);
        if (size.find("1x1") == std::string::npos) ++count;
    }
    return count;
}

bool ProgramRun::waitForExit(int timeoutMs) {
    return process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
}

QImage ProgramRun::screen() {
    testservers::run("xdotool mousemove 1279 1023");
    QThread::msleep(300);
    const QString png = QDir::tempPath() + "/kestrova-screen-" +
                        QString::number(QCoreApplication::applicationPid()) + ".png";
    testservers::run("convert xwd:" + testservers::framebufferDir() +
                     "/Xvfb_screen0 png:" + png.toStdString());
    QImage image(png);
    QFile::remove(png);
    return image.convertToFormat(QImage::Format_RGB32);
}

int ProgramRun::differingPixels(const QImage& picture, QPoint at, const QImage& expected) {
    int count = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            count += !picture.valid(at.x() + x, at.y() + y) ||
                     (picture.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) !=
                         (expected.pixel(x, y) & 0xFFFFFF);
    return count;
}

void ProgramRun::click(QPoint at) {
    testservers::run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                     " sleep 0.3 click 1");
}

void ProgramRun::key(const char* keys) {
    testservers::run(std::string("xdotool key ") + keys);
}

int ProgramRun::sourceIndex(const std::string& name) {
    std::string out;
    testservers::run("pactl list short sources", &out);
    std::istringstream lines(out);
    std::string line;
    for (int index = 0; std::getline(lines, line); ++index) {
        std::istringstream fields(line);
        std::string number, source;
        fields >> number >> source;
        if (source == name) return index;
    }
    return -1;
}

namespace {

// Writes bytes into the line like a sound card nobody may be recording from: in pieces of at most
// PIPE_BUF bytes (whole frames), each of which the FIFO takes whole or not at all; when the FIFO
// is full (no stream reads the line, or the server is gone) the rest is dropped instead of
// waiting. Never blocks, never splits a frame.
void offerToLine(const std::vector<uint8_t>& bytes) {
    const int fd = ::open(testservers::fifoPath().c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;
    constexpr size_t kPiece = PIPE_BUF - PIPE_BUF % 4;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const size_t n = std::min(kPiece, bytes.size() - at);
        if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    ::close(fd);
}

}  // namespace

LiveLine::LiveLine(int amplitude)
    : thread_([this, amplitude] {
          const auto chunk = testservers::sine(440, 0.05, 44100, 2, amplitude);
          auto next = std::chrono::steady_clock::now();
          while (!stop_) {
              offerToLine(chunk);
              next += std::chrono::milliseconds(50);
              std::this_thread::sleep_until(next);
          }
      }) {}

LiveLine::~LiveLine() {
    stop_ = true;
    thread_.join();
}

OwnDisplay::OwnDisplay(int width, int height)
    : savedDisplay_(qgetenv("DISPLAY")), savedFbDir_(qgetenv("KESTROVA_TEST_FBDIR")) {
    const std::string dir = dir_.path().toStdString();
    // Xvfb picks a free display number itself and reports it through -displayfd.
    std::string pid;
    testservers::run("Xvfb -displayfd 3 -screen 0 " + std::to_string(width) + "x" +
                         std::to_string(height) + "x24 -wr -noreset -nolisten tcp -fbdir '" +
                         dir + "' 3>'" + dir + "/display' >/dev/null 2>&1 & echo $!",
                     &pid);
    pid_ = std::atol(pid.c_str());
    if (pid_ <= 0) return;
    QString number;
    for (int tries = 0; tries < 300 && number.isEmpty(); ++tries) {
        QFile file(dir_.path() + "/display");
        if (file.open(QIODevice::ReadOnly)) number = QString::fromLatin1(file.readAll()).trimmed();
        if (number.isEmpty()) QThread::msleep(100);
    }
    if (number.isEmpty()) return;
    qputenv("DISPLAY", ":" + number.toLatin1());
    qputenv("KESTROVA_TEST_FBDIR", dir_.path().toUtf8());
    for (int tries = 0; tries < 300 && !ready_; ++tries) {
        ready_ = testservers::run("xdpyinfo >/dev/null 2>&1") == 0;
        if (!ready_) QThread::msleep(100);
    }
}

OwnDisplay::~OwnDisplay() {
    qputenv("DISPLAY", savedDisplay_);
    qputenv("KESTROVA_TEST_FBDIR", savedFbDir_);
    if (pid_ > 0) {
        ::kill(pid_t(pid_), SIGTERM);
        // Its parent shell has ended, so init reaps it: wait until it is gone (or only a zombie
        // is left) so that its display number is free again.
        const QString stat = QStringLiteral("/proc/%1/stat").arg(pid_);
        for (int tries = 0; tries < 100; ++tries) {
            QFile file(stat);
            if (!file.open(QIODevice::ReadOnly)) break;
            const QByteArray fields = file.readAll();
            const qsizetype close = fields.lastIndexOf(')');
            if (close >= 0 && fields.mid(close + 2, 1) == "Z") break;
            QThread::msleep(50);
        }
    }
}
