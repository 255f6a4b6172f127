/*
 * Opening a capture device's mixer reads its destinations, source lines and control records once
 * into a snapshot; control values are not stored but fetched from the back end on every read. The
 * two line operations look up a line in that snapshot, try the line's own controls first, and fall
 * back to the destination's selector when a source line has no switch. Closing empties the
 * snapshot, so a device must be open before either operation can find a line. Change notices pass
 * straight through to the handlers and leave the snapshot as it was.
 */
#include "mixer/mixermodel.h"

#include <algorithm>

namespace {

// Attempts with change notices before the device is opened without them.
constexpr int kOpenAttempts = 3;

bool isLevel(const MixerControl& c) { return c.controlType == kControlTypeVolume; }
bool isSwitch(const MixerControl& c) { return c.controlType == kControlTypeMute; }
// Compares the top four bits only: 0x70010001 and 0x71010001 both mask to 0x70000000, while the
// level type 0x50030001 gives 0x50000000.
bool isList(const MixerControl& c) {
    return (c.controlType & kControlClassMask) == kControlClassList;
}
// Narrower than isList: writing accepts just these two types, because it must know whether setting
// one item has to clear the others.
bool isSelector(const MixerControl& c) {
    return c.controlType == kControlTypeMux || c.controlType == kControlTypeMixer;
}
bool disabled(const MixerControl& c) { return (c.flags & kControlFlagDisabled) != 0; }

// Channels a value request covers: one for a uniform control, else the line's channel count.
uint32_t channelsOf(const MixerControl& c, const MixerLine& line) {
    return (c.flags & kControlFlagUniform) ? 1u : std::max<uint32_t>(line.channels, 1u);
}
uint32_t itemsOf(const MixerControl& c) {
    return (c.flags & kControlFlagMultiple) ? c.multipleItems : 0u;
}
// A control without a list has 0 items but still one value per channel, so 2 channels and 0 items
// give 2, and 2 channels and 3 items give 6.
size_t valueCount(uint32_t channels, uint32_t items) {
    return size_t(channels) * std::max<uint32_t>(items, 1u);
}

// Position of lineId among a list control's entries: positions n-1, 2n-1, ... below the item
// count (every item of a uniform control); -1 when absent.
int findLineInList(const std::vector<MixerListText>& texts, uint32_t channels, uint32_t items,
                   uint32_t lineId) {
    // With 2 channels and 6 items this tests positions 1, 3 and 5; with 1 channel it tests 0 to 5.
    // channels must be at least 1, which channelsOf ensures, or the start would wrap and the step
    // would be zero.
    for (size_t i = channels - 1; i < items && i < texts.size(); i += channels)
        if (texts[i].param1 == lineId) return static_cast<int>(i);
    return -1;
}

}  // namespace

const MixerControl* MixerControls::Item(int index) const {
    return index >= 0 && index < Count() ? &items_[static_cast<size_t>(index)] : nullptr;
}

const MixerConnection* MixerConnections::Item(int index) const {
    return index >= 0 && index < Count() ? &items_[static_cast<size_t>(index)] : nullptr;
}

const MixerDestination* MixerDestinations::Item(int index) const {
    return index >= 0 && index < Count() ? &items_[static_cast<size_t>(index)] : nullptr;
}

// backend must not be null, as it is asked for the device count at once.
MixerModel::MixerModel(std::unique_ptr<MixerBackend> backend) : backend_(std::move(backend)) {
    mixerCount_ = backend_->deviceCount();
    if (mixerCount_ > 0) setMixerId(0);
}

MixerModel::~MixerModel() {
    close();
}

// The back end is closed only if a device was opened through this model, so repeated calls do no
// harm. Resetting the ids marks the model as closed for the next call.
void MixerModel::close() {
    if (mixerId_ >= 0) backend_->close();
    mixerId_ = -1;
    handle_ = -1;
    destinations_.items_.clear();
}

