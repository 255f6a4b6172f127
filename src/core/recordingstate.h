#pragma once
// The recording state of the main window: one instance, owned by RecordingController, read and
// written by the block processing. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "writers/writer.h"

// transportMode values.
constexpr int32_t kRecordingMode = 1;
constexpr int32_t kPlaybackMode = 2;

struct RecordingState {
    bool recordingActive = false;  // blocks are handed to activeWriter
    bool trackOpen = false;        // a file has been started in the current recording
    bool voxArmed = false;         // the current recording is driven by VOX
    bool paused = false;           // Pause/Resume is in the paused position
    bool stopRequested = false;    // the next block processing ends the recording
    int32_t partCounter = 0;       // number of the current split part; 0 for the first file

    // Times in milliseconds on Clock::monotonicMs, so that a change of the wall clock neither
    // splits a file early nor stretches it.
    int64_t partStartTime = 0;    // start of the current file, moved forward by each pause
    int64_t recordPressTime = 0;  // last press of Record; auto-stop measures from it
    int64_t pauseStartTime = 0;   // time of the last Pause
    // Audio the current file holds from before partStartTime (the VOX pre-roll it began
    // with), in milliseconds; the elapsed time counts it, the splitter does not.
    int64_t leadInMs = 0;

    std::string savedStatusText;  // status text shown before Pause
    std::string recordFileName;   // full path of the current (or last) recording
    std::string lastFileName;     // the file that Play plays
    std::string splitBaseName;    // file name (no folder) chosen in the save dialog
    // File name (no folder) of the first file of the current recording; the basis of the names
    // of the parts that continue a file which reached its format's size limit.
    std::string partBaseName;

    std::unique_ptr<Writer> activeWriter;  // writer of the current file, or none
    int32_t transportMode = kRecordingMode;
};

// Whole seconds between two monotonic times in milliseconds, truncated toward zero; every time
// limit compares it with a strict greater-than.
inline int64_t SecondsBetween(int64_t nowMs, int64_t startMs) {
    const int64_t diff = nowMs > startMs ? nowMs - startMs : startMs - nowMs;
    return diff / 1000;
}
