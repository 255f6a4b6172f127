#pragma once
// Scripts shared by the source model and recording-source tests.

#include <memory>
#include <string>

#include "scriptedsources.h"

// One capture device "Test Card", its own source muted at level 100/200, "Line In" recorded:
//   0 "Mic"      mono level 500
//   1 "Line In"  stereo level 600/700 (the line recorded)
//   2 "Aux"      no level the server reports
//   3 "Phone"    stereo level 300/300
ScriptDevice standardDevice();

// A script with the given devices.
std::shared_ptr<SourceScript> scriptWith(std::vector<ScriptDevice> devices);

// Names parameterised cases after their `name` field.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& testInfo) const {
        return testInfo.param.name;
    }
};
