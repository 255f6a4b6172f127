/*
 * Tries an exclusive create first, then falls back to emptying an existing regular file, matching
 * the entry checked by name against the one opened. Removal relies on the same identity test.
 */
#include "writers/recordingfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "writers/writer.h"

namespace {

[[noreturn]] void fail(const std::string& reason) {
    throw WriterError("Can not open file: " + reason);
}

[[noreturn]] void failWith(int error) {
    fail(std::strerror(error));
}

// Inode numbers are unique only within one file system, so the device must match too.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int createRecordingFile(const std::string& path, bool readToo) {
    // Non-blocking while it is opened: a pipe put in place between the checks below must not
    // hang the recorder.
    const int access = (readToo ? O_RDWR : O_WRONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat before {};
        if (::lstat(path.c_str(), &before) != 0) failWith(errno);
        if (S_ISLNK(before.st_mode)) fail("the name is taken by a symbolic link");
        if (!S_ISREG(before.st_mode)) fail("the name is taken by something other than a file");
        // Without O_CREAT a name that vanished since lstat fails with ENOENT; without O_TRUNC
        // nothing is emptied before fstat confirms the file.
        fd = ::open(path.c_str(), access);
        // O_NOFOLLOW gives ELOOP for a link that appeared after lstat; it is reported as a taken
        // name.
        if (fd < 0) failWith(errno == ELOOP ? EEXIST : errno);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameFile(before, opened)) {
            ::close(fd);
            fail("the file was replaced while it was being opened");
        }
        if (::ftruncate(fd, 0) != 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            failWith(error);
        }
    }
    if (fd < 0) failWith(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void discardRecordingFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    // lstat examines a link itself, so a link to the open file does not match and stays.
    const bool mine = fd >= 0 && ::fstat(fd, &opened) == 0 &&
                      ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
    if (mine) ::unlink(path.c_str());
    if (fd >= 0) ::close(fd);
}
