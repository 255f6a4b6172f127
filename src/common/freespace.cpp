// statvfs needs no state of ours: any thread.

#include "common/freespace.h"

#include <sys/statvfs.h>

namespace {

class SystemFreeSpace final : public FreeSpace {
public:
    std::optional<uint64_t> freeBytes(const std::string& path) const override {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
        // The blocks open to everyone: the root-only reserve of some filesystems is not ours
        // to plan with, even when the program runs as root.
        return uint64_t{info.f_bavail} * uint64_t{info.f_frsize};
    }
};

}  // namespace

const FreeSpace& systemFreeSpace() {
    static const SystemFreeSpace* const instance = new SystemFreeSpace;
    return *instance;
}
