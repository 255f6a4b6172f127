/*
 * Plays a file by keeping a looping sound buffer supplied from the decoder. Play creates the
 * buffer on demand, fills it whole and wakes the refill thread, whose Tick overwrites what has
 * been heard with newly decoded audio, or with silence once the file has ended. Fills are logged
 * with their media times, so a play cursor can be turned back into a position in the file.
 * Stopping, seeking and losing the buffer reset the same fill state under channelLock_. Tick
 * notices the end of the file and posts it to the creating thread.
 */
#include "playback/playbackchannel.h"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/logging.h"
#include "playback/audiofiledecoder.h"
#include "playback/playbackoutput.h"
#include "playback/soundbuffer.h"
#include "soundserver/soundservererror.h"

// Threads and locks: see the header. channelLock_ guards every field above the refill thread's
// own; eventMutex_ guards signalled_ and terminated_ and is never held while channelLock_ is
// being taken.

namespace {

constexpr std::chrono::milliseconds kLockWait{250};
constexpr std::chrono::milliseconds kTickInterval{400};
constexpr int64_t kRefillIntervalMs = 400;
constexpr uint32_t kBufferMs = 4000;
// 40% of 4000 ms is 1600 ms, four refill intervals before the end in which Tick can see it coming.
// The other 2400 ms are how long a cursor that has passed the end is still recognised as past it.
constexpr uint32_t kNearEndPercent = 40;
constexpr int64_t kUnitsPerMs = 10000;  // 100-ns units

int64_t upTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void PositionTimes::Clear() {
    for (Entry& entry : entries_) entry = Entry{};
    next_ = 0;
}

void PositionTimes::Add(int32_t start, int32_t end, int64_t mediaStart, int64_t mediaEnd) {
    entries_[next_] = Entry{start, end, mediaStart, mediaEnd};
    next_ = (next_ + 1) % kEntries;
}

// Searches from the newest entry back, because older ones may describe bytes since overwritten.
// Cleared entries have start equal to end, so they match no cursor and the division never sees
// zero. For a range 0..4000 holding times 0..2000000, cursor 1000 gives 500000, which is 50 ms.
bool PositionTimes::MediaTimeAt(int32_t cursor, int64_t* time) const {
    for (int i = 1; i <= kEntries; ++i) {
        const Entry& entry = entries_[(next_ - i + kEntries) % kEntries];
        if (entry.start <= cursor && cursor < entry.end) {
            const double fraction = double(cursor - entry.start) / double(entry.end - entry.start);
            *time = entry.mediaStart + int64_t(fraction * double(entry.mediaEnd - entry.mediaStart));
            return true;
        }
    }
    return false;
}

PlaybackChannel::PlaybackChannel(PlaybackOutput& output) : PlaybackChannel(output, Options{}) {}

PlaybackChannel::PlaybackChannel(PlaybackOutput& output, Options options)
    : output_(&output), options_(std::move(options)), notifier_(std::make_unique<QObject>()) {
    if (!options_.clock) options_.clock = upTimeMs;
    output_->Register(this);
    if (options_.refillThread) refillThread_ = std::thread([this] { refillLoop(); });
}

PlaybackChannel::~PlaybackChannel() {
    if (output_) output_->Unregister(this);
    if (refillThread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(eventMutex_);
            terminated_ = true;
            signalled_ = true;
        }
        event_.notify_all();
        // Joined without holding channelLock_, because a Tick in progress may still need it to
        // finish.
        refillThread_.join();
    }
    std::lock_guard<std::recursive_timed_mutex> guard(channelLock_);
    releaseBufferLocked();
    decoder_.reset();
}

bool PlaybackChannel::lock(Lock& held) {
    held = Lock(channelLock_, kLockWait);
    return held.owns_lock();
}

void PlaybackChannel::Open(const std::string& path) {
    Lock held;
    if (!lock(held)) return;
    ++generation_;
    releaseBufferLocked();
    decoder_.reset();
    fileName_.clear();
    formatName_.clear();
    length_ = 0;
    volume_ = 0;
    pan_ = 0;
    lastPosition_ = 0;
    if (path.empty()) return;

    std::error_code error;
    if (std::filesystem::file_size(path, error) == 0 && !error)
        throw std::runtime_error("Audio file is empty.");
    auto decoder = std::make_unique<AudioFileDecoder>(path);
    // 100-ns units to milliseconds, so 35000000 becomes 3500. A duration under 1 ms, or the 0 of a
    // container that states none, becomes 0 and is refused below.
    const int32_t length = int32_t(std::min<int64_t>(decoder->Duration() / kUnitsPerMs, INT32_MAX));
    const WaveFormat& format = decoder->Format();
    // A file that fails these is never played: the decoder goes with it.
    if (length < 1) throw std::runtime_error("Audio file is empty.");
    if (format.channels != 1 && format.channels != 2)
        throw std::runtime_error("Invalid number of channels.");
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        throw std::runtime_error("Invalid number of bits per sample.");
    decoder_ = std::move(decoder);
    format_ = format;
    length_ = length;
    fileName_ = path;
    formatName_ = decoder_->FormatName();
}

