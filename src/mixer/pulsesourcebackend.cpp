#include "mixer/pulsesourcebackend.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mixer/levelwrites_p.h"
#include "mixer/pulsemixerserver_p.h"

// Threads: every SourceBackend call runs on the main thread and takes the mainloop lock around
// its server requests (the capture stream's index is asked for before the lock is taken: the
// capture layer takes that lock itself). The mainloop thread only runs serverEvent and
// serverReconnected, which read `handle` under the lock and post a queued call to `receiver` on
// the main thread, and the answers to sendLevel's writes (LevelWrites), which are posted there
// too.

namespace {

constexpr uint32_t kNoStream = UINT32_MAX;

const char kStereoMixName[] = "Stereo Mix";

}  // namespace

struct PulseSourceBackend::Private {
    struct Line {
        SourceLine::Kind kind = SourceLine::Kind::Input;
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
    // Lock held: the changes the server has told of so far, of each kind.
    uint64_t lineChanges = 0;
    uint64_t levelChanges = 0;
    // A posted notice not yet delivered, so that a burst of changes makes one call.
    std::atomic<bool> linesPending{false};
    std::atomic<bool> levelsPending{false};
    // Main thread: the volume of each source as last read from the server or taken by it.
    std::map<std::string, std::vector<pa_volume_t>> volumes;
    // Lock held: sendLevel's writes on their way.
    LevelWrites writes{receiver.get()};
    // Last: destroyed first, so no server callback outlives the fields above.
    PulseMixerServer server{
        [this](pa_subscription_event_type_t type, uint32_t) { serverEvent(type); },
        [this] { serverReconnected(); }};

    ~Private() {
        PulseConnection::Lock lock(PulseConnection::instance());
        handle = -1;
        notifying = false;
        writes.dropAll();
    }

    uint32_t currentStream() const { return streamIndex ? streamIndex() : kNoStream; }

    // Mainloop thread, lock held. Every change is counted, also while no device is open, so
    // that an opening can tell what came in while it read the server (see open).
    void serverEvent(pa_subscription_event_type_t type) {
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool appearsOrLeaves =
            kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && !appearsOrLeaves) {
            ++levelChanges;
            if (handle >= 0 && notifying) post(Change::Levels, levelsPending);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE ||
                   ((facility == PA_SUBSCRIPTION_EVENT_SINK ||
                     facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) &&
                    appearsOrLeaves) ||
                   facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            ++lineChanges;
            if (handle >= 0 && notifying) post(Change::Lines, linesPending);
        }
    }

