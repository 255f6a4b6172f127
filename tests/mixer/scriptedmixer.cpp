/*
 * Answers a mixer's queries from the MixerScript shared with the test, and writes the changes
 * asked for back into it. A successful open picks the device that the line and control queries
 * depend on through device(); while none is open, they report failure. Lines are found by position
 * or by line id and controls by control id, and the counts reported with them come from the sizes
 * of the script's lists. The functions at the end build controls and lines to fill a script with.
 */
#include "scriptedmixer.h"

// Looks through every device in order, open or not, and in each destination before its sources.
// The first match wins, so a control id used twice reaches only the earlier control. The pointer
// leads into the script's own vectors and is lost when one of them grows.
ScriptControl* MixerScript::control(uint32_t controlId) {
    auto find = [controlId](std::vector<ScriptControl>& controls) -> ScriptControl* {
        for (ScriptControl& c : controls)
            if (c.info.controlId == controlId) return &c;
        return nullptr;
    };
    for (ScriptDevice& device : devices) {
        for (ScriptDestination& destination : device.destinations) {
            if (ScriptControl* c = find(destination.line.controls)) return c;
            for (ScriptLine& source : destination.sources)
                if (ScriptControl* c = find(source.controls)) return c;
        }
    }
    return nullptr;
}

// With mixerOfCapture {1, -1}, capture device 0 gives 1, while 1 and 2 both give -1: one is listed
// without a mixer, the other is past the end.
int ScriptedMixerBackend::mixerOfCaptureDevice(int captureDevice) {
    if (captureDevice < 0 || captureDevice >= static_cast<int>(script_->mixerOfCapture.size()))
        return -1;
    return script_->mixerOfCapture[static_cast<size_t>(captureDevice)];
}

int ScriptedMixerBackend::open(int mixer, Notify notify) {
    // Closing first means that a failed open leaves no device open and no old callback in the
    // script.
    close();
    if (mixer < 0 || mixer >= deviceCount()) return -1;
    if (notify) {
        if (script_->failingOpensWithNotify > 0) {
            // Counts down, so a value of 1 refuses the first open with a callback and lets the
            // next one through. Refused opens are not counted in openedWithNotify.
            --script_->failingOpensWithNotify;
            return -1;
        }
        ++script_->openedWithNotify;
    } else {
        if (script_->openWithoutNotifyFails) return -1;
        ++script_->openedWithoutNotify;
    }
    open_ = mixer;
    script_->notify = std::move(notify);
    // Mixer 0 gets handle 100 and mixer 2 gets 102, so a handle differs from its mixer's index and
    // from the -1 of a closed one.
    script_->handle = 100 + mixer;
    return script_->handle;
}

// The open counters and the log of writes stay, so the test can still read them after closing.
void ScriptedMixerBackend::close() {
    open_ = -1;
    script_->notify = nullptr;
    script_->handle = -1;
}

// Looked up afresh on each call. The index was checked only in open, so the script must not lose
// that device while it is open.
ScriptDevice* ScriptedMixerBackend::device() {
    return open_ >= 0 ? &script_->devices[static_cast<size_t>(open_)] : nullptr;
}

bool ScriptedMixerBackend::caps(MixerCaps& out) {
    if (!device()) return false;
    out = device()->caps;
    out.destinations = static_cast<uint32_t>(device()->destinations.size());
    return true;
}

// Overrides both counts in the copy, so a script need not keep them in step. A destination with
// three sources reports 3 connections; sourceLine passes 0.
MixerLine ScriptedMixerBackend::described(const ScriptLine& line, uint32_t connections) {
    MixerLine info = line.info;
    info.connections = connections;
    info.controls = static_cast<uint32_t>(line.controls.size());
    return info;
}

bool ScriptedMixerBackend::destinationLine(uint32_t destination, MixerLine& out) {
    if (!device() || destination >= device()->destinations.size()) return false;
    const ScriptDestination& d = device()->destinations[destination];
    // failLine fails only this lookup by position; lineById ignores it, so the line's controls can
    // still be listed.
    if (d.line.failLine) return false;
    out = described(d.line, static_cast<uint32_t>(d.sources.size()));
    return true;
}

