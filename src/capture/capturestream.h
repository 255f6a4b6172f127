#pragma once
// One capture ring: a record stream of the sound server in a fixed 16-bit PCM format, feeding
// a looping ring of exactly the requested size, with notification offsets.
//
// Threads: the main thread creates, reads (writePosition, regionsFrom, markConsumed), starts, stops
// and frees the buffer. The sound server's mainloop thread feeds the ring and signals the
// notification events, which hand each block over to the main thread (BlockNotifier) to run
// OnNotify there. Locks: the mainloop lock guards the stream and the feeding state; the buffer's
// ring mutex guards the positions and counters. Order: mainloop lock, then ring mutex.
//
// The ring never overtakes its reader: when the reader falls behind, feeding stops and the
// data waits in the server's queue (up to about 10 s); only beyond that is audio dropped, and
// counted (BytesLost). The reader has consumed up to the end of the range it last unlocked.
// When the source is idle (the server says it is suspended, or that the sink a monitor listens
// to plays nothing), silence is fed at the real-time rate instead, so that time keeps passing in
// the ring; a source that is merely late gains no silence (see capturefeed_p.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/blocknotifier.h"
#include "common/audioformat.h"
#include "common/capturering.h"

class NotifyEvents;
class CaptureDevice;

class CaptureStream : public CaptureRing {
public:
    // Creates the record stream (not yet running) on device's source. Raises SoundServerError:
    // SoundError::FormatRefused for a format other than 16-bit PCM with 1 or 2 channels,
    // SoundError::InvalidArgument for a size that is not a positive whole number of frames, and the
    // mapped server error when the stream cannot be created.
    CaptureStream(CaptureDevice& device, const WaveFormat& format,
                              uint32_t bufferBytes);
    // Ends the notifications first (nothing is delivered afterwards), then the stream.
    ~CaptureStream() override;

    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // The offset in bytes up to which captured data is complete: where the next byte goes.
    uint32_t writePosition() override;
    // Regions covering bytes from offset, in ring order. SoundError::InvalidArgument when out of
    // range.
    RingRegions regionsFrom(uint32_t offset, uint32_t bytes) override;
    // Hands a locked range back; the reader has consumed up to its end.
    void markConsumed(const RingRegions& regions) override;

    // Starts (or resumes) capturing into the ring, round and round.
    void startCapturing();
    // Stops capturing; what is in the ring stays readable.
    void stopCapturing();
    bool Capturing() const;

    // Replaces the notifications by new ones for these offsets (bytes from the start
    // of the ring). Raises as BlockNotifier does.
    void setNotificationPositions(int count, const uint32_t* offsets);

    // Runs on the main thread for each offset passed. When empty, nobody reads the ring and it
    // runs free (every notification marks all captured data as consumed).
    NotifyCallback OnNotify;

    CaptureDevice& Device() const { return device_; }
    const WaveFormat& Format() const;
    uint32_t BufferBytes() const;
    // Bytes placed into the ring since creation, audio and silence alike.
    uint64_t BytesCaptured() const;
    // Bytes of audio (or due silence) dropped because the reader stayed behind too long.
    uint64_t BytesLost() const;
    // The server's index of the record stream (to move it to another source), or UINT32_MAX
    // (also while an application is recorded: there is no such stream then).
    // A stream that comes back after its server went away has a new index.
    uint32_t SourceOutputIndex() const;

    // The state of the connection to the sound server, as the feed last saw it. While the
    // server is gone the ring runs on silence (so a recording's timeline stays true), and the
    // stream comes back by itself on the same source (by name) when a server answers again and
    // has that source.
    struct ServerLink {
        bool lost = false;         // no server right now
        uint32_t returns = 0;      // how often the server came back since the buffer was made
        int64_t lastOutageMs = 0;  // how long the last outage lasted
        // The same for the buffer's own source while the server is there: unplugged (or the
        // server moved the stream off it), and back.
        bool deviceGone = false;
        uint32_t deviceReturns = 0;
        int64_t lastDeviceOutageMs = 0;
    };
    ServerLink Link() const;

    // The source the stream is about to be moved to (by the mixer, for a source line). A move
    // to any other source is the server's own (its stream rescue): the ring then takes nothing
    // from the stream, which is opened again on its own source once that is there again.
    void SetSourceName(const std::string& name);

    // Records the application named name alone from now on (its application.name as the server
    // reports it, else its binary's name): every playback stream it has, mixed, on whatever
    // output each plays, followed as streams end, start and move; silence while it plays
    // nothing. An empty name records the buffer's source again. The ring, its timeline and its
    // notifications go on unchanged across the switch.
    void SetApplication(const std::string& name);
    // The application recorded, or empty while the buffer records its source.
    std::string Application() const;

private:
    friend class BlockNotifier;
    // The "platform" side of notification positions: the feed signals events[i] when the
    // write position passes offsets[i].
    void setPlatformNotifications(std::vector<uint32_t> offsets,
                                  std::shared_ptr<NotifyEvents> events);
    void clearPlatformNotifications(const std::shared_ptr<NotifyEvents>& events);
    void dispatch(int index);

    struct Feed;
    CaptureDevice& device_;
    std::unique_ptr<Feed> feed_;
    std::unique_ptr<BlockNotifier> notifier_;
    std::string application_;  // mainloop lock
};
