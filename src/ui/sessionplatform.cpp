/*
 * Works out from the environment and command line whether Qt should be told to use xcb, and
 * reports afterwards which platform it got. choosePlatformBeforeQt takes a snapshot, has
 * preferredQtPlatform judge it and writes the variable, so it must run before the application
 * object is made; onNativeWayland has an answer only after that.
 */
#include "ui/sessionplatform.h"

#include <QGuiApplication>
#include <cstring>

SessionEnvironment SessionEnvironment::current(int argc, char** argv) {
    SessionEnvironment env;
    env.qtPlatform = qgetenv("QT_QPA_PLATFORM");
    env.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    env.sessionType = qgetenv("XDG_SESSION_TYPE");
    env.display = qgetenv("DISPLAY");
    // Starts at 1 to skip the program name. "-platform=xcb" matches on its first 10 characters,
    // while "-platformtheme" matches neither test.
    for (int i = 1; argv && i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 ||
                        std::strncmp(argv[i], "-platform=", 10) == 0))
            env.platformArgument = true;
    return env;
}

bool isWaylandSession(const SessionEnvironment& env) {
    const QByteArray type = env.sessionType.toLower();
    if (type == "x11") return false;
    if (type == "wayland") return true;
    return !env.waylandDisplay.isEmpty();
}

QByteArray preferredQtPlatform(const SessionEnvironment& env) {
    if (!env.qtPlatform.isEmpty() || env.platformArgument) return {};
    if (!isWaylandSession(env) || env.display.isEmpty()) return {};
    return "xcb";
}

bool choosePlatformBeforeQt(int argc, char** argv) {
    const QByteArray platform = preferredQtPlatform(SessionEnvironment::current(argc, argv));
    if (platform.isEmpty()) return false;
    qputenv("QT_QPA_PLATFORM", platform);
    return true;
}

bool onNativeWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
