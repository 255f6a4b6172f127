// MainWindow: construction, the recording core's view of the window, and the message boxes.
// Main thread only (see mainwindow.h).

#include "app/mainwindow.h"
#include "app/recorderschedule.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <iterator>

#include "capture/capturesession.h"
#include "core/blockprocessor.h"
#include "core/recordingcontroller.h"
#include "mixer/mixerpagemodel.h"
#include "mixer/pulsesourcebackend.h"
#include "mixer/recordingsource.h"
#include "playback/playbackchannel.h"
#include "playback/playbackoutput.h"
#include "recorder/recorder.h"
#include "settingsdialog/settingsdialog.h"
#include "ui/hotkeymanager.h"
#include "ui/levelknob.h"
#include "ui/meterrefresh.h"
#include "ui/sessionplatform.h"
#include "ui/skinaccessible.h"
#include "ui/skinbutton.h"
#include "ui/skinlabel.h"
#include "ui/textfit.h"
#include "ui/timedisplay.h"
#include "writers/writer.h"

namespace {

// How long the news of the sound server's return stays in the information line.
constexpr int kNewsLifetimeMs = 10000;

QColor labelColor(LabelColor color) {
    switch (color) {
        case LabelColor::Normal:
            return QColor(0, 0, 0);
        case LabelColor::Recording:
            return QColor(255, 0, 0);
        case LabelColor::Listen:
            return QColor(255, 255, 0);
        case LabelColor::Ready:
            break;
    }
    return QColor(255, 255, 255);
}

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            break;
    }
    return QMessageBox::Question;
}

}  // namespace

