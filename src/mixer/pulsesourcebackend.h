#pragma once
// The lines of a capture device on the sound server. Device n is capture device n, found by its
// source name (the capture device list the window keeps), so that it describes the same device
// whatever appeared or left on the server since the list was read; a device the server no
// longer has opens without lines. Its lines: one per port of the device's source (or one named
// by its description when it has none), then "Stereo Mix", the default sink's monitor; a device
// that is itself a monitor has only "Stereo Mix"; then one line per application playing now
// (named by its application.name, else its binary's name; one line however many streams it
// plays), and the chosen application's line also while it plays nothing. The recording level
// and mute are those of the source now feeding the capture stream; each device line's level is
// the volume of its own source. An application line has no level, and while one is chosen
// there is no recording level or mute either (the application is recorded as it plays).
// Levels 0..65535 map linearly onto the server's volume 0..100% per channel. Choosing a line
// moves the capture stream to that line's source. "Stereo Mix" is the monitor of the default
// output when the device is opened: reopened after the server reports a new default, its line
// names the new monitor.
//
// Main thread only. Change notices from the server (sources, sinks, applications starting and
// stopping their playback, the server's defaults) reach the notify function of open() on the
// main thread, through queued calls. The back end connects again by itself when its server
// goes away and comes back (or another takes its place); that new connection is told as both
// kinds of change, since anything may differ from what was read before.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mixer/sourcebackend.h"

class PulseSourceBackend : public SourceBackend {
public:
    PulseSourceBackend();
    ~PulseSourceBackend() override;

    // How to find the capture stream: its server index (source output), or UINT32_MAX when
    // there is none. Called on the main thread, never with the mainloop lock held.
    void setCaptureStream(std::function<uint32_t()> streamIndex);
    // The source names of the capture device list, in its order: device n is the source named
    // by entry n. Without it, device n is the server's source n. Main thread, no lock held.
    void setCaptureDevices(std::function<std::vector<std::string>()> names);
    // Told the source the capture stream is about to be moved to, before the move (a move the
    // capture layer was not told of is the server's own). Main thread, called with the
    // mainloop lock held, which the capture layer may take again.
    void setCaptureTarget(std::function<void(const std::string& source)> target);
    // Told the application to record alone when an application line is chosen, and "" when a
    // device line is chosen after one (after the capture target has been told that line's
    // source, where the capture layer then records). Main thread, no lock held.
    void setCaptureApplication(std::function<void(const std::string& name)> record);
    // Moves the capture stream to the chosen line's source when it reads elsewhere, as a new
    // ring (which starts on the device's own source) does; with an application line chosen,
    // tells the capture application hook its name instead. Nothing when no line was chosen
    // since the device was opened.
    void followCaptureStream();
    void keepApplicationLine(const std::string& name) override;

    int deviceCount() override;
    bool open(int device, Notify notify) override;
    void close() override;
    std::string deviceName() override;
    std::vector<SourceLine> lines() override;
    int chosenLine() override;
    bool chooseLine(int line) override;
    bool recordingLevel(SourceLevel& out) override;
    bool setRecordingLevel(uint32_t left, uint32_t right) override;
    bool setRecordingMute(bool mute) override;
    bool lineLevel(int line, SourceLevel& out) override;
    bool setLineLevel(int line, uint32_t left, uint32_t right) override;
    // Sent on the mixer's connection as it is: when it is not connected, the write is refused
    // rather than waiting to connect. Its source and channels are those the device was opened
    // with, its volume the last one read or written.
    void sendLevel(int line, uint32_t left, uint32_t right, LevelAnswer answer) override;

    // Mapping of levels onto the server's volume (PA_VOLUME_NORM = 65536 is 65535).
    static uint32_t volumeForLevel(uint32_t level);
    static uint32_t levelForVolume(uint32_t volume);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
