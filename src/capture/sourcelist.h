#pragma once
// The list of capture devices. Main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One capture device. Source is the sound server's source name; it is absent for the system's
// default-device entry (which follows whatever the server's default source is).
struct SourceEntry {
    std::optional<std::string> Source;
    std::string Description;
    std::string Module;
    // False for the chosen device while the server no longer has it (unplugged): it keeps its
    // entry so that the choice stays visible until the user makes another.
    bool Present = true;
};

class SourceList {
public:
    // Appends the default-device entry and then one entry per source of the sound server, in
    // the server's order, monitors included. Appends nothing when no server answers; raises
    // SoundServerError when the server fails while listing.
    void Enumerate();

    void Add(SourceEntry device) { items_.push_back(std::move(device)); }
    void Clear() { items_.clear(); }
    std::size_t Count() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const SourceEntry& operator[](std::size_t index) const { return items_.at(index); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<SourceEntry> items_;
};
