#include "app/singleinstance.h"

#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr int kAnswerWaitMs = 2000;
const QByteArray kShowRequest = "show\n";
}  // namespace

QString SingleInstance::defaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/kestrova-%1").arg(getuid());
    QDir().mkpath(folder);
    return folder;
}

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent),
      socketPath_((folder.isEmpty() ? defaultFolder() : folder) + QLatin1Char('/') + name),
      lock_(socketPath_ + QStringLiteral(".lock")) {
    // A lock is stale only when its owner has died, however old it is.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lock_.isLocked()) lock_.unlock();
}

bool SingleInstance::claim() {
    if (!lock_.tryLock(0)) {
        askRunningInstance();
        return false;
    }
    // We hold the lock, so any socket file left here belongs to a crashed instance.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    // Without a socket this instance still runs; a later one then cannot reach it, but the
    // lock still keeps it from starting.
    server_->listen(socketPath_);
    return true;
}

bool SingleInstance::askRunningInstance() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kAnswerWaitMs)) return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(kAnswerWaitMs)) return false;
    // The running instance closes the connection once it has read the request.
    socket.waitForDisconnected(kAnswerWaitMs);
    return true;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            const QByteArray line = socket->readLine();
            socket->disconnectFromServer();
            if (line == kShowRequest) emit showRequested();
        });
    }
}
