#pragma once
// Plays one decoded file through a 4-second looping sound buffer that a refill thread tops up
// every 400 ms with what has been played since the last refill.
//
// Threads: the creating thread (the main thread: every operation, OnEnd) and the channel's refill
// thread (Tick). channelLock, re-entrant, serialises them: an operation waits at most 250 ms for
// it and otherwise does nothing (Position then returns 0). Inside channelLock the sound buffer
// may take the sound server's lock; nothing that holds the server's lock ever takes
// channelLock. The refill thread reaches the creating thread only by posting the end notice.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/audioformat.h"
#include "common/knobvolume.h"
#include "soundserver/soundservererror.h"

class AudioFileDecoder;
class PlaybackOutput;
class QObject;
class SoundBuffer;

// The last 50 ranges written into the sound buffer and the media times they hold. Offsets are
// in bytes from the start of the buffer; times in 100-ns units.
class PositionTimes {
public:
    static constexpr int kEntries = 50;
    struct Entry {
        int32_t start = 0;
        int32_t end = 0;
        int64_t mediaStart = 0;
        int64_t mediaEnd = 0;
    };
    void Clear();
    // Overwrites the oldest entry.
    void Add(int32_t start, int32_t end, int64_t mediaStart, int64_t mediaEnd);
    // The media time at buffer offset `cursor`, from the newest range that holds it; false when
    // none does.
    bool MediaTimeAt(int32_t cursor, int64_t* time) const;

private:
    Entry entries_[kEntries];
    int next_ = 0;
};

class PlaybackChannel {
public:
    struct Options {
        // False: no refill thread; the owner calls Tick itself (tests that drive time).
        bool refillThread = true;
        // Milliseconds of a monotonic clock; defaults to the system's up-time.
        std::function<int64_t()> clock;
    };

    enum State { Stopped = 0, Playing = 1, Paused = 2 };

    // Registers with the output. OnEnd is raised on the creating thread, which must run a Qt
    // event loop.
    explicit PlaybackChannel(PlaybackOutput& output);
    PlaybackChannel(PlaybackOutput& output, Options options);
    ~PlaybackChannel();
    PlaybackChannel(const PlaybackChannel&) = delete;
    PlaybackChannel& operator=(const PlaybackChannel&) = delete;

    // Releases the sound buffer and the file, resets volume and pan to 0; with a path, opens it
    // (AudioReadError when it cannot be decoded, std::runtime_error "Audio file is empty.",
    // "Invalid number of channels." or "Invalid number of bits per sample." when it cannot be
    // played; FileName then stays empty). An empty path only closes.
    void Open(const std::string& path);
    // Starts or resumes playing; the first Play after an open, stop or seek fills the whole
    // buffer first. Throws std::runtime_error "No file opened" without a file, SoundServerError
    // when the device refuses.
    void Play();
    // Pauses a playing channel (it resumes where it was). Creates the sound buffer if there is
    // none, even when not playing.
    void Pause();
    // Ends playback. Any buffered audio data is discarded; the file goes back to its start.
    void Halt();
    // Halts, then moves to ms milliseconds into the file; the next Play starts there.
    void Seek(int32_t ms);
    // Milliseconds into the file of what is audible now; 0 when the lock was not obtained.
    int32_t Position();
    // Hundredths of a decibel: volume -10000 (silence) .. 0 (full); pan -10000 .. 10000.
    void setVolume(int32_t volume);
    void setPan(int32_t pan);

    std::string FileName();
    int32_t Length();  // ms; 0 without a file
    State state();
    WaveFormat Format();
    // The open file's format ("MP3", "WAV", ...; AudioFileDecoder::FormatName); empty without
    // a file.
    std::string FormatName();

    // Raised on the creating thread when playback has passed the end of the file (the channel
    // is then stopped at the file's start). Not raised for a stop, a seek, a new open, a closed
    // device or a lost buffer.
    std::function<void()> OnEnd;

    // One round of the refill thread: ends playback after the end of the file, or refills what
    // has been played when 400 ms have passed since the last refill. Takes the lock (250 ms).
    void Tick();

    // For PlaybackOutput: releases the sound buffer (stopping playback without an end notice)
    // and leaves the channel stopped with nothing filled, the file at the position last heard.
    // Waits for the lock without limit.
    void ReleaseBuffer();
    // For PlaybackOutput's destruction: the channel forgets its output.
    void DetachOutput();

    // Buffer geometry of the open file, in bytes (0 without a sound buffer).
    uint32_t BufferSize();
    uint32_t NearEndThreshold();

private:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;
    bool lock(Lock& lock);
    void requireBuffer();
    void releaseBufferLocked();
    void releaseKeepingPosition();
    int32_t positionLocked();
    void haltLocked();
    void refill();
    void fill(uint32_t offset, uint32_t count);
    int32_t distanceToEnd(uint32_t cursor) const;
    bool bufferFailed(SoundError result);  // true when the buffer was lost (and is now released)
    void wakeRefill();
    void idleRefill();
    void refillLoop();
    void postEnd();

    PlaybackOutput* output_;
    Options options_;
    std::recursive_timed_mutex channelLock_;

    std::unique_ptr<AudioFileDecoder> decoder_;
    std::string fileName_;
    std::string formatName_;
    int32_t length_ = 0;
    WaveFormat format_;
    std::unique_ptr<SoundBuffer> buffer_;
    std::vector<uint8_t> shadow_;
    uint32_t bufferSize_ = 0;
    uint32_t threshold_ = 0;
    State state_ = Stopped;
    bool filled_ = false;
    uint32_t writePosition_ = 0;
    int32_t endMarker_ = -1;
    bool endNear_ = false;
    int64_t lastRefill_ = 0;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    int32_t lastPosition_ = 0;
    PositionTimes log_;
    // Bumped by everything that makes a posted end notice stale (open, play, seek, release).
    std::atomic<uint64_t> generation_{0};

    // The refill thread's event and state.
    std::mutex eventMutex_;
    std::condition_variable event_;
    bool signalled_ = false;
    bool terminated_ = false;
    std::atomic<bool> active_{false};
    std::thread refillThread_;

    // Lives on the creating thread; the end notice is posted to it.
    std::unique_ptr<QObject> notifier_;
};

