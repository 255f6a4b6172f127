#pragma once
// The recording core's view of the main window: labels, time display, transport buttons, the
// level knob, the save dialog and the one-shot VOX timer. MainWindow implements it; tests use
// doubles. Message boxes and questions go through MessageBoxes. Main thread only.

#include <functional>
#include <optional>
#include <string>

enum class LabelColor { Normal, Recording, Listen, Ready };  // black, red, yellow, white

enum class TransportButton { Record, Pause, Stop, Play, OpenFile };

class RecorderView {
public:
    virtual ~RecorderView() = default;

    // Status label `fstatus`.
    virtual void showStatus(const std::string& text, LabelColor color) = 0;
    virtual std::string statusText() const = 0;
    // File label `fname`, with its hint (the full path; may be empty).
    virtual void showFileName(const std::string& text, const std::string& hint) = 0;
    // Time display `timebox`, "hh:nn:ss".
    virtual void showTime(const std::string& text) = 0;

    virtual void setButtonEnabled(TransportButton button, bool enabled) = 0;
    virtual bool buttonEnabled(TransportButton button) const = 0;

    // Level knob `volumemain`, 0..65535. Setting it never runs the knob's change handler.
    virtual int knobPosition() const = 0;
    virtual void setKnobPosition(int position) = 0;
    // Applies a recording level (knob units) to the capture source: `setvolume`.
    virtual void setRecordingLevel(int position) = 0;

    // Modal save dialog. filter is "description|pattern"; returns the chosen full path, or
    // nothing when the user cancelled. The overwrite question is the caller's.
    virtual std::optional<std::string> askSaveFileName(const std::string& filter,
                                                       const std::string& defaultExtension,
                                                       const std::string& initialFolder) = 0;

    // One-shot `VoxTimer`; its interval is voxSilence seconds and it calls VoxTimerTimer.
    virtual void setVoxTimerEnabled(bool enabled) = 0;
    virtual bool voxTimerEnabled() const = 0;

    // The information line: text, or, for an empty text, what the line shows when nothing is
    // to be reported (the output format). The default shows nothing.
    virtual void showInfo(const std::string& text) { (void)text; }

    // Runs task on the main thread after the current handler has returned (a queued call), so
    // that a message box raised inside the block processing does not hold up the capture
    // notifications while it is open. The default runs it at once.
    virtual void runSoon(std::function<void()> task) { task(); }
};