void PlaybackChannel::requireBuffer() {
    if (buffer_) return;
    if (!decoder_) throw std::runtime_error("No file opened");
    if (!output_) throwSoundError(SoundError::NoSuchDevice, "Opening the playback device");
    // In 64 bits: four seconds of stereo above 268 kHz are more bytes than 32 bits count.
    bufferSize_ = static_cast<uint32_t>(uint64_t{format_.byteRate} * kBufferMs / 1000);
    // Whole sample frames only, so that the wrap never splits a frame. 16-bit stereo at 44100 Hz
    // has 176400 bytes a second, which gives a buffer of 705600 bytes and a threshold of 282240.
    bufferSize_ -= bufferSize_ % std::max<uint32_t>(format_.blockAlign, 1);
    threshold_ = static_cast<uint32_t>(uint64_t{bufferSize_} * kNearEndPercent / 100);
    buffer_ = output_->CreateBuffer(format_, bufferSize_, volume_, pan_);
    shadow_.assign(bufferSize_, 0);
    state_ = Stopped;
    filled_ = false;
    writePosition_ = 0;
    endMarker_ = -1;
    endNear_ = false;
    log_.Clear();
}

void PlaybackChannel::releaseBufferLocked() {
    if (buffer_) {
        idleRefill();
        buffer_->Stop();
        buffer_.reset();
    }
    shadow_.clear();
    shadow_.shrink_to_fit();
    bufferSize_ = threshold_ = 0;
    state_ = Stopped;
    filled_ = false;
    writePosition_ = 0;
    endMarker_ = -1;
    endNear_ = false;
}

// A lost stream releases the buffer and returns true; any other result goes to checkSound, and
// false means the buffer can still be used. After true, buffer_ is null, so callers must not touch
// it again.
bool PlaybackChannel::bufferFailed(SoundError result) {
    if (streamLost(result)) {
        // The stream is gone (the server went away): playback silently stops.
        ++generation_;
        releaseKeepingPosition();
        return true;
    }
    checkSound(result, "Playing the file");
    return false;
}

void PlaybackChannel::Play() {
    Lock held;
    if (!lock(held)) return;
    if (state_ == Playing) return;
    ++generation_;
    requireBuffer();
    if (!filled_) {
        refill();
        if (!buffer_) return;  // lost while filling
    }
    if (bufferFailed(buffer_->Play())) return;
    state_ = Playing;
    wakeRefill();
}

void PlaybackChannel::Pause() {
    Lock held;
    if (!lock(held)) return;
    requireBuffer();
    if (state_ != Playing) return;
    idleRefill();
    if (bufferFailed(buffer_->Stop())) return;
    state_ = Paused;
}

void PlaybackChannel::Halt() {
    Lock held;
    if (!lock(held)) return;
    haltLocked();
}

void PlaybackChannel::haltLocked() {
    if (!buffer_) return;
    idleRefill();
    SoundError result = buffer_->Stop();
    if (result == SoundError::None) result = buffer_->Rewind();
    // The fields are reset before the result is examined, so the channel is left stopped and due
    // for a full fill even if bufferFailed throws.
    state_ = Stopped;
    writePosition_ = 0;
    filled_ = false;
    endMarker_ = -1;
    endNear_ = false;
    lastPosition_ = 0;
    if (bufferFailed(result)) return;
    try {
        if (decoder_) decoder_->SeekTo(0);
    } catch (const AudioReadError& error) {
        // The file went away while playing: the next Play plays silence and ends.
        qCWarning(lcPlayback, "Rewinding %s: %s", fileName_.c_str(), error.what());
    }
}

void PlaybackChannel::Seek(int32_t ms) {
    Lock held;
    if (!lock(held)) return;
    if (!decoder_) return;
    ++generation_;
    // Halting comes first: the buffered audio belongs to the old place, and haltLocked rewinds the
    // file, which would undo an earlier SeekTo. 1500 ms becomes 15000000 units; the position is
    // read back because the decoder clamps the time.
    haltLocked();
    decoder_->SeekTo(int64_t(ms) * kUnitsPerMs);
    lastPosition_ = int32_t(decoder_->Position() / kUnitsPerMs);
}

int32_t PlaybackChannel::Position() {
    Lock held;
    if (!lock(held)) return 0;
    return positionLocked();
}

