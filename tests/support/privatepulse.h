#pragma once
// A sound server of the test's own, for tests that stop, kill and restart it: PulseAudio, or
// PipeWire serving the PulseAudio protocol (PipeWire, its session manager WirePlumber and its
// pulse server, on a session bus of their own), in a temporary folder with the same devices as
// scripts/test's server (a null sink "speakers" and a pipe source "line" fed through a FIFO).
// The process's PULSE_SERVER is pointed at it, so it must be started before the code under test
// first connects. Test thread only.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PrivatePulse {
public:
    struct Devices {
        bool line = true;  // the pipe source "line"
        int lineRate = 44100;
        int lineChannels = 2;
    };

    enum class Kind { PulseAudio, PipeWire };

    // Makes the folder; start() starts the server.
    explicit PrivatePulse(Kind kind = Kind::PulseAudio);
    // The kind of server scripts/test runs the current suite on.
    static Kind suiteKind();
    // Kills a server still running and removes the folder.
    ~PrivatePulse();

    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    // Starts the server with devices and points PULSE_SERVER at it; false when it did not
    // answer within 30 s. The socket path is the same on every start.
    bool start(const Devices& devices);
    bool start() { return start(Devices{}); }
    // SIGKILL, and waits until the process is gone (for PipeWire: every process of the server).
    void kill();
    // SIGSTOP / SIGCONT (for PipeWire: its pulse server).
    void pause();
    void resume();
    pid_t pid() const { return pid_; }

    std::string fifoPath() const { return dir_ + "/line.fifo"; }
    // "unix:<socket>", as PULSE_SERVER takes it.
    std::string serverAddress() const;
    // Writes into the line's FIFO; blocks until all is written. False when it could not.
    bool writeToLine(const std::vector<uint8_t>& bytes) const;
    // Like a sound card nobody reads from: writes only when the server has taken all but
    // `backlog` bytes of what was written before, and drops bytes otherwise (returning true).
    bool writeToLineDroppingBacklog(const std::vector<uint8_t>& bytes, size_t backlog) const;
    // The name of the source that record stream (source output) `output` reads from, as this
    // server reports it; empty when there is no such stream.
    std::string sourceOfOutput(uint32_t output) const;
    // Runs a pactl command against this server; returns its exit status.
    int pactl(const std::string& arguments, std::string* output = nullptr) const;

private:
    bool write(const std::vector<uint8_t>& bytes, size_t backlog) const;
    bool startPipeWire();
    std::string lineArguments(const Devices& devices) const;
    pid_t spawn(std::vector<std::string> args, const std::string& log);
    std::vector<std::string> environment() const;

    Kind kind_;
    std::string dir_;
    pid_t pid_ = -1;               // the server that speaks the PulseAudio protocol
    std::vector<pid_t> helpers_;  // PipeWire: the session bus, PipeWire and WirePlumber
};
