/*
 * Runs a headless weston with Xwayland, and a private D-Bus session bus with the desktop-portal
 * frontend and an optional shortcuts backend, as child processes of the test program. Each object
 * keeps its sockets and logs in its own dir_, which the children get as XDG_RUNTIME_DIR, apart
 * from the user's session. The constructors block while they poll for readiness: a log line for
 * weston, the socket file and then registered names for the bus. A failure ends up in error_, so
 * callers check error() before using the object. Teardown gathers process ids while weston or the
 * bus can still lead to them, then sends SIGTERM and, after a wait, SIGKILL.
 */
#include "waylandsession.h"

#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include "testservers.h"

namespace {

const QString kBackendName = QStringLiteral("org.freedesktop.impl.portal.desktop.kestrovatest");
const QString kPortalFrontend = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kPython = QStringLiteral("/usr/bin/python3");

// A file that cannot be opened reads as empty. The /proc readers below count on this, since a
// process can end between being listed and being read.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every process below pid, children first found first.
QList<pid_t> descendants(pid_t pid) {
    QList<pid_t> found;
    // Works as a queue: each child found is appended and later searched for children of its own,
    // so grandchildren are reached too. Every round reads all of /proc again.
    QList<pid_t> parents{pid};
    while (!parents.isEmpty()) {
        const pid_t parent = parents.takeFirst();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t child = entry.toInt(&number);
            if (!number) continue;
            // /proc/N/stat: "N (name) S PPID ..."; the name may hold spaces and parentheses.
            const QString stat = readFile("/proc/" + entry + "/stat");
            // The last parenthesis ends the name whatever the name holds. For "42 (a) b) S 7 ..."
            // the text from close + 2 is "S 7 ...", so fields[0] is the state "S" and fields[1]
            // the parent id 7.
            const int close = stat.lastIndexOf(')');
            if (close < 0) continue;
            const QStringList fields = stat.mid(close + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == parent) {
                found.append(child);
                parents.append(child);
            }
        }
    }
    return found;
}

