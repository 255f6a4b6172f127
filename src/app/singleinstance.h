#pragma once
// One running program per user session. The first instance holds an advisory lock (flock) on a
// lock file and listens on a per-user local socket; a later one finds the lock held, sends the
// first a request over the socket (show its window, or carry out an action, either with a file
// to open first), and ends once the first has answered that it took it. The kernel drops the lock
// when its holder dies, so a lock file left by a crash, or one whose content is damaged, never
// stops a start. Main thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This process is now the running instance (or could not tell and runs anyway).
        Claimed,
        // Another instance runs and has taken the request.
        OtherTook,
        // Another instance holds the lock but did not take the request (no answer in time, or
        // a request it does not know).
        OtherSilent,
    };

    // name is both the socket's and (with ".lock") the lock's file name inside folder
    // (defaultFolder() when folder is empty). Only peers of this user are heard.
    explicit SingleInstance(const QString& name, const QString& folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or sends request (a word without spaces or newline) to the
    // one that runs, with argument (any bytes, at most kMaxArgumentBytes; none when empty). The
    // line sent is the request, or the request, a space and the argument in base64.
    Claim claim(const QByteArray& request = kShowRequest, const QByteArray& argument = {});

    // Requests this instance takes besides kShowRequest; anything else is ignored.
    void acceptRequests(const QList<QByteArray>& requests);
    // Requests beginning with prefix (one that carries a value, "schedule=...") are taken too,
    // when accepts says the whole request is one.
    void acceptRequestsStartingWith(const QByteArray& prefix,
                                    std::function<bool(const QByteArray&)> accepts);

    // Bring the window to the front.
    static inline const QByteArray kShowRequest = QByteArrayLiteral("show");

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

    // A request's argument (a file's path: PATH_MAX bytes at most) may be this long.
    static constexpr int kMaxArgumentBytes = 4096;
    // A peer may send at most this many bytes before its line ends (a request word, a space and
    // the longest argument in base64), and must have done so within kPeerTimeLimitMs of
    // connecting; otherwise the connection is closed.
    static constexpr int kMaxRequestBytes = 64 + (kMaxArgumentBytes + 2) / 3 * 4;
    static constexpr int kPeerTimeLimitMs = 3000;

signals:
    // Another start sent a request this instance takes (kShowRequest, or one of those given to
    // acceptRequests), with its argument (empty when it had none); it has been answered already.
    void requested(const QByteArray& request, const QByteArray& argument);

private:
    // path, created with mode 0700 when missing (its parents too when withParents), when it is
    // private; empty otherwise.
    static QString usablePrivateFolder(const QString& path, bool withParents);

    enum class Lock { Taken, HeldByOther, Unavailable };
    Lock takeLock();
    bool askRunningInstance(const QByteArray& request) const;
    void listen();
    void acceptConnection();

    QString socketPath_;
    QList<QByteArray> accepted_{kShowRequest};
    std::vector<std::pair<QByteArray, std::function<bool(const QByteArray&)>>> acceptedPrefixes_;
    bool takes(const QByteArray& request) const;
    int lockFd_ = -1;
    // The listening socket (a plain Unix socket: no network library is loaded for it).
    int listenFd_ = -1;
    QSocketNotifier* listenNotifier_ = nullptr;
};