// The old device is gone before the new one is looked up, so a failure below leaves no device open
// instead of the previous one.
void MixerModel::setMixerId(int n) {
    close();
    const int mixer = backend_->mixerOfCaptureDevice(n);
    if (mixer < 0) return;
    int handle = -1;
    for (int attempt = 0; attempt < kOpenAttempts && handle < 0; ++attempt)
        handle = backend_->open(mixer, [this](MixerBackend::Change change, int h, uint32_t id) {
            notified(change, h, id);
        });
    // Without change notices the device works the same but never fires the events.
    if (handle < 0) handle = backend_->open(mixer, nullptr);
    if (handle < 0) return;

    mixerId_ = mixer;
    handle_ = handle;
    MixerCaps caps;
    if (!backend_->caps(caps)) caps = MixerCaps{};
    // An id of 0, which is also what a failed caps request leaves, reads "0 = Unknown".
    Manufacturer = caps.manufacturerId == 1 ? std::string("Microsoft")
                                            : std::to_string(caps.manufacturerId) + " = Unknown";
    ProductId = caps.productId;
    DriverVersion = caps.driverVersion;
    ProductName = caps.productName;
    // This is the count the device reports; Destinations can hold fewer, since unreadable ones are
    // skipped.
    NumberOfLine = static_cast<int>(caps.destinations);
    buildSnapshot(caps.destinations);
}

// Appends to destinations_, so it relies on close() having emptied it.
void MixerModel::buildSnapshot(uint32_t destinationCount) {
    for (uint32_t d = 0; d < destinationCount; ++d) {
        MixerDestination destination;
        if (!backend_->destinationLine(d, destination.LineInfo)) continue;
        destination.Mixer = this;
        for (uint32_t s = 0; s < destination.LineInfo.connections; ++s) {
            MixerConnection connection;
            // A skipped line moves the later ones down by one, so an index in Connections can
            // differ from LineInfo.source. Selector entries are therefore matched by lineId, not
            // by index.
            if (!backend_->sourceLine(d, s, connection.LineInfo)) continue;
            connection.Mixer = this;
            connection.Controls = fetchControls(connection.LineInfo);
            destination.Connections.items_.push_back(std::move(connection));
        }
        destination.Controls = fetchControls(destination.LineInfo);
        destinations_.items_.push_back(std::move(destination));
    }
}

MixerControls MixerModel::fetchControls(const MixerLine& line) {
    MixerControls controls;
    if (line.controls == 0) return controls;
    // A failed request may have filled part of the list; the line is then treated as having no
    // controls.
    if (!backend_->lineControls(line.lineId, line.controls, controls.items_))
        controls.items_.clear();
    return controls;
}

const MixerLine* MixerModel::findLine(int d, int s, const MixerDestination** destination) const {
    const MixerDestination* dest = destinations_.Item(d);
    if (!dest) return nullptr;
    *destination = dest;
    // Any other negative s falls through to Item, which returns null for it.
    if (s == -1) return &dest->LineInfo;
    const MixerConnection* connection = dest->Connections.Item(s);
    return connection ? &connection->LineInfo : nullptr;
}

bool MixerModel::ReadLineState(int d, int s, LineState& state) {
    state = LineState{};
    const MixerDestination* destination = nullptr;
    const MixerLine* line = findLine(d, s, &destination);
    if (!line) return false;
    const MixerControls& controls =
        s == -1 ? destination->Controls : destination->Connections.Item(s)->Controls;

    // The first readable level and the first readable switch win. A control whose values cannot be
    // read leaves its field at -1, so a later one of the same kind still gets its turn.
    for (int i = 0; i < controls.Count() && (state.leftLevel == -1 || state.switchValue == -1);
         ++i) {
        const MixerControl& c = *controls.Item(i);
        if ((!isLevel(c) && !isSwitch(c)) || (c.flags & kControlFlagMultiple)) continue;
        const uint32_t n = channelsOf(c, *line);
        std::vector<uint32_t> values;
        if (!backend_->controlValues(c.controlId, n, 0, values) || values.size() < n) continue;
        if (isLevel(c) && state.leftLevel == -1) {
            state.levelDisabled = disabled(c);
            state.leftLevel = static_cast<int>(values[0]);
            state.isStereo = n >= 2;
            state.rightLevel = n >= 2 ? static_cast<int>(values[1]) : state.leftLevel;
        } else if (isSwitch(c) && state.switchValue == -1) {
            state.switchDisabled = disabled(c);
            state.switchValue = values[0] != 0 ? 1 : 0;
        }
    }
    // A destination has no selector above it to consult, so its missing switch stays at -1.
    if (state.switchValue != -1 || s == -1) return true;

    // A source line without a switch of its own: is it chosen in the destination's selector?
    const MixerControls& listControls = destination->Controls;
    for (int i = 0; i < listControls.Count() && state.switchValue == -1; ++i) {
        const MixerControl& c = *listControls.Item(i);
        if (!isList(c)) continue;
        const uint32_t n = channelsOf(c, destination->LineInfo);
        const uint32_t m = itemsOf(c);
        std::vector<uint32_t> values;
        std::vector<MixerListText> texts;
        if (!backend_->controlValues(c.controlId, n, m, values)) continue;
        if (!backend_->controlTexts(c.controlId, n, m, texts)) continue;
        const int at = findLineInList(texts, n, m, line->lineId);
        // Example: a uniform selector over three lines returns values 0, 1, 0. The second line's
        // id is found at position 1, so switchValue becomes 1.
        if (at < 0 || static_cast<size_t>(at) >= values.size()) continue;
        state.switchValue = values[static_cast<size_t>(at)] != 0 ? 1 : 0;
        state.switchDisabled = disabled(c);
        state.viaSelector = true;
    }
    return true;
}

