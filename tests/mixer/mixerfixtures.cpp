#include "mixerfixtures.h"

ScriptDevice standardDevice() {
    ScriptDevice device;
    device.caps.manufacturerId = 1;
    device.caps.productName = "Test Card";
    ScriptDestination recording;
    recording.line = line(kDestLine, "Recording", 2,
                          {levelControl(kDestLevel, {100, 200}), muteControl(kDestMute, 1),
                           selectorControl(kDestSelector, kControlTypeMux,
                                           {kMicLine, kLineInLine, kCdLine}, {0, 1, 0})},
                          kComponentTypeRecording);
    recording.sources = {
        line(kMicLine, "Mic", 1, {levelControl(kMicLevel, {500})}),
        line(kLineInLine, "Line In", 2, {levelControl(kLineInLevel, {600, 700})}),
        line(kCdLine, "CD", 2,
             {levelControl(kCdLevel, {800}, kControlFlagUniform), muteControl(kCdMute, 0)}),
        line(kAuxLine, "Aux", 2, {levelControl(kAuxLevel, {1, 2}, kControlFlagDisabled)}),
        line(kPhoneLine, "Phone", 2, {}),
    };
    device.destinations.push_back(recording);
    return device;
}

std::shared_ptr<MixerScript> scriptWith(std::vector<ScriptDevice> devices) {
    auto script = std::make_shared<MixerScript>();
    script->devices = std::move(devices);
    for (size_t i = 0; i < script->devices.size(); ++i)
        script->mixerOfCapture.push_back(static_cast<int>(i));
    return script;
}
