#include "recorder/recorder.h"

#include "capture/capturestream.h"
#include "common/messageboxes.h"
#include "settings/settings.h"

#include "capture/capturesession.h"
#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "recorder/player.h"
#include "recorder/recorderdisplay.h"
#include "recorder/sleepinhibitor.h"
#include "writers/wmaformats.h"

Recorder::Recorder(Settings& settings, RecorderDisplay& display, MessageBoxes& messages,
                   const Clock& clock)
    : settings_(settings),
      config_(settings.record()),
      display_(display),
      messages_(messages),
      capture_(std::make_unique<CaptureSession>(settings, messages)),
      sleepInhibitor_(std::make_unique<SleepInhibitor>()),
      wmaFormats_(std::make_unique<WmaFormatTable>()) {
    const WaveFormat& captureFormat = capture_->captureFormat();
    RecorderView& view = *this;
    controller_ =
        std::make_unique<RecordingController>(settings, captureFormat, view, messages, clock);
    blocks_ = std::make_unique<BlockProcessor>(settings, captureFormat, view, clock, *controller_);
    controller_->setWmaFormats(wmaFormats_.get());
    player_ = std::make_unique<Player>(config_, *controller_, display, messages);
    controller_->setPlayback(player_.get());
    capture_->setBlockHandler([this] { blockCaptured(); });
    capture_->setRingRebuiltHook([this](const RingLayout& layout, CaptureRing* ring) {
        blocks_->resetRing(ring, layout);
        ringRebuilt(ring);
    });
    voxTimer_.setSingleShot(true);
    connect(&voxTimer_, &QTimer::timeout, this, [this] { blocks_->VoxTimerTimer(); });
    stopDeadline_.setSingleShot(true);
    stopDeadline_.setInterval(kStopDeadlineMs);
    connect(&stopDeadline_, &QTimer::timeout, this, &Recorder::stopDeadlinePassed);
}

Recorder::~Recorder() {
    // The ring's handler uses the block processing: capture goes before anything else.
    capture_.reset();
}

RecordingSource& Recorder::createSourceChoice(MixerPageView& page) {
    auto backend = std::make_unique<PulseSourceBackend>();
    sourceBackend_ = backend.get();
    // Choosing a line moves the running capture stream; asked for on the main thread.
    backend->setCaptureStream([this] {
        return capture_->buffer() ? capture_->buffer()->SourceOutputIndex() : UINT32_MAX;
    });
    // Device n is capture entry n, by its source name.
    backend->setCaptureDevices([this] {
        std::vector<std::string> names;
        for (const SourceEntry& device : capture_->captureDeviceList())
            names.push_back(device.Source.value_or(""));
        return names;
    });
    backend->setCaptureTarget([this](const std::string& source) {
        if (capture_->buffer()) capture_->buffer()->SetSourceName(source);
    });
    // An application's line records that application alone; a device line its source again.
    backend->setCaptureApplication([this](const std::string& name) {
        CaptureStream* buffer = capture_->buffer();
        if (buffer && buffer->Application() != name) buffer->SetApplication(name);
    });
    recordingSource_.reset();
    sources_ = std::make_unique<SourceModel>(std::move(backend));
    recordingSource_ = std::make_unique<RecordingSource>(*sources_, page, settings_, messages_);
    recordingSource_->setAgcRefused([this](int level) { agcRefused(level); });
    // Playing a file, the knob shows the playback volume; the stored level is shown on return.
    recordingSource_->setServerLevel([this](int level) {
        if (controller_->state().transportMode == kRecordingMode) display_.setKnobPosition(level);
    });
    return *recordingSource_;
}

void Recorder::ringRebuilt(CaptureRing* ring) {
    // A new ring records from the device's own source: back to the chosen line's.
    if (ring && sourceBackend_) sourceBackend_->followCaptureStream();
}

