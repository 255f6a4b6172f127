#pragma once
// The recording-source model: the capture device whose lines are open, those lines as the
// server listed them when the device was opened, and the line operations the recording source
// needs (read a line's level, set it, choose the line). Nothing here raises or shows a message;
// callers turn the outcomes into messages.
//
// Main thread only. Change notices from the back end arrive on the main thread and call
// onLinesChanged / onLevelsChanged there.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mixer/sourcebackend.h"

class SourceModel {
public:
    using Changed = std::function<void()>;

    // What readLine found; levels are -1 when the line has none.
    struct LineState {
        int leftLevel = -1;
        int rightLevel = -1;
        bool hasLevel = false;
        bool isStereo = false;
        bool mute = false;  // of the source recorded now (line -1 only)
    };

    // Counts the devices once and opens device 0 when there is any.
    explicit SourceModel(std::unique_ptr<SourceBackend> backend);
    ~SourceModel();

    SourceModel(const SourceModel&) = delete;
    SourceModel& operator=(const SourceModel&) = delete;

    int deviceCount() const { return deviceCount_; }
    // The open device, -1 when none is.
    int device() const { return device_; }
    // Closes the open device, then opens capture device n; -1 (and no lines) when that fails.
    void openDevice(int n);
    const std::string& deviceName() const { return deviceName_; }
    const std::vector<SourceLine>& lines() const { return lines_; }
    bool isApplicationLine(int line) const;

    // line: an index into lines(), or -1 for the source recorded now. False only when no such
    // line exists (with no device open, none does).
    bool readLine(int line, LineState& state);
    // Sets the level (right -1: left on every channel; left -1 leaves it alone). False when no
    // such line exists or the level cannot be set: a line without one (an application's), a
    // source that is gone, a server that refuses.
    bool setLevel(int line, int left, int right);
    // Makes line the one recorded. False when no such line exists.
    bool chooseLine(int line);
    // The line recorded now, -1 when none of them.
    int chosenLine();
    void unmuteRecording();

    Changed onLinesChanged;
    Changed onLevelsChanged;

    SourceBackend& backend() { return *backend_; }

private:
    void close();
    bool exists(int line) const { return line >= 0 && line < static_cast<int>(lines_.size()); }
    void notified(SourceBackend::Change change);

    std::unique_ptr<SourceBackend> backend_;
    int deviceCount_ = 0;
    int device_ = -1;
    std::string deviceName_;
    std::vector<SourceLine> lines_;
};
