// TMainForm and the settings dialog: its creation at start-up, the Options button, and what the
// dialog asks of the running program (CmanagerHost). Main thread only (see mainform.h).

#include "app/mainform.h"
#include "capture/capturesession.h"
#include "core/recordingcontroller.h"
#include "naming/namingrules.h"
#include "playback/playbackoutput.h"
#include "settings/tmanager.h"

void TMainForm::createSettingsDialog() {
    // Filling the dialog from the record sets the VOX timer, the format label and stay-on-top,
    // brings a cardIndex beyond the devices back to the first one and, when WMA is the chosen
    // format, builds the WMA list; it reports its own failures.
    cmanager_ = new Tcmanager(config, *this, *this, this);
    cmanager_->FormCreate();
    addHelpKey(cmanager_, QStringLiteral("settings.html"));
    // The table is filled in place when the list is built later on.
    controller_->setWmaFormats(&cmanager_->wmaFormatsSoFar());
}

void TMainForm::setbuttonClick() {
    if (!cmanager_) return;
    cmanager_->show();
    cmanager_->raise();
    cmanager_->activateWindow();
}

void TMainForm::applyFormatAfterRecording() {
    if (!cmanager_ || !cmanager_->hasPendingFormat() || recordingRunning() || formatChangeQueued_)
        return;
    // Called from the block processing: the ring is rebuilt after it has returned.
    formatChangeQueued_ = true;
    runSoon([this] {
        formatChangeQueued_ = false;
        if (cmanager_ && !recordingRunning() && !closed_) cmanager_->applyPendingFormat();
    });
}

void TMainForm::setVoxTimerInterval(int milliseconds) {
    VoxTimer.setInterval(milliseconds);
}

void TMainForm::showNamingRules() {
    if (!namingrules_) return;
    namingrules_->show();
    namingrules_->raise();
    namingrules_->activateWindow();
}

bool TMainForm::recordingRunning() const {
    const RecordingState& state = controller_->state();
    return state.recordingActive || state.voxArmed;
}

void TMainForm::reconfig(int rate, int channels) {
    if (!capture_->hasDevice() || closed_) {
        // Nothing captures (any more); the format is only noted.
        capture_->setCaptureFormat(
            makeCaptureFormat(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels)));
        return;
    }
    try {
        capture_->reconfig(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels));
    } catch (const std::exception&) {
        errorBox(kCaptureInitErrorText);
    }
}

int TMainForm::captureRate() const {
    return static_cast<int>(capture_->captureFormat().nSamplesPerSec);
}

int TMainForm::captureChannels() const {
    return capture_->captureFormat().nChannels;
}

std::vector<std::string> TMainForm::captureDeviceNames() const {
    std::vector<std::string> names;
    for (const TDSDevice& device : capture_->captureDeviceList())
        names.push_back(device.Present ? device.Description : device.Description + " (unplugged)");
    return names;
}

std::vector<std::string> TMainForm::playbackDeviceNames() const {
    std::vector<std::string> names;
    if (!FDSM_) return names;
    for (int i = 0; i < FDSM_->DeviceCount(); ++i)
        names.push_back(FDSM_->DevicePresent(i) ? FDSM_->DeviceName(i)
                                                : FDSM_->DeviceName(i) + " (unplugged)");
    return names;
}
