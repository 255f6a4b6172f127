#pragma once
// The playback devices and the device the channels play on. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playback/soundbuffer.h"

class PlaybackChannel;

class PlaybackOutput {
public:
    // Lists the devices (default device first, then every device of the service); without a
    // service the list is empty. The back end defaults to the sound server's.
    explicit PlaybackOutput(std::unique_ptr<PlaybackBackend> backend = nullptr);
    ~PlaybackOutput();
    PlaybackOutput(const PlaybackOutput&) = delete;
    PlaybackOutput& operator=(const PlaybackOutput&) = delete;

    int DeviceCount() const { return int(devices_.size()); }
    // The device's description; "" for an index out of range.
    std::string DeviceName(int index) const;
    std::string DeviceIdentifier(int index) const;
    // False for the selected device while the service no longer has it; true for every other.
    bool DevicePresent(int index) const;
    // Lists the devices again (the service reported one appearing or leaving). The selected
    // device stays selected by its identity, wherever it now is; one that is gone stays in the
    // list, where it was as far as possible, as not present, until another is selected. No
    // service: the list stays as it was. True when the list changed. Throws SoundServerError
    // when the service fails while listing.
    bool RefreshDevices();

    int SelectedDevice() const { return selected_; }
    // Takes effect at the next opening of the device; an index out of range is ignored.
    void SelectDevice(int index);
    // Releases the sound buffer of every channel on this output (their playback stops without
    // an end notice; each is left stopped with nothing filled), then the device. The next Play
    // opens the selected device again.
    void CloseDevice();
    bool DeviceOpen() const { return open_; }

    // For PlaybackChannel: opens the selected device when it is not open, then makes a buffer
    // on it. Throws SoundServerError, also when the selected device is not present (nothing
    // else plays in its place).
    std::unique_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, uint32_t bytes,
                                              int32_t volume, int32_t pan);
    void Register(PlaybackChannel* channel);
    void Unregister(PlaybackChannel* channel);

private:
    std::unique_ptr<PlaybackBackend> backend_;
    std::vector<PlaybackDevice> devices_;
    std::vector<PlaybackChannel*> channels_;
    int selected_ = 0;
    bool open_ = false;
};