bool MixerModel::WriteLineState(int d, int s, int left, int right, int switchValue) {
    const MixerDestination* destination = nullptr;
    const MixerLine* line = findLine(d, s, &destination);
    if (!line) return false;
    const MixerControls& controls =
        s == -1 ? destination->Controls : destination->Connections.Item(s)->Controls;

    // A part the caller wants left alone counts as done from the start, so the loop passes over
    // its controls.
    bool levelDone = left == -1;
    bool switchDone = switchValue == -1;
    for (int i = 0; i < controls.Count() && !(levelDone && switchDone); ++i) {
        const MixerControl& c = *controls.Item(i);
        if (c.flags & kControlFlagMultiple) continue;
        const uint32_t n = channelsOf(c, *line);
        if (isLevel(c) && !levelDone) {
            // Channel 0 takes left, every further channel right: a level set for "both
            // channels" reaches all channels of a device that has more than two.
            std::vector<uint32_t> values(n, static_cast<uint32_t>(right == -1 ? left : right));
            // With four channels, left 20000 and right 30000 send 20000, 30000, 30000, 30000; with
            // right -1 all four get 20000.
            values[0] = static_cast<uint32_t>(left);
            backend_->setControlValues(c.controlId, n, 0, values);
            // Set whatever the back end answered: a refused write is neither tried on another
            // control nor reported to the caller.
            levelDone = true;
        } else if (isSwitch(c) && !switchDone) {
            backend_->setControlValues(c.controlId, n, 0,
                                       std::vector<uint32_t>(n, static_cast<uint32_t>(switchValue)));
            switchDone = true;
        }
    }
    if (switchDone || s == -1) return true;

    // Only the destination's first selector is used, whether the line is in it or not.
    const MixerControls& listControls = destination->Controls;
    for (int i = 0; i < listControls.Count(); ++i) {
        const MixerControl& c = *listControls.Item(i);
        if (!isSelector(c)) continue;
        const uint32_t n = channelsOf(c, destination->LineInfo);
        const uint32_t m = itemsOf(c);
        std::vector<uint32_t> values;
        std::vector<MixerListText> texts;
        if (!backend_->controlValues(c.controlId, n, m, values)) break;
        // Pads a short answer with zeros, so the request covers every channel and item.
        values.resize(valueCount(n, m), 0);
        // A single-choice selector drops its old choice: 1, 0, 0 with the third line switched on
        // becomes 0, 0, 1. A multiple-choice one keeps it and sends 1, 0, 1.
        if (c.controlType == kControlTypeMux) std::fill(values.begin(), values.end(), 0u);
        if (!backend_->controlTexts(c.controlId, n, m, texts)) break;
        const int at = findLineInList(texts, n, m, line->lineId);
        if (at >= 0 && static_cast<size_t>(at) < values.size()) {
            values[static_cast<size_t>(at)] = static_cast<uint32_t>(switchValue);
            backend_->setControlValues(c.controlId, n, m, values);
        }
        break;
    }
    return true;
}

// The handle is the one the back end passed. The id is cast to int, so a line id such as
// 0xFFFF0000 reaches the handler as -65536.
void MixerModel::notified(MixerBackend::Change change, int handle, uint32_t id) {
    const MixerChange& handler = change == MixerBackend::Change::Line ? OnLineChange
                                                                       : OnControlChange;
    // A copy: the handler may replace itself.
    if (MixerChange call = handler) call(this, handle, static_cast<int>(id));
}
