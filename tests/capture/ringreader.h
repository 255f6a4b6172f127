#pragma once
// A minimal block processing for the tests: on each notification it takes every whole block
// captured since the last call, exactly as the main window does, and keeps the bytes. It also
// records whether calls ran on the main thread and whether two ever overlapped.

#include <cstdint>
#include <functional>
#include <vector>

#include "common/audioformat.h"
#include "common/capturering.h"

class CaptureSession;

struct RingReader {
    CaptureRing* ring = nullptr;
    RingLayout layout;
    uint32_t readCursor = 0;
    std::vector<uint8_t> data;
    int calls = 0;
    int rebuilds = 0;
    bool offMainThread = false;
    bool overlapped = false;
    std::function<void()> afterRead;  // runs inside each call, e.g. to be slow

    // Connects this reader to the session's hooks.
    void attach(CaptureSession& session);
    void onRingRebuilt(const RingLayout& newLayout, CaptureRing* newRing);
    void onBlock();

    // Bytes after the leading silence (which the ring holds until the first fed byte arrives).
    std::vector<uint8_t> afterLeadingSilence() const;

private:
    bool inside_ = false;
};

// Processes the main thread's events until done() holds or limitMs passes; returns done().
bool pumpUntil(const std::function<bool()>& done, int limitMs);
// Processes events for ms milliseconds.
void pumpFor(int ms);