bool alive(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process could be signalled.
    if (::kill(pid, 0) != 0) return false;
    // A zombie has ended; its parent has not yet collected it.
    const QString stat = readFile(QString("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    // A process this program started can stay a zombie until its QProcess collects it; counted as
    // alive, it would keep stopProcesses waiting its full five seconds. When stat cannot be read
    // the answer is true, and the next poll asks again.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// SIGTERM to each, then SIGKILL to whatever is left after a few seconds.
void stopProcesses(const QList<pid_t>& pids) {
    for (pid_t pid : pids) ::kill(pid, SIGTERM);
    for (int waited = 0; waited < 5000; waited += 50) {
        bool any = false;
        for (pid_t pid : pids) any = any || alive(pid);
        if (!any) return;
        QThread::msleep(50);
    }
    for (pid_t pid : pids)
        if (alive(pid)) ::kill(pid, SIGKILL);
}

// For direct children, where waitForFinished also collects the exit status and brings state() up
// to date. It can block for up to ten seconds, five after each signal.
void endProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

QString waylandToolsMissing() {
    for (const char* tool : {"/usr/bin/weston", "/usr/bin/Xwayland"})
        if (!QFileInfo(tool).isExecutable()) return QString("%1 is not installed").arg(tool);
    return {};
}

QString portalToolsMissing() {
    if (!QFileInfo(kPortalFrontend).isExecutable()) return kPortalFrontend + " is not installed";
    if (!QFileInfo("/usr/bin/dbus-daemon").isExecutable()) return "dbus-daemon is not installed";
    // The modules have no executable to look for, so Python is asked to import them; a failed
    // import gives a non-zero exit status.
    if (testservers::run(kPython.toStdString() + " -c 'import dbus, gi' 2>/dev/null") != 0)
        return "python3-dbus (with python3-gi) is not installed";
    return {};
}

PrivateWeston::PrivateWeston(bool screenshots) {
    // X servers keep their sockets there; Xvfb makes the folder when it is missing, weston
    // does not.
    QDir().mkpath("/tmp/.X11-unix");
    ::chmod("/tmp/.X11-unix", 01777);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    // Without these two removals weston and what it starts would inherit the displays of the
    // session the tests run in.
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    weston_.setProcessEnvironment(env);
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    weston_.setStandardOutputFile(dir_.path() + "/weston.out");
    const QString log = dir_.path() + "/weston.log";
    QStringList arguments{"--backend=headless-backend.so",
                          "--socket=wayland-test",
                          "--xwayland",
                          "--idle-time=0",
                          "--use-pixman",
                          "--log=" + log};
    if (screenshots) arguments.append("--debug");
    weston_.start("/usr/bin/weston", arguments);
    if (!weston_.waitForStarted(5000)) {
        error_ = "weston did not start";
        return;
    }
    // The display number is not known beforehand, so it is taken from weston's log: "xserver
    // listening on display :1" makes x11Display_ ":1".
    const QRegularExpression listening("xserver listening on display (:\\d+)");
    for (int waited = 0; waited < 15000; waited += 50) {
        const QRegularExpressionMatch match = listening.match(readFile(log));
        if (match.hasMatch()) {
            x11Display_ = match.captured(1);
            return;
        }
        if (weston_.state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    error_ = "weston brought up no Xwayland display: " + readFile(log).right(2000);
}

QImage PrivateWeston::screenshot() const {
    const QString folder = dir_.path() + "/shots";
    // Emptying the folder first means that any PNG found afterwards comes from this call, whatever
    // name the client gives it.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess shooter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.insert("WAYLAND_DISPLAY", waylandDisplay());
    shooter.setProcessEnvironment(env);
    shooter.setWorkingDirectory(folder);
    shooter.start("/usr/bin/weston-screenshooter", {});
    if (!shooter.waitForFinished(10000)) {
        shooter.kill();
        shooter.waitForFinished(5000);
        return {};
    }
    const QStringList shots = QDir(folder).entryList({"*.png"}, QDir::Files);
    if (shots.isEmpty()) return {};
    return QImage(folder + "/" + shots.first()).convertToFormat(QImage::Format_RGB32);
}

PrivateWeston::~PrivateWeston() {
    if (weston_.state() == QProcess::NotRunning) return;
    // Its shell, keyboard and Xwayland are its children: those it does not end itself go by id.
    const QList<pid_t> children = descendants(pid_t(weston_.processId()));
    endProcess(weston_);
    stopProcesses(children);
}

PortalBus::PortalBus(bool withShortcuts) {
    QDir(dir_.path()).mkpath("portals");
    if (withShortcuts) {
        QFile portal(dir_.path() + "/portals/kestrovatest.portal");
        portal.open(QIODevice::WriteOnly);
        // DBusName has to equal the name the backend is started with, and UseIn the
        // XDG_CURRENT_DESKTOP set below, for the frontend to pick this backend. Without shortcuts
        // the folder stays empty.
        portal.write("[portal]\nDBusName=" + kBackendName.toUtf8() +
                     "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
                     "UseIn=kestrovatest\n");
    }
    // Everything the bus starts (the frontend's document portal and permission store) shares
    // this private runtime folder and portal list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.insert("XDG_DESKTOP_PORTAL_DIR", dir_.path() + "/portals");
    env.insert("XDG_CURRENT_DESKTOP", "kestrovatest");
    env.insert("DBUS_SESSION_BUS_ADDRESS", address());
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    for (QProcess* process : {&bus_, &backend_, &frontend_}) {
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // The frontend's warnings about portals this desktop lacks are not the test's concern.
    frontend_.setStandardErrorFile(dir_.path() + "/frontend.err");

    // With --nofork the daemon stays the process that bus_ started, so bus_ can watch and end it.
    bus_.start("/usr/bin/dbus-daemon",
               {"--session", "--nofork", "--nopidfile", "--address=" + address()});
    // The daemon creates the socket file at the path given in address(), so its appearance is the
    // sign that the bus is coming up.
    for (int waited = 0; !QFileInfo::exists(dir_.path() + "/bus") && waited < 10000; waited += 20)
        QThread::msleep(20);
    if (!QFileInfo::exists(dir_.path() + "/bus")) {
        error_ = "the private session bus did not start";
        return;
    }
    if (withShortcuts) {
        backend_.start(kPython, {QStringLiteral(FAKE_GLOBAL_SHORTCUTS), kBackendName,
                                 dir_.path() + "/shortcuts.log"});
        // The backend must own its name before the frontend starts, so that the frontend finds it
        // there.
        if (!waitForName(kBackendName, 15000)) {
            error_ = "the shortcuts backend did not come up";
            return;
        }
    }
    frontend_.start(kPortalFrontend, {"-r"});
    if (!waitForName("org.freedesktop.portal.Desktop", 15000))
        error_ = "the portal frontend did not come up";
}

PortalBus::~PortalBus() {
    stopEverything();
}

// Gives up at once, without using the timeout, when the bus cannot be reached.
bool PortalBus::waitForName(const QString& name, int timeoutMs) {
    const QString connection = "kestrova-test-wait";
    bool found = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address(), connection);
        for (int waited = 0; bus.isConnected() && waited < timeoutMs; waited += 50) {
            if (bus.interface()->isServiceRegistered(name)) {
                found = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return found;
}

void PortalBus::stopEverything() {
    if (bus_.state() != QProcess::NotRunning) {
        // Whatever holds a connection to the bus: the frontend, the backend and what the bus
        // started for them, found by the ids the bus knows them by.
        QList<pid_t> pids;
        const QString connection = "kestrova-test-stop";
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address(), connection);
            if (bus.isConnected()) {
                const QStringList names = bus.interface()->registeredServiceNames().value();
                for (const QString& name : names) {
                    // Every connection has a unique name such as ":1.5", so well-known names would
                    // only repeat the same processes. This function's own connection is left out.
                    if (!name.startsWith(':') || name == bus.baseService()) continue;
                    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
                    // The test program may hold other connections to this bus, and without the
                    // getpid check it would signal itself. A process with several connections is
                    // listed once.
                    if (pid.isValid() && pid.value() > 0 && pid_t(pid.value()) != ::getpid() &&
                        !pids.contains(pid_t(pid.value())))
                        pids.append(pid_t(pid.value()));
                }
            }
        }
        QDBusConnection::disconnectFromBus(connection);
        stopProcesses(pids);
    }
    endProcess(frontend_);
    endProcess(backend_);
    endProcess(bus_);
    // The document portal's file system, left behind when its process is gone.
    const QString doc = dir_.path() + "/doc";
    // The spaces make the path match as a whole field, so a mount at ".../doc2" does not count.
    // The unmount has to happen here, because dir_ removes its folder after the destructor's body
    // has run.
    if (readFile("/proc/mounts").contains(" " + doc + " "))
        testservers::run("umount " + doc.toStdString() + " 2>/dev/null || fusermount3 -u " +
                         doc.toStdString() + " 2>/dev/null");
}

// Reads the whole file again on each call; a file not yet written gives an empty list.
QStringList PortalBus::log() const {
    return readFile(dir_.path() + "/shortcuts.log").split('\n', Qt::SkipEmptyParts);
}

bool PortalBus::waitForLog(const std::function<bool(const QStringList&)>& found, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        // The predicate gets the whole log since the backend started, so a line from an earlier
        // step can satisfy it. To wait for a new event, it has to tell that event from older ones,
        // for instance by counting lines.
        if (found(log())) return true;
        QThread::msleep(50);
    }
    return false;
}

// Calls the backend directly, not through the frontend, and blocks for up to ten seconds. A failed
// call or a timeout also returns an empty id, the same as a trigger that nothing binds.
QString PortalBus::press(const QString& trigger) const {
    const QString connection = "kestrova-test-press";
    QString id;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address(), connection);
        QDBusMessage call =
            QDBusMessage::createMethodCall(kBackendName, "/org/freedesktop/portal/desktop",
                                           "org.kestrova.test.ShortcutsControl", "Press");
        call << trigger;
        const QDBusReply<QString> reply = bus.call(call, QDBus::Block, 10000);
        if (reply.isValid()) id = reply.value();
    }
    QDBusConnection::disconnectFromBus(connection);
    return id;
}
