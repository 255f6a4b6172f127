#include "mixer/pulsemixerbackend.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "mixer/pulsemixerserver_p.h"

// Threads: every MixerBackend call runs on the main thread and takes the mainloop lock around
// its server requests (the capture stream's index is asked for before the lock is taken: the
// capture layer takes that lock itself). The mainloop thread only runs serverEvent, which reads
// `handle` under the lock and posts a queued call to `receiver` on the main thread.

namespace {

constexpr uint32_t kDestinationLineId = 0xFFFF0000u;
constexpr uint32_t kSourceLineBase = 0x00010000u;
constexpr uint32_t kLevelControl = 1;
constexpr uint32_t kMuteControl = 2;
constexpr uint32_t kSelectorControl = 3;
constexpr uint32_t kLineLevelBase = 0x100;
constexpr uint32_t kDestinationControls = 3;
constexpr uint32_t kComponentTypeSourceLine = 0x1002;
constexpr uint32_t kComponentTypeSourcePlayback = 0x1008;
constexpr uint32_t kNoStream = UINT32_MAX;

const char kStereoMixName[] = "Stereo Mix";

}  // namespace

struct PulseMixerBackend::Private {
    struct Line {
        std::string name;
        std::string source;
        std::optional<std::string> port;  // set for a port of the device's own source
        uint32_t channels = 1;
        std::string application;  // set for an application's line (source is then empty)
    };

    // Main thread.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    std::function<uint32_t()> streamIndex;
    std::function<std::vector<std::string>()> captureDevices;
    std::function<void(const std::string&)> captureTarget;
    std::function<void(const std::string&)> captureApplication;
    Notify notify;
    int nextHandle = 0;
    bool isOpen = false;
    ServerSource device;
    std::vector<Line> lines;
    std::optional<std::string> chosen;  // source of the line chosen since the device opened
    // The application line chosen (or stored as chosen), listed on every open until a device
    // line is chosen; empty while a device line is.
    std::string application;
    // What the capture layer is to be told once the mainloop lock is released.
    std::optional<std::string> applicationNews;
    // Set on the main thread under the mainloop lock, read by serverEvent under it.
    int handle = -1;
    bool notifying = false;
    // A posted notice not yet delivered, so that a burst of changes makes one call.
    std::atomic<bool> linePending{false};
    std::atomic<bool> controlPending{false};
    // Last: destroyed first, so no server callback outlives the fields above.
    PulseMixerServer server{[this](pa_subscription_event_type_t type, uint32_t) {
        serverEvent(type);
    }};

    ~Private() {
        PulseConnection::Lock lock(PulseConnection::instance());
        handle = -1;
        notifying = false;
    }

    uint32_t currentStream() const { return streamIndex ? streamIndex() : kNoStream; }

