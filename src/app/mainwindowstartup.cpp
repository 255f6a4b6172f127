// MainWindow: start-up (FormCreate, FormShow), the close query and close, the end of the session.
// Main thread only (see mainwindow.h).

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <vector>

#include "app/mainwindow.h"
#include "app/recorderschedule.h"
#include "capture/capturesession.h"
#include "common/logging.h"
#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "mixer/recordingsource.h"
#include "naming/namingrulesdialog.h"
#include "recorder/recorder.h"
#include "settingsdialog/settingsview.h"
#include "ui/levelmeter.h"
#include "ui/meterrefresh.h"
#include "ui/snapping.h"

namespace {
const char kSettingsFile[] = "kvr.xml";
// How long start-up waits for a sound server to appear, and how often it asks.
constexpr int kServerWaitMs = 15000;
constexpr int kServerRetryMs = 500;
}  // namespace

// A start at login can come before the sound server: no device yet is no reason to give up at
// once. A small window says that it waits; the devices are asked for again twice a second.
bool MainWindow::waitForSoundServer() {
    QElapsedTimer waited;
    waited.start();
    QLabel notice(QStringLiteral("Waiting for the sound server to start..."));
    notice.setObjectName(QStringLiteral("serverWait"));
    notice.setWindowTitle(QStringLiteral("Kestrova: waiting for the sound server"));
    notice.setMargin(notice.fontMetrics().height());
    notice.setWindowFlag(Qt::WindowStaysOnTopHint);
    notice.show();
    bool waitLogged = false;
    while (waited.elapsed() < kServerWaitMs) {
        QEventLoop retryWait;
        QTimer::singleShot(kServerRetryMs, &retryWait, &QEventLoop::quit);
        retryWait.exec();
        try {
            capture().enumerateDevices();
        } catch (const std::exception& error) {
            // Not up yet: asked again at the next round. Said once, not twice a second.
            if (!waitLogged) qCWarning(lcCapture, "Waiting for devices: %s", error.what());
            waitLogged = true;
        }
        if (!capture().captureDeviceList().empty()) return true;
    }
    return false;
}

qreal MainWindow::displayPixelRatio() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return ratio > 0 ? ratio : 1.0;
}

void MainWindow::errorBox(const char* text, const std::exception* cause) {
    // The design's text first, then what failed in words with the library's own text.
    std::string shown = text;
    if (cause) shown += std::string("\n\n") + cause->what();
    showMessage(shown, "Error", MessageIcon::Error);
}

