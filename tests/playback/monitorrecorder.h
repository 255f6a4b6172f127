#pragma once
// What the private sound server's "speakers" play, as heard on "speakers.monitor": parec records
// it into a file (16-bit stereo at 44100 Hz, in small fragments) while a test plays. Used with
// countingFrames, the recording says exactly which frames were heard and in what order.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace playbacktest {

class MonitorRecorder {
public:
    // Starts parec and waits until the server lists it (connected() tells whether it did).
    explicit MonitorRecorder(const std::string& path);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    bool connected() const { return connected_; }
    void stop();
    std::vector<int16_t> samples() const;
    // The counted frames heard, in order (silence and frames that count nothing left out).
    std::vector<int64_t> frames() const;
    // True once a frame at or beyond `frame` has been heard last.
    bool holdsFrame(int64_t frame) const;

private:
    std::string path_;
    pid_t pid_ = -1;
    bool connected_ = false;
};

// Runs of consecutive frames: {first, last} each.
std::vector<std::pair<int64_t, int64_t>> frameRuns(const std::vector<int64_t>& frames);
// "first..last " for each run, for failure messages.
std::string describeRuns(const std::vector<std::pair<int64_t, int64_t>>& runs);

// Lines that a shell command prints (a count of server objects from pactl list short ...).
int linesOf(const char* command);

}  // namespace playbacktest
