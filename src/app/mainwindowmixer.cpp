// MainWindow: the mixer page as the settings dialog's creation makes it, the level knob and the
// recording level that the block processing's AGC applies. Main thread only (see mainwindow.h).

#include <cstdint>

#include "app/mainwindow.h"
#include "capture/capturesession.h"
#include "common/logging.h"
#include "core/recordingcontroller.h"
#include "mixer/mixerpagemodel.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "playback/playbackchannel.h"
#include "playback/playbackoutput.h"
#include "recorder/recorder.h"
#include "settingsdialog/settingsdialog.h"
#include "ui/levelknob.h"
#include "ui/skinlabel.h"

void MainWindow::createMixerPage() {
    auto backend = std::make_unique<PulseSourceBackend>();
    sourceBackend_ = backend.get();
    // Choosing a line moves the running capture stream; asked for on the main thread.
    backend->setCaptureStream([this] {
        return capture().buffer() ? capture().buffer()->SourceOutputIndex() : UINT32_MAX;
    });
    // Device n is capture entry n, by its source name.
    backend->setCaptureDevices([this] {
        std::vector<std::string> names;
        for (const SourceEntry& device : capture().captureDeviceList())
            names.push_back(device.Source.value_or(""));
        return names;
    });
    backend->setCaptureTarget([this](const std::string& source) {
        if (capture().buffer()) capture().buffer()->SetSourceName(source);
    });
    // An application's line records that application alone; a device line its source again.
    backend->setCaptureApplication([this](const std::string& name) {
        CaptureStream* buffer = capture().buffer();
        if (buffer && buffer->Application() != name) buffer->SetApplication(name);
    });
    sources_ = std::make_unique<SourceModel>(std::move(backend));
    sources_->onLinesChanged = [this] { devicesChanged(); };
    MixerPageView* page = nullptr;
    if (settingsDialog_) {
        page = &settingsDialog_->mixerPage();
    } else {
        auto model = std::make_unique<MixerPageModel>();
        model->card = config.cardIndex;
        model->playbackCard = config.playbackCard;
        mixerPage_ = std::move(model);
        page = mixerPage_.get();
    }
    recordingSource_ = std::make_unique<RecordingSource>(*sources_, *page, config, *this);
    recordingSource_->setCardSelect([this](int index) { cardselect(index); });
    // The playback half of the page: the device list switches the output (an index it does not
    // reach is ignored) and closes it, so the next playback opens the chosen device; the knob
    // sets the channel's volume while a file plays.
    recordingSource_->setPlaybackDeviceSelect([this](int index) {
        if (!playbackOutput_) return;
        playbackOutput_->SelectDevice(index);
        playbackOutput_->CloseDevice();
    });
    recordingSource_->setPlaybackVolume([this](int volume) {
        if (playbackChannel_) playbackChannel_->setVolume(volume);
    });
    recordingSource_->setLineApplied([this] { showRecordedSource(); });
    recordingSource_->setLevelRefused([this] { levelRefused(); });
    recordingSource_->createPage();
    if (settingsDialog_) {
        MixerPageHooks hooks;
        hooks.cardboxChange = [this] { recordingSource_->cardboxChange(); };
        hooks.lineboxChange = [this] { recordingSource_->lineboxSelected(); };
        hooks.pcardboxChange = [this] { recordingSource_->pcardboxChange(); };
        settingsDialog_->setMixerHooks(std::move(hooks));
    }
    connect(volumemain, &LevelKnob::changed, this, &MainWindow::volumemainChange,
            Qt::UniqueConnection);
}

// The recording device list's choice: capture restarts on that device and the mixer follows it.
// A device that cannot be opened (unplugged a moment ago) gives a message, and capture goes
// back to the device it came from, so a recording in progress goes on.
void MainWindow::cardselect(int index) {
    const int previous = config.cardIndex;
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
        recordingSource_->followCaptureDevice();
        return;
    }
    try {
        capture().cardselect(previous);
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Going back to recording device %d: %s", previous + 1, error.what());
        errorBox(kCaptureCreationErrorText, &error);
    }
    if (settingsDialog_) settingsDialog_->showRecordingDevice(previous);
}

// A server that fails while it is asked leaves the lists as they were; its next notice brings
// them up to date.
void MainWindow::devicesChanged() {
    if (playbackOutput_) {
        try {
            // The stored choice follows the device in use, unless it names a device that was
            // gone at start (the default output stands in for it, and the note says so).
            const int before = playbackOutput_->SelectedDevice();
            if (playbackOutput_->RefreshDevices()) {
                if (config.playbackCard == before) config.playbackCard = playbackOutput_->SelectedDevice();
                if (settingsDialog_) settingsDialog_->updatePlaybackList(playbackOutput_->SelectedDevice());
            }
        } catch (const std::exception& error) {
            qCWarning(lcPlayback, "Refreshing the playback devices: %s", error.what());
        }
    }
    if (!recordingSource_) return;
    try {
        if (capture().refreshDevices() && settingsDialog_) settingsDialog_->updateRecordingList();
        recordingSource_->followDeviceList();
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Refreshing the recording devices: %s", error.what());
    }
}

void MainWindow::showRecordedSource() {
    const std::string& application = recordingSource_->recordedApplication();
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
    volumemain->setPosition(config.mixerRecord);
    if (serverLostShown_) return;
    showInfoLine("No level for apps");
    dformat->setToolTip(QStringLiteral(
        "The recording level does not apply to an application: it is recorded at the volume "
        "it plays. Set that volume in the application or in the desktop's sound settings."));
    serverNewsShown_ = true;
    levelNoteShown_ = true;
    serverNewsAge_.start();
}

void MainWindow::volumemainChange() {
    if (!recordingSource_) return;
    recordingSource_->volumemainChange(volumemain->position(), controller().state().transportMode);
}

// AGC's step. A mixer that refuses the level is told once per recording, and AGC's effect is
// off until the next Record: the knob and the stored level stay where they were.
void MainWindow::applyAgcLevel(int position) {
    if (!recordingSource_) return;
    const RecordingSource::AgcStep step = recordingSource_->agcStep(position);
    if (step.level != position) {
        volumemain->setPosition(step.level);
        config.mixerRecord = step.level;
    }
    // Raised inside the block processing: the box opens after it, not holding up capture.
    if (step.refusedNow)
        runSoon([this] { showMessage(kAgcOffText, "Information", MessageIcon::Information); });
}
