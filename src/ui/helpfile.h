#pragma once
// Opening the help: kvr.chm with the desktop's handler, or the same pages as HTML in the
// browser when no handler for compiled help is installed. Main thread only.

#include <QString>

// Opens the help file at path at topic (a page name such as "vox.html"; may be empty). The HTML
// copy lies in the folder "help" beside path. Throws std::runtime_error
// "Unable to open help file <path>" when the file is missing or no program could be started.
void openhelpfile(const QString& path, const QString& topic);

// What openhelpfile hands to the desktop: path itself when a compiled-help viewer is installed,
// else the HTML copy's page for topic (index.html without one) when it exists, else path.
QString helpTarget(const QString& path, const QString& topic, bool chmViewerInstalled);

// Whether the desktop has a default application for compiled help (application/vnd.ms-htmlhelp).
bool chmViewerInstalled();