bool MainWindow::FormCreate() {
    // Label font and the meters' shared refresh.
    labelSkin_ = LabelSkin{"arial", 8};
    meterRefresh_ = std::make_unique<MeterRefresh>();

    // The capture devices; without one there is nothing to record from.
    try {
        capture().enumerateDevices();
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Listing the recording devices at start-up: %s", error.what());
        errorBox("Sound Cards Enumeration Error", &error);
    }
    if (capture().captureDeviceList().empty() && !waitForSoundServer()) {
        showMessage("Can't find sound card!", "Sound card enumeration error!",
                    MessageIcon::Information);
        return false;
    }

    // The settings record.
    Config loaded = config();
    loadconfig(kSettingsFile, loaded, folders_, *this);
    settings_.replace(loaded);

    // Centred on the first start, else where it was left. On native Wayland the compositor
    // places the window, and the stored place is kept for a start that can use it.
    if (!nativeWayland_) {
        const QRect screen = QGuiApplication::primaryScreen()
                                 ? QGuiApplication::primaryScreen()->availableGeometry()
                                 : QRect(0, 0, 1280, 1024);
        if (config().positionX == -1 && config().positionY == -1) {
            moveWindow(QPoint(screen.x() + (screen.width() - width()) / 2,
                              screen.y() + (screen.height() - height()) / 2));
        } else {
            // Stored in the display's own pixels, so a scaled desktop (QT_SCALE_FACTOR, a
            // high-resolution screen) puts the window where it was left; kept whole on a
            // screen (one that has gone or shrunk, a larger scale, a hand-edited file).
            const qreal ratio = displayPixelRatio();
            const QPoint stored(qRound(config().positionX / ratio),
                                qRound(config().positionY / ratio));
            moveWindow(fitOntoScreens(stored, size(), workAreas()));
        }
    }

    // The capture format.
    capture().setCaptureFormat(makeCaptureFormat(static_cast<uint32_t>(config().currentRate),
                                                 static_cast<uint16_t>(config().currentMode)));

    // Playback: the output and its channel.
    createPlayback();

    // The recording device the settings name, found by its source wherever it is now; one that
    // is not there keeps its entry and is waited for, not replaced by another.
    capture().keepStoredDevice(config().cardSource, config().cardDescription);
    // The settings dialog, hidden; filling it acts on the window (see createSettingsDialog).
    createSettingsDialog();
    // A stored index the devices do not reach (negative too) falls back to the first device.
    const int deviceCount = static_cast<int>(capture().captureDeviceList().Count());
    if (config().cardIndex < 0 || config().cardIndex >= deviceCount)
        settings_.setRecordingDevice(0);
    // The mixer page's lists (the dialog shows them) and the recording source operations.
    createMixerPage();

    // The playback device as stored.
    selectPlaybackDevice();

    // The recording source line (detected when none is stored), and its level as the server
    // has it, shown (the stored level only when the line has none: an application's, a gone
    // source's). The level belongs to the server: the desktop shares it with every program.
    try {
        recordingSource()->selectStoredLine();
        setKnobPosition(config().mixerRecord);
        recordingSource()->agcRestart(config().mixerRecord);
    } catch (const std::exception& error) {
        qCWarning(lcMixer, "Choosing the stored recording line and level: %s", error.what());
        errorBox(kMixerSettingsIncorrectText, &error);
    }

    // Hot keys.
    if (!config().hotkeysDisabled) loadhotkeys();

    // Recording state and file label.
    controller().state().paused = false;
    showFileName("Click the Record button to start...", "");
    controller().state().voxArmed = false;
    controller().state().recordingActive = false;

    // The capture device and its ring.
    startCapture();

    // Ready.
    controller().showReady();
    showTime("00:00:00");

    // From here on the block processing runs for every block.
    if (capture().ring()) {
        try {
            capture().start();
        } catch (const std::exception& error) {
            qCWarning(lcCapture, "Starting capture: %s", error.what());
            errorBox(kCaptureInitErrorText, &error);
        }
    }

    // The window's outline.
    skinengine();
    created_ = true;

    // Start-on-launch: recording begins as if Record had been pressed.
    if (config().startRecordingOnLaunch) StartClick();
    // Scheduled recordings: one running now starts now (unless start-on-launch records).
    startSchedule();
    return true;
}

void MainWindow::startSchedule() {
    schedule_ = std::make_unique<RecorderSchedule>(
        clock_, *recorder_,
        [this] {
            dropOldServerNews();
            // A file that plays is stopped first, as Stop would: Record is not offered then.
            if (controller().state().transportMode == kPlaybackMode) recorder_->stop();
            recorder_->recordScheduled();
        },
        [this] { recorder_->stop(); },
        [this](const std::string& text) {
            scheduleInfo_ = text;
            // News of the server or the knob keeps the line until it is old.
            if (!serverNewsShown_ && !levelNoteShown_) showinfo(4);
        });
    settings_.listen([this](SettingsPart part) {
        if (part != SettingsPart::Schedule || closed_) return;
        if (schedule_) schedule_->setEntries(config().schedule);
        // Stored at once: a schedule must outlive a crash or a lost session.
        saveconfig(kSettingsFile, config(), folders_, *this);
    });
    schedule_->setEntries(config().schedule);
}

void MainWindow::startCapture() {
    try {
        capture().openDevice(config().cardIndex);
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Opening recording device %d: %s", config().cardIndex + 1,
                  error.what());
        errorBox(kCaptureCreationErrorText, &error);
    }
    if (!capture().hasDevice()) return;
    try {
        capture().openStream(capture().captureFormat());
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Opening the recording stream: %s", error.what());
        errorBox(kCaptureInitErrorText, &error);
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    // Sent before the window is mapped, also when it was made anew.
    applyShape();
    QWidget::showEvent(event);
    FormShow();
}

void MainWindow::FormShow() {
    tmrvisual.start();
}

