#pragma once
// Turns what a capture buffer reports about its sound server (CaptureStream::Link)
// into the texts the window's information line shows: the loss at once, then the return with
// the length of the outage. Main thread only; call it as often as convenient (per block).

#include <cstdint>
#include <optional>
#include <string>

#include "capture/capturestream.h"

inline constexpr const char* kServerLostText = "Sound server lost: waiting for it to return";
inline constexpr const char* kDeviceGoneText =
    "Recording device unplugged: waiting for it to return";

class ServerLinkWatch {
public:
    // The text to show now, or nothing when the state has not changed since the last call.
    // A new ring (its counts start again) is noticed by returns going down.
    std::optional<std::string> update(const CaptureStream::ServerLink& link);

    // "Sound server back after 4.2 s", for an outage of ms milliseconds.
    static std::string backText(int64_t ms);
    // "Recording device back after 4.2 s".
    static std::string deviceBackText(int64_t ms);

private:
    bool lost_ = false;
    uint32_t returns_ = 0;
    bool deviceGone_ = false;
    uint32_t deviceReturns_ = 0;
};
