#include "ui/helpfile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

namespace {

// How long the opener may take to say whether it opened the page. Openers hand the file to a
// running program and end at once; one that runs a browser in the foreground is still running
// then, which counts as opened.
constexpr int kOpenerAnswerMs = 3000;

}  // namespace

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
    if (chmViewer && !path.isEmpty() && QFileInfo(path).isFile()) return path;
    const QDir html(QFileInfo(path).absolutePath() + QStringLiteral("/help"));
    const qsizetype hash = topic.indexOf(u'#');
    const QString page = hash < 0 ? topic : topic.left(hash);
    const QString anchor = hash < 0 ? QString() : topic.mid(hash + 1);
    // Only a plain page name inside the HTML folder is accepted as a topic.
    const bool plainTopic = !page.isEmpty() && !page.contains(u'/') && page != u".." &&
                            QFileInfo(html.filePath(page)).isFile();
    const QString file = html.filePath(plainTopic ? page : QStringLiteral("index.html"));
    if (!QFileInfo(file).isFile()) return QString();
    QUrl url = QUrl::fromLocalFile(file);
    if (plainTopic && !anchor.isEmpty()) url.setFragment(anchor);
    return url.toString(QUrl::FullyEncoded);
}

void openhelpfile(const QString& path, const QString& topic) {
    const auto fail = [&] {
        throw std::runtime_error("Unable to open help file " + path.toStdString());
    };
    const QString target = helpTarget(path, topic, chmViewerInstalled());
    if (target.isEmpty()) fail();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) fail();
    // Its argument goes as a list: the path never passes through a shell. The process is left
    // to itself when it outlasts the wait (a browser it runs in the foreground).
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(opener, {target});
    if (!process->waitForStarted()) {
        delete process;
        fail();
    }
    if (!process->waitForFinished(kOpenerAnswerMs)) return;
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    if (!opened) fail();
}
