#pragma once
// The built-in player without widgets: the playback output and its channel, playing a file,
// its end, jumps, the position and time while it plays, and the playback branches of Pause and
// Stop (PlaybackControl). It shows what it does on the RecorderDisplay the recorder shows on;
// the window keeps the file dialogs and the position bar, and forwards their events here.
//
// Threads: the main thread only; the channel's end notice arrives as a queued call.

#include <memory>
#include <string>

#include "core/playbackcontrol.h"

struct Config;
class MessageBoxes;
class PlaybackChannel;
class PlaybackOutput;
class RecorderDisplay;
class RecordingController;

class Player : public PlaybackControl {
public:
    // None of the references is owned; all must outlive the player.
    Player(const Config& config, RecordingController& controller, RecorderDisplay& display,
           MessageBoxes& messages);
    ~Player() override;

    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Start-up: the output and its channel. False (after "Sound Playback Error" and what
    // failed) when they cannot be made; the player then plays nothing.
    bool create();
    // Start-up: the stored playback device. A stored device that is no longer there leaves the
    // default output (the list's first entry) in use; the stored choice is kept for a later
    // start. The index in use (-1: no device at all) and whether the stored one was gone.
    struct DeviceChoice {
        int index;
        bool storedGone;
    };
    DeviceChoice selectStoredDevice();

    // Null when create() failed or was not called.
    PlaybackOutput* output() const { return output_.get(); }
    PlaybackChannel* channel() const { return channel_.get(); }

    // Plays path when it exists and nothing records, switching to playback mode. A file that
    // cannot be played leaves the recorder ready for the next action, and says why.
    void start(const std::string& path);
    // Open file: path becomes the file Play plays, and the file line shows its name (the full
    // path as its hint). A file playing now is stopped first: the new one takes its place.
    // During a recording nothing changes, and the user is told so.
    void choose(const std::string& path);
    // The channel reached the file's end.
    void finished();
    // A jump: to a click at x on a bar width pixels wide, or to a bar position 0..100.
    void jumpToClick(int x, int width);
    void jumpToBar(int value);
    // The display timer's tick: shows the time (and, unless barHeld, the bar's position).
    // False when no file plays.
    bool showPosition(bool barHeld);
    // The knob's playback volume (hundredths of a decibel), for a file playing now.
    void setVolume(int volume);

    // PlaybackControl
    void pausePlayback() override;
    void resumePlayback() override;
    void stopPlayback() override;

private:
    bool playing() const;
    void backToRecordingMode(const char* status);
    // Runs channel calls; an error they raise goes to failed. False when one did.
    template <class Call>
    bool call(Call&& c);
    void failed(const std::string& message);
    void closeFile();

    const Config& config_;
    RecordingController& controller_;
    RecorderDisplay& display_;
    MessageBoxes& messages_;
    std::unique_ptr<PlaybackOutput> output_;
    std::unique_ptr<PlaybackChannel> channel_;
};
