#pragma once
// The main window `TMainForm`: a frameless picture cut to its outline, with the transport
// buttons, time display, labels, meters and level knob on it. It brings the subsystems up in a
// fixed order (FormCreate), takes them down again on close (saving the settings), and is the
// window that the recording core talks to (RecorderView, MessageBoxes).
//
// Threads: the main thread only. The capture layer's notification thread never enters here
// directly; it has the main thread run the block processing, so the handlers below never
// overlap it. SIGTERM/SIGINT/SIGHUP and the end of the desktop session arrive as queued events.

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/serverlinkwatch.h"
#include "common/audioformat.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "core/recorderview.h"
#include "settings/config.h"
#include "settings/configfile.h"
#include "ui/hotkeytable.h"

class BlockProcessor;
class CaptureSession;
class LevelKnob;
class LevelMeter;
class MeterRefresh;
class RecordingController;
class SkinButton;
class SkinLabel;
class SleepInhibitor;
class THotKeyManager;
class Tbmptimedisplay;
class Tnamingrules;
class QSlider;

// The label font record `TSkin`.
struct TSkin {
    std::string fontName;
    int fontSize = 0;
};

class TMainForm : public QWidget, public RecorderView, public MessageBoxes {
    Q_OBJECT
public:
    // folders: where the settings file and the program live (the program folder is pathDir).
    explicit TMainForm(const SettingsFolders& folders, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The settings record `config`, read and written directly by every part on the main thread.
    Config config;

    // Start-up steps 1 to 19. Returns false when the program must end at once (no capture
    // device); the window is then not shown and the settings file is neither read nor written.
    bool FormCreate();
    // Shows "Format: " + the output format's extension for kind 4; other kinds do nothing.
    void showinfo(int kind);
    // The naming-rules dialog, created hidden after the window; not owned (its parent is us).
    void setNamingRules(Tnamingrules* dialog) { namingrules_ = dialog; }
    Tnamingrules* namingRules() const { return namingrules_; }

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
    void setbuttonClick();
    void HelpClick();
    void minbuttonClick();
    void ExitButtonClick();

    // Global hot keys Ctrl+Alt+R, U, S, O, H, F, P.
    void loadhotkeys();
    void closehotkeys();
    void HotKeyManager1HotKeyPressed(quint32 hotKey, quint16 index);
    const HotKeyIds& hotkeyIds() const { return hotkeyIds_; }

    // Puts the window into the window manager's "above" band or takes it out, without moving
    // or activating it.
    void setStayOnTop(bool onTop);

    // The proposed top-left corner moved to the work area's edges when within 10 pixels.
    QPoint snapped(QPoint proposed) const;

    RecordingController& controller() { return *controller_; }

    // RecorderView
    void showStatus(const std::string& text, LabelColor color) override;
    std::string statusText() const override;
    void showFileName(const std::string& text, const std::string& hint) override;
    void showTime(const std::string& text) override;
    void setButtonEnabled(TransportButton button, bool enabled) override;
    bool buttonEnabled(TransportButton button) const override;
    int knobPosition() const override;
    void setKnobPosition(int position) override;
    void setRecordingLevel(int position) override;
    std::optional<std::string> askSaveFileName(const std::string& filter,
                                               const std::string& defaultExtension,
                                               const std::string& initialFolder) override;
    void setVoxTimerEnabled(bool enabled) override;
    bool voxTimerEnabled() const override;
    void runSoon(std::function<void()> task) override;

    // MessageBoxes
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
    bool askYesNo(const std::string& text, const std::string& title, MessageIcon icon) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The background picture `Image32`: dragging the window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // mainformview.cpp: the controls of the layout table and the window's shape.
    void createControls();
    SkinButton* makeButton(const char* name, int left, int top, const char* hint);
    void skinengine();
    // mainformstartup.cpp
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void startCapture();
    void errorBox(const char* text);
    void tmrvisualTimer();
    // One captured block: processing, then waking the meters when it brought sound, telling
    // the sound server's loss and return, and holding off suspend while a recording runs.
    void blockCaptured();
    // The information line `dformat` shows text (white).
    void showInfoLine(const std::string& text);
    // A recording or VOX listening runs: the desktop must not suspend.
    bool recordingRuns() const;
    bool metersQuiet() const;
    void moveWindow(QPoint proposed);

    SettingsFolders folders_;
    const Clock& clock_ = systemClock();
    // The capture side holds `captureFormat`; the core reads it from there. Freed first on
    // close, so no block is processed once the core starts to go away.
    std::unique_ptr<CaptureSession> capture_;
    std::unique_ptr<RecordingController> controller_;
    std::unique_ptr<BlockProcessor> blocks_;
    std::unique_ptr<MeterRefresh> meterRefresh_;
    std::unique_ptr<THotKeyManager> hotkeys_;
    std::unique_ptr<SleepInhibitor> sleepInhibitor_;
    ServerLinkWatch serverWatch_;
    HotKeyIds hotkeyIds_{};
    Tnamingrules* namingrules_ = nullptr;

    TSkin labelSkin_;
    QImage background_;  // the window's background picture (the `Image32` image control)

    SkinButton* Start = nullptr;
    SkinButton* pause = nullptr;
    SkinButton* Stop = nullptr;
    SkinButton* PlayButton = nullptr;
    SkinButton* folderbutton = nullptr;
    SkinButton* setbutton = nullptr;
    SkinButton* helpbutton = nullptr;
    SkinButton* minbutton = nullptr;
    SkinButton* exitbutton = nullptr;
    Tbmptimedisplay* timebox = nullptr;
    SkinLabel* dformat = nullptr;
    SkinLabel* fname = nullptr;
    SkinLabel* fstatus = nullptr;
    LevelMeter* ch_left = nullptr;
    LevelMeter* ch_right = nullptr;
    LevelKnob* volumemain = nullptr;
    QSlider* Slider = nullptr;

    QTimer tmrvisual;
    bool metersResting_ = false;  // the refresh sleeps until a block brings sound
    QTimer VoxTimer;

    bool dragging_ = false;
    QPoint dragGlobalOrigin_;
    QPoint dragWindowOrigin_;
    bool created_ = false;
    bool closed_ = false;
    bool sessionEnding_ = false;
};
