/*
 * Builds the scripted capture devices that the mixer tests run on; each call makes a new object,
 * so a test can change its script without affecting others.
 */
#include "mixerfixtures.h"

ScriptDevice standardDevice() {
    ScriptDevice device;
    device.name = "Test Card";
    device.own = {{100, 200}, true};
    device.lines = {inputLine("Mic", {500}), inputLine("Line In", {600, 700}), inputLine("Aux", {}),
                    inputLine("Phone", {300, 300})};
    device.chosen = 1;
    return device;
}

std::shared_ptr<SourceScript> scriptWith(std::vector<ScriptDevice> devices) {
    auto script = std::make_shared<SourceScript>();
    script->devices = std::move(devices);
    return script;
}
