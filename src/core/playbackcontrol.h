#pragma once
// What the recording controller needs of the player (transportMode 2): the transport buttons
// are shared, so Pause and Stop reach the playback channel through this. Main thread only.

class PlaybackControl {
public:
    virtual ~PlaybackControl() = default;
    // Called after `paused` has been set (Pause) or cleared (Resume). A channel that fails
    // (no sound server) shows its message and returns the window to recording mode.
    virtual void pausePlayback() = 0;
    virtual void resumePlayback() = 0;
    // Ends playback and returns the window to recording mode: the controller has already set
    // transportMode to 1; the player stops the channel, closes its file, resets its position
    // bar and shows "Ready". Any buffered audio data is discarded.
    virtual void stopPlayback() = 0;
};
