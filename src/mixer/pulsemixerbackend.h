#pragma once
// The mixer of a capture device on the sound server. Mixer n belongs to capture device n, found
// by its source name (the capture device list the window keeps), so that it describes the same
// device whatever appeared or left on the server since the list was read; a device the server
// no longer has opens without lines. It has one recording destination with a level (the volume of
// the source now feeding the capture stream), a switch (that source's mute) and a single-choice
// selector whose items are the source lines: one per port of the device's source (or one named
// by its description when it has none), then "Stereo Mix", the default sink's monitor; a device
// that is itself a monitor has only "Stereo Mix"; then one line per application playing now
// (named by its application.name, else its binary's name; one line however many streams it
// plays), and the chosen application's line also while it plays nothing. Each device line has
// a level: the volume of its source. An application line has no controls, and while one is
// chosen the destination has no level or mute either (the application is recorded as it
// plays). Levels 0..65535 map linearly onto the server's volume 0..100% per channel.
// Choosing a line moves the capture stream to that line's source. "Stereo Mix" is the monitor of
// the default output when the device is opened: reopened after the server reports a new
// default, its line names the new monitor.
//
// Main thread only. Change notices from the server (sources, sinks, applications starting and
// stopping their playback, the server's defaults) reach the notify function of open() on the
// main thread, through queued calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mixer/mixerbackend.h"

class PulseMixerBackend : public MixerBackend {
public:
    PulseMixerBackend();
    ~PulseMixerBackend() override;

    // How to find the capture stream: its server index (source output), or UINT32_MAX when
    // there is none. Called on the main thread, never with the mainloop lock held.
    void setCaptureStream(std::function<uint32_t()> streamIndex);
    // The source names of the capture device list, in its order: mixer n is the source named
    // by entry n. Without it, mixer n is the server's source n. Main thread, no lock held.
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
    int mixerOfCaptureDevice(int captureDevice) override;
    int open(int mixer, Notify notify) override;
    void close() override;
    bool caps(MixerCaps& out) override;
    bool destinationLine(uint32_t destination, MixerLine& out) override;
    bool sourceLine(uint32_t destination, uint32_t source, MixerLine& out) override;
    bool lineControls(uint32_t lineId, uint32_t count, std::vector<MixerControl>& out) override;
    bool controlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                       std::vector<uint32_t>& out) override;
    bool controlTexts(uint32_t controlId, uint32_t channels, uint32_t items,
                      std::vector<MixerListText>& out) override;
    bool setControlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                          const std::vector<uint32_t>& values) override;

    // Mapping of levels onto the server's volume (PA_VOLUME_NORM = 65536 is 65535).
    static uint32_t volumeForLevel(uint32_t level);
    static uint32_t levelForVolume(uint32_t volume);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
