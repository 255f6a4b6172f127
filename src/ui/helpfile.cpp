#include "ui/helpfile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

// How long the viewer question may take, and how long the opener may take to say whether it
// opened the page. Openers hand the file to a running program and end at once; one that runs a
// browser in the foreground is still running then, which counts as opened.
constexpr int kQueryMs = 5000;
constexpr int kOpenerAnswerMs = 3000;

// One opening of the help, from the viewer question to the opener's answer. It deletes itself
// when done; an opener that outlasts the wait is left to itself and deleted when it ends.
class HelpOpening : public QObject {
public:
    HelpOpening(const QString& path, const QString& topic, HelpFailed failed)
        : path_(path),
          topic_(topic),
          failed_(std::move(failed)),
          // Both looked up now, with the environment of the moment the help was asked for.
          xdgMime_(QStandardPaths::findExecutable(QStringLiteral("xdg-mime"))),
          opener_(QStandardPaths::findExecutable(QStringLiteral("xdg-open"))) {
        deadline_.setSingleShot(true);
    }

    void start() {
        if (xdgMime_.isEmpty()) return viewerKnown(false);
        auto* query = new QProcess(this);
        connect(query, &QProcess::finished, this, [this, query](int code, QProcess::ExitStatus) {
            viewerKnown(code == 0 && !query->readAllStandardOutput().trimmed().isEmpty());
        });
        connect(query, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) viewerKnown(false);
        });
        connect(&deadline_, &QTimer::timeout, this, [this, query] {
            query->kill();
            viewerKnown(false);
        });
        deadline_.start(kQueryMs);
        query->start(xdgMime_, {QStringLiteral("query"), QStringLiteral("default"),
                                QStringLiteral("application/vnd.ms-htmlhelp")});
    }

private:
    void viewerKnown(bool viewer) {
        if (asked_) return;
        asked_ = true;
        deadline_.stop();
        deadline_.disconnect();
        target_ = helpTarget(path_, topic_, viewer);
        if (target_.isEmpty() || opener_.isEmpty()) return finish(false);
        // Its argument goes as a list: the path never passes through a shell.
        auto* process = new QProcess(this);
        connect(process, &QProcess::finished, this,
                [this, process](int code, QProcess::ExitStatus status) {
                    finish(status == QProcess::NormalExit && code == 0);
                });
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) finish(false);
        });
        connect(&deadline_, &QTimer::timeout, this, [this, process] {
            // Still running: opened. The process goes its own way and is freed when it ends.
            process->setParent(nullptr);
            disconnect(process, nullptr, this, nullptr);
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            finish(true);
        });
        deadline_.start(kOpenerAnswerMs);
        process->start(opener_, {target_});
    }

    void finish(bool opened) {
        if (done_) return;
        done_ = true;
        deadline_.stop();
        if (!opened && failed_) failed_(helpFailureText(path_, target_));
        deleteLater();
    }

    QString path_;
    QString topic_;
    HelpFailed failed_;
    QString xdgMime_;
    QString opener_;
    QString target_;  // what the opener was given; empty when there was nothing to open
    QTimer deadline_;
    bool asked_ = false;
    bool done_ = false;
};

}  // namespace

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

QString htmlHelpIndex(const QString& path) {
    return QFileInfo(path).absolutePath() + QStringLiteral("/help/index.html");
}

std::string helpFailureText(const QString& path, const QString& target) {
    const QString index = htmlHelpIndex(path);
    QString text;
    if (target.isEmpty()) {
        text = QStringLiteral("Unable to open help file %1\n\nThe manual is missing: neither it nor "
                              "%2 exists.")
                   .arg(path, index);
    } else if (target.startsWith(QStringLiteral("file:"))) {
        text = QStringLiteral("Unable to open help file %1\n\nNo program to show HTML pages is "
                              "installed. Open this file in a web browser.")
                   .arg(index);
    } else {
        text = QStringLiteral("Unable to open help file %1\n\nThe viewer for compiled help could not "
                              "open it.")
                   .arg(path);
        if (QFileInfo(index).isFile())
            text += QStringLiteral(" The same manual is in %1; open it in a web browser.").arg(index);
    }
    return text.toStdString();
}

void openhelpfile(const QString& path, const QString& topic, HelpFailed failed) {
    (new HelpOpening(path, topic, std::move(failed)))->start();
}
