#pragma once
// The real-time clock's alarm: a timerfd on CLOCK_REALTIME set to an absolute time and cancelled
// by the kernel when the clock is set (an NTP step, date -s), read on the main thread through a
// socket notifier. A suspended machine that wakes after the time fires at once.

#include <QObject>
#include <memory>

#include "schedule/scheduler.h"

class QSocketNotifier;

class RealTimeAlarm final : public QObject, public WallAlarm {
public:
    RealTimeAlarm();
    ~RealTimeAlarm() override;

    void arm(int64_t epochMs) override;
    void disarm() override;

private:
    void readable();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
