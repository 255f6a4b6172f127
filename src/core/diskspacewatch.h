#pragma once
// Keeps a recording from running into a full disk. While a file is open it asks, at most once
// a second, how much the file's filesystem can still take: below what two minutes of the
// file's format need (at least kWarnBytes) the information line says how many minutes are
// left; below what ten seconds need (at least kStopBytes) the recording ends at once, the file
// is finished properly (header, tags, index) and one message says why and what the file holds.
// A full disk therefore never cuts a file in the middle of a write.
//
// Threads: the main thread only; the block processing calls it. No lock.

#include <cstdint>
#include <string>

struct Config;
struct WaveFormat;
class Clock;
class FreeSpace;
class RecorderView;
class RecordingController;

class DiskSpaceWatch {
public:
    static constexpr uint64_t kWarnBytes = 20u << 20;  // 20 MB
    static constexpr uint64_t kStopBytes = 1u << 20;   // 1 MB
    static constexpr int64_t kWarnSeconds = 120;
    static constexpr int64_t kStopSeconds = 10;
    static constexpr int64_t kIntervalMs = 1000;

    // None of the references is owned. captureFormat's byte rate is assumed for a writer that
    // cannot tell its own. Free space comes from systemFreeSpace() unless setFreeSpace says
    // otherwise.
    DiskSpaceWatch(const Config& config, const WaveFormat& captureFormat, RecorderView& view,
                   const Clock& clock, RecordingController& controller);

    // freeSpace must outlive the watch; null returns to the system's.
    void setFreeSpace(const FreeSpace* freeSpace);

    // Once per block processing, before anything is written. Returns false when it ended the
    // recording. Without an open file it only takes a warning it showed off the line again.
    bool check();

    // Asked before the splitter opens the next part of a recording: asks at once and returns
    // true when the destination can take more than ten seconds of the format. Otherwise it
    // ends the recording (the finished parts stay) with a message, and returns false.
    bool roomForNextPart();

    // The text of the warning for free bytes at rate bytes per second: "Disk space left: 12
    // min", or "... under 1 min".
    static std::string warningText(uint64_t freeBytes, uint64_t bytesPerSecond);

private:
    uint64_t bytesPerSecond() const;
    uint64_t warnBytes() const;
    uint64_t stopBytes() const;
    void showWarning(const std::string& text);
    void endRecording(const std::string& what, uint64_t freeBytes);

    const Config& config_;
    const WaveFormat& captureFormat_;
    RecorderView& view_;
    const Clock& clock_;
    RecordingController& controller_;
    const FreeSpace* freeSpace_;
    bool checked_ = false;  // the open file was checked at lastCheckMs_
    int64_t lastCheckMs_ = 0;
    std::string shown_;  // the warning in the information line, empty when none
};
