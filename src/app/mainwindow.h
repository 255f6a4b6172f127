#pragma once
// The main window `MainWindow`: a frameless picture cut to its outline, with the transport
// buttons, time display, labels, meters and level knob on it. It brings the subsystems up in a
// fixed order (FormCreate), takes them down again on close (saving the settings), and shows what
// the recorder tells it (RecorderDisplay, MessageBoxes); the recorder itself has no widget.
//
// Threads: the main thread only. The capture layer never enters here directly; it has the main
// thread run the block processing (a queued call per block), so the handlers below never
// overlap it. SIGTERM/SIGINT/SIGHUP and the end of the desktop session arrive as queued events.

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/serverlinkwatch.h"
#include "common/audioformat.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "recorder/recorderdisplay.h"
#include "settings/configfile.h"
#include "settings/settings.h"
#include "settingsdialog/settingsdialoghost.h"
#include "ui/hotkeytable.h"

class BlockProcessor;
class CaptureSession;
class LevelKnob;
class LevelMeter;
class MeterRefresh;
class PlaybackChannel;
class PlaybackOutput;
class MixerPageView;
class RecordingController;
class RecordingSource;
class SkinButton;
class SkinLabel;
class Recorder;
class RecorderSchedule;
class HotKeyManager;
class TimeDisplay;
class SettingsDialog;
class SettingsView;
class NamingRulesDialog;
class QSlider;

// Shown when a capture device cannot be opened (at start-up, or chosen in the settings).
inline constexpr const char* kCaptureCreationErrorText = "Sound Capture Creation Error";

// The label font record `LabelSkin`.
struct LabelSkin {
    std::string fontName;
    int fontSize = 0;
};

