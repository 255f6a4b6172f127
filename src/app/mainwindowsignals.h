#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread, so that a terminating process
// closes its main window through the normal path (recording finished, settings saved).
//
// Threads: the signal handler runs on whichever thread the kernel picks and only writes one byte
// into a self-pipe (async-signal-safe); a QSocketNotifier on the main thread reads it and emits
// terminationRequested. No locks.

#include <QObject>
#include <memory>

class QSocketNotifier;

class MainWindowSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers. Only one instance may exist at a time.
    explicit MainWindowSignals(QObject* parent = nullptr);
    // Restores the default handlers.
    ~MainWindowSignals() override;

    // The signal number that arrived last, 0 before any.
    int lastSignal() const { return lastSignal_; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
    int lastSignal_ = 0;
};
