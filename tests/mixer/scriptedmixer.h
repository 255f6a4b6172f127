#pragma once
// A mixer back end that plays a script: devices with destinations, source lines and controls
// whose values the test sets, request failures on demand, and a log of every write. The script
// is shared with the test, which keeps reading it after MixerModel owns the back end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mixer/mixerbackend.h"

struct ScriptControl {
    MixerControl info;
    std::vector<uint32_t> values;
    std::vector<MixerListText> texts;
    bool failValues = false;
};

struct ScriptLine {
    MixerLine info;  // connections and controls are filled from the script
    std::vector<ScriptControl> controls;
    bool failLine = false;
    bool failControls = false;
};

struct ScriptDestination {
    ScriptLine line;
    std::vector<ScriptLine> sources;
};

struct ScriptDevice {
    MixerCaps caps;
    std::vector<ScriptDestination> destinations;
};

struct ControlWrite {
    uint32_t controlId;
    std::vector<uint32_t> values;
    bool operator==(const ControlWrite&) const = default;
};

struct MixerScript {
    std::vector<ScriptDevice> devices;
    // Mixer of each capture device (-1: none); capture devices beyond the list have none.
    std::vector<int> mixerOfCapture;
    int failingOpensWithNotify = 0;  // how many opens with notices fail first
    bool openWithoutNotifyFails = false;

    // Filled by the back end.
    std::vector<ControlWrite> writes;
    int openedWithNotify = 0;
    int openedWithoutNotify = 0;
    MixerBackend::Notify notify;  // of the open device; the test fires it
    int handle = -1;

    ScriptControl* control(uint32_t controlId);
};

class ScriptedMixerBackend : public MixerBackend {
public:
    explicit ScriptedMixerBackend(std::shared_ptr<MixerScript> script)
        : script_(std::move(script)) {}

    int deviceCount() override { return static_cast<int>(script_->devices.size()); }
    int mixerOfCaptureDevice(int captureDevice) override;
    int open(int mixer, Notify notify) override;
    void close() override;
    bool caps(MixerCaps& out) override;
    bool destinationLine(uint32_t destination, MixerLine& out) override;
    bool sourceLine(uint32_t destination, uint32_t source, MixerLine& out) override;
    bool lineControls(uint32_t lineId, uint32_t count, std::vector<MixerControl>& out) override;
    bool controlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                       std::vector<uint32_t>& out) override;
    bool controlTexts(uint32_t controlId, uint32_t channels, uint32_t items,
                      std::vector<MixerListText>& out) override;
    bool setControlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                          const std::vector<uint32_t>& values) override;

private:
    ScriptDevice* device();
    const ScriptLine* lineById(uint32_t lineId);
    static MixerLine described(const ScriptLine& line, uint32_t connections);

    std::shared_ptr<MixerScript> script_;
    int open_ = -1;
};

// Builders for scripts.
ScriptControl levelControl(uint32_t id, std::vector<uint32_t> values, uint32_t flags = 0);
ScriptControl muteControl(uint32_t id, uint32_t value, uint32_t flags = kControlFlagUniform);
// A uniform selector listing lineIds, with chosen[i] as item i's value.
ScriptControl selectorControl(uint32_t id, uint32_t type, std::vector<uint32_t> lineIds,
                              std::vector<uint32_t> chosen);
ScriptLine line(uint32_t lineId, const std::string& name, uint32_t channels,
                std::vector<ScriptControl> controls, uint32_t componentType = 0);
