#pragma once
// Opening the help: kvr.chm with the desktop's handler, or the same pages as HTML in the
// browser when no handler for compiled help is installed or the compiled help is absent. Main
// thread only.

#include <QString>

// Opens the help at topic (a page name such as "vox.html", optionally with an anchor:
// "formats.html#wma"; may be empty). The HTML copy lies in the folder "help" beside path.
// Throws std::runtime_error "Unable to open help file <path>" when neither the compiled help
// nor the HTML copy exists, or when the desktop's opener could not be started or reported
// that it could not open it.
void openhelpfile(const QString& path, const QString& topic);

// What openhelpfile hands to the desktop: path itself when it exists and a compiled-help viewer
// is installed, else the HTML copy's page for topic (index.html without one, or when the page
// does not exist) as a file URL with the topic's anchor, else empty (nothing to open).
QString helpTarget(const QString& path, const QString& topic, bool chmViewerInstalled);

// Whether the desktop has a default application for compiled help (application/vnd.ms-htmlhelp).
bool chmViewerInstalled();
