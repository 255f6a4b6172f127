#pragma once
// Asks the desktop not to suspend while a recording or VOX listening runs: the login manager's
// "sleep" inhibitor lock (org.freedesktop.login1.Manager.Inhibit on the system bus), held as a
// file descriptor until it is released or the program ends. Where no login manager answers,
// nothing happens and recording goes on as before.
//
// Threads: the main thread only; the login manager's answer arrives through its event loop, so
// taking the lock never blocks the window.

#include <QObject>

class QDBusPendingCallWatcher;

class SleepInhibitor : public QObject {
public:
    explicit SleepInhibitor(QObject* parent = nullptr);
    // Releases a lock still held.
    ~SleepInhibitor() override;

    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock (once) when wanted, releases it when not. Cheap when nothing changes, so
    // it may be called for every captured block.
    void setWanted(bool wanted);
    bool held() const { return lock_ >= 0; }

private:
    void take();
    void release();

    bool wanted_ = false;
    int lock_ = -1;  // the lock's descriptor
    QDBusPendingCallWatcher* pending_ = nullptr;
};
