#pragma once
// The settings dialog as the program sees it: shown and hidden, its mixer page, the device
// lists that follow the sound server, and a format chosen while a recording ran. SettingsDialog
// implements it; the program holds nothing else of the dialog. Main thread only.

#include <functional>

class MixerPageView;

// The mixer page's operations, which the recorder's recording source provides. Each may be
// empty: then the page shows its lists and nothing more happens. rebuild runs during the
// dialog's creation (after cardbox is filled and has selected cardIndex) and may throw: the
// dialog then shows "Mixers Lines Enumeration Error" and goes on.
struct MixerPageHooks {
    std::function<void()> rebuild;
    std::function<void()> cardboxChange;
    std::function<void()> lineboxChange;
    std::function<void()> pcardboxChange;
};

class SettingsView {
public:
    virtual ~SettingsView() = default;

    // Shows the dialog raised and active (the Options button), or hides it.
    virtual void showDialog() = 0;
    virtual void hideDialog() = 0;

    // The mixer page as the recording-source operations see it (its lists and warning).
    virtual MixerPageView& mixerPage() = 0;
    virtual void setMixerHooks(MixerPageHooks hooks) = 0;
    // Shows recording device index as chosen, as after the user's choice was undone; runs no
    // handler of the list.
    virtual void showRecordingDevice(int index) = 0;
    // The server reported a device appearing or leaving: the recording list is filled again
    // from the host's device names with config.cardIndex chosen; runs no handler.
    virtual void updateRecordingList() = 0;
    // The same for the playback list, with index chosen; the note beside it stays as it is.
    virtual void updatePlaybackList(int index) = 0;
    // Start-up: the playback device in use (index; -1 for none). storedGone: the stored device
    // is not among the devices and the default output stands in for it, which a note beside
    // the list says until a device is chosen.
    virtual void showPlaybackDevice(int index, bool storedGone) = 0;
    // Updates the notes on what this desktop allows: where the hot keys work (and which
    // commands to bind instead), and who decides about staying on top. Run when the program
    // learns more about its desktop (the portal answers).
    virtual void showDesktopNotes() = 0;

    // "Select this format" while a recording ran leaves its choice waiting; the program calls
    // applyPendingFormat once the recording has ended (and before it saves the settings).
    virtual bool hasPendingFormat() const = 0;
    virtual void applyPendingFormat() = 0;
};
