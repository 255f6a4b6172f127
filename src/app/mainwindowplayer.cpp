// MainWindow as a player: Play and Open file, playing a file, its end, the position bar, the time
// display while playing, the playback branches of Pause and Stop, and the level knob as the
// playback volume. Main thread only (see mainwindow.h); the channel's end notice arrives here as a
// queued call.

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSlider>
#include <exception>

#include "app/mainwindow.h"
#include "common/logging.h"
#include "core/recordingcontroller.h"
#include "playback/playbackchannel.h"
#include "playback/playbackoutput.h"
#include "playback/playerdisplay.h"
#include "settingsdialog/settingsdialog.h"
#include "ui/levelknob.h"
#include "ui/skinlabel.h"

namespace {

bool fileExists(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
}

// The position bar: a click (not a drag of the handle) reports where the mouse was let go.
class SliderClicks : public QObject {
public:
    SliderClicks(QSlider* slider, std::function<void(int)> released)
        : QObject(slider), slider_(slider), released_(std::move(released)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A release after dragging the handle is the end of a drag (sliderReleased), not this.
        if (event->type() == QEvent::MouseButtonRelease && !slider_->isSliderDown())
            released_(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return false;
    }

private:
    QSlider* slider_;
    std::function<void(int)> released_;
};

}  // namespace

// Start-up: the playback output and its channel, with the end notice attached.
void MainWindow::createPlayback() {
    try {
        playbackOutput_ = std::make_unique<PlaybackOutput>();
        playbackChannel_ = std::make_unique<PlaybackChannel>(*playbackOutput_);
        playbackChannel_->OnEnd = [this] { PlaybackFinished(); };
    } catch (const std::exception& error) {
        qCWarning(lcPlayback, "Creating the player: %s", error.what());
        playbackChannel_.reset();
        playbackOutput_.reset();
        errorBox("Sound Playback Error", &error);
    }
}

// Start-up: the stored playback device, shown in the settings dialog's list. A stored device
// that is no longer there leaves the default output (the list's first entry) in use, with a
// note beside the list; the stored choice itself is kept for a later start.
void MainWindow::selectPlaybackDevice() {
    if (!playbackOutput_) return;
    const int count = playbackOutput_->DeviceCount();
    const bool gone = config.playbackCard >= count && count > 0;
    const int index =
        config.playbackCard >= 0 && config.playbackCard < count ? config.playbackCard : 0;
    playbackOutput_->SelectDevice(index);
    if (settingsDialog_) settingsDialog_->showPlaybackDevice(count > 0 ? index : -1, gone);
}

void MainWindow::connectPlayerControls() {
    Slider->setRange(0, 100);
    Slider->installEventFilter(new SliderClicks(Slider, [this](int x) { SliderMouseUp(x); }));
    connect(Slider, &QSlider::sliderReleased, this, &MainWindow::SliderStopTracking);
}

std::optional<std::string> MainWindow::askOpenFileName() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(),
                                     QStringLiteral("Audio Files (*.mp3 *.wav *.wma)"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void MainWindow::PlayButtonClick() {
    if (controller().recordingInProgress()) return;
    RecordingState& state = controller().state();
    if (!fileExists(state.lastFileName)) {
        if (auto picked = askOpenFileName()) state.lastFileName = *picked;
    }
    if (fileExists(state.lastFileName)) StartPlayback(state.lastFileName);
}

void MainWindow::folderbuttonClick() {
    if (auto picked = askOpenFileName()) controller().state().lastFileName = *picked;
}

void MainWindow::StartPlayback(const std::string& path) {
    if (!fileExists(path) || !playbackChannel_ || controller().recordingInProgress()) return;
    if (playbackChannel_->state() != PlaybackChannel::Stopped) {
        try {
            playbackChannel_->Halt();
        } catch (const std::exception& error) {
            // What a lost server played is released with the file below.
            qCWarning(lcPlayback, "Stopping the file played before: %s", error.what());
        }
    }
    RecordingState& state = controller().state();
    state.paused = false;
    showFileName("File:  " + QFileInfo(QString::fromStdString(path)).fileName().toStdString(),
                 path);
    showStatus("Play", LabelColor::Ready);
    setButtonEnabled(TransportButton::Record, false);
    setButtonEnabled(TransportButton::Pause, true);
    setButtonEnabled(TransportButton::Stop, true);
    state.transportMode = kPlaybackMode;
    setKnobPosition(config.mixerPlayback);
    // The display runs while playing, whatever the meters do.
    if (metersResting_) {
        metersResting_ = false;
        tmrvisual.start();
    }
    try {
        playbackChannel_->Open(path);
    } catch (const std::exception& e) {
        // A file that cannot be played leaves the window ready for the next action, which
        // asks for another file.
        closeFile();
        backToRecordingMode("Ready");
        state.lastFileName.clear();
        qCWarning(lcPlayback, "Opening %s to play: %s", path.c_str(), e.what());
        showMessage(e.what(), "Kestrova", MessageIcon::Error);
        return;
    }
    playerCall([this] {
        // The knob tells the truth: the file starts at the volume it shows.
        playbackChannel_->setVolume(playbackVolumeForKnob(config.mixerPlayback));
        playbackChannel_->Seek(0);
        playbackChannel_->Play();
    });
}

bool MainWindow::playerCall(const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcPlayback, "Playing %s: %s", playbackChannel_->FileName().c_str(), e.what());
        playbackFailed(e.what());
        return false;
    }
}

