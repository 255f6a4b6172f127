#pragma once
// A Wayland session of the tests' own: a real compositor (weston, headless, with Xwayland) in a
// private runtime folder, and a private session bus carrying the real desktop-portal frontend,
// which relays global shortcuts to a backend of the tests' own (fakeglobalshortcuts.py). Each
// stops every process it started, and every process its bus started, by process id. Test thread
// only.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Why the tools for these tests cannot run here, empty when they can.
QString waylandToolsMissing();
QString portalToolsMissing();

class PrivateWeston {
public:
    // screenshots: weston lets its screenshot client in (its --debug switch).
    explicit PrivateWeston(bool screenshots = false);
    ~PrivateWeston();

    // Empty when weston came up with its Xwayland display, else what went wrong.
    QString error() const { return error_; }
    // WAYLAND_DISPLAY for clients: the compositor's socket as an absolute path.
    QString waylandDisplay() const { return dir_.path() + "/wayland-test"; }
    // DISPLAY of its Xwayland (":N").
    QString x11Display() const { return x11Display_; }
    // The whole output as the compositor shows it; null when it could not be taken.
    QImage screenshot() const;

private:
    QTemporaryDir dir_;
    QProcess weston_;
    QString x11Display_;
    QString error_;
};

class PortalBus {
public:
    // withShortcuts: a GlobalShortcuts backend is offered; without it the frontend runs with
    // no backend at all (a desktop whose portal has no global shortcuts).
    explicit PortalBus(bool withShortcuts);
    ~PortalBus();

    QString error() const { return error_; }
    QString address() const { return "unix:path=" + dir_.path() + "/bus"; }

    // The backend's log lines ("create S", "bind S id|description|trigger ...", "close S",
    // "pressed S id").
    QStringList log() const;
    // Waits until a line of the log satisfies found; false after timeoutMs.
    bool waitForLog(const std::function<bool(const QStringList&)>& found, int timeoutMs = 15000);
    // The desktop sees the shortcut whose preferred trigger is trigger pressed; returns the id
    // the backend activated, empty when no open session binds it.
    QString press(const QString& trigger) const;

private:
    bool waitForName(const QString& name, int timeoutMs);
    void stopEverything();

    QTemporaryDir dir_;
    QProcess bus_;
    QProcess backend_;
    QProcess frontend_;
    QString error_;
};
