#pragma once
// What the recording-source model needs from the sound server: its capture devices, the lines
// one of them offers (its ports, "Stereo Mix", the applications playing), which line is
// recorded, and the level and mute of the sources behind them. PulseSourceBackend implements it
// on the server; the tests script one. Main thread only; change notices and the answers to
// sendLevel are delivered on the main thread too, through the callbacks given.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One line a recording can be taken from.
struct SourceLine {
    enum class Kind {
        Input,        // a port of the device's own source, or that source when it has no ports
        Monitor,      // "Stereo Mix": what an output plays
        Application,  // one application's playback alone; it has no level and no mute
    };
    std::string name;
    Kind kind = Kind::Input;
    uint32_t channels = 1;
};

// A source's level, 0..65535 per channel, and its mute.
struct SourceLevel {
    std::vector<uint32_t> channels;
    bool mute = false;
};

class SourceBackend {
public:
    enum class Change {
        Lines,   // a device or application appeared or left, or a default changed
        Levels,  // a level, a mute or the active port changed
    };
    using Notify = std::function<void(Change change)>;
    // The server's answer to sendLevel: taken, or not with what failed in words for the log
    // (the source and the server's reason, or that no answer came in time).
    using LevelAnswer = std::function<void(bool taken, const std::string& failure)>;

    virtual ~SourceBackend() = default;

    // Number of capture devices.
    virtual int deviceCount() = 0;
    // Opens capture device n (closing the open one) and reads its lines and name; with notify
    // set, change notices go to notify until close(). False when the device cannot be opened.
    virtual bool open(int device, Notify notify) = 0;
    virtual void close() = 0;
    // Of the open device, as read by open().
    virtual std::string deviceName() = 0;
    virtual std::vector<SourceLine> lines() = 0;

    // The line recorded now, -1 when it is none of the lines.
    virtual int chosenLine() = 0;
    // Makes line the one recorded. False when the server refuses.
    virtual bool chooseLine(int line) = 0;

    // The source recorded now. False when there is none with a level (an application's line
    // is recorded) or the server cannot tell.
    virtual bool recordingLevel(SourceLevel& out) = 0;
    // Levels: channel 0 takes left, every further channel right. False when refused.
    virtual bool setRecordingLevel(uint32_t left, uint32_t right) = 0;
    virtual bool setRecordingMute(bool mute) = 0;

    // The source behind a device line. False for an application's line, a line out of range
    // or a source the server no longer has.
    virtual bool lineLevel(int line, SourceLevel& out) = 0;
    virtual bool setLineLevel(int line, uint32_t left, uint32_t right) = 0;

    // The levels of the source behind a device line (line -1: the source recorded now), sent
    // without waiting for the server: from what is known already of the line, its source and
    // channels, nothing is asked of the server first. answer runs once, later, on the main
    // thread (never inside this call): not taken when the server refuses, the source is gone,
    // no answer comes within half a second, or nothing could be sent (an application's line,
    // no connection). A write whose device is closed or reopened, or whose back end is
    // destroyed, before its answer is dropped: answer is then never called.
    virtual void sendLevel(int line, uint32_t left, uint32_t right, LevelAnswer answer) = 0;

    // The application whose line every device lists from its next open on, also while the
    // application plays nothing (the line stored as chosen, before it is chosen); empty: only
    // the applications playing now. A back end without application lines ignores it.
    virtual void keepApplicationLine(const std::string& name) { (void)name; }
};