// While the buffer is filled, the decoder is ahead of the listener, so the play cursor is looked
// up in log_ instead. An error from playPosition only yields the last known value, which lets
// releaseKeepingPosition call this on a lost stream.
int32_t PlaybackChannel::positionLocked() {
    if (!filled_ || !buffer_) {
        return decoder_ ? int32_t(decoder_->Position() / kUnitsPerMs) : 0;
    }
    uint32_t cursor = 0;
    if (buffer_->playPosition(&cursor) != SoundError::None) return lastPosition_;
    int64_t time = 0;
    // No logged range holds the cursor: keep the last known position.
    if (log_.MediaTimeAt(int32_t(cursor), &time)) lastPosition_ = int32_t(time / kUnitsPerMs);
    return lastPosition_;
}

void PlaybackChannel::setVolume(int32_t volume) {
    Lock held;
    if (!lock(held)) return;
    volume_ = volume;
    if (buffer_) bufferFailed(buffer_->setVolume(volume));
}

void PlaybackChannel::setPan(int32_t pan) {
    Lock held;
    if (!lock(held)) return;
    pan_ = pan;
    if (buffer_) bufferFailed(buffer_->setPan(pan));
}

std::string PlaybackChannel::FileName() {
    Lock held;
    return lock(held) ? fileName_ : std::string();
}

int32_t PlaybackChannel::Length() {
    Lock held;
    return lock(held) ? length_ : 0;
}

PlaybackChannel::State PlaybackChannel::state() {
    Lock held;
    return lock(held) ? state_ : Stopped;
}

WaveFormat PlaybackChannel::Format() {
    Lock held;
    return lock(held) ? format_ : WaveFormat{};
}

std::string PlaybackChannel::FormatName() {
    Lock held;
    return lock(held) ? formatName_ : std::string();
}

uint32_t PlaybackChannel::BufferSize() {
    Lock held;
    return lock(held) ? bufferSize_ : 0;
}

uint32_t PlaybackChannel::NearEndThreshold() {
    Lock held;
    return lock(held) ? threshold_ : 0;
}

void PlaybackChannel::ReleaseBuffer() {
    std::lock_guard<std::recursive_timed_mutex> guard(channelLock_);
    ++generation_;
    releaseKeepingPosition();
}

// The decoder runs up to 4 s ahead of what is heard; without the buffer, the next Play must
// start where listening stopped, not where decoding did.
void PlaybackChannel::releaseKeepingPosition() {
    const bool wasFilled = filled_ && buffer_;
    const int32_t heard = wasFilled ? positionLocked() : 0;
    releaseBufferLocked();
    if (!wasFilled || !decoder_) return;
    try {
        decoder_->SeekTo(int64_t(heard) * kUnitsPerMs);
    } catch (const AudioReadError& error) {
        // A file that cannot seek any more plays on from where decoding stopped.
        qCWarning(lcPlayback, "Seeking back to what was heard in %s: %s", fileName_.c_str(),
                  error.what());
    }
}

void PlaybackChannel::DetachOutput() {
    std::lock_guard<std::recursive_timed_mutex> guard(channelLock_);
    releaseBufferLocked();
    output_ = nullptr;
}

// Writes decoded audio (then, after the file's end, silence) into [offset, offset + count) of
// the shadow copy, then copies that range into the sound buffer.
void PlaybackChannel::fill(uint32_t offset, uint32_t count) {
    const uint32_t firstOffset = offset;
    const uint32_t firstCount = count;
    // Takes one pass, or two when the file ends inside the range. With 1000 bytes wanted at offset
    // 5000 and 600 read, endMarker_ becomes 5600 and the second pass writes silence to 5600..5999.
    while (count > 0) {
        if (endMarker_ < 0) {
            uint32_t got = 0;
            try {
                got = decoder_->Read(shadow_.data() + offset, count);
            } catch (const AudioReadError& error) {
                got = 0;  // unreadable from here on: the file ends here
                qCWarning(lcPlayback, "Reading %s: %s", fileName_.c_str(), error.what());
            }
            if (got > 0) {
                log_.Add(int32_t(offset), int32_t(offset + got), decoder_->LastReadStart(),
                         decoder_->LastReadEnd());
                count -= got;
            }
            if (count > 0) {
                endMarker_ = int32_t(offset + got);
                try {
                    decoder_->SeekTo(0);
                } catch (const AudioReadError& error) {
                    // The file went away; Position after the end rule shows 0 either way.
                    qCWarning(lcPlayback, "Rewinding %s at its end: %s", fileName_.c_str(),
                              error.what());
                }
                offset += got;
            }
        } else {
            std::memset(shadow_.data() + offset, format_.bitsPerSample == 8 ? 128 : 0, count);
            const int64_t end = decoder_->LastReadEnd();
            // The media range is empty and lies at the end of the file, so a cursor inside the
            // silence still maps to the file's end.
            log_.Add(int32_t(offset), int32_t(offset + count), end, end);
            count = 0;
        }
    }
    bufferFailed(buffer_->Write(firstOffset, shadow_.data() + firstOffset, firstCount));
}

