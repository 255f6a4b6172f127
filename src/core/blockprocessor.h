#pragma once
// The processing of every captured block (`event`) and the VOX silence timer's handler.
//
// Threads: the main thread only. The capture layer has the main thread run event() once per
// block, never two at a time, so no state here is shared with another thread; no lock.

#include <cstdint>
#include <vector>

#include "common/audioformat.h"
#include "core/diskspacewatch.h"
#include "core/prerollring.h"

struct Config;
class Settings;
class CaptureRing;
class FreeSpace;
class RecorderView;
class Clock;
class RecordingController;

class BlockProcessor {
public:
    // None of the references is owned. captureFormat is read on every call.
    BlockProcessor(Settings& settings, const WaveFormat& captureFormat, RecorderView& view,
                   const Clock& clock, RecordingController& controller);

    // Attaches a (re)built capture ring: readCursor starts at 0 and workBuffer is sized for the
    // ring once here. ring may be null (no capture): event() then does nothing.
    void resetRing(CaptureRing* ring, const RingLayout& layout);

    // The capture ring's notification handler. Consumes every whole block captured since the
    // last call and, in order: peaks, AGC, the disk-space check, VOX, splitter, auto-stop,
    // elapsed time and writing, then a pending stop. Writer failures never escape; capture
    // errors do.
    //
    // With a pre-roll (prerollSeconds above 0), the blocks VOX listens to without writing are
    // kept, the last prerollSeconds of them, and a file VOX starts or resumes begins with them,
    // ahead of the block that passed the threshold. Only blocks never written are kept, and
    // only while they run on without a break: a user's pause or the end of listening drops them.
    void event();

    // Handler of the one-shot VoxTimer: silence lasted voxSilence seconds.
    void VoxTimerTimer();

    // Peak absolute sample values (0..32768) of the last read that found a whole block; read
    // by the meters.
    int32_t peakLeft() const { return peakLeft_; }
    int32_t peakRight() const { return peakRight_; }
    // Bytes consumed by the last call (0 when it found no whole block).
    uint32_t bytesRead() const { return bytesRead_; }
    uint32_t readCursor() const { return readCursor_; }
    // Bytes of audio kept for the next VOX start.
    size_t prerollBytes() const { return preroll_.size(); }
    size_t prerollCapacity() const { return preroll_.capacity(); }

    // Where free disk space is asked; null for the system's. freeSpace must outlive this.
    void setFreeSpace(const FreeSpace* freeSpace) { diskWatch_.setFreeSpace(freeSpace); }
private:
    uint32_t copyOut(uint32_t available);
    void measurePeaks();
    void applyAgc();
    void driveVox();
    void split();
    void autoStop();
    void showTimeAndWrite();
    void writePreroll();
    // After the writing step: keeps this block for the pre-roll, or drops what was kept.
    void keepForPreroll(bool written);

    Settings& settings_;
    const Config& config_;  // settings_.record()
    const WaveFormat& captureFormat_;
    RecorderView& view_;
    const Clock& clock_;
    RecordingController& controller_;

    CaptureRing* ring_ = nullptr;
    RingLayout layout_;
    uint32_t readCursor_ = 0;
    std::vector<uint8_t> workBuffer_;
    uint32_t bytesRead_ = 0;
    int32_t peakLeft_ = 0;
    int32_t peakRight_ = 0;
    PrerollRing preroll_;
    bool trackStarted_ = false;  // VOX started a file in the current call
    DiskSpaceWatch diskWatch_;
};
