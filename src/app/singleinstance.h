#pragma once
// One running program per user session. The first instance holds an advisory lock (flock) on a
// lock file and listens on a per-user local socket; a later one finds the lock held, asks the
// first over the socket to show its window, and ends. The kernel drops the lock when its holder
// dies, so a lock file left by a crash, or one whose content is damaged, never stops a start.
// Main thread only.

#include <QObject>
#include <QString>

class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This process is now the running instance (or could not tell and runs anyway).
        Claimed,
        // Another instance runs and has been asked to bring its window to the front.
        OtherShown,
        // Another instance holds the lock but did not answer the request in time.
        OtherSilent,
    };

    // name is both the socket's and (with ".lock") the lock's file name inside folder
    // (defaultFolder() when folder is empty). Only peers of this user are heard.
    explicit SingleInstance(const QString& name, const QString& folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();

    // Where the socket and the lock live; for tests.
    QString socketPath() const { return socketPath_; }
    QString lockPath() const {
        return socketPath_.isEmpty() ? QString() : socketPath_ + QStringLiteral(".lock");
    }

    // The folder used when none is given: $XDG_RUNTIME_DIR (or Qt's stand-in for it), else
    // kestrova-UID in the temporary folder, else kestrova/instance in the user's configuration
    // folder; the first that is private (see isPrivateFolder). Empty when none is: the program
    // then runs without the guard.
    static QString defaultFolder();
    // A real folder (not a link) owned by this user, with no permission for group or others.
    static bool isPrivateFolder(const QString& path);

    // A peer may send at most this many bytes before its line ends, and must have done so
    // within kPeerTimeLimitMs of connecting; otherwise the connection is closed.
    static constexpr int kMaxRequestBytes = 64;
    static constexpr int kPeerTimeLimitMs = 3000;

signals:
    // Another instance was started; the window should come to the front.
    void showRequested();

private:
    // path, created with mode 0700 when missing (its parents too when withParents), when it is
    // private; empty otherwise.
    static QString usablePrivateFolder(const QString& path, bool withParents);

    enum class Lock { Taken, HeldByOther, Unavailable };
    Lock takeLock();
    bool askRunningInstance() const;
    void listen();
    void acceptConnection();

    QString socketPath_;
    int lockFd_ = -1;
    // The listening socket (a plain Unix socket: no network library is loaded for it).
    int listenFd_ = -1;
    QSocketNotifier* listenNotifier_ = nullptr;
};
