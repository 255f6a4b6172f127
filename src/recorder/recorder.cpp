#include "recorder/recorder.h"

#include "capture/capturesession.h"
#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "recorder/recorderdisplay.h"
#include "recorder/sleepinhibitor.h"
#include "writers/wmaformats.h"

Recorder::Recorder(Config& config, RecorderDisplay& display, MessageBoxes& messages,
                   const Clock& clock)
    : display_(display),
      capture_(std::make_unique<CaptureSession>(config, messages)),
      sleepInhibitor_(std::make_unique<SleepInhibitor>()),
      wmaFormats_(std::make_unique<WmaFormatTable>()) {
    const WaveFormat& captureFormat = capture_->captureFormat();
    RecorderView& view = *this;
    controller_ =
        std::make_unique<RecordingController>(config, captureFormat, view, messages, clock);
    blocks_ = std::make_unique<BlockProcessor>(config, captureFormat, view, clock, *controller_);
    controller_->setWmaFormats(wmaFormats_.get());
    capture_->setBlockHandler([this] { blockCaptured(); });
    capture_->setRingRebuiltHook([this](const RingLayout& layout, CaptureRing* ring) {
        blocks_->resetRing(ring, layout);
        if (ringHook_) ringHook_(ring);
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

void Recorder::record() {
    controller_->StartClick();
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

void Recorder::setRecordingLevel(int position) {
    if (levelHook_) levelHook_(position);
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