bool ScriptedMixerBackend::sourceLine(uint32_t destination, uint32_t source, MixerLine& out) {
    if (!device() || destination >= device()->destinations.size()) return false;
    const ScriptDestination& d = device()->destinations[destination];
    if (source >= d.sources.size() || d.sources[source].failLine) return false;
    out = described(d.sources[source], 0);
    return true;
}

const ScriptLine* ScriptedMixerBackend::lineById(uint32_t lineId) {
    if (!device()) return nullptr;
    for (const ScriptDestination& d : device()->destinations) {
        if (d.line.info.lineId == lineId) return &d.line;
        for (const ScriptLine& s : d.sources)
            if (s.info.lineId == lineId) return &s;
    }
    return nullptr;
}

// Lists all controls of the line, whatever count the caller passes. On failure out keeps its old
// content.
bool ScriptedMixerBackend::lineControls(uint32_t lineId, uint32_t, std::vector<MixerControl>& out) {
    const ScriptLine* found = lineById(lineId);
    if (!found || found->failControls) return false;
    out.clear();
    for (const ScriptControl& c : found->controls) out.push_back(c.info);
    return true;
}

bool ScriptedMixerBackend::controlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                                         std::vector<uint32_t>& out) {
    // MixerScript::control does not care whether a device is open, so device() has to be asked
    // first.
    const ScriptControl* c = device() ? script_->control(controlId) : nullptr;
    if (!c || c->failValues) return false;
    out = c->values;
    // Fits the values to the size asked for, with 0 items counting as one. For 2 channels and 0
    // items, {5} becomes {5, 0}; for 2 channels and 3 items there are six values.
    out.resize(size_t(channels) * (items ? items : 1), 0);
    return true;
}

bool ScriptedMixerBackend::controlTexts(uint32_t controlId, uint32_t, uint32_t,
                                        std::vector<MixerListText>& out) {
    const ScriptControl* c = device() ? script_->control(controlId) : nullptr;
    if (!c || c->texts.empty()) return false;
    out = c->texts;
    return true;
}

bool ScriptedMixerBackend::setControlValues(uint32_t controlId, uint32_t, uint32_t,
                                            const std::vector<uint32_t>& values) {
    ScriptControl* c = device() ? script_->control(controlId) : nullptr;
    // Logged before the check, so a write to an unknown control, or with no device open, shows up
    // in the log too.
    script_->writes.push_back({controlId, values});
    if (!c) return false;
    c->values = values;
    return true;
}

ScriptControl levelControl(uint32_t id, std::vector<uint32_t> values, uint32_t flags) {
    return ScriptControl{{id, kControlTypeVolume, flags, 0}, std::move(values), {}, false};
}

// Holds a single value; read for two channels, {1} comes back as {1, 0}.
ScriptControl muteControl(uint32_t id, uint32_t value, uint32_t flags) {
    return ScriptControl{{id, kControlTypeMute, flags, 0}, {value}, {}, false};
}

// lineIds {10, 11} give an item count of 2 and two texts carrying those ids. The texts share one
// name, so only the id tells them apart. The length of chosen is not checked here.
ScriptControl selectorControl(uint32_t id, uint32_t type, std::vector<uint32_t> lineIds,
                              std::vector<uint32_t> chosen) {
    ScriptControl c{{id, type, kControlFlagUniform | kControlFlagMultiple,
                     static_cast<uint32_t>(lineIds.size())},
                    std::move(chosen),
                    {},
                    false};
    for (uint32_t lineId : lineIds) c.texts.push_back({lineId, 0, "line"});
    return c;
}

ScriptLine line(uint32_t lineId, const std::string& name, uint32_t channels,
                std::vector<ScriptControl> controls, uint32_t componentType) {
    ScriptLine l;
    l.info.lineId = lineId;
    l.info.name = name;
    l.info.channels = channels;
    l.info.componentType = componentType;
    l.controls = std::move(controls);
    return l;
}
