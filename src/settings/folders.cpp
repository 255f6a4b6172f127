// The folders this user and this executable give the settings file and the recordings.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/textutils.h"
#include "settings/configfile.h"

namespace {

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// XDG_MUSIC_DIR as user-dirs.dirs gives it: a line XDG_MUSIC_DIR="$HOME/Music" or
// XDG_MUSIC_DIR="/absolute/path" (shell quoting, with \ before ", \, $ and `). Nothing when the
// file does not set it or sets something else; the last line that sets it counts.
std::optional<QString> musicDirFromUserDirs(const QString& file, const QString& home) {
    QFile dirs(file);
    if (!dirs.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    std::optional<QString> found;
    QTextStream in(&dirs);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        static const QString kKey = QStringLiteral("XDG_MUSIC_DIR=\"");
        if (!line.startsWith(kKey) || !line.endsWith(QLatin1Char('"')) ||
            line.size() < kKey.size() + 1)
            continue;
        const QString quoted = line.mid(kKey.size(), line.size() - kKey.size() - 1);
        QString value;
        for (qsizetype i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == QLatin1Char('\\') && i + 1 < quoted.size()) ++i;
            value += quoted[i];
        }
        if (value == QLatin1String("$HOME") || value.startsWith(QLatin1String("$HOME/"))) {
            found = home + value.mid(5);
        } else if (value.startsWith(QLatin1Char('/'))) {
            found = value;
        }  // anything else (a relative path) is not valid there and is passed over
    }
    return found;
}

}  // namespace

std::string userMusicDir() {
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = home + QStringLiteral("/.config");
    // The order of xdg-user-dirs' own lookup: the file, then the environment, then ~/Music.
    QString music;
    if (const auto fromFile =
            musicDirFromUserDirs(configHome + QStringLiteral("/user-dirs.dirs"), home)) {
        music = *fromFile;
    } else if (const QString fromEnv = qEnvironmentVariable("XDG_MUSIC_DIR");
               fromEnv.startsWith(QLatin1Char('/'))) {
        music = fromEnv;
    } else {
        music = home + QStringLiteral("/Music");
    }
    music = QDir::cleanPath(music);
    return QDir::isAbsolutePath(music) ? localPath(music) : std::string();
}

std::string installedDataDir(const std::string& executable) {
    const std::filesystem::path binDir = std::filesystem::path(executable).parent_path();
    if (binDir.filename() != "bin") return {};
    const std::filesystem::path dataDir = binDir.parent_path() / "share" / "kestrova";
    std::error_code error;
    if (!std::filesystem::is_directory(dataDir, error)) return {};
    return withTrailingSlash(dataDir.string());
}

SettingsFolders systemSettingsFolders() {
    SettingsFolders folders;

    // The kernel's own record of the running executable; it needs no QCoreApplication.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path()) {
        folders.programDir = withTrailingSlash(executable.parent_path().string());
        const std::string dataDir = installedDataDir(executable.string());
        if (!dataDir.empty()) {
            folders.programDir = dataDir;
            folders.programDirHoldsSettings = false;
        }
    }

    // $XDG_CONFIG_HOME/kestrova/, where only an absolute XDG_CONFIG_HOME counts.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome)) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    folders.appDataDir = withTrailingSlash(localPath(configHome)) + "kestrova/";

    folders.musicDir = userMusicDir();
    return folders;
}
