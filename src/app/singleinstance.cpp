#include "app/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int kAnswerWaitMs = 5000;
// The running instance's answer to a request it has taken.
const QByteArray kTaken = "ok\n";

// Clears whatever sits where the lock file belongs and is no regular file (a folder, a link, a
// pipe): removed when that is possible, else moved aside. The lock file's content means nothing
// (the lock is the flock on it), so nothing of value is lost.
void clearDamagedLock(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0) return;
    ::rename(path.c_str(), (path + ".damaged").c_str());
}

// The socket's address; false when the path does not fit into one.
bool socketAddress(const QString& path, sockaddr_un* address) {
    const QByteArray name = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

// A request line without its newline: the request word and, after one space, its argument in
// canonical base64 (padded, nothing else on the line). False for anything else.
bool splitRequest(const QByteArray& line, QByteArray* request, QByteArray* argument) {
    const qsizetype space = line.indexOf(' ');
    *request = space < 0 ? line : line.left(space);
    argument->clear();
    if (request->isEmpty()) return false;
    if (space < 0) return true;
    const QByteArray encoded = line.mid(space + 1);
    const auto result =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty() ||
        result.decoded.size() > SingleInstance::kMaxArgumentBytes ||
        result.decoded.toBase64() != encoded)
        return false;
    *argument = result.decoded;
    return true;
}

// One connection from a later start: it reads at most a line of kMaxRequestBytes, answers a
// known request with kTaken, then closes the connection (which ends the later start's wait); a
// peer that sends more, or does not send its line within the time limit, is cut off. Deletes
// itself once closed.
class Peer : public QObject {
public:
    Peer(int fd, SingleInstance* owner, std::function<bool(const QByteArray&)> known,
         std::function<void(const QByteArray&, const QByteArray&)> take)
        : QObject(owner), fd_(fd), known_(std::move(known)), take_(std::move(take)) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { read(); });
        auto* limit = new QTimer(this);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, [this] { drop(); });
        limit->start(SingleInstance::kPeerTimeLimitMs);
    }
    ~Peer() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void read() {
        if (fd_ < 0) return;
        char bytes[SingleInstance::kMaxRequestBytes];
        const size_t room = sizeof bytes - static_cast<size_t>(line_.size());
        const ssize_t n = ::recv(fd_, bytes, room, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0) {
            drop();
            return;
        }
        line_.append(bytes, static_cast<qsizetype>(n));
        const qsizetype end = line_.indexOf('\n');
        if (end >= 0) {
            // Exactly the request line and its newline, nothing after it.
            QByteArray request, argument;
            const bool taken = line_.size() == end + 1 &&
                               splitRequest(line_.left(end), &request, &argument) &&
                               known_(request);
            // Answered before the request is carried out: that may open a dialog with its
            // own event loop, and the sender must not wait for the user.
            if (taken) {
                ::send(fd_, kTaken.constData(), static_cast<size_t>(kTaken.size()),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            drop();
            if (taken) take_(request, argument);
            return;
        }
        if (line_.size() >= SingleInstance::kMaxRequestBytes) drop();
    }

private:
    void drop() {
        if (fd_ < 0) return;
        notifier_->setEnabled(false);
        ::close(fd_);
        fd_ = -1;
        deleteLater();
    }

    int fd_;
    std::function<bool(const QByteArray&)> known_;
    std::function<void(const QByteArray&, const QByteArray&)> take_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray line_;
};

}  // namespace

QString SingleInstance::defaultFolder() {
    // $XDG_RUNTIME_DIR, or what Qt puts in its place when it is not set.
    QString folder = usablePrivateFolder(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), false);
    if (folder.isEmpty()) {
        folder = usablePrivateFolder(
            QDir::tempPath() + QStringLiteral("/kestrova-%1").arg(::geteuid()), false);
    }
    if (folder.isEmpty()) {
        // The shared temporary folder offers nothing of ours (someone else holds the name): a
        // folder in the user's own configuration folder, the same on every start.
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (!config.isEmpty())
            folder = usablePrivateFolder(config + QStringLiteral("/kestrova/instance"), true);
    }
    return folder;
}

