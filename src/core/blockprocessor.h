#pragma once
// The processing of every captured block (`event`) and the VOX silence timer's handler.
//
// Threads: the main thread only. The capture layer has the main thread run event() once per
// block, never two at a time, so no state here is shared with another thread; no lock.

#include <cstdint>
#include <vector>

#include "common/audioformat.h"

struct Config;
class CaptureRing;
class RecorderView;
class Clock;
class RecordingController;

class BlockProcessor {
public:
    // None of the references is owned. captureFormat is read on every call.
    BlockProcessor(Config& config, const WaveFormat& captureFormat, RecorderView& view,
                   const Clock& clock, RecordingController& controller);

    // Attaches a (re)built capture ring: readCursor starts at 0 and workBuffer is sized for the
    // ring once here. ring may be null (no capture): event() then does nothing.
    void resetRing(CaptureRing* ring, const RingLayout& layout);

    // The capture ring's notification handler. Consumes every whole block captured since the
    // last call and, in order: peaks, AGC, VOX, splitter, auto-stop, elapsed time and writing,
    // then a pending stop. Writer failures never escape; capture errors do.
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

private:
    uint32_t copyOut(uint32_t available);
    void measurePeaks();
    void applyAgc();
    void driveVox();
    void split();
    void autoStop();
    void showTimeAndWrite();

    Config& config_;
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
};