void Recorder::record() {
    // A mixer that refused AGC's level is tried again by the new recording.
    if (recordingSource_) recordingSource_->agcRestart(config_.mixerRecord);
    controller_->StartClick();
}

void Recorder::recordScheduled() {
    if (recordingSource_) recordingSource_->agcRestart(config_.mixerRecord);
    controller_->ScheduledStartClick();
}

void Recorder::pause() {
    controller_->pauseClick();
}

void Recorder::stop() {
    controller_->StopClick();
    if (controller_->state().stopRequested) stopDeadline_.start();
}

void Recorder::stopDeadlinePassed() {
    if (!controller_->state().stopRequested) return;
    blockCaptured();
    if (controller_->state().stopRequested) controller_->fullstop();
    sleepInhibitor_->setWanted(recordingRuns());
}

bool Recorder::recordingRuns() const {
    // A paused recording stays active; VOX listening (also between two tracks) is voxArmed.
    const RecordingState& state = controller_->state();
    return state.recordingActive || state.voxArmed;
}

void Recorder::setVoxTimerInterval(int milliseconds) {
    voxTimer_.setInterval(milliseconds);
}

void Recorder::blockCaptured() {
    blocks_->event();
    if (auto text = serverWatch_.update(capture_->serverLink())) display_.showServerNews(*text);
    sleepInhibitor_->setWanted(recordingRuns());
    display_.blockProcessed(blocks_->bytesRead() > 0);
}

void Recorder::shutDown() {
    sleepInhibitor_->setWanted(false);
    voxTimer_.stop();
    stopDeadline_.stop();
    // Stops the ring and detaches the block processing before anything it uses goes away.
    capture_->close();
}

void Recorder::showStatus(const std::string& text, LabelColor color) {
    display_.showStatus(text, color);
}

std::string Recorder::statusText() const {
    return display_.statusText();
}

void Recorder::showFileName(const std::string& text, const std::string& hint) {
    display_.showFileName(text, hint);
}

void Recorder::showTime(const std::string& text) {
    display_.showTime(text);
}

void Recorder::setButtonEnabled(TransportButton button, bool enabled) {
    display_.setButtonEnabled(button, enabled);
}

bool Recorder::buttonEnabled(TransportButton button) const {
    return display_.buttonEnabled(button);
}

int Recorder::knobPosition() const {
    return display_.knobPosition();
}

void Recorder::setKnobPosition(int position) {
    display_.setKnobPosition(position);
}

// AGC's step, from inside the block processing: the level goes to the server without waiting
// for it. While AGC holds (refused this recording) the knob and the stored level stay there.
void Recorder::setRecordingLevel(int position) {
    if (!recordingSource_) return;
    const int level = recordingSource_->agcStep(position);
    if (level != position) {
        display_.setKnobPosition(level);
        settings_.setRecordingLevel(level);
    }
}

// AGC's level refused (once a recording): the knob and the stored level go back to the level
// the server took last, and the user is told.
void Recorder::agcRefused(int level) {
    // Playing a file, the knob shows the playback volume.
    if (controller_->state().transportMode == kRecordingMode) display_.setKnobPosition(level);
    settings_.setRecordingLevel(level);
    // Possibly raised inside the block processing: the box opens after it, not holding up
    // capture.
    runSoon(
        [this] { messages_.showMessage(kAgcOffText, "Information", MessageIcon::Information); });
}

std::optional<std::string> Recorder::askSaveFileName(const std::string& filter,
                                                     const std::string& defaultExtension,
                                                     const std::string& initialFolder) {
    return display_.askSaveFileName(filter, defaultExtension, initialFolder);
}

void Recorder::setVoxTimerEnabled(bool enabled) {
    if (enabled) {
        voxTimer_.start();
    } else {
        voxTimer_.stop();
    }
}

bool Recorder::voxTimerEnabled() const {
    return voxTimer_.isActive();
}

void Recorder::showInfo(const std::string& text) {
    display_.showInfo(text);
}

void Recorder::runSoon(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}
