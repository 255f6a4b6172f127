#pragma once
// Scripts shared by the mixer model and recording-source tests.

#include <memory>
#include <string>

#include "scriptedmixer.h"

// Control and line identifiers of standardDevice().
enum : uint32_t {
    kDestLevel = 1, kDestMute = 2, kDestSelector = 3,
    kMicLevel = 10, kLineInLevel = 11, kCdLevel = 12, kCdMute = 13, kAuxLevel = 14,
    kDestLine = 0xD0, kMicLine = 0x10, kLineInLine = 0x11, kCdLine = 0x12, kAuxLine = 0x13,
    kPhoneLine = 0x14,
};

// One device, one recording destination (stereo level 100/200, mute on, a single-choice
// selector over Mic, Line In and CD with Line In chosen) and its source lines:
//   0 "Mic"      mono level 500, chosen through the selector (not chosen)
//   1 "Line In"  stereo level 600/700, chosen through the selector (chosen)
//   2 "CD"       uniform two-channel level 800, its own mute switch (off)
//   3 "Aux"      disabled stereo level 1/2, in no selector
//   4 "Phone"    no controls at all
ScriptDevice standardDevice();

// A script with the given devices; capture device i has mixer i.
std::shared_ptr<MixerScript> scriptWith(std::vector<ScriptDevice> devices);

// Names parameterised cases after their `name` field.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& testInfo) const {
        return testInfo.param.name;
    }
};
