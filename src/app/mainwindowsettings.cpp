// MainWindow and the settings dialog: its creation at start-up, the Options button, and what the
// dialog asks of the running program (SettingsDialogHost). Main thread only (see mainwindow.h).

#include "app/mainwindow.h"
#include "capture/capturesession.h"
#include "common/logging.h"
#include "core/recordingcontroller.h"
#include "naming/namingrulesdialog.h"
#include "playback/playbackoutput.h"
#include "recorder/recorder.h"
#include "settingsdialog/settingsdialog.h"

void MainWindow::createSettingsDialog() {
    // Filling the dialog from the record sets the VOX timer, the format label and stay-on-top,
    // brings a cardIndex beyond the devices back to the first one and, when WMA is the chosen
    // format, builds the WMA list; it reports its own failures.
    settingsDialog_ = new SettingsDialog(settings_, *this, *this, recorder_->wmaFormats(), this);
    settingsView_ = settingsDialog_;
    settingsDialog_->FormCreate();  // F1 there opens the topic of the page shown
}

void MainWindow::setbuttonClick() {
    if (settingsView_) settingsView_->showDialog();
}

void MainWindow::applyFormatAfterRecording() {
    if (!settingsView_ || !settingsView_->hasPendingFormat() || recordingRunning() ||
        formatChangeQueued_)
        return;
    // Called from the block processing: the ring is rebuilt after it has returned.
    formatChangeQueued_ = true;
    runSoon([this] {
        formatChangeQueued_ = false;
        if (settingsView_ && !recordingRunning() && !closed_) settingsView_->applyPendingFormat();
    });
}

void MainWindow::setVoxTimerInterval(int milliseconds) {
    recorder_->setVoxTimerInterval(milliseconds);
}

void MainWindow::showNamingRules() {
    if (!namingrules_) return;
    namingrules_->show();
    namingrules_->raise();
    namingrules_->activateWindow();
}

bool MainWindow::recordingRunning() const {
    return recorder_->recordingRuns();
}

void MainWindow::reconfig(int rate, int channels) {
    if (!capture().hasDevice() || closed_) {
        // Nothing captures (any more); the format is only noted.
        capture().setCaptureFormat(
            makeCaptureFormat(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels)));
        return;
    }
    try {
        capture().reconfig(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels));
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Changing the capture format to %d Hz, %d channels: %s", rate,
                  channels, error.what());
        errorBox(kCaptureInitErrorText, &error);
    }
}

int MainWindow::captureRate() const {
    return static_cast<int>(capture().captureFormat().sampleRate);
}

int MainWindow::captureChannels() const {
    return capture().captureFormat().channels;
}

std::vector<std::string> MainWindow::captureDeviceNames() const {
    std::vector<std::string> names;
    for (const SourceEntry& device : capture().captureDeviceList())
        names.push_back(device.Present ? device.Description : device.Description + " (unplugged)");
    return names;
}

std::vector<std::string> MainWindow::playbackDeviceNames() const {
    std::vector<std::string> names;
    const PlaybackOutput* output = playbackOutput();
    if (!output) return names;
    for (int i = 0; i < output->DeviceCount(); ++i)
        names.push_back(output->DevicePresent(i) ? output->DeviceName(i)
                                                 : output->DeviceName(i) + " (unplugged)");
    return names;
}
