/*
 * Turns a kernel timer descriptor into calls of the WallAlarm handler. arm() sets the timer, the
 * event loop sees the descriptor become readable, and readable() empties it and calls fire(). An
 * expiry and a clock change end in the same call, so the handler must work out for itself what is
 * due. Without a descriptor, arm() and disarm() do nothing.
 */
#include "schedule/wallalarm.h"

#include <sys/timerfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "common/logging.h"

#ifndef TFD_TIMER_CANCEL_ON_SET
#define TFD_TIMER_CANCEL_ON_SET (1 << 1)
#endif

RealTimeAlarm::RealTimeAlarm() {
    fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        qCWarning(lcRecorder, "timerfd_create for scheduled recordings: %s", std::strerror(errno));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readable(); });
}

RealTimeAlarm::~RealTimeAlarm() {
    // The notifier goes first, so that it never watches a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void RealTimeAlarm::arm(int64_t epochMs) {
    if (fd_ < 0) return;
    itimerspec when{};
    // 0 would disarm: the earliest time there is stands for "at once".
    const int64_t at = epochMs > 0 ? epochMs : 1;
    // 1500 ms becomes 1 s and 500000000 ns; the remainder keeps tv_nsec below the billion at which
    // the call fails.
    when.it_value.tv_sec = static_cast<time_t>(at / 1000);
    when.it_value.tv_nsec = static_cast<long>(at % 1000) * 1000000L;
    if (timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) != 0) {
        // Set just now (ECANCELED): look again at once.
        if (errno == ECANCELED) {
            // Queued, so that the handler, which may call arm() again, does not run inside this
            // call.
            QMetaObject::invokeMethod(
                this, [this] { fire(); }, Qt::QueuedConnection);
            return;
        }
        qCWarning(lcRecorder, "timerfd_settime for scheduled recordings: %s", std::strerror(errno));
    }
}

void RealTimeAlarm::disarm() {
    if (fd_ < 0) return;
    const itimerspec none{};
    timerfd_settime(fd_, 0, &none, nullptr);
}

void RealTimeAlarm::readable() {
    uint64_t expirations = 0;
    // Reading also clears the readiness, which would otherwise activate the notifier again and
    // again.
    const ssize_t got = ::read(fd_, &expirations, sizeof expirations);
    // Fired (a count) or cancelled because the clock was set (ECANCELED): either way, look again.
    if (got == sizeof expirations || (got < 0 && errno == ECANCELED)) {
        fire();
    } else if (got < 0 && errno != EAGAIN) {
        qCWarning(lcRecorder, "Reading the scheduled recordings' timer: %s", std::strerror(errno));
    }
}
