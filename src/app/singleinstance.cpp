#include "app/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <string>

namespace {

constexpr int kAnswerWaitMs = 5000;
const QByteArray kShowRequest = "show\n";

// Clears whatever sits where the lock file belongs and is no regular file (a folder, a link, a
// pipe): removed when that is possible, else moved aside. The lock file's content means nothing
// (the lock is the flock on it), so nothing of value is lost.
void clearDamagedLock(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0) return;
    ::rename(path.c_str(), (path + ".damaged").c_str());
}

}  // namespace

QString SingleInstance::defaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/kestrova-%1").arg(getuid());
    QDir().mkpath(folder);
    return folder;
}

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent),
      socketPath_((folder.isEmpty() ? defaultFolder() : folder) + QLatin1Char('/') + name) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    // The lock file stays: removing it could race with a start that has just opened it.
    if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Lock SingleInstance::takeLock() {
    const std::string path = QFile::encodeName(lockPath()).toStdString();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Not following a link, and not blocking on a pipe planted in its place.
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            clearDamagedLock(path);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Lock::HeldByOther : Lock::Unavailable;
        }
        // For a person looking at the folder; nothing reads it.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        }
        lockFd_ = fd;
        return Lock::Taken;
    }
    return Lock::Unavailable;
}

SingleInstance::Claim SingleInstance::claim() {
    const Lock lock = takeLock();
    if (lock == Lock::HeldByOther) {
        return askRunningInstance() ? Claim::OtherShown : Claim::OtherSilent;
    }
    // Without a lock (a runtime folder that cannot be written) this instance still runs: a
    // single instance is worth less than a recorder that starts.
    if (lock == Lock::Taken) {
        // We hold the lock, so any socket file left here belongs to a crashed instance.
        QLocalServer::removeServer(socketPath_);
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    // Without a socket this instance still runs; a later one then cannot reach it, but the
    // lock still keeps it from starting.
    server_->listen(socketPath_);
    return Claim::Claimed;
}

bool SingleInstance::askRunningInstance() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kAnswerWaitMs)) return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(kAnswerWaitMs)) return false;
    // The running instance closes the connection once it has read the request; a hung one
    // leaves it open.
    return socket.state() == QLocalSocket::UnconnectedState ||
           socket.waitForDisconnected(kAnswerWaitMs);
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Only a short line is ever expected: nothing more is taken from the peer, and a peer
        // that does not send it in time is cut off.
        socket->setReadBufferSize(kMaxRequestBytes);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(kPeerTimeLimitMs);
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
        socket->disconnectFromServer();
        if (line == kShowRequest) emit showRequested();
        return;
    }
    if (socket->bytesAvailable() >= kMaxRequestBytes) {
        socket->abort();
        socket->deleteLater();
    }
}
