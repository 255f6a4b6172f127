#pragma once
// Opening the help: kvr.chm with the desktop's handler, or the same pages as HTML in the
// browser when no handler for compiled help is installed or the compiled help is absent. Main
// thread only; nothing here waits on the desktop's programs.

#include <QString>
#include <functional>
#include <string>

// Opens the help at topic (a page name such as "vox.html", optionally with an anchor:
// "formats.html#wma"; may be empty). The HTML copy lies in the folder "help" beside path.
// Returns at once: the question for a compiled-help viewer and the desktop's opener run as
// processes of their own, whose answers come through the event loop. failed is called once,
// with helpFailureText, when neither the compiled help nor the HTML copy exists, or when the
// opener could not be started or reported within 3 s that it could not open it (an opener
// still running then, a browser it runs in the foreground, counts as opened); it is not called
// when the help opened.
using HelpFailed = std::function<void(const std::string& message)>;
void openhelpfile(const QString& path, const QString& topic, HelpFailed failed);

// The HTML copy's start page for the compiled help at path: help/index.html beside it.
QString htmlHelpIndex(const QString& path);

// Why the help at path did not open, target being what the opener was given (helpTarget; empty
// when there was nothing to open): "Unable to open help file <file>" and, after a blank line,
// what is missing. A page that no browser could show names "No program to show HTML pages is
// installed" and the HTML copy's index.html; a compiled help its viewer failed on names the
// HTML copy too, when it is there; a missing manual names both files.
std::string helpFailureText(const QString& path, const QString& target);

// What openhelpfile hands to the desktop: path itself when it exists and a compiled-help viewer
// is installed, else the HTML copy's page for topic (index.html without one, or when the page
// does not exist) as a file URL with the topic's anchor, else empty (nothing to open).
QString helpTarget(const QString& path, const QString& topic, bool chmViewerInstalled);
