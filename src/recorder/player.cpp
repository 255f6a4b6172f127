#include "recorder/player.h"

#include <exception>
#include <filesystem>

#include "common/knobvolume.h"
#include "common/logging.h"
#include "common/messageboxes.h"
#include "core/recordingcontroller.h"
#include "playback/playbackchannel.h"
#include "playback/playbackoutput.h"
#include "playback/playerdisplay.h"
#include "recorder/recorderdisplay.h"
#include "settings/config.h"

namespace {

std::filesystem::file_status statusOf(const std::string& path) {
    std::error_code error;
    return path.empty() ? std::filesystem::file_status(std::filesystem::file_type::not_found)
                        : std::filesystem::status(path, error);
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

Player::Player(const Config& config, RecordingController& controller, RecorderDisplay& display,
               MessageBoxes& messages)
    : config_(config), controller_(controller), display_(display), messages_(messages) {}

Player::~Player() = default;

bool Player::create() {
    try {
        output_ = std::make_unique<PlaybackOutput>();
        channel_ = std::make_unique<PlaybackChannel>(*output_);
        channel_->OnEnd = [this] { finished(); };
        return true;
    } catch (const std::exception& error) {
        qCWarning(lcPlayback, "Creating the player: %s", error.what());
        channel_.reset();
        output_.reset();
        messages_.showMessage(std::string("Sound Playback Error\n\n") + error.what(), "Error",
                              MessageIcon::Error);
        return false;
    }
}

Player::DeviceChoice Player::selectStoredDevice() {
    if (!output_) return {-1, false};
    const int count = output_->DeviceCount();
    const bool gone = config_.playbackCard >= count && count > 0;
    const int index =
        config_.playbackCard >= 0 && config_.playbackCard < count ? config_.playbackCard : 0;
    output_->SelectDevice(index);
    return {count > 0 ? index : -1, gone};
}

bool Player::playing() const {
    return channel_ && controller_.state().transportMode == kPlaybackMode;
}

void Player::start(const std::string& path) {
    const std::filesystem::file_status status = statusOf(path);
    if (!std::filesystem::exists(status) || !channel_ || controller_.recordingInProgress()) return;
    if (!std::filesystem::is_regular_file(status)) {
        // A FIFO, a socket or a device could hold the reader for good: never opened.
        qCWarning(lcPlayback, "Not playing %s: no regular file", path.c_str());
        controller_.state().lastFileName.clear();
        messages_.showMessage("Cannot play \"" + baseName(path) + "\": it is no regular file.",
                              "Kestrova", MessageIcon::Error);
        return;
    }
    if (channel_->state() != PlaybackChannel::Stopped) {
        try {
            channel_->Halt();
        } catch (const std::exception& error) {
            // What a lost server played is released with the file below.
            qCWarning(lcPlayback, "Stopping the file played before: %s", error.what());
        }
    }
    RecordingState& state = controller_.state();
    state.paused = false;
    display_.showFileName("File:  " + baseName(path), path);
    display_.showStatus("Play", LabelColor::Ready);
    display_.setButtonEnabled(TransportButton::Record, false);
    display_.setButtonEnabled(TransportButton::Pause, true);
    display_.setButtonEnabled(TransportButton::Stop, true);
    state.transportMode = kPlaybackMode;
    display_.setKnobPosition(config_.mixerPlayback);
    display_.playbackStarting();
    try {
        channel_->Open(path);
    } catch (const std::exception& e) {
        // A file that cannot be played leaves the recorder ready for the next action, which
        // asks for another file.
        closeFile();
        backToRecordingMode("Ready");
        state.lastFileName.clear();
        qCWarning(lcPlayback, "Opening %s to play: %s", path.c_str(), e.what());
        messages_.showMessage(e.what(), "Kestrova", MessageIcon::Error);
        return;
    }
    const WaveFormat format = channel_->Format();
    display_.showPlayedFormat(channel_->FormatName(), int(format.sampleRate), format.channels);
    call([this] {
        // The knob tells the truth: the file starts at the volume it shows.
        channel_->setVolume(playbackVolumeForKnob(config_.mixerPlayback));
        channel_->Seek(0);
        channel_->Play();
    });
}

void Player::choose(const std::string& path) {
    if (path.empty()) return;
    if (controller_.recordingInProgress()) {
        qCInfo(lcPlayback, "Not opening %s: a recording runs", path.c_str());
        messages_.showMessage(
            "Kestrova is recording. Open \"" + baseName(path) + "\" once the recording has ended.",
            "Kestrova", MessageIcon::Information);
        return;
    }
    // Stop as the Stop button does: "Ready", the knob back at the recording level.
    if (controller_.state().transportMode == kPlaybackMode) controller_.StopClick();
    controller_.state().lastFileName = path;
    display_.showFileName("File:  " + baseName(path), path);
}

template <class Call>
bool Player::call(Call&& c) {
    try {
        c();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcPlayback, "Playing %s: %s", channel_->FileName().c_str(), e.what());
        failed(e.what());
        return false;
    }
}

// The channel could not play (no sound server, no device to play on): back to recording mode
// with the file kept, so that Play tries it again, then the reason.
void Player::failed(const std::string& message) {
    const std::string file = channel_->FileName();
    closeFile();
    controller_.state().lastFileName = file;
    backToRecordingMode("Ready");
    messages_.showMessage(message, "Kestrova", MessageIcon::Error);
}

// Closing the file releases the channel's buffer; a server that is gone cannot stop it, and it
// is released all the same.
void Player::closeFile() {
    try {
        channel_->Open("");
    } catch (const std::exception& error) {
        qCWarning(lcPlayback, "Closing the file played: %s", error.what());
        channel_->ReleaseBuffer();
        try {
            channel_->Open("");
        } catch (const std::exception& again) {
            qCWarning(lcPlayback, "Closing the file played without its buffer: %s", again.what());
        }
    }
}

void Player::finished() {
    if (!channel_) return;
    RecordingState& state = controller_.state();
    state.lastFileName = channel_->FileName();
    channel_->Open("");
    state.transportMode = kRecordingMode;
    display_.showPlayedFormat({}, 0, 0);
    display_.setKnobPosition(config_.mixerRecord);
    display_.setButtonEnabled(TransportButton::Record, true);
    display_.showStatus("Ready!", LabelColor::Ready);
    display_.showPlaybackPosition(0);
    display_.showTime("00:00:00");
}

void Player::backToRecordingMode(const char* status) {
    RecordingState& state = controller_.state();
    state.paused = false;
    state.transportMode = kRecordingMode;
    display_.showPlayedFormat({}, 0, 0);
    display_.setKnobPosition(config_.mixerRecord);
    display_.showPlaybackPosition(0);
    display_.showTime("00:00:00");
    display_.showStatus(status, LabelColor::Ready);
    display_.setButtonEnabled(TransportButton::Play, true);
    display_.setButtonEnabled(TransportButton::Record, true);
}

void Player::pausePlayback() {
    if (channel_) call([this] { channel_->Pause(); });
}

void Player::resumePlayback() {
    if (!channel_) return;
    call([this] {
        channel_->Play();
        // A buffer lost while paused (the server went away) is only found out by Play, which
        // then leaves the channel stopped: a new buffer plays on a server that is back, and
        // without one the failure is told.
        if (channel_->state() != PlaybackChannel::Playing) channel_->Play();
    });
}

// Stop in playback mode: the controller has switched back to recording mode already.
void Player::stopPlayback() {
    display_.showPlayedFormat({}, 0, 0);
    display_.showPlaybackPosition(0);
    display_.showTime("00:00:00");
    if (channel_) {
        try {
            channel_->Halt();
        } catch (const std::exception& error) {
            // Stopping what a lost server played: the buffer goes with the file below.
            qCWarning(lcPlayback, "Stopping playback: %s", error.what());
        }
        controller_.state().lastFileName = channel_->FileName();
        closeFile();
    }
    display_.showStatus("Ready", LabelColor::Ready);
}

void Player::jumpToClick(int x, int width) {
    if (!playing()) return;
    call([this, x, width] {
        channel_->Pause();
        channel_->Seek(playbackClickTarget(channel_->Length(), x, width));
        channel_->Play();
    });
}

void Player::jumpToBar(int value) {
    if (!playing()) return;
    call([this, value] {
        channel_->Pause();
        channel_->Seek(playbackDragTarget(value, channel_->Length()));
        channel_->Play();
    });
}

bool Player::showPosition(bool barHeld) {
    if (!playing()) return false;
    if (controller_.state().paused) return true;
    // One reading per tick: each takes the channel's lock and asks the sound server.
    const int32_t position = channel_->Position();
    // While the handle is held, the bar shows where it will jump, not where playback is.
    if (!barHeld) display_.showPlaybackPosition(playbackSliderValue(position, channel_->Length()));
    display_.showTime(playbackTimeText(position));
    return true;
}

void Player::setVolume(int volume) {
    if (channel_) channel_->setVolume(volume);
}