// The channel could not play (no sound server, no device to play on): the window returns to
// recording mode with the file kept, so that Play tries it again, then says why.
void MainWindow::playbackFailed(const std::string& message) {
    const std::string file = playbackChannel_->FileName();
    closeFile();
    controller().state().lastFileName = file;
    backToRecordingMode("Ready");
    showMessage(message, "Kestrova", MessageIcon::Error);
}

// Closing the file releases the channel's buffer; a server that is gone cannot stop it, and it
// is released all the same.
void MainWindow::closeFile() {
    try {
        playbackChannel_->Open("");
    } catch (const std::exception& error) {
        // A server that is gone cannot stop the buffer: it is released without it.
        qCWarning(lcPlayback, "Closing the file played: %s", error.what());
        playbackChannel_->ReleaseBuffer();
        try {
            playbackChannel_->Open("");
        } catch (const std::exception& again) {
            qCWarning(lcPlayback, "Closing the file played without its buffer: %s", again.what());
        }
    }
}

void MainWindow::PlaybackFinished() {
    if (!playbackChannel_) return;
    RecordingState& state = controller().state();
    state.lastFileName = playbackChannel_->FileName();
    playbackChannel_->Open("");
    state.transportMode = kRecordingMode;
    setKnobPosition(config.mixerRecord);
    setButtonEnabled(TransportButton::Record, true);
    showStatus("Ready!", LabelColor::Ready);
    Slider->setValue(0);
    showTime("00:00:00");
}

void MainWindow::backToRecordingMode(const char* status) {
    RecordingState& state = controller().state();
    state.paused = false;
    state.transportMode = kRecordingMode;
    setKnobPosition(config.mixerRecord);
    Slider->setValue(0);
    showTime("00:00:00");
    showStatus(status, LabelColor::Ready);
    setButtonEnabled(TransportButton::Play, true);
    setButtonEnabled(TransportButton::Record, true);
}

void MainWindow::pausePlayback() {
    if (playbackChannel_) playerCall([this] { playbackChannel_->Pause(); });
}

void MainWindow::resumePlayback() {
    if (!playbackChannel_) return;
    playerCall([this] {
        playbackChannel_->Play();
        // A buffer lost while paused (the server went away) is only found out by Play, which
        // then leaves the channel stopped: a new buffer plays on a server that is back, and
        // without one the failure is told.
        if (playbackChannel_->state() != PlaybackChannel::Playing) playbackChannel_->Play();
    });
}

// Stop in playback mode: the controller has switched back to recording mode already.
void MainWindow::stopPlayback() {
    Slider->setValue(0);
    showTime("00:00:00");
    if (playbackChannel_) {
        try {
            playbackChannel_->Halt();
        } catch (const std::exception& error) {
            // Stopping what a lost server played: the buffer goes with the file below.
            qCWarning(lcPlayback, "Stopping playback: %s", error.what());
        }
        controller().state().lastFileName = playbackChannel_->FileName();
        closeFile();
    }
    showStatus("Ready", LabelColor::Ready);
}

void MainWindow::SliderMouseUp(int x) {
    if (controller().state().transportMode != kPlaybackMode || !playbackChannel_) return;
    playerCall([this, x] {
        playbackChannel_->Pause();
        playbackChannel_->Seek(playbackClickTarget(playbackChannel_->Length(), x, Slider->width()));
        playbackChannel_->Play();
    });
}

void MainWindow::SliderStopTracking() {
    if (controller().state().transportMode != kPlaybackMode || !playbackChannel_) return;
    playerCall([this] {
        playbackChannel_->Pause();
        playbackChannel_->Seek(playbackDragTarget(Slider->value(), playbackChannel_->Length()));
        playbackChannel_->Play();
    });
}

bool MainWindow::playbackDisplay() {
    const RecordingState& state = controller().state();
    if (state.transportMode != kPlaybackMode || !playbackChannel_) return false;
    if (state.paused) return true;
    // One reading per tick: each takes the channel's lock and asks the sound server.
    const int32_t position = playbackChannel_->Position();
    // While the handle is held, the bar shows where it will jump, not where playback is.
    if (!Slider->isSliderDown())
        Slider->setValue(playbackSliderValue(position, playbackChannel_->Length()));
    showTime(playbackTimeText(position));
    return true;
}

