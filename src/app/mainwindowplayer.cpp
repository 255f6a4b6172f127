// MainWindow as the player's face: Play and Open file with their file dialog, the position bar
// and its jumps; the recorder's player does the playing. Main thread only (see mainwindow.h).

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSlider>

#include "app/mainwindow.h"
#include "core/recordingcontroller.h"
#include "recorder/player.h"
#include "recorder/recorder.h"
#include "settingsdialog/settingsview.h"

namespace {

// Anything there: the player itself refuses what is no regular file, with a message.
bool fileExists(const std::string& path) {
    return !path.empty() && QFileInfo::exists(QString::fromStdString(path));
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

// Start-up: the playback output and its channel.
void MainWindow::createPlayback() {
    recorder_->player().create();
}

// Start-up: the stored playback device, shown in the settings dialog's list, with a note
// beside it when the stored device is no longer there.
void MainWindow::selectPlaybackDevice() {
    if (!playbackOutput()) return;
    const Player::DeviceChoice choice = recorder_->player().selectStoredDevice();
    if (settingsView_) settingsView_->showPlaybackDevice(choice.index, choice.storedGone);
}

PlaybackOutput* MainWindow::playbackOutput() const {
    return recorder_->player().output();
}

PlaybackChannel* MainWindow::playbackChannel() const {
    return recorder_->player().channel();
}

void MainWindow::connectPlayerControls() {
    Slider->setRange(0, 100);
    Slider->installEventFilter(new SliderClicks(Slider, [this](int x) { SliderMouseUp(x); }));
    connect(Slider, &QSlider::sliderReleased, this, &MainWindow::SliderStopTracking);
}

std::optional<std::string> MainWindow::askOpenFileName() {
    // Where the recordings are, else the Music folder, else home.
    QString start = QString::fromStdString(config().archiveDir);
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QString::fromStdString(folders_.musicDir);
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open"), start,
        QStringLiteral("Audio Files (*.mp3 *.wav *.wma *.flac *.opus)"));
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
    if (auto picked = askOpenFileName()) openFile(*picked);
}

void MainWindow::openFile(const std::string& path) {
    recorder_->player().choose(path);
}

void MainWindow::StartPlayback(const std::string& path) {
    recorder_->player().start(path);
}

void MainWindow::PlaybackFinished() {
    recorder_->player().finished();
}

void MainWindow::SliderMouseUp(int x) {
    recorder_->player().jumpToClick(x, Slider->width());
}

void MainWindow::SliderStopTracking() {
    recorder_->player().jumpToBar(Slider->value());
}

bool MainWindow::playbackDisplay() {
    return recorder_->player().showPosition(Slider->isSliderDown());
}

void MainWindow::showPlaybackPosition(int value) {
    Slider->setValue(value);
}

void MainWindow::playbackStarting() {
    // The display runs while playing, whatever the meters do.
    if (metersResting_) {
        metersResting_ = false;
        tmrvisual.start();
    }
}

void MainWindow::showPlayedFormat(const std::string& format, int sampleRate, int channels) {
    const QString name = QString::fromStdString(format);
    if (name == playedFormat_ && name.isEmpty()) return;
    playedFormat_ = name;
    playedFormatHint_.clear();
    if (!name.isEmpty()) {
        const QString layout = channels == 1   ? QStringLiteral("mono")
                               : channels == 2 ? QStringLiteral("stereo")
                                               : QStringLiteral("%1 channels").arg(channels);
        playedFormatHint_ =
            QStringLiteral("The file playing: %1, %2 Hz, %3").arg(name).arg(sampleRate).arg(layout);
    }
    // News of the server stays until it is old; the line then shows what is set here.
    if (!serverNewsShown_ || levelNoteShown_) showinfo(4);
}
