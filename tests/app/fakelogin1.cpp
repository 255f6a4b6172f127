// A login manager of the tests' own: answers org.freedesktop.login1.Manager.Inhibit on the bus
// named by DBUS_SYSTEM_BUS_ADDRESS (a private bus the test made) the way the real one does,
// with the writing end of a pipe that stands for the inhibitor lock. It prints one line per
// event on standard output: "ready", "taken <what> <who> <why> <mode>", and "released" when
// every copy of a lock's descriptor is closed (its holder released it or ended).
//
// Threads: the main thread only (Qt's event loop serves the bus and the pipes).

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    using QObject::QObject;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return QDBusUnixFileDescriptor();
        say(QStringLiteral("taken %1 %2 %3 %4").arg(what, who, QString(why).replace(' ', '_'), mode));
        // The read end sees end-of-file once the last copy of the write end is closed.
        auto* watch = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [watch, fd = ends[0]] {
            char byte;
            if (::read(fd, &byte, 1) > 0) return;
            watch->setEnabled(false);
            watch->deleteLater();
            ::close(fd);
            say(QStringLiteral("released"));
        });
        QDBusUnixFileDescriptor lock(ends[1]);  // a copy goes to the caller
        ::close(ends[1]);
        return lock;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager;
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "fakelogin1: cannot serve on the bus\n");
        return 1;
    }
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "fakelogin1.moc"
