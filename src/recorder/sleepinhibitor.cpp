/*
 * Holds the login manager's sleep inhibitor as an open file descriptor, so closing lock_ is what
 * lets the system suspend again. setWanted acts only when the wish changes; take sends the request
 * without waiting, and the finished handler stores the descriptor once the answer comes. The wish
 * may change in between, so the handler checks wanted_ again.
 */
#include "recorder/sleepinhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent) {}

SleepInhibitor::~SleepInhibitor() {
    wanted_ = false;
    release();
}

void SleepInhibitor::setWanted(bool wanted) {
    if (wanted == wanted_) return;
    wanted_ = wanted;
    if (wanted_)
        take();
    else
        release();
}

void SleepInhibitor::take() {
    // A request in flight counts as a lock: switching off and on before the answer sends no second
    // one.
    if (lock_ >= 0 || pending_) return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Kestrova")
         << QStringLiteral("Recording in progress") << QStringLiteral("block");
    pending_ = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
                watcher->deleteLater();
                pending_ = nullptr;
                // A refusal leaves wanted_ true, so the next attempt needs setWanted(false) first.
                if (reply.isError() || !reply.value().isValid()) return;
                // The reply's own copy closes with it; ours is the lock.
                lock_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                // Released (or wanted again) while the answer was on its way.
                if (!wanted_) release();
            });
}

void SleepInhibitor::release() {
    if (lock_ < 0) return;
    ::close(lock_);
    lock_ = -1;
}
