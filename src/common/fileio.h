#pragma once
// Whole-buffer writes to a file descriptor: retried after interruptions and partial writes.
// Each returns 0, or the errno of the failure (EIO when the system wrote nothing and gave no
// reason). Any thread; they keep no state.

#include <sys/types.h>

#include <cstddef>

// Writes first and then second (which may be null and empty) at the file's position as one
// stretch of the file. *written, when given, gets the bytes that made it, also on failure.
int writeAll(int fd, const void* first, size_t firstSize, const void* second, size_t secondSize,
             size_t* written = nullptr);

inline int writeAll(int fd, const void* data, size_t size, size_t* written = nullptr) {
    return writeAll(fd, data, size, nullptr, 0, written);
}

// Writes data at offset without moving the file's position.
int pwriteAll(int fd, const void* data, size_t size, off_t offset);