    // Mainloop thread, lock held.
    void serverEvent(pa_subscription_event_type_t type) {
        if (handle < 0 || !notifying) return;
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool appearsOrLeaves = kind == PA_SUBSCRIPTION_EVENT_NEW ||
                                     kind == PA_SUBSCRIPTION_EVENT_REMOVE;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && !appearsOrLeaves) {
            post(Change::Control, controlPending);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE ||
                   ((facility == PA_SUBSCRIPTION_EVENT_SINK ||
                     facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) &&
                    appearsOrLeaves) ||
                   facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            post(Change::Line, linePending);
        }
    }

    // The notice goes to the device open when it is delivered, also when that is not the one
    // open when the server spoke: a reopening that came in between (the handler of an earlier
    // notice) may have read the server before this change, and dropping the notice would
    // leave it unseen (a new default output that "Stereo Mix" never followed).
    void post(Change change, std::atomic<bool>& pending) {
        if (pending.exchange(true)) return;
        QMetaObject::invokeMethod(
            receiver.get(),
            [this, change, &pending] {
                pending = false;
                if (handle < 0 || !notify) return;
                const Notify call = notify;  // the handler may close or reopen the device
                call(change, handle, change == Change::Line ? kDestinationLineId : kLevelControl);
            },
            Qt::QueuedConnection);
    }

    // Lock held. The source now feeding the capture stream: where the stream reads, else the
    // chosen line's source, else the device's own.
    std::optional<ServerSource> feedingSource(uint32_t stream) {
        if (stream != kNoStream) {
            if (const auto index = server.sourceOfStream(stream))
                if (auto source = server.source(*index)) return source;
        }
        return server.source(chosen.value_or(device.name));
    }

    int applicationLine(const std::string& name) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (!lines[i].application.empty() && lines[i].application == name)
                return static_cast<int>(i);
        return -1;
    }

    int chosenLine(const ServerSource& feeding) const {
        if (!application.empty()) return applicationLine(application);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].application.empty()) continue;
            if (lines[i].source == feeding.name &&
                (!lines[i].port || *lines[i].port == feeding.activePort))
                return static_cast<int>(i);
        }
        return -1;
    }

    static void readLevels(const ServerSource& source, uint32_t channels,
                           std::vector<uint32_t>& out) {
        out.assign(channels, 0);
        if (source.volume.empty()) return;
        for (uint32_t c = 0; c < channels; ++c)
            out[c] = levelForVolume(source.volume[std::min<size_t>(c, source.volume.size() - 1)]);
    }

    // A channel whose level already reads as wanted keeps its exact volume, so that writing a
    // level back unchanged never moves the server's volume.
    bool writeLevels(const ServerSource& source, const std::vector<uint32_t>& levels) {
        if (levels.empty() || source.volume.empty()) return false;
        std::vector<pa_volume_t> volume = source.volume;
        bool changed = false;
        for (size_t c = 0; c < volume.size(); ++c) {
            const uint32_t level = levels[std::min(c, levels.size() - 1)];
            if (levelForVolume(volume[c]) == level) continue;
            volume[c] = volumeForLevel(level);
            changed = true;
        }
        return !changed || server.setVolume(source.name, volume);
    }

    // Lock held. Moves the capture stream to the chosen line's source.
    void moveStream(uint32_t stream) {
        if (stream == kNoStream || !chosen) return;
        const auto target = server.source(*chosen);
        if (!target) return;
        const auto current = server.sourceOfStream(stream);
        if (current && *current == target->index) return;
        if (captureTarget) captureTarget(*chosen);
        server.moveStream(stream, *chosen);
    }

    // Main thread, no lock held: tells the capture layer the application line chosen, or that
    // a device line is.
    void tellCaptureLayer() {
        if (!applicationNews) return;
        const std::string name = std::move(*applicationNews);
        applicationNews.reset();
        if (captureApplication) captureApplication(name);
    }

    bool selectLine(size_t index, uint32_t stream) {
        const Line& line = lines[index];
        if (!line.application.empty()) {
            application = line.application;
            applicationNews = application;
            return true;
        }
        if (!application.empty()) {
            // The capture layer opens its stream on this line's source when it leaves the
            // application (its stream is not moved: while it records an application it has
            // none, or one that reads elsewhere).
            application.clear();
            applicationNews = std::string();
            if (captureTarget) captureTarget(line.source);
        }
        if (line.port) {
            const auto current = server.source(device.name);
            if (!current) return false;
            if (current->activePort != *line.port && !server.setPort(device.name, *line.port))
                return false;
        }
        chosen = line.source;
        moveStream(stream);
        return true;
    }
};

PulseMixerBackend::PulseMixerBackend() : d(std::make_unique<Private>()) {}

PulseMixerBackend::~PulseMixerBackend() = default;

uint32_t PulseMixerBackend::volumeForLevel(uint32_t level) {
    const uint64_t volume = (uint64_t(level) * PA_VOLUME_NORM + 65535 / 2) / 65535;
    return static_cast<uint32_t>(std::min<uint64_t>(volume, PA_VOLUME_MAX));
}