void MainWindow::tmrvisualTimer() {
    const bool playing = playbackDisplay();
    // The timer wakes every 50 ms and runs both 25 ms needle ticks. The playback position
    // (whole seconds, a bar of 100 steps) is read once per wake-up, 20 times a second.
    const int32_t left = meterPeakLeft();
    const int32_t right = meterPeakRight();
    bool moved = meterRefresh_->tick(left, right);
    if (meterRefresh_->tick(left, right)) moved = true;
    if (!moved) return;
    // Repaint only a needle that moves: in silence the shown value swings between 0 and -400,
    // which both show the needle at rest. Both meters are painted in the window's next pass.
    const auto update = [](LevelMeter* meter, int shown) {
        if (meter->frameFor(shown) != meter->frameIndex())
            meter->setPosition(shown, LevelMeter::Paint::WithWindow);
    };
    update(ch_left, meterRefresh_->shownLeft());
    update(ch_right, meterRefresh_->shownRight());
    // Both needles at rest in silence: nothing can move until a block brings sound, so the
    // refresh sleeps until then instead of waking 40 times a second for nothing.
    if (playing || !metersQuiet() || ch_left->frameIndex() != ch_left->frameFor(0) ||
        ch_right->frameIndex() != ch_right->frameFor(0))
        return;
    tmrvisual.stop();
    metersResting_ = true;
}

bool MainWindow::metersQuiet() const {
    return ch_left->frameFor(meterPeakLeft()) == ch_left->frameFor(0) &&
           ch_right->frameFor(meterPeakRight()) == ch_right->frameFor(0);
}

bool MainWindow::peaksFresh() const {
    return soundArrived_.isValid() && soundArrived_.elapsed() < kPeaksLastMs;
}

int32_t MainWindow::meterPeakLeft() const {
    return peaksFresh() ? recorder_->blocks().peakLeft() : 0;
}

int32_t MainWindow::meterPeakRight() const {
    return peaksFresh() ? recorder_->blocks().peakRight() : 0;
}

void MainWindow::blockProcessed(bool withSound) {
    if (withSound) soundArrived_.start();
    if (schedule_) schedule_->recordingChanged();
    applyFormatAfterRecording();
    if (metersResting_ && !metersQuiet()) {
        metersResting_ = false;
        tmrvisual.start();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool MainWindow::FormCloseQuery() {
    if (!recorder_->recordingRuns()) return true;
    if (config().askOnExit && !sessionEnding_) {
        const bool yes = askYesNo("Do you want to stop recording and exit?", "Kestrova",
                                  MessageIcon::Information);
        // The session may have ended while the question was open; it closed the window.
        if (closed_) return true;
        if (!yes) return false;
    }
    controller().fullstop();
    return true;
}

void MainWindow::FormClose() {
    closed_ = true;
    // Nothing starts once the window closes.
    schedule_.reset();
    tmrvisual.stop();
    metersResting_ = false;
    if (namingrules_) namingrules_->hide();
    if (settingsView_) {
        settingsView_->hideDialog();
        // A format chosen during the recording that has just ended is kept for the next start.
        settingsView_->applyPendingFormat();
    }
    if (created_) {
        if (!nativeWayland_) {
            const qreal ratio = displayPixelRatio();
            settings_.setWindowPosition(qRound(x() * ratio), qRound(y() * ratio));
        }
        const SourceList& devices = capture().captureDeviceList();
        if (config().cardIndex >= 0 && static_cast<size_t>(config().cardIndex) < devices.Count()) {
            const SourceEntry& device = devices[static_cast<size_t>(config().cardIndex)];
            settings_.rememberRecordingDevice(device.Source.value_or(""), device.Description);
        }
        saveconfig(kSettingsFile, config(), folders_, *this);
    }
    // Stops the ring and detaches the block processing before anything it uses goes away.
    recorder_->shutDown();
    closehotkeys();
    QCoreApplication::quit();
}

void MainWindow::endSession() {
    if (closed_) return;
    sessionEnding_ = true;
    // A question or a file dialog that is open cannot be answered any more.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isModal() && dialog->isVisible()) dialog->reject();
    }
    close();
    if (!closed_) {
        // Never shown (or already hidden): close() sends no close event then.
        if (FormCloseQuery()) FormClose();
    }
}

void MainWindow::bringToFront() {
    if (closed_) return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
