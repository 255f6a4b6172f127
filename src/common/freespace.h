#pragma once
// How much more the filesystem holding a file can take. The recording core asks it while a
// recording runs; tests stand in a double where no small filesystem can be mounted.

#include <cstdint>
#include <optional>
#include <string>

class FreeSpace {
public:
    virtual ~FreeSpace() = default;
    // Bytes a program without special rights can still write on the filesystem that holds
    // path (a file or a folder); nothing when the system cannot tell. Any thread.
    virtual std::optional<uint64_t> freeBytes(const std::string& path) const = 0;
};

// The system's answer (statvfs). Never destroyed; any thread.
const FreeSpace& systemFreeSpace();
