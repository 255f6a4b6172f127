// MainWindow: the recorder's recording source shown on the mixer page (as the settings dialog's
// creation makes it), the device lists following the server, and the level knob. Main thread
// only (see mainwindow.h).

#include <cstdint>

#include "app/mainwindow.h"
#include "capture/capturesession.h"
#include "common/logging.h"
#include "core/recordingcontroller.h"
#include "mixer/mixerpagemodel.h"
#include "mixer/recordingsource.h"
#include "playback/playbackoutput.h"
#include "recorder/player.h"
#include "recorder/recorder.h"
#include "settingsdialog/settingsview.h"
#include "ui/levelknob.h"
#include "ui/skinlabel.h"

void MainWindow::createMixerPage() {
    MixerPageView* page = nullptr;
    if (settingsView_) {
        page = &settingsView_->mixerPage();
    } else {
        auto model = std::make_unique<MixerPageModel>();
        model->card = config().cardIndex;
        model->playbackCard = config().playbackCard;
        mixerPage_ = std::move(model);
        page = mixerPage_.get();
    }
    RecordingSource& source = recorder_->createSourceChoice(*page);
    source.sources().onLinesChanged = [this] { devicesChanged(); };
    source.setCardSelect([this](int index) { cardselect(index); });
    // The playback half of the page: the device list switches the output (an index it does not
    // reach is ignored) and closes it, so the next playback opens the chosen device; the knob
    // sets the channel's volume while a file plays.
    source.setPlaybackDeviceSelect([this](int index) {
        if (!playbackOutput()) return;
        playbackOutput()->SelectDevice(index);
        playbackOutput()->CloseDevice();
    });
    source.setPlaybackVolume([this](int volume) { recorder_->player().setVolume(volume); });
    source.setLineApplied([this] { showRecordedSource(); });
    source.setLevelRefused([this] { levelRefused(); });
    source.createPage();
    if (settingsView_) {
        MixerPageHooks hooks;
        hooks.cardboxChange = [this] { recordingSource()->cardboxChange(); };
        hooks.lineboxChange = [this] { recordingSource()->lineboxSelected(); };
        hooks.pcardboxChange = [this] { recordingSource()->pcardboxChange(); };
        settingsView_->setMixerHooks(std::move(hooks));
    }
    connect(volumemain, &LevelKnob::changed, this, &MainWindow::volumemainChange,
            Qt::UniqueConnection);
}

// The recording device list's choice: capture restarts on that device and the mixer follows it.
// A device that cannot be opened (unplugged a moment ago) gives a message, and capture goes
// back to the device it came from, so a recording in progress goes on.
void MainWindow::cardselect(int index) {
    const int previous = config().cardIndex;
    bool opened = true;
    try {
        capture().cardselect(index);
    } catch (const std::exception& error) {
        opened = false;
        qCWarning(lcCapture, "Switching to recording device %d: %s", index + 1, error.what());
        errorBox(kCaptureCreationErrorText, &error);
    }
    // Without a ring, cardselect has said why already.
    if (opened && capture().ring()) {
        recordingSource()->followCaptureDevice();
        return;
    }
    try {
        capture().cardselect(previous);
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Going back to recording device %d: %s", previous + 1, error.what());
        errorBox(kCaptureCreationErrorText, &error);
    }
    if (settingsView_) settingsView_->showRecordingDevice(previous);
}

// A server that fails while it is asked leaves the lists as they were; its next notice brings
// them up to date.
void MainWindow::devicesChanged() {
    if (PlaybackOutput* output = playbackOutput()) {
        try {
            // The stored choice follows the device in use, unless it names a device that was
            // gone at start (the default output stands in for it, and the note says so).
            const int before = output->SelectedDevice();
            if (output->RefreshDevices()) {
                if (config().playbackCard == before)
                    settings_.setPlaybackDevice(output->SelectedDevice());
                if (settingsView_) settingsView_->updatePlaybackList(output->SelectedDevice());
            }
        } catch (const std::exception& error) {
            qCWarning(lcPlayback, "Refreshing the playback devices: %s", error.what());
        }
    }
    if (!recordingSource()) return;
    try {
        if (capture().refreshDevices() && settingsView_) settingsView_->updateRecordingList();
        recordingSource()->followDeviceList();
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Refreshing the recording devices: %s", error.what());
    }
}

void MainWindow::showRecordedSource() {
    const std::string& application = recordingSource()->recordedApplication();
    volumemain->setToolTip(
        application.empty()
            ? QString::fromLatin1(kKnobHint)
            : QStringLiteral("No recording level: %1 is recorded at the volume it plays")
                  .arg(QString::fromStdString(application)));
    // Told when the recorded application changes; the server's news stays until it is old,
    // and then the line shows what is recorded.
    if (application == applicationShown_) return;
    applicationShown_ = application;
    if (!serverNewsShown_ || levelNoteShown_) showinfo(4);
}

void MainWindow::levelRefused() {
    volumemain->setPosition(config().mixerRecord);
    if (serverLostShown_) return;
    showInfoLine("App: no level");  // fits the line; the hint says why
    dformat->setToolTip(QStringLiteral(
        "The recording level does not apply to an application: it is recorded at the volume "
        "it plays. Set that volume in the application or in the desktop's sound settings."));
    serverNewsShown_ = true;
    levelNoteShown_ = true;
    serverNewsAge_.start();
}

void MainWindow::volumemainChange() {
    if (!recordingSource()) return;
    recordingSource()->volumemainChange(volumemain->position(), controller().state().transportMode);
}

RecordingSource* MainWindow::recordingSource() {
    return recorder_->recordingSource();
}

const RecordingSource* MainWindow::recordingSource() const {
    return recorder_->recordingSource();
}
