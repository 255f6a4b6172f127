#pragma once
// One running program per user session. The first instance holds a lock file and listens on a
// per-user local socket; a later one finds the lock taken, asks the first over the socket to
// show its window, and ends. Main thread only.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name is both the socket's and the lock's file name inside folder (the user's runtime
    // folder when folder is empty).
    explicit SingleInstance(const QString& name, const QString& folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another one runs; it has
    // then been asked to bring its window to the front (as far as it still answers).
    bool claim();

    // Where the socket lives; for tests.
    QString socketPath() const { return socketPath_; }

    // The folder used when none is given: $XDG_RUNTIME_DIR, else a per-user folder in /tmp.
    static QString defaultFolder();

signals:
    // Another instance was started; the window should come to the front.
    void showRequested();

private:
    bool askRunningInstance() const;
    void acceptConnection();

    QString socketPath_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};