class MainWindow : public QWidget,
                   public RecorderDisplay,
                   public MessageBoxes,
                   public SettingsDialogHost {
    Q_OBJECT
public:
    // folders: where the settings file and the program live (the program folder is pathDir).
    explicit MainWindow(const SettingsFolders& folders, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The settings record's owner: every part reads the record and changes it through this.
    Settings& settings() { return settings_; }
    const Config& config() const { return settings_.record(); }

    // Start-up steps 1 to 19. Returns false when the program must end at once (no capture
    // device); the window is then not shown and the settings file is neither read nor written.
    bool FormCreate();
    // Shows "Format: " + the output format's extension for kind 4; other kinds do nothing.
    void showinfo(int kind) override;
    // The naming-rules dialog, created hidden after the window; not owned (its parent is us).
    // F1 in it opens the help at its topic.
    void setNamingRules(NamingRulesDialog* dialog);
    NamingRulesDialog* namingRules() const { return namingrules_; }
    // The settings dialog, created hidden by FormCreate; not owned (its parent is us). The
    // window itself reaches it only as a SettingsView.
    SettingsDialog* settingsDialog() const { return settingsDialog_; }

    // News of the sound server (the texts of ServerLinkWatch): shown in the information line
    // in a short form that fits it, the whole text in its tooltip.
    void showServerNews(const std::string& text) override;
    // Another instance was started: show this window restored, raised and activated.
    void bringToFront();
    // The session ends or a termination signal arrived: close as the exit button does, but
    // finish a recording without asking (nobody can answer while the session ends).
    void endSession();
    bool sessionEnding() const { return sessionEnding_; }

    // Transport and window buttons (also reached by the hot keys).
    void StartClick();
    void pauseClick();
    void StopClick();
    void PlayButtonClick();
    void folderbuttonClick();
    // What Open file does with the file chosen (also for a file handed over by a later start):
    // Play plays it from now on, and the file line shows it.
    void openFile(const std::string& path);
    void setbuttonClick();
    void HelpClick();
    // The help at topic ("page.html" or "page.html#anchor"; empty for the start page); a help
    // that cannot be opened is told in an error box with the path.
    void openHelp(const QString& topic);
    void minbuttonClick();
    void ExitButtonClick();

    // The player (mainwindowplayer.cpp): plays `path` when it exists, switching the window to
    // playback mode; the channel's end notice; the position bar's jumps; the level knob's change
    // event (the recording level in recording mode, the playback volume in playback mode).
    void StartPlayback(const std::string& path);
    void PlaybackFinished();
    void SliderMouseUp(int x);
    void SliderStopTracking();
    void volumemainChange();
    // The recorder's playback output and its channel; null when start-up could not create them.
    PlaybackOutput* playbackOutput() const;
    PlaybackChannel* playbackChannel() const;

    // Global hot keys Ctrl+Alt+R, U, S, O, H, F, P.
    void loadhotkeys() override;
    void closehotkeys() override;
    HotKeyReach hotKeyReach() const override;
    bool desktopDecidesOnTop() const override { return nativeWayland_; }
    void HotKeyManager1HotKeyPressed(quint32 hotKey, quint16 index);
    // What a hot key does, by whatever route it came (the keys, the command line): Record
    // only while the Record button is enabled, the others whatever their buttons' state.
    void runHotKeyAction(HotKeyAction action);
    const HotKeyIds& hotkeyIds() const { return hotkeyIds_; }

    // Puts the window into the window manager's "above" band or takes it out, without moving
    // or activating it.
    void setStayOnTop(bool onTop) override;

    // The proposed top-left corner moved to the work area's edges when within 10 pixels.
    QPoint snapped(QPoint proposed) const;

    RecordingController& controller();
    Recorder& recorder() { return *recorder_; }
    // The mixer page's operations (recording source and level); null before FormCreate made
    // the page. The settings dialog's mixer page forwards its list events here.
    RecordingSource* recordingSource();
    const RecordingSource* recordingSource() const;

    // RecorderDisplay
    void showStatus(const std::string& text, LabelColor color) override;
    std::string statusText() const override;
    // What the information line `dformat` shows (the format, the sound server's state, or the
    // application recorded); the line is kInfoLineWidth wide.
    std::string infoLineText() const;
    static constexpr int kInfoLineWidth = 86;
    // The file line `fname`, as wide as the picture's display has room for.
    static constexpr int kFileLineWidth = 214;
    // The level knob's hint while a device line is chosen.
    static constexpr const char* kKnobHint = "Recording level (arrow keys, Page Up/Down)";
    void showFileName(const std::string& text, const std::string& hint) override;
    void showTime(const std::string& text) override;
    void setButtonEnabled(TransportButton button, bool enabled) override;
    bool buttonEnabled(TransportButton button) const override;
    int knobPosition() const override;
    void setKnobPosition(int position) override;
    std::optional<std::string> askSaveFileName(const std::string& filter,
                                               const std::string& defaultExtension,
                                               const std::string& initialFolder) override;
    void showInfo(const std::string& text) override;
    void blockProcessed(bool withSound) override;
    void showPlaybackPosition(int value) override;
    void playbackStarting() override;
    void showPlayedFormat(const std::string& format, int sampleRate, int channels) override;

    // MessageBoxes
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
    bool askYesNo(const std::string& text, const std::string& title, MessageIcon icon) override;

    // SettingsDialogHost (mainwindowsettings.cpp), besides the operations above
    void setVoxTimerInterval(int milliseconds) override;
    void showNamingRules() override;
    bool recordingRunning() const override;
    void reconfig(int rate, int channels) override;
    int captureRate() const override;
    int captureChannels() const override;
    std::vector<std::string> captureDeviceNames() const override;
    std::vector<std::string> playbackDeviceNames() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The background picture `Image32`: dragging the window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // mainwindowview.cpp: the controls of the layout table and the window's shape; the window's
    // own face for assistive technology (a window named by its title), installed once.
    static void installMainWindowAccessibility();
    void createControls();
    // A skinned button: its artwork's name, place, name for assistive technology and hint.
    SkinButton* makeButton(const char* name, int left, int top, const char* label,
                           const char* hint);
    void skinengine();
    void applyShape();
    // mainwindowstartup.cpp
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void startCapture();
    // mainwindowmixer.cpp: the mixer page as the settings dialog's creation makes it.
    void createMixerPage();
    void cardselect(int index);
    // The server reported a device appearing or leaving, or a new default output: the playback
    // and capture device lists, `pcardbox`, `cardbox` and the mixer page follow.
    void devicesChanged();
    // An error box with the design's text; cause, when given, adds what failed and why.
    void errorBox(const char* text, const std::exception* cause = nullptr);
    // No capture device at start: waits up to 15 s for the sound server, showing that it
    // waits; true once devices are there.
    bool waitForSoundServer();
    // Display pixels per pixel of the window's coordinates (QT_SCALE_FACTOR, high resolution).
    qreal displayPixelRatio() const;
    // mainwindowsettings.cpp: the settings dialog's creation, and a format chosen during a
    // recording applied once it has ended.
    void createSettingsDialog();
    void applyFormatAfterRecording();
    void tmrvisualTimer();
    // Runs task on the main thread after the current handler has returned.
    void runSoon(std::function<void()> task);
    CaptureSession& capture();
    const CaptureSession& capture() const;
    // The information line `dformat` shows text (white), its last words when it is too long.
    void showInfoLine(const std::string& text);
    // The labels' font (labelSkin_).
    QFont labelFont() const;
    // An application's line is chosen (or no longer is): the information line names what is
    // recorded ("Recording: NAME", or "Rec: NAME" shortened to fit), and the knob's hint says
    // that the level does not apply.
    void showRecordedSource();
    // The knob was turned while an application's line is chosen: it goes back to the level
    // that stays, and the information line says why for a while (as the server's news does).
    void levelRefused();
    // The format line comes back when the server news is old: kNewsLifetimeMs after a return,
    // or at the next Record or Stop. The news of a loss stays while the server is away.
    void dropOldServerNews();
    bool metersQuiet() const;
    // The peaks the needles show: the last block's, or none once no block has come for a
    // while (a source that stopped delivering, the end of playback): the needles fall back.
    bool peaksFresh() const;
    int32_t meterPeakLeft() const;
    int32_t meterPeakRight() const;
    // Moves the window to proposed, snapped to the work area's edges and whole on a screen.
    void moveWindow(QPoint proposed);
    // The available areas of every screen (without panels and docks).
    static std::vector<QRect> workAreas();
    // The window stays whole on a screen when screens change (mainwindowbehaviour.cpp).
    void watchScreens();
    void keepOnScreen();
    // F1 in window (the main window or one of its dialogs) opens the help at topic.
    void addHelpKey(QWidget* window, const QString& topic);
    // mainwindowplayer.cpp: start-up steps for playback, the position bar's events, and the
    // playback part of the display timer (true while a file plays).
    void createPlayback();
    void selectPlaybackDevice();
    void connectPlayerControls();
    bool playbackDisplay();
    std::optional<std::string> askOpenFileName();
    // mainwindowstartup.cpp: scheduled recordings follow the settings' list from the end of
    // start-up on; a change of the list is stored in kvr.xml at once.
    void startSchedule();

    SettingsFolders folders_;
    Settings settings_;
    const Clock& clock_ = systemClock();
    // Capture, the block processing and the recording controller. Freed first on close, so no
    // block is processed once anything it tells goes away.
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<RecorderSchedule> schedule_;  // made at the end of start-up
    std::string scheduleInfo_;                    // the information line's schedule text
    std::unique_ptr<MeterRefresh> meterRefresh_;
    std::unique_ptr<HotKeyManager> hotkeys_;
    HotKeyIds hotkeyIds_{};
    // The mixer page's lists while there is no settings dialog to show them (it is the
    // dialog's then).
    std::unique_ptr<MixerPageView> mixerPage_;
    NamingRulesDialog* namingrules_ = nullptr;
    SettingsDialog* settingsDialog_ = nullptr;
    SettingsView* settingsView_ = nullptr;  // the same dialog
    bool formatChangeQueued_ = false;

    LabelSkin labelSkin_;
    QImage background_;  // the window's background picture (the `Image32` image control)
    QRegion shape_;      // its outline: the window's shape on the display
    // On native Wayland the outline is drawn with transparency (a mask there only limits
    // where the window takes input), and the window has no position of its own to read or set.
    bool nativeWayland_ = false;
    QImage outlinedBackground_;  // the picture, transparent outside the outline

    SkinButton* Start = nullptr;
    SkinButton* pause = nullptr;
    SkinButton* Stop = nullptr;
    SkinButton* PlayButton = nullptr;
    SkinButton* folderbutton = nullptr;
    SkinButton* setbutton = nullptr;
    SkinButton* helpbutton = nullptr;
    SkinButton* minbutton = nullptr;
    SkinButton* exitbutton = nullptr;
    TimeDisplay* timebox = nullptr;
    SkinLabel* dformat = nullptr;
    SkinLabel* fname = nullptr;
    SkinLabel* fstatus = nullptr;
    LevelMeter* ch_left = nullptr;
    LevelMeter* ch_right = nullptr;
    LevelKnob* volumemain = nullptr;
    QSlider* Slider = nullptr;

    QTimer tmrvisual;
    bool metersResting_ = false;  // the refresh sleeps until a block brings sound
    QElapsedTimer soundArrived_;  // since the last block that brought data
    static constexpr int kPeaksLastMs = 500;
    QTimer serverNewsAge_;      // a return's news is old when it fires
    bool serverNewsShown_ = false;
    bool serverLostShown_ = false;
    bool levelNoteShown_ = false;  // the news shown is the knob's "App: no level"
    std::string applicationShown_;  // the recorded application the lines last showed
    // While a file plays, the information line shows its format (with this hint) instead of
    // the output format or the application recorded.
    QString playedFormat_;
    QString playedFormatHint_;

    bool dragging_ = false;
    QPoint dragGlobalOrigin_;
    QPoint dragWindowOrigin_;
    bool created_ = false;
    bool closed_ = false;
    bool sessionEnding_ = false;
};
