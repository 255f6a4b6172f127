#pragma once
// Starting with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/kestrovastart.desktop (default ~/.config/autostart), whose Exec is
// the running executable's full path. Main thread only.

#include <QString>

// The entry's file path for this user.
QString autostartFilePath();

// True when the entry exists and names a program to run.
bool isautostart();

// Writes the entry with the running executable's path (on) or deletes it, ignoring a failure
// (off). Throws std::runtime_error when the entry cannot be written.
void setautostart(bool on);

// program as one Exec argument: quoted with double quotes when it holds a reserved character,
// then escaped for the desktop file's string syntax, '%' doubled.
QString desktopExecArgument(const QString& program);