bool SingleInstance::isPrivateFolder(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString SingleInstance::usablePrivateFolder(const QString& path, bool withParents) {
    if (path.isEmpty()) return {};
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno == ENOENT && withParents) {
        QDir().mkpath(QFileInfo(path).path());
        ::mkdir(name.constData(), 0700);
    }
    return isPrivateFolder(path) ? path : QString();
}

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent) {
    const QString place = folder.isEmpty() ? defaultFolder() : folder;
    if (!place.isEmpty()) socketPath_ = place + QLatin1Char('/') + name;
}

SingleInstance::~SingleInstance() {
    if (listenFd_ >= 0) {
        delete listenNotifier_;
        ::close(listenFd_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
    // The lock file stays: removing it could race with a start that has just opened it.
    if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Lock SingleInstance::takeLock() {
    if (socketPath_.isEmpty()) return Lock::Unavailable;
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

void SingleInstance::acceptRequests(const QList<QByteArray>& requests) {
    for (const QByteArray& request : requests)
        if (!accepted_.contains(request)) accepted_.append(request);
}

void SingleInstance::acceptRequestsStartingWith(const QByteArray& prefix,
                                                std::function<bool(const QByteArray&)> accepts) {
    acceptedPrefixes_.emplace_back(prefix, std::move(accepts));
}

bool SingleInstance::takes(const QByteArray& request) const {
    if (accepted_.contains(request)) return true;
    for (const auto& [prefix, accepts] : acceptedPrefixes_)
        if (request.startsWith(prefix) && accepts(request)) return true;
    return false;
}

SingleInstance::Claim SingleInstance::claim(const QByteArray& request, const QByteArray& argument) {
    const Lock lock = takeLock();
    if (lock == Lock::HeldByOther) {
        if (argument.size() > kMaxArgumentBytes) return Claim::OtherSilent;
        const QByteArray line = argument.isEmpty() ? request : request + ' ' + argument.toBase64();
        return askRunningInstance(line) ? Claim::OtherTook : Claim::OtherSilent;
    }
    // Without a lock (a runtime folder that cannot be written) this instance still runs: a
    // single instance is worth less than a recorder that starts.
    if (lock == Lock::Taken) {
        // We hold the lock, so any socket file left here belongs to a crashed instance.
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
    // Without a socket this instance still runs; a later one then cannot reach it, but the
    // lock still keeps it from starting.
    listen();
    return Claim::Claimed;
}

void SingleInstance::listen() {
    sockaddr_un address{};
    if (!socketAddress(socketPath_, &address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    // Only this user may connect; the mode is set before listen, so nobody connects earlier.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        ::unlink(address.sun_path);
        return;
    }
    listenFd_ = fd;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this,
            &SingleInstance::acceptConnection);
}

bool SingleInstance::askRunningInstance(const QByteArray& request) const {
    sockaddr_un address{};
    if (!socketAddress(socketPath_, &address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Every wait below (a full backlog on connect, the write, the answer) ends after
    // kAnswerWaitMs.
    const timeval wait{kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const QByteArray line = request + '\n';
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) ==
            line.size()) {
        // The running instance answers a request it has taken, then closes the connection; a
        // hung one leaves it open, one that does not know the request closes it unanswered.
        char bytes[16];
        ssize_t n;
        do {
            n = ::recv(fd, bytes, sizeof bytes, 0);
            if (n > 0 && answer.size() < kTaken.size()) answer.append(bytes, n);
        } while (n > 0 || (n < 0 && errno == EINTR));
        if (n < 0 && errno != ECONNRESET) answer.clear();
    }
    ::close(fd);
    return answer == kTaken;
}

void SingleInstance::acceptConnection() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: nobody else waits; anything else: tried again on the next call
        }
        // Only a process of this user may ask anything; the folder already keeps others out,
        // and this holds even where the folder is not ours to judge (one given by the caller).
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto* connection = new Peer(
            fd, this, [this](const QByteArray& request) { return takes(request); },
            [this](const QByteArray& request, const QByteArray& argument) {
                emit requested(request, argument);
            });
        connection->read();
    }
}
