#pragma once
// The platform side of playback: a looping buffer of a fixed size that the output plays from its
// play position, and the back end that lists devices and makes such buffers. The sound-server back
// end is pulseplayback.cpp; tests may bring their own.
//
// Threads: a buffer is used by one thread at a time (its channel's lock serialises the main
// thread and the refill thread); what the platform does behind it is its own business.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/audioformat.h"
#include "soundserver/soundservererror.h"

inline bool streamLost(SoundError result) {
    return result == SoundError::ServerLost || result == SoundError::DeviceGone;
}

// Every call returns SoundError::None, or what failed. SoundError::ServerLost and
// SoundError::DeviceGone mean the buffer is gone for good (the server went away, the stream
// failed): see streamLost.
class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    // Copies count bytes to offset; offset + count never exceeds the buffer's size. Only a range
    // the play position has left is written while the buffer plays.
    virtual SoundError Write(uint32_t offset, const uint8_t* data, uint32_t count) = 0;
    // Starts or resumes playing in a loop from the current position.
    virtual SoundError Play() = 0;
    // Stops playing; the play position stays where it is.
    virtual SoundError Stop() = 0;
    // Moves the play position to the start and discards whatever is queued for playing. Stopped
    // buffers only.
    virtual SoundError Rewind() = 0;
    // The offset in bytes, within the buffer, of the audio heard now.
    virtual SoundError playPosition(uint32_t* cursor) = 0;
    // Hundredths of a decibel, -10000 (silence) .. 0 (full level).
    virtual SoundError setVolume(int32_t volume) = 0;
    // Hundredths of a decibel of attenuation: positive values lower the left channel, negative
    // ones the right, -10000 .. 10000.
    virtual SoundError setPan(int32_t pan) = 0;
};

// The bytes of a looping buffer heard since its last rewind, for a back end that hands the
// buffer's bytes to a queue: `written` bytes handed over, `queued` of them not yet heard (-1: not
// known just now). Whole frames of `frame` bytes; never behind `previous`, the last value given:
// a latency estimate rounds a frame either way and may be unknown for a moment, and a play
// cursor that stepped back would be taken by a refill for a trip round the whole buffer (it
// would overwrite the coming seconds with the ones after them).
inline uint64_t heardBytes(uint64_t previous, uint64_t written, int64_t queued, uint32_t frame) {
    if (queued < 0) return previous;
    uint64_t heard = written - std::min<uint64_t>(uint64_t(queued), written);
    if (frame > 0) heard -= heard % frame;
    return std::max(previous, heard);
}

struct PlaybackDevice {
    std::string description;
    std::string identifier;  // empty: the system's default device
    // False for the chosen device while the service no longer has it (unplugged): it keeps its
    // entry so that the choice stays visible until another is made.
    bool present = true;
};

class PlaybackBackend {
public:
    virtual ~PlaybackBackend() = default;
    // The devices in the platform's order, the default device first. Empty when there is no
    // sound service. Throws SoundServerError when the service fails while listing.
    virtual std::vector<PlaybackDevice> Enumerate() = 0;
    // Makes sure the device can be played to (connecting to the service). Throws
    // SoundServerError.
    virtual void OpenDevice(const std::string& identifier) = 0;
    // A buffer of `bytes` bytes in `format` on the device, stopped, its cursor at 0, with the
    // given volume and pan. Throws SoundServerError.
    virtual std::unique_ptr<SoundBuffer> CreateBuffer(const std::string& identifier,
                                                      const WaveFormat& format, uint32_t bytes,
                                                      int32_t volume, int32_t pan) = 0;
};

// The sound server's back end.
std::unique_ptr<PlaybackBackend> makePulsePlaybackBackend();
