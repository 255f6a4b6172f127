// The folders this user and this executable give the settings file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include "common/textutils.h"
#include "settings/configfile.h"

namespace {

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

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

    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) folders.musicDir = localPath(music);
    return folders;
}
