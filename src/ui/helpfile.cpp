#include "ui/helpfile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <stdexcept>

bool chmViewerInstalled() {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return false;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("application/vnd.ms-htmlhelp")});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

QString helpTarget(const QString& path, const QString& topic, bool chmViewer) {
    if (chmViewer) return path;
    const QDir html(QFileInfo(path).absolutePath() + QStringLiteral("/help"));
    // Only a plain page name inside the HTML folder is accepted as a topic.
    const bool plainTopic = !topic.isEmpty() && !topic.contains(u'/') && topic != u".." &&
                            QFileInfo::exists(html.filePath(topic));
    const QString page = html.filePath(plainTopic ? topic : QStringLiteral("index.html"));
    return QFileInfo::exists(page) ? page : path;
}

void openhelpfile(const QString& path, const QString& topic) {
    const auto fail = [&] {
        throw std::runtime_error("Unable to open help file " + path.toStdString());
    };
    if (path.isEmpty() || !QFileInfo(path).isFile()) fail();
    const QString target = helpTarget(path, topic, chmViewerInstalled());
    // Started detached with its argument as a list: the path never passes through a shell.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {target})) fail();
}