MainWindow::MainWindow(const SettingsFolders& folders, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      folders_(folders),
      meterRefresh_(std::make_unique<MeterRefresh>()) {
    // Before anything here can raise an accessibility event: Qt keeps the first interface it
    // makes for a widget.
    installSkinAccessibility();
    installMainWindowAccessibility();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Kestrova"));
    nativeWayland_ = onNativeWayland();
    if (nativeWayland_) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Drawn off screen and shown in one step; the picture covers every pixel.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    recorder_ = std::make_unique<Recorder>(settings_, *this, *this, clock_);
    controller().setFallbackFolders(folders_.musicDir,
                                    QFile::encodeName(QDir::homePath()).toStdString());
    // The needles move on every second 25 ms tick: the timer wakes every 50 ms and runs both
    // ticks (see tmrvisualTimer), the same picture with half the wake-ups.
    tmrvisual.setInterval(50);
    connect(&tmrvisual, &QTimer::timeout, this, &MainWindow::tmrvisualTimer);
    serverNewsAge_.setSingleShot(true);
    serverNewsAge_.setInterval(kNewsLifetimeMs);
    connect(&serverNewsAge_, &QTimer::timeout, this, &MainWindow::dropOldServerNews);
    createControls();
    addHelpKey(this, QString());
    connectPlayerControls();
    watchScreens();
}

MainWindow::~MainWindow() {
    // The schedule drives the recorder; the ring's handler uses the block processing: capture
    // stops before anything else goes.
    schedule_.reset();
    recorder_.reset();
    // The settings dialog listens to settings_, a member that goes before the children do.
    delete settingsDialog_;
    settingsDialog_ = nullptr;
    settingsView_ = nullptr;
}

void MainWindow::showinfo(int kind) {
    if (kind != 4) return;
    serverNewsShown_ = false;
    serverLostShown_ = false;
    levelNoteShown_ = false;
    serverNewsAge_.stop();
    if (!playedFormat_.isEmpty()) {
        dformat->setToolTip(playedFormatHint_);
        showInfoLine((QStringLiteral("Format: ") + playedFormat_).toStdString());
        return;
    }
    const std::string application =
        recordingSource() ? recordingSource()->recordedApplication() : std::string();
    if (!application.empty()) {
        // The line keeps to its place on the picture: "Recording: NAME" where it fits, else
        // "Rec: NAME" with the name shortened as far as needed; the hint has it whole.
        const QFontMetrics metrics(labelFont());
        const QString name = QString::fromStdString(application);
        QString shown = QStringLiteral("Recording: ") + name;
        if (metrics.horizontalAdvance(shown) > kInfoLineWidth) {
            const QString lead = QStringLiteral("Rec: ");
            shown = lead + metrics.elidedText(name, Qt::ElideRight,
                                              kInfoLineWidth - metrics.horizontalAdvance(lead));
        }
        dformat->setToolTip(QStringLiteral("Recording %1 alone").arg(name));
        showInfoLine(shown.toStdString());
        return;
    }
    if (!scheduleInfo_.empty()) {
        dformat->setToolTip(QStringLiteral("Scheduled recording"));
        showInfoLine(scheduleInfo_);
        return;
    }
    dformat->setToolTip(QStringLiteral("Output Format"));
    static const char* const kNames[] = {"MP3", "WMA", "WAV", "FLAC", "Opus"};
    static_assert(std::size(kNames) == kCodecCount);
    const int index =
        config().codecIndex >= 0 && config().codecIndex < kCodecCount ? config().codecIndex : 0;
    dformat->ShowText(QStringLiteral("Format: ") + QLatin1String(kNames[index]),
                      QString::fromStdString(labelSkin_.fontName), labelSkin_.fontSize,
                      labelColor(LabelColor::Ready));
}

QFont MainWindow::labelFont() const {
    QFont font(QString::fromStdString(labelSkin_.fontName));
    font.setPointSize(qBound(1, labelSkin_.fontSize, 400));
    return font;
}

void MainWindow::showInfoLine(const std::string& text) {
    // The line ends where the picture's display does: a longer text keeps its last words.
    const QString shown =
        keepLastWords(QString::fromStdString(text), QFontMetrics(labelFont()), kInfoLineWidth);
    dformat->ShowText(shown, QString::fromStdString(labelSkin_.fontName), labelSkin_.fontSize,
                      labelColor(LabelColor::Ready));
}

void MainWindow::showInfo(const std::string& text) {
    if (text.empty()) {
        showinfo(4);  // the output format, as the line shows it when nothing is to be reported
    } else {
        showInfoLine(text);
        dformat->setToolTip(QString::fromStdString(text));
    }
}

void MainWindow::showServerNews(const std::string& text) {
    // The line holds about twenty characters: a short form there, the whole text on hovering.
    // A loss (of the server or of the recording device) is news for as long as it lasts.
    const bool serverLost = text == kServerLostText;
    const bool deviceGone = text == kDeviceGoneText;
    const bool lost = serverLost || deviceGone;
    const bool aboutDevice = deviceGone || text.rfind("Recording device", 0) == 0;
    if (lost) {
        showInfoLine(serverLost ? "Server lost..." : "Device gone...");
    } else {
        showInfoLine(aboutDevice ? "Device back" : "Server back");
    }
    dformat->setToolTip(QString::fromStdString(text));
    serverNewsShown_ = true;
    serverLostShown_ = lost;
    if (lost) {
        serverNewsAge_.stop();
    } else {
        serverNewsAge_.start();
    }
}

void MainWindow::dropOldServerNews() {
    if (serverNewsShown_ && !serverLostShown_) showinfo(4);
}

void MainWindow::showStatus(const std::string& text, LabelColor color) {
    fstatus->ShowText(QString::fromStdString(text), QString::fromStdString(labelSkin_.fontName),
                      labelSkin_.fontSize, labelColor(color));
}

std::string MainWindow::statusText() const {
    return fstatus->text().toStdString();
}

std::string MainWindow::infoLineText() const {
    return dformat->text().toStdString();
}

void MainWindow::showFileName(const std::string& text, const std::string& hint) {
    // "File:  NAME" keeps its lead and the name's start and extension; the hint is whole.
    const QString whole = QString::fromStdString(text);
    const qsizetype colon = whole.indexOf(QStringLiteral(":  "));
    const QString shown = elideAfterLead(whole, colon < 0 ? 0 : colon + 3,
                                         QFontMetrics(labelFont()), kFileLineWidth);
    fname->ShowText(shown, QString::fromStdString(labelSkin_.fontName), labelSkin_.fontSize,
                    labelColor(LabelColor::Normal));
    fname->setToolTip(hint.empty() && shown != whole ? whole : QString::fromStdString(hint));
}

void MainWindow::showTime(const std::string& text) {
    timebox->setText(QString::fromStdString(text));
}

static SkinButton* buttonOf(TransportButton button, SkinButton* record, SkinButton* pauseButton,
                            SkinButton* stop, SkinButton* play, SkinButton* openFile) {
    switch (button) {
        case TransportButton::Record:
            return record;
        case TransportButton::Pause:
            return pauseButton;
        case TransportButton::Stop:
            return stop;
        case TransportButton::Play:
            return play;
        case TransportButton::OpenFile:
            break;
    }
    return openFile;
}

void MainWindow::setButtonEnabled(TransportButton button, bool enabled) {
    buttonOf(button, Start, pause, Stop, PlayButton, folderbutton)->setButtonEnabled(enabled);
}

bool MainWindow::buttonEnabled(TransportButton button) const {
    return buttonOf(button, Start, pause, Stop, PlayButton, folderbutton)->buttonEnabled();
}

int MainWindow::knobPosition() const {
    return volumemain->position();
}

void MainWindow::setKnobPosition(int position) {
    volumemain->setPosition(position);
}

std::optional<std::string> MainWindow::askSaveFileName(const std::string& filter,
                                                      const std::string& defaultExtension,
                                                      const std::string& initialFolder) {
    // "description|pattern" becomes Qt's "description (pattern)"; the description already
    // names the pattern.
    const QString qtFilter = QString::fromStdString(filter.substr(0, filter.find('|')));
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save As"),
                                                QString::fromStdString(initialFolder), qtFilter,
                                                nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return std::nullopt;
    if (QFileInfo(path).suffix().isEmpty() && !defaultExtension.empty())
        path += QLatin1Char('.') + QString::fromStdString(defaultExtension);
    return path.toStdString();
}

void MainWindow::showMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    QMessageBox box(boxIcon(icon), QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, isVisible() ? this : nullptr);
    box.exec();
}

bool MainWindow::askYesNo(const std::string& text, const std::string& title, MessageIcon icon) {
    QMessageBox box(boxIcon(icon), QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (nativeWayland_) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, outlinedBackground_);
        return;
    }
    painter.fillRect(rect(), background_.pixelColor(1, 0));
    painter.drawImage(0, 0, background_);
}

RecordingController& MainWindow::controller() {
    return recorder_->controller();
}

CaptureSession& MainWindow::capture() {
    return recorder_->capture();
}

const CaptureSession& MainWindow::capture() const {
    return recorder_->capture();
}

void MainWindow::runSoon(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}
