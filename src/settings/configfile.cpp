// Finding, loading and saving kvr.xml in the program folder or the application-data folder.
// Main thread only, once at start-up and once at exit; no shared state.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/fileio.h"
#include "common/logging.h"
#include "common/messageboxes.h"
#include "common/textutils.h"
#include "settings/configfile.h"

namespace {

const char kMessageTitle[] = "Kestrova";

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

// Present as a regular file, directly or through a link. A folder, a dangling link or a named
// pipe (whose read would block start-up for ever) is no settings file.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        reason = "read error";
        return false;
    }
    return true;
}

// Replaces the file at path with bytes so that a crash or a full disk at any moment leaves
// either the old file or the complete new one: the text goes to a temporary file in the same
// folder, is flushed to the disk, and is then renamed over the old name. Only a regular file, or
// a link to one, is replaced; a link keeps pointing at the new file. Anything else (a folder, a
// device, a named pipe, a dangling link) is never written through: renaming over it would turn
// a device node into a plain file. A file this user may not write is refused, as truncating it
// would be. On failure reason holds the system's text.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& reason) {
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) {
            reason = std::strerror(errno) + std::string(" (a link that leads nowhere)");
            return false;
        }
        target = resolved;
        std::free(resolved);
    }
    bool existed = false;
    mode_t mode = 0666;
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            reason = std::strerror(EISDIR);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            reason = "Not a regular file";
            return false;
        }
        if (::access(target.c_str(), W_OK) != 0) {
            reason = std::strerror(errno);
            return false;
        }
        existed = true;
        mode = info.st_mode & 07777;
    }

    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    // A name of our own with O_EXCL, so that the kernel applies the umask to a new file.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = joinPath(folder, "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(attempt));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }

    int failure = writeAll(fd, bytes.data(), bytes.size());
    bool ok = failure == 0;
    if (ok && ((existed && ::fchmod(fd, mode) != 0) || ::fsync(fd) != 0)) {
        ok = false;
        failure = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        reason = std::strerror(failure);
        ::unlink(temporary.c_str());
        return false;
    }

    // Make the rename itself durable; the file is already complete either way.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

void defaultconfig(Config& record, const SettingsFolders& folders) {
    const std::string settingsDir = std::move(record.settingsDir);
    const bool autoStopEnabled = record.autoStopEnabled;
    const int32_t autoStopSeconds = record.autoStopSeconds;
    record = Config{};
    record.pathDir = withTrailingSlash(folders.programDir);
    record.archiveDir = folders.musicDir;
    record.settingsDir = settingsDir;
    record.autoStopEnabled = autoStopEnabled;
    record.autoStopSeconds = autoStopSeconds;
}

void loadconfig(const std::string& fileName, Config& record, const SettingsFolders& folders,
                MessageBoxes& messages) {
    // Both folders are looked at; the program folder's file wins when both exist.
    record.settingsDir.clear();
    bool found = false;
    const std::string noFolder;
    const std::string& programDir = folders.programDirHoldsSettings ? folders.programDir : noFolder;
    for (const std::string* folder : {&folders.appDataDir, &programDir}) {
        if (!folder->empty() && fileExists(joinPath(*folder, fileName))) {
            record.settingsDir = *folder;
            found = true;
        }
    }
    if (!found) {
        defaultconfig(record, folders);
        return;
    }

    const std::string path = joinPath(record.settingsDir, fileName);
    std::string bytes;
    std::string reason;
    if (readWholeFile(path, bytes, reason) && configFromXml(bytes, record, &reason)) return;
    qCWarning(lcSettings, "Reading %s: %s; it is kept as %s.broken", path.c_str(), reason.c_str(),
              path.c_str());

    messages.showMessage("Error loading settings. Default settings will be restored", kMessageTitle,
                         MessageIcon::Information);
    // Kept beside, not deleted: it may hold a hand edit worth mending. A failure to move it
    // is ignored; the next save replaces it.
    ::rename(path.c_str(), (path + ".broken").c_str());
    defaultconfig(record, folders);
}

bool saveconfig(const std::string& fileName, const Config& record, const SettingsFolders& folders,
                MessageBoxes& messages) {
    const std::string text = configToXml(record);
    std::string reason = "no folder for the settings";
    if (folders.programDirHoldsSettings && !folders.programDir.empty() &&
        replaceFile(joinPath(folders.programDir, fileName), text, reason)) {
        return true;
    }
    // The program folder's failure is not shown; the application-data folder takes over.
    if (folders.programDirHoldsSettings && !folders.programDir.empty())
        qCInfo(lcSettings, "Saving the settings in %s: %s", folders.programDir.c_str(),
               reason.c_str());
    std::string path = fileName;
    if (!folders.appDataDir.empty()) {
        path = joinPath(folders.appDataDir, fileName);
        std::error_code error;
        std::string folder = folders.appDataDir;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        std::filesystem::create_directories(folder, error);
        if (error) {
            reason = error.message();
        } else if (replaceFile(path, text, reason)) {
            return true;
        }
    }
    qCWarning(lcSettings, "Saving the settings in %s: %s", path.c_str(), reason.c_str());
    messages.showMessage("Settings could not be saved: " + path + ": " + reason, kMessageTitle,
                         MessageIcon::Error);
    return false;
}
