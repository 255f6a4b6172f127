#pragma once
// The recording-source model: the capture device whose lines are open, those lines as the
// server listed them when the device was opened, and the line operations the recording source
// needs (read a line's level, set it, choose the line). Nothing here raises or shows a message;
// callers turn the outcomes into messages.
//
// Main thread only. Change notices from the back end arrive on the main thread and call
// onLinesChanged / onLevelsChanged there; the answers to sendLevel call onLevelAnswer there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // The level (on every channel) to the source behind line (-1: the source recorded now),
    // without waiting for the server. At most one write is on its way: a level sent meanwhile
    // waits, replacing one that waited before it (the newest wins), and goes once the answer
    // has come. Each answer is told to onLevelAnswer. False, and nothing sent, when no such
    // line exists or it takes no level (an application's). Opening or closing a device drops
    // the write on its way (its answer is never told) and the one waiting.
    bool sendLevel(int line, int level);
    // The level waiting is dropped and the answer to the write on its way is not told; the
    // next level sent goes once that answer has come.
    void forgetLevelWrites();
    // The level waiting is dropped.
    void dropWaitingLevel() { waiting_.reset(); }
    // True while a level sent is on its way or waiting: what the server reports meanwhile may
    // be older than the level sent.
    bool levelWritesPending() const { return writeOnItsWay_ != 0 || waiting_.has_value(); }
    // Makes line the one recorded. False when no such line exists.
    bool chooseLine(int line);
    // The line recorded now, -1 when none of them.
    int chosenLine();
    void unmuteRecording();

    Changed onLinesChanged;
    Changed onLevelsChanged;
    struct LevelAnswer {
        int level = 0;
        bool taken = false;
        std::string failure;  // what failed, for the log, when not taken
    };
    std::function<void(const LevelAnswer& answer)> onLevelAnswer;
    // Called after an answer (told or not) once no level write is pending any more.
    Changed onLevelWritesSettled;

    SourceBackend& backend() { return *backend_; }

private:
    void close();
    bool exists(int line) const { return line >= 0 && line < static_cast<int>(lines_.size()); }
    void notified(SourceBackend::Change change);
    bool takesLevel(int line) const;
    void sendWaitingLevel();
    void levelAnswered(uint64_t write, int level, bool taken, const std::string& failure);

    std::unique_ptr<SourceBackend> backend_;
    int deviceCount_ = 0;
    int device_ = -1;
    std::string deviceName_;
    std::vector<SourceLine> lines_;
    struct LevelWrite {
        int line;
        int level;
    };
    std::optional<LevelWrite> waiting_;
    uint64_t writesSent_ = 0;
    uint64_t writeOnItsWay_ = 0;  // 0: none
    uint64_t tellFrom_ = 1;       // answers to writes numbered below are not told
};
