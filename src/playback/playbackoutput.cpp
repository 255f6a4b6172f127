/*
 * Keeps the list of playback devices and the selected one, and makes sound buffers for the
 * channels through a back end. Channels register themselves here, so that closing the device can
 * release their buffers and destroying the output can detach them. The device is opened by the
 * first CreateBuffer after a close, not by selecting it. The class has no lock of its own.
 */
#include "playback/playbackoutput.h"

#include <algorithm>

#include "playback/playbackchannel.h"
#include "soundserver/soundservererror.h"

PlaybackOutput::PlaybackOutput(std::unique_ptr<PlaybackBackend> backend)
    : backend_(backend ? std::move(backend) : makePulsePlaybackBackend()) {
    devices_ = backend_->Enumerate();
}

PlaybackOutput::~PlaybackOutput() {
    // Channels normally go first; one that outlives its output must not call back into it.
    for (PlaybackChannel* channel : channels_) channel->DetachOutput();
}

std::string PlaybackOutput::DeviceName(int index) const {
    return index >= 0 && index < DeviceCount() ? devices_[size_t(index)].description : "";
}

std::string PlaybackOutput::DeviceIdentifier(int index) const {
    return index >= 0 && index < DeviceCount() ? devices_[size_t(index)].identifier : "";
}

bool PlaybackOutput::DevicePresent(int index) const {
    // An empty list counts as present too, so CreateBuffer then goes on and leaves the answer to
    // the back end.
    return index < 0 || index >= DeviceCount() || devices_[size_t(index)].present;
}

bool PlaybackOutput::RefreshDevices() {
    std::vector<PlaybackDevice> fresh = backend_->Enumerate();
    if (fresh.empty()) return false;
    // With nothing listed before, the default device (identifier "") is the one selected.
    const PlaybackDevice chosen =
        selected_ < DeviceCount() ? devices_[size_t(selected_)] : PlaybackDevice{};
    auto at = std::find_if(fresh.begin(), fresh.end(), [&](const PlaybackDevice& device) {
        return device.identifier == chosen.identifier;
    });
    if (at == fresh.end()) {
        PlaybackDevice gone = chosen;
        gone.present = false;
        // The missing device goes back to its old index, or to the end of a shorter list: with
        // selected_ 3 and one device left, it is inserted at 1. The iterator is taken anew because
        // insert invalidates the old one.
        at = fresh.insert(fresh.begin() + std::min<ptrdiff_t>(selected_, ptrdiff_t(fresh.size())),
                          std::move(gone));
    }
    // Compared after the insertion, so a device already marked as gone does not count as a change
    // again.
    const bool changed = fresh.size() != devices_.size() ||
                         !std::equal(fresh.begin(), fresh.end(), devices_.begin(),
                                     [](const PlaybackDevice& a, const PlaybackDevice& b) {
                                         return a.identifier == b.identifier &&
                                                a.description == b.description &&
                                                a.present == b.present;
                                     });
    selected_ = int(at - fresh.begin());
    devices_ = std::move(fresh);
    return changed;
}

void PlaybackOutput::SelectDevice(int index) {
    if (index < 0 || index >= DeviceCount()) return;
    selected_ = index;
}

void PlaybackOutput::CloseDevice() {
    for (PlaybackChannel* channel : channels_) channel->ReleaseBuffer();
    open_ = false;
}

std::unique_ptr<SoundBuffer> PlaybackOutput::CreateBuffer(const WaveFormat& format, uint32_t bytes,
                                                          int32_t volume, int32_t pan) {
    if (!DevicePresent(selected_))
        throwSoundError(SoundError::NoSuchDevice, "Opening the playback device");
    const std::string identifier = DeviceIdentifier(selected_);
    if (!open_) {
        backend_->OpenDevice(identifier);
        // Set only once OpenDevice has returned, so after a throw the next call tries again.
        open_ = true;
    }
    return backend_->CreateBuffer(identifier, format, bytes, volume, pan);
}

void PlaybackOutput::Register(PlaybackChannel* channel) {
    // The pointer is not owned; the channel's destructor takes it out again through Unregister.
    channels_.push_back(channel);
}

void PlaybackOutput::Unregister(PlaybackChannel* channel) {
    channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}