    // Mainloop thread, lock held. A new server (or the same one back) may have other devices,
    // defaults and levels than those read before: everything is read again, as at start.
    void serverReconnected() {
        ++lineChanges;
        ++levelChanges;
        if (handle < 0 || !notifying) return;
        post(Change::Lines, linesPending);
        post(Change::Levels, levelsPending);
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
                call(change);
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

    // The device line at index, null for an application's line or an index out of range.
    const Line* deviceLine(int index) const {
        if (!isOpen || index < 0 || index >= static_cast<int>(lines.size())) return nullptr;
        const Line& line = lines[static_cast<size_t>(index)];
        return line.application.empty() ? &line : nullptr;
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

    void readLevel(const ServerSource& source, uint32_t channels, SourceLevel& out) {
        volumes[source.name] = source.volume;
        out.channels.assign(std::max<uint32_t>(channels, 1), 0);
        out.mute = source.mute;
        if (source.volume.empty()) return;
        for (size_t c = 0; c < out.channels.size(); ++c)
            out.channels[c] = levelForVolume(source.volume[std::min(c, source.volume.size() - 1)]);
    }

    // Channel 0 takes left, every further channel right. A channel whose level already reads
    // as wanted keeps its exact volume, so that writing a level back unchanged never moves the
    // server's volume.
    bool writeLevels(const ServerSource& source, uint32_t left, uint32_t right) {
        if (source.volume.empty()) return false;
        std::vector<pa_volume_t> volume = source.volume;
        bool changed = false;
        for (size_t c = 0; c < volume.size(); ++c) {
            const uint32_t level = c == 0 ? left : right;
            if (levelForVolume(volume[c]) == level) continue;
            volume[c] = volumeForLevel(level);
            changed = true;
        }
        if (changed && !server.setVolume(source.name, volume)) return false;
        volumes[source.name] = volume;
        return true;
    }

    // The volume that gives channel 0 left and every further channel right, from the source's
    // volume as last known (a channel whose level already reads as wanted keeps it exactly).
    std::vector<pa_volume_t> volumeFor(const std::string& source, uint32_t channels, uint32_t left,
                                       uint32_t right) const {
        std::vector<pa_volume_t> volume(std::max<uint32_t>(channels, 1), PA_VOLUME_INVALID);
        const auto known = volumes.find(source);
        if (known != volumes.end() && known->second.size() == volume.size()) volume = known->second;
        for (size_t c = 0; c < volume.size(); ++c) {
            const uint32_t level = c == 0 ? left : right;
            if (volume[c] != PA_VOLUME_INVALID && levelForVolume(volume[c]) == level) continue;
            volume[c] = volumeForLevel(level);
        }
        return volume;
    }

    // The channels of the source named source: of a line it is behind, else of the device.
    uint32_t channelsOf(const std::string& source) const {
        for (const Line& line : lines)
            if (line.application.empty() && line.source == source) return line.channels;
        return device.channels;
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

PulseSourceBackend::PulseSourceBackend() : d(std::make_unique<Private>()) {}

PulseSourceBackend::~PulseSourceBackend() = default;

uint32_t PulseSourceBackend::volumeForLevel(uint32_t level) {
    const uint64_t volume = (uint64_t(level) * PA_VOLUME_NORM + 65535 / 2) / 65535;
    return static_cast<uint32_t>(std::min<uint64_t>(volume, PA_VOLUME_MAX));
}

uint32_t PulseSourceBackend::levelForVolume(uint32_t volume) {
    return static_cast<uint32_t>((uint64_t(volume) * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

void PulseSourceBackend::setCaptureStream(std::function<uint32_t()> streamIndex) {
    d->streamIndex = std::move(streamIndex);
}

void PulseSourceBackend::setCaptureDevices(std::function<std::vector<std::string>()> names) {
    d->captureDevices = std::move(names);
}

void PulseSourceBackend::setCaptureTarget(std::function<void(const std::string&)> target) {
    d->captureTarget = std::move(target);
}

void PulseSourceBackend::setCaptureApplication(std::function<void(const std::string&)> record) {
    d->captureApplication = std::move(record);
}

void PulseSourceBackend::keepApplicationLine(const std::string& name) {
    d->application = name;
}

void PulseSourceBackend::followCaptureStream() {
    if (d->isOpen && !d->application.empty()) {
        if (d->captureApplication) d->captureApplication(d->application);
        return;
    }
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    if (d->isOpen) d->moveStream(stream);
}

int PulseSourceBackend::deviceCount() {
    if (d->captureDevices) return static_cast<int>(d->captureDevices().size());
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto sources = d->server.sources();
    return sources ? static_cast<int>(sources->size()) : 0;
}

bool PulseSourceBackend::open(int n, Notify notify) {
    close();
    std::optional<std::vector<std::string>> names;
    if (d->captureDevices) names = d->captureDevices();
    PulseConnection::Lock lock(PulseConnection::instance());
    // Each read below lets go of the lock while it waits, and what the server tells meanwhile
    // may come after the read it changes (a new default output after its monitor was looked
    // up): it is told once the device is open.
    const uint64_t lineChanges = d->lineChanges;
    const uint64_t levelChanges = d->levelChanges;
    const auto sources = d->server.sources();
    if (!sources || n < 0) return false;
    ServerSource device;
    bool present = true;
    if (names) {
        if (n >= static_cast<int>(names->size())) return false;
        const std::string& name = (*names)[static_cast<size_t>(n)];
        const auto it = std::find_if(sources->begin(), sources->end(),
                                     [&](const ServerSource& s) { return s.name == name; });
        present = it != sources->end();
        if (present) {
            device = *it;
        } else {
            device.name = device.description = name;
        }
    } else {
        if (n >= static_cast<int>(sources->size())) return false;
        device = (*sources)[static_cast<size_t>(n)];
    }

    std::vector<Private::Line> lines;
    if (!present) {
        // Unplugged: nothing to choose until it is back.
    } else if (device.isMonitor) {
        lines.push_back({SourceLine::Kind::Monitor,
                         kStereoMixName,
                         device.name,
                         std::nullopt,
                         device.channels,
                         {}});
    } else {
        for (const auto& [name, description] : device.ports)
            lines.push_back(
                {SourceLine::Kind::Input, description, device.name, name, device.channels, {}});
        if (lines.empty())
            lines.push_back({SourceLine::Kind::Input,
                             device.description,
                             device.name,
                             std::nullopt,
                             device.channels,
                             {}});
        if (const auto monitor = d->server.defaultSinkMonitor()) {
            const auto it = std::find_if(sources->begin(), sources->end(),
                                         [&](const ServerSource& s) { return s.name == *monitor; });
            if (it != sources->end())
                lines.push_back({SourceLine::Kind::Monitor,
                                 kStereoMixName,
                                 it->name,
                                 std::nullopt,
                                 it->channels,
                                 {}});
        }
    }
    if (present) {
        // The applications playing now, and the chosen one also while it plays nothing.
        std::vector<std::string> applications =
            d->server.applications().value_or(std::vector<std::string>{});
        if (!d->application.empty() && std::find(applications.begin(), applications.end(),
                                                 d->application) == applications.end())
            applications.push_back(d->application);
        const uint32_t channels = std::max<uint32_t>(device.channels, 1);
        for (std::string& name : applications)
            lines.push_back({SourceLine::Kind::Application, name, std::string(), std::nullopt,
                             channels, std::move(name)});
    }
    d->volumes.clear();
    for (const ServerSource& source : *sources) d->volumes[source.name] = source.volume;
    d->device = device;
    d->lines = std::move(lines);
    d->chosen.reset();
    d->isOpen = true;
    d->notify = std::move(notify);
    d->notifying = static_cast<bool>(d->notify);
    d->handle = d->nextHandle++;
    if (d->notifying && d->lineChanges != lineChanges) d->post(Change::Lines, d->linesPending);
    if (d->notifying && d->levelChanges != levelChanges)
        d->post(Change::Levels, d->levelsPending);
    return true;
}

void PulseSourceBackend::close() {
    PulseConnection::Lock lock(PulseConnection::instance());
    d->writes.dropAll();
    d->handle = -1;
    d->notifying = false;
    d->notify = nullptr;
    d->isOpen = false;
    d->lines.clear();
    d->chosen.reset();
}

std::string PulseSourceBackend::deviceName() {
    return d->isOpen ? d->device.description : std::string();
}

std::vector<SourceLine> PulseSourceBackend::lines() {
    std::vector<SourceLine> out;
    for (const Private::Line& line : d->lines)
        out.push_back({line.name, line.kind, std::max<uint32_t>(line.channels, 1)});
    return out;
}

int PulseSourceBackend::chosenLine() {
    if (!d->isOpen) return -1;
    if (!d->application.empty()) return d->applicationLine(d->application);
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto feeding = d->feedingSource(stream);
    return feeding ? d->chosenLine(*feeding) : -1;
}

bool PulseSourceBackend::chooseLine(int line) {
    if (!d->isOpen || line < 0 || line >= static_cast<int>(d->lines.size())) return false;
    bool done = false;
    {
        const uint32_t stream = d->currentStream();
        PulseConnection::Lock lock(PulseConnection::instance());
        done = d->selectLine(static_cast<size_t>(line), stream);
    }
    d->tellCaptureLayer();
    return done;
}

bool PulseSourceBackend::recordingLevel(SourceLevel& out) {
    // An application is recorded as it plays: no source has a level or mute for it.
    if (!d->isOpen || !d->application.empty()) return false;
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto feeding = d->feedingSource(stream);
    if (!feeding) return false;
    d->readLevel(*feeding, d->device.channels, out);
    return true;
}

bool PulseSourceBackend::setRecordingLevel(uint32_t left, uint32_t right) {
    if (!d->isOpen || !d->application.empty()) return false;
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto feeding = d->feedingSource(stream);
    return feeding && d->writeLevels(*feeding, left, right);
}

bool PulseSourceBackend::setRecordingMute(bool mute) {
    if (!d->isOpen || !d->application.empty()) return false;
    const uint32_t stream = d->currentStream();
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto feeding = d->feedingSource(stream);
    return feeding && (feeding->mute == mute || d->server.setMute(feeding->name, mute));
}

bool PulseSourceBackend::lineLevel(int line, SourceLevel& out) {
    const Private::Line* own = d->deviceLine(line);
    if (!own) return false;
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto source = d->server.source(own->source);
    if (!source) return false;
    d->readLevel(*source, own->channels, out);
    return true;
}

bool PulseSourceBackend::setLineLevel(int line, uint32_t left, uint32_t right) {
    const Private::Line* own = d->deviceLine(line);
    if (!own) return false;
    PulseConnection::Lock lock(PulseConnection::instance());
    const auto source = d->server.source(own->source);
    return source && d->writeLevels(*source, left, right);
}

void PulseSourceBackend::sendLevel(int line, uint32_t left, uint32_t right, LevelAnswer answer) {
    // What is known on this thread already: the line's source and channels, else (line -1) the
    // chosen line's source or the device's own, as the capture stream was last sent there.
    std::string source;
    uint32_t channels = 1;
    if (line == -1) {
        if (d->isOpen && d->application.empty()) {
            source = d->chosen.value_or(d->device.name);
            channels = d->channelsOf(source);
        }
    } else if (const Private::Line* own = d->deviceLine(line)) {
        source = own->source;
        channels = own->channels;
    }
    // The answer goes to the device open now only: a reopened one has other lines.
    const int sentTo = d->handle;
    const std::vector<pa_volume_t> volume =
        source.empty() ? std::vector<pa_volume_t>{} : d->volumeFor(source, channels, left, right);
    Private* state = d.get();
    LevelWrites::Outcome outcome = [state, sentTo, source, volume, answer = std::move(answer)](
                                       bool taken, const std::string& failure) {
        if (sentTo != state->handle) return;
        if (taken) state->volumes[source] = volume;
        answer(taken, failure);
    };
    PulseConnection::Lock lock(PulseConnection::instance());
    if (source.empty()) {
        d->writes.refuse("the line has no level of its own", std::move(outcome));
        return;
    }
    d->writes.send(d->server, source, volume, std::move(outcome));
}