void PlaybackChannel::refill() {
    if (!filled_) {
        fill(0, bufferSize_);
        if (buffer_) filled_ = true;
        return;
    }
    uint32_t cursor = 0;
    if (bufferFailed(buffer_->playPosition(&cursor))) return;
    cursor = std::min(cursor, bufferSize_ - 1);
    // Everything from writePosition_ up to the cursor has been played and may be overwritten.
    // After a wrap that is two pieces: with a buffer of 1000 bytes, writePosition_ 800 and cursor
    // 200, it fills 800..999, then 0..199. A full lap looks like no movement, so refills must come
    // well within the 4 seconds the buffer holds.
    if (cursor < writePosition_) {
        fill(writePosition_, bufferSize_ - writePosition_);
        if (!buffer_) return;
        writePosition_ = 0;
    }
    if (cursor > writePosition_) fill(writePosition_, cursor - writePosition_);
    if (!buffer_) return;
    writePosition_ = cursor;
}

// Bytes the cursor has still to travel, going round the buffer, to an end marker that must be set.
// At the marker itself the result is a whole buffer, so passing the end shows as a jump from small
// to large.
int32_t PlaybackChannel::distanceToEnd(uint32_t cursor) const {
    int32_t distance = endMarker_ - int32_t(cursor);
    if (distance <= 0) distance += int32_t(bufferSize_);
    return distance;
}

void PlaybackChannel::Tick() {
    Lock held;
    if (!lock(held)) return;
    if (!buffer_ || state_ != Playing) return;
    uint32_t cursor = 0;
    // A large distance means the end has passed only if a small one was seen before. With a buffer
    // of 705600, threshold 282240 and marker 600000, cursor 200000 is 400000 away and merely
    // early; cursor 400000 is 200000 away and sets endNear_; cursor 610000 then gives 695600, and
    // playback ends.
    if (endNear_) {
        if (bufferFailed(buffer_->playPosition(&cursor))) return;
        if (distanceToEnd(cursor) > int32_t(threshold_)) {
            haltLocked();
            postEnd();
            return;
        }
    }
    const int64_t now = options_.clock();
    if (now - lastRefill_ < kRefillIntervalMs) return;
    lastRefill_ = now;
    if (endMarker_ >= 0) {
        if (bufferFailed(buffer_->playPosition(&cursor))) return;
        if (distanceToEnd(cursor) <= int32_t(threshold_)) endNear_ = true;
    }
    refill();
}

void PlaybackChannel::postEnd() {
    const uint64_t generation = generation_;
    // Queued even when Tick runs on the creating thread, so OnEnd is not called from inside Tick
    // with channelLock_ held. Qt drops calls still queued for notifier_ when it is destroyed, so
    // the captured pointer is not used after the channel has gone.
    QMetaObject::invokeMethod(
        notifier_.get(),
        [this, generation] {
            // Stale when the channel was reopened, restarted, moved or released since.
            if (generation == generation_ && OnEnd) OnEnd();
        },
        Qt::QueuedConnection);
}

void PlaybackChannel::wakeRefill() {
    active_ = true;
    {
        std::lock_guard<std::mutex> guard(eventMutex_);
        signalled_ = true;
    }
    event_.notify_all();
}

// Only lowers the flag, without waiting for the thread. Callers hold channelLock_, so no Tick on
// another thread is past its lock, and a later one checks buffer_ and state_ for itself.
void PlaybackChannel::idleRefill() {
    active_ = false;
}

void PlaybackChannel::refillLoop() {
    std::unique_lock<std::mutex> event(eventMutex_);
    bool tickFailed = false;
    while (!terminated_) {
        if (!active_) {
            event_.wait(event, [this] { return signalled_; });
            signalled_ = false;
            continue;
        }
        // Only a timeout leads on to a Tick. A signal starts a new wait, so the first Tick after
        // Play comes a full interval later.
        if (event_.wait_for(event, kTickInterval, [this] { return signalled_; })) {
            signalled_ = false;
            continue;
        }
        // Play takes eventMutex_ while holding channelLock_, and Tick takes channelLock_; keeping
        // the mutex here could make the two threads wait for each other until kLockWait ran out.
        event.unlock();
        if (active_) {
            try {
                Tick();
                tickFailed = false;
            } catch (const std::exception& error) {
                // A failing device: the next operation on the main thread reports it. Logged
                // once for a run of failing refills, not every 400 ms.
                if (!tickFailed) qCWarning(lcPlayback, "Refilling the player: %s", error.what());
                tickFailed = true;
            }
        }
        event.lock();
    }
}

