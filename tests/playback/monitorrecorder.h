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

// Runs of counted frames heard: {first, last} each, and the holes bridged (see heardRuns).
struct Runs {
    std::vector<std::pair<int64_t, int64_t>> runs;
    int dropouts = 0;
};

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
    // The runs of counted frames heard, with the holes that PipeWire's lost cycles leave bridged
    // (see heardRuns); lastFrame, when given, is the last frame of what was played.
    Runs runs(int64_t lastFrame = -1) const;
    // True once lastFrame, the last frame played, has been heard (or its loss bridged).
    bool heardTheEnd(int64_t lastFrame) const;

private:
    std::string path_;
    pid_t pid_ = -1;
    bool connected_ = false;
};

// Runs of consecutive counted frames in a recording of 16-bit stereo samples. When a stream is
// late for a graph cycle, PipeWire plays that cycle as silence and drops a cycle of the stream's
// audio, at once or a few cycles later; it does so to any client's stream however full its
// queue (a stalled pipewire-pulse shows it with paplay as well). With bridgeDropouts, a hole of
// up to kLostAtOnce missing counts does not end a run when the run holds at least as much
// silence (in the hole, or earlier and not yet set against another hole); dropouts counts these.
// Audio skipped while the sound went on, or a longer hole (a seek), still ends a run. At the
// end, where no count follows, a hole up to kLostAtOnce frames before lastFrame is bridged once
// the recording has gone on in silence for kQuietAfterEnd frames.
constexpr int64_t kLostAtOnce = 4096;
constexpr int64_t kQuietAfterEnd = 8192;
Runs heardRuns(const std::vector<int16_t>& samples, bool bridgeDropouts, int64_t lastFrame = -1);
// "first..last " for each run, for failure messages.
std::string describeRuns(const std::vector<std::pair<int64_t, int64_t>>& runs);

// Lines that a shell command prints (a count of server objects from pactl list short ...).
int linesOf(const char* command);

}  // namespace playbacktest
