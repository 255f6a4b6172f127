/*
 * Both functions loop until all bytes are out or a call fails, with done counting the bytes
 * already written, so a retry resumes exactly where the last call ended.
 */
#include "common/fileio.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

int writeAll(int fd, const void* first, size_t firstSize, const void* second, size_t secondSize,
             size_t* written) {
    // iovec takes only non-const pointers; writev just reads through them.
    auto* firstBytes = static_cast<uint8_t*>(const_cast<void*>(first));
    auto* secondBytes = static_cast<uint8_t*>(const_cast<void*>(second));
    const size_t size = firstSize + secondSize;
    size_t done = 0;
    int error = 0;
    while (done < size) {
        iovec parts[2];
        int count = 0;
        // With sizes 10 and 20, done = 4 leaves 6 bytes of first and all of second; done = 15
        // leaves second from its byte 5.
        if (done < firstSize) parts[count++] = {firstBytes + done, firstSize - done};
        const size_t intoSecond = done > firstSize ? done - firstSize : 0;
        if (secondSize > intoSecond)
            parts[count++] = {secondBytes + intoSecond, secondSize - intoSecond};
        const ssize_t n = ::writev(fd, parts, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (written) *written = done;
    return error;
}

int pwriteAll(int fd, const void* data, size_t size, off_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        // The offset must advance with done, since pwrite leaves the file's position alone.
        const ssize_t n =
            ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}
