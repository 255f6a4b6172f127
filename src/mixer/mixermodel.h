#pragma once
// The mixer model: one open mixer device, a snapshot of its destinations, their source lines and
// the controls of each, and the two line operations ReadLineState and WriteLineState. Nothing
// here raises or shows a message; callers turn the outcomes into messages.
//
// Main thread only. Change notices from the back end arrive on the main thread and fire
// OnLineChange / OnControlChange there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mixer/mixerbackend.h"

class MixerModel;

// The controls of one line, in the order the device returns them.
class MixerControls {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Null when index is out of range.
    const MixerControl* Item(int index) const;

private:
    friend class MixerModel;
    std::vector<MixerControl> items_;
};

// One source line of a destination.
class MixerConnection {
public:
    MixerLine LineInfo;
    MixerControls Controls;
    MixerModel* Mixer = nullptr;
};

class MixerConnections {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const MixerConnection* Item(int index) const;

private:
    friend class MixerModel;
    std::vector<MixerConnection> items_;
};

class MixerDestination {
public:
    MixerLine LineInfo;
    MixerConnections Connections;
    MixerControls Controls;
    MixerModel* Mixer = nullptr;
};

// The destinations whose line record could be read, in device order (so an index here can
// differ from the device's destination number).
class MixerDestinations {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const MixerDestination* Item(int index) const;

private:
    friend class MixerModel;
    std::vector<MixerDestination> items_;
};

// Result of ReadLineState; each field holds its "nothing found" value unless found.
struct LineState {
    int leftLevel = -1;
    int rightLevel = -1;
    int switchValue = -1;  // 1/0: mute on/off, or chosen in the selector when viaSelector
    bool levelDisabled = true;
    bool switchDisabled = true;
    bool isStereo = false;
    bool viaSelector = false;
};

class MixerModel {
public:
    // Sender, the device handle that sent the notice, the changed line or control.
    using MixerChange = std::function<void(MixerModel* sender, int mixerH, int id)>;

    // Counts the devices once and opens device 0 when there is any.
    explicit MixerModel(std::unique_ptr<MixerBackend> backend);
    ~MixerModel();

    MixerModel(const MixerModel&) = delete;
    MixerModel& operator=(const MixerModel&) = delete;

    int MixerCount() const { return mixerCount_; }
    // -1 when no device is open.
    int MixerId() const { return mixerId_; }
    // Closes the open device, then opens the mixer of capture device n and builds the snapshot;
    // -1 (and an empty snapshot) when that fails. Objects of the old snapshot are freed.
    void setMixerId(int n);

    std::string Manufacturer;
    uint16_t ProductId = 0;
    uint32_t DriverVersion = 0;
    std::string ProductName;
    int NumberOfLine = 0;

    const MixerDestinations& Destinations() const { return destinations_; }

    // d: destination index in Destinations; s: -1 for the destination itself, else its source
    // line s. False only when no such destination or line exists.
    bool ReadLineState(int d, int s, LineState& state);
    // left -1 leaves the level alone, right -1 means left, switchValue -1 leaves switch and
    // selector alone. False only when no such destination or line exists.
    bool WriteLineState(int d, int s, int left, int right, int switchValue);

    MixerChange OnLineChange;
    MixerChange OnControlChange;

    MixerBackend& backend() { return *backend_; }

private:
    void close();
    void buildSnapshot(uint32_t destinationCount);
    MixerControls fetchControls(const MixerLine& line);
    const MixerLine* findLine(int d, int s, const MixerDestination** destination) const;
    void notified(MixerBackend::Change change, int handle, uint32_t id);

    std::unique_ptr<MixerBackend> backend_;
    int mixerCount_ = 0;
    int mixerId_ = -1;
    int handle_ = -1;
    MixerDestinations destinations_;
};
