/*
 * Turns starting with the session on and off through one desktop file in the user's autostart
 * folder. The file itself is the only state: setautostart() writes or removes it, and
 * isautostart() reads it back from the same autostartFilePath().
 */
#include "ui/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <stdexcept>

namespace {
const QString kEntryName = QStringLiteral("kestrovastart.desktop");
}  // namespace

QString autostartFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))  // relative values are to be ignored
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/") + kEntryName;
}

bool isautostart() {
    QFile file(autostartFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // The first Exec line decides; one with nothing but blanks after the five characters of
        // "Exec=" counts as off.
        if (line.startsWith(QLatin1String("Exec="))) return !line.mid(5).trimmed().isEmpty();
    }
    return false;
}

QString desktopExecArgument(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (QChar c : program)
        if (reserved.contains(c)) quote = true;
    QString arg;
    if (quote) {
        arg += u'"';
        for (QChar c : program) {
            // Inside the quotes these four characters need a backslash, which is doubled further
            // down: /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" in the file.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') arg += u'\\';
            arg += c;
        }
        arg += u'"';
    } else {
        arg = program;
    }
    // The value is also a desktop-file string, where a backslash is written twice, and field
    // codes start with '%'.
    arg.replace(u'\\', QStringLiteral("\\\\"));
    arg.replace(u'%', QStringLiteral("%%"));
    // Must follow the doubling of backslashes, or the one added here would be doubled too.
    arg.replace(u'\n', QStringLiteral("\\n"));
    return arg;
}

void setautostart(bool on) {
    const QString path = autostartFilePath();
    if (!on) {
        QFile::remove(path);
        return;
    }
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("Cannot create the folder of " + path.toStdString());
    // The text goes to a temporary file that replaces the entry only in commit(), so a failed
    // write leaves the former entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error("Cannot write " + path.toStdString());
    QTextStream out(&file);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Kestrova\n"
        << "Comment=Sound recorder\n"
        << "Exec=" << desktopExecArgument(program) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    // The stream holds text in its own buffer; it must reach the file before commit() puts that in
    // place.
    out.flush();
    if (!file.commit()) throw std::runtime_error("Cannot write " + path.toStdString());
}
