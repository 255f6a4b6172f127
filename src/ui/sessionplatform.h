#pragma once
// The kind of desktop session the program runs in, the Qt platform it picks for itself before
// Qt starts, and what the chosen platform lets a window do. Main thread only.

#include <QByteArray>

struct SessionEnvironment {
    QByteArray qtPlatform;          // QT_QPA_PLATFORM
    QByteArray waylandDisplay;      // WAYLAND_DISPLAY
    QByteArray sessionType;         // XDG_SESSION_TYPE
    QByteArray display;             // DISPLAY
    bool platformArgument = false;  // "-platform" given on the command line

    // The process's own environment; argv is searched for "-platform" (may be null).
    static SessionEnvironment current(int argc = 0, char** argv = nullptr);
};

// A Wayland session: the session type says so, or, when it says nothing, a Wayland display is
// named. A session that calls itself X11 is one, whatever else is set.
bool isWaylandSession(const SessionEnvironment& env);

// "xcb" when the program should run on Xwayland: a Wayland session that has an X display,
// where the user chose no Qt platform. Empty otherwise (Qt's own choice, or the user's).
QByteArray preferredQtPlatform(const SessionEnvironment& env);

// Applies preferredQtPlatform to QT_QPA_PLATFORM for the QApplication about to be made; true
// when it set the variable. The caller removes it again once Qt has started, so programs
// started from this one choose for themselves.
bool choosePlatformBeforeQt(int argc, char** argv);

// After Qt has started: the window lives on a native Wayland connection. There a window
// cannot read or choose its position on the screen, its mask shapes only where it takes
// input, and the compositor alone decides what stays on top.
bool onNativeWayland();
