#pragma once
// What the settings dialog asks of the running program: the main window implements this, tests
// replace it. Main thread only; every call returns when its work is done.

#include <string>
#include <vector>

class SettingsDialogHost {
public:
    virtual ~SettingsDialogHost() = default;

    // Refreshes the window's output-format label (kind 4; other kinds do nothing).
    virtual void showinfo(int kind) = 0;
    // Puts the main window into the above band or takes it out, without moving or activating it.
    virtual void setStayOnTop(bool onTop) = 0;
    // Registers or unregisters the global hot keys.
    virtual void loadhotkeys() = 0;
    virtual void closehotkeys() = 0;

    // Where the global hot keys can be pressed on this desktop.
    enum class HotKeyReach {
        Everywhere,  // in any window
        OwnWindows,  // only while one of the program's windows has the keyboard
        Nowhere,     // this desktop gives the program no keys
    };
    virtual HotKeyReach hotKeyReach() const { return HotKeyReach::Everywhere; }
    // True when the desktop alone decides which windows stay on top.
    virtual bool desktopDecidesOnTop() const { return false; }
    // The one-shot VOX silence timer's interval, in ms.
    virtual void setVoxTimerInterval(int milliseconds) = 0;
    // Shows the naming-rules dialog, not modal.
    virtual void showNamingRules() = 0;

    // True while Record has been pressed and the recording has not ended (VOX listening and a
    // pause included): the capture format must not change under its writer then.
    virtual bool recordingRunning() const = 0;
    // Rebuilds the capture ring for 16-bit PCM at rate Hz with channels channels. Reports its own
    // failures; afterwards captureRate/captureChannels tell the format really in use.
    virtual void reconfig(int rate, int channels) = 0;
    virtual int captureRate() const = 0;
    virtual int captureChannels() const = 0;

    // Descriptions of the capture devices (captureDeviceList) and of the playback devices, in
    // the order that cardIndex and playbackCard count.
    virtual std::vector<std::string> captureDeviceNames() const = 0;
    virtual std::vector<std::string> playbackDeviceNames() const = 0;
};
