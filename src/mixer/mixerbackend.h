#pragma once
// What MixerModel needs from a mixer service: devices, the line and control records of one open
// device, and control values. The sound-server back end (PulseMixerBackend) and the tests'
// scripted back end implement it. Main thread only; change notices are delivered on the main
// thread too, through the callback given to open().

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Kinds and flags of lines and controls, as the mixer model names them.
inline constexpr uint32_t kComponentTypeRecording = 7;  // a recording destination
// A source line that records one application's playback alone (its name is the line's name).
// It has no controls: there is no source whose level or mute it could set.
inline constexpr uint32_t kComponentTypeApplication = 0x1010;

inline constexpr uint32_t kControlTypeVolume = 0x50030001;     // level
inline constexpr uint32_t kControlTypeMute = 0x20010002;       // switch
inline constexpr uint32_t kControlTypeMux = 0x70010001;        // single-choice selector
inline constexpr uint32_t kControlTypeMixer = 0x71010001;      // multiple-choice selector
inline constexpr uint32_t kControlClassMask = 0xF0000000;
inline constexpr uint32_t kControlClassList = 0x70000000;  // any list control

inline constexpr uint32_t kControlFlagUniform = 0x00000001;   // one value serves all channels
inline constexpr uint32_t kControlFlagMultiple = 0x00000002;  // the control has a list of items
inline constexpr uint32_t kControlFlagDisabled = 0x80000000;

// Description of one mixer device.
struct MixerCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    std::string productName;
    uint32_t destinations = 0;
};

// A line record: a destination (source = -1) or one of its source lines.
struct MixerLine {
    uint32_t destination = 0;
    int32_t source = -1;
    uint32_t lineId = 0;
    uint32_t componentType = 0;
    uint32_t channels = 1;
    uint32_t connections = 0;  // source lines of a destination
    uint32_t controls = 0;
    std::string name;
};

// A control record.
struct MixerControl {
    uint32_t controlId = 0;
    uint32_t controlType = 0;
    uint32_t flags = 0;
    uint32_t multipleItems = 0;  // items of a list control
};

// One entry of a list control's item texts; param1 is the line identifier the item stands for.
struct MixerListText {
    uint32_t param1 = 0;
    uint32_t param2 = 0;
    std::string name;
};

class MixerBackend {
public:
    enum class Change { Line, Control };
    // Main thread. handle is the open device's handle, id the changed line or control.
    using Notify = std::function<void(Change change, int handle, uint32_t id)>;

    virtual ~MixerBackend() = default;

    // Number of mixer devices present.
    virtual int deviceCount() = 0;
    // The mixer serving capture device captureDevice, or -1 when it has none.
    virtual int mixerOfCaptureDevice(int captureDevice) = 0;
    // Opens mixer (closing any open one); with notify set, change notices go to notify.
    // Returns the device handle (>= 0), or -1 when the device cannot be opened.
    virtual int open(int mixer, Notify notify) = 0;
    virtual void close() = 0;

    // The calls below address the open device; they report false when a request fails.
    virtual bool caps(MixerCaps& out) = 0;
    virtual bool destinationLine(uint32_t destination, MixerLine& out) = 0;
    virtual bool sourceLine(uint32_t destination, uint32_t source, MixerLine& out) = 0;
    virtual bool lineControls(uint32_t lineId, uint32_t count, std::vector<MixerControl>& out) = 0;
    // Values of a control: channels x max(items, 1) 32-bit values, channel-major for a level
    // or switch, one per item for a uniform list control.
    virtual bool controlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                               std::vector<uint32_t>& out) = 0;
    virtual bool controlTexts(uint32_t controlId, uint32_t channels, uint32_t items,
                              std::vector<MixerListText>& out) = 0;
    virtual bool setControlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                                  const std::vector<uint32_t>& values) = 0;

    // The application whose line every device lists from its next open on, also while the
    // application plays nothing (the line stored as chosen, before it is chosen); empty: only
    // the applications playing now. A back end without application lines ignores it.
    virtual void keepApplicationLine(const std::string& name) { (void)name; }
};