uint32_t PulseMixerBackend::levelForVolume(uint32_t volume) {
    return static_cast<uint32_t>((uint64_t(volume) * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

void PulseMixerBackend::setCaptureStream(std::function<uint32_t()> streamIndex) {
    d->streamIndex = std::move(streamIndex);
}

void PulseMixerBackend::setCaptureDevices(std::function<std::vector<std::string>()> names) {
    d->captureDevices = std::move(names);
}

void PulseMixerBackend::setCaptureTarget(std::function<void(const std::string&)> target) {
    d->captureTarget = std::move(target);
}

void PulseMixerBackend::setCaptureApplication(std::function<void(const std::string&)> record) {
    d->captureApplication = std::move(record);
}

void PulseMixerBackend::keepApplicationLine(const std::string& name) {
    d->application = name;
}

void PulseMixerBackend::followCaptureStream() {
    if (d->isOpen && !d->application.empty()) {
        if (d->captureApplication) d->captureApplication(d->application);
        return;
    }
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    if (d->isOpen) d->moveStream(stream);
}

int PulseMixerBackend::deviceCount() {
    if (d->captureDevices) return static_cast<int>(d->captureDevices().size());
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto sources = d->server.sources();
    return sources ? static_cast<int>(sources->size()) : 0;
}

int PulseMixerBackend::mixerOfCaptureDevice(int captureDevice) {
    return captureDevice >= 0 && captureDevice < deviceCount() ? captureDevice : -1;
}

int PulseMixerBackend::open(int mixer, Notify notify) {
    close();
    std::optional<std::vector<std::string>> names;
    if (d->captureDevices) names = d->captureDevices();
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto sources = d->server.sources();
    if (!sources || mixer < 0) return -1;
    ServerSource device;
    bool present = true;
    if (names) {
        if (mixer >= static_cast<int>(names->size())) return -1;
        const std::string& name = (*names)[static_cast<size_t>(mixer)];
        const auto it = std::find_if(sources->begin(), sources->end(),
                                     [&](const ServerSource& s) { return s.name == name; });
        present = it != sources->end();
        if (present) {
            device = *it;
        } else {
            device.name = device.description = name;
        }
    } else {
        if (mixer >= static_cast<int>(sources->size())) return -1;
        device = (*sources)[static_cast<size_t>(mixer)];
    }

    std::vector<Private::Line> lines;
    if (!present) {
        // Unplugged: nothing to choose until it is back.
    } else if (device.isMonitor) {
        lines.push_back({kStereoMixName, device.name, std::nullopt, device.channels, {}});
    } else {
        for (const auto& [name, description] : device.ports)
            lines.push_back({description, device.name, name, device.channels, {}});
        if (lines.empty())
            lines.push_back(
                {device.description, device.name, std::nullopt, device.channels, {}});
        if (const auto monitor = d->server.defaultSinkMonitor()) {
            const auto it = std::find_if(sources->begin(), sources->end(),
                                         [&](const ServerSource& s) { return s.name == *monitor; });
            if (it != sources->end())
                lines.push_back({kStereoMixName, it->name, std::nullopt, it->channels, {}});
        }
    }
    if (present) {
        // The applications playing now, and the chosen one also while it plays nothing.
        std::vector<std::string> applications = d->server.applications().value_or(
            std::vector<std::string>{});
        if (!d->application.empty() &&
            std::find(applications.begin(), applications.end(), d->application) ==
                applications.end())
            applications.push_back(d->application);
        const uint32_t channels = std::max<uint32_t>(device.channels, 1);
        for (std::string& name : applications)
            lines.push_back({name, std::string(), std::nullopt, channels, std::move(name)});
    }
    d->device = device;
    d->lines = std::move(lines);
    d->chosen.reset();
    d->isOpen = true;
    d->notify = std::move(notify);
    d->notifying = static_cast<bool>(d->notify);
    d->handle = d->nextHandle++;
    return d->handle;
}

void PulseMixerBackend::close() {
    PulseConnection::Lock lock(PulseConnection::instance());
    d->handle = -1;
    d->notifying = false;
    d->notify = nullptr;
    d->isOpen = false;
    d->lines.clear();
    d->chosen.reset();
}

bool PulseMixerBackend::caps(MixerCaps& out) {
    if (!d->isOpen) return false;
    PulseConnection::Lock lock(PulseConnection::instance());
    out = MixerCaps{};
    out.productId = static_cast<uint16_t>(d->device.index & 0xFFFF);
    out.driverVersion = d->server.protocolVersion();
    out.productName = d->device.description;
    out.destinations = 1;
    return true;
}

bool PulseMixerBackend::destinationLine(uint32_t destination, MixerLine& out) {
    if (!d->isOpen || destination != 0) return false;
    out = MixerLine{};
    out.destination = 0;
    out.source = -1;
    out.lineId = kDestinationLineId;
    out.componentType = kComponentTypeRecording;
    out.channels = std::max<uint32_t>(d->device.channels, 1);
    out.connections = static_cast<uint32_t>(d->lines.size());
    out.controls = kDestinationControls;
    out.name = "Recording";
    return true;
}

bool PulseMixerBackend::sourceLine(uint32_t destination, uint32_t source, MixerLine& out) {
    if (!d->isOpen || destination != 0 || source >= d->lines.size()) return false;
    const Private::Line& line = d->lines[source];
    out = MixerLine{};
    out.destination = 0;
    out.source = static_cast<int32_t>(source);
    out.lineId = kSourceLineBase + source;
    if (!line.application.empty()) {
        out.componentType = kComponentTypeApplication;
    } else {
        out.componentType = line.port || line.source == d->device.name
                                ? kComponentTypeSourceLine
                                : kComponentTypeSourcePlayback;
    }
    out.channels = std::max<uint32_t>(line.channels, 1);
    out.controls = line.application.empty() ? 1 : 0;
    out.name = line.name;
    return true;
}

bool PulseMixerBackend::lineControls(uint32_t lineId, uint32_t, std::vector<MixerControl>& out) {
    if (!d->isOpen) return false;
    out.clear();
    if (lineId == kDestinationLineId) {
        out.push_back({kLevelControl, kControlTypeVolume, 0, 0});
        out.push_back({kMuteControl, kControlTypeMute, kControlFlagUniform, 0});
        out.push_back({kSelectorControl, kControlTypeMux,
                       kControlFlagUniform | kControlFlagMultiple,
                       static_cast<uint32_t>(d->lines.size())});
        return true;
    }
    const uint32_t s = lineId - kSourceLineBase;
    if (lineId < kSourceLineBase || s >= d->lines.size()) return false;
    if (d->lines[s].application.empty())
        out.push_back({kLineLevelBase + s, kControlTypeVolume, 0, 0});
    return true;
}

bool PulseMixerBackend::controlValues(uint32_t controlId, uint32_t channels, uint32_t items,
                                      std::vector<uint32_t>& out) {
    if (!d->isOpen) return false;
    const uint32_t n = std::max<uint32_t>(channels, 1);
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    if (controlId == kSelectorControl && !d->application.empty()) {
        out.assign(items, 0);
        const int at = d->applicationLine(d->application);
        if (at >= 0 && static_cast<uint32_t>(at) < items) out[static_cast<size_t>(at)] = 1;
        return true;
    }
    // An application is recorded as it plays: no source has a level or mute for it.
    if ((controlId == kLevelControl || controlId == kMuteControl) && !d->application.empty())
        return false;
    if (controlId == kLevelControl || controlId == kMuteControl || controlId == kSelectorControl) {
        const auto feeding = d->feedingSource(stream);
        if (!feeding) return false;
        if (controlId == kLevelControl) {
            Private::readLevels(*feeding, n, out);
        } else if (controlId == kMuteControl) {
            out.assign(n, feeding->mute ? 1 : 0);
        } else {
            out.assign(items, 0);
            const int at = d->chosenLine(*feeding);
            if (at >= 0 && static_cast<uint32_t>(at) < items) out[static_cast<size_t>(at)] = 1;
        }
        return true;
    }
    const uint32_t s = controlId - kLineLevelBase;
    if (controlId < kLineLevelBase || s >= d->lines.size() || !d->lines[s].application.empty())
        return false;
    const auto source = d->server.source(d->lines[s].source);
    if (!source) return false;
    Private::readLevels(*source, n, out);
    return true;
}

bool PulseMixerBackend::controlTexts(uint32_t controlId, uint32_t, uint32_t items,
                                     std::vector<MixerListText>& out) {
    if (!d->isOpen || controlId != kSelectorControl) return false;
    out.clear();
    for (uint32_t i = 0; i < items && i < d->lines.size(); ++i)
        out.push_back({kSourceLineBase + i, 0, d->lines[i].name});
    return true;
}

bool PulseMixerBackend::setControlValues(uint32_t controlId, uint32_t, uint32_t,
                                         const std::vector<uint32_t>& values) {
    if (!d->isOpen || values.empty()) return false;
    if (controlId == kSelectorControl) {
        bool done = true;
        {
            const uint32_t stream = d->currentStream();
            PulseConnection::Lock lock(PulseConnection::instance());
            // A single choice: the first chosen item. None chosen leaves the stream where it is.
            for (size_t i = 0; i < values.size() && i < d->lines.size(); ++i) {
                if (values[i] == 0) continue;
                done = d->selectLine(i, stream);
                break;
            }
        }
        d->tellCaptureLayer();
        return done;
    }
    if ((controlId == kLevelControl || controlId == kMuteControl) && !d->application.empty())
        return false;
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    if (controlId == kLevelControl || controlId == kMuteControl) {
        const auto feeding = d->feedingSource(stream);
        if (!feeding) return false;
        if (controlId == kLevelControl) return d->writeLevels(*feeding, values);
        const bool mute = values[0] != 0;
        return feeding->mute == mute || d->server.setMute(feeding->name, mute);
    }
    const uint32_t s = controlId - kLineLevelBase;
    if (controlId < kLineLevelBase || s >= d->lines.size() || !d->lines[s].application.empty())
        return false;
    const auto source = d->server.source(d->lines[s].source);
    return source && d->writeLevels(*source, values);
}
