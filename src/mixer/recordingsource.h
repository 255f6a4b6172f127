#pragma once
// The recording source and level: which line of the capture device is recorded, at what level,
// and which line carries the playback mix. These are the settings dialog's mixer page
// operations (rebuild, lineboxChange, levelsChanged, cardboxChange, pcardboxChange,
// setvolume) and the main window's (autodetect, volumemainChange), kept free of widgets: the
// page is reached through MixerPageView, boxes through MessageBoxes.
//
// Main thread only. Change notices arrive on the main thread, so levelsChanged never
// overlaps another operation.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/knobvolume.h"
#include "mixer/sourcemodel.h"

struct Config;
class Settings;
class MessageBoxes;
class MixerPageView;

// Names of source lines that carry what the computer plays, in matching order (exact match).
extern const std::array<std::string, 15> stereoMixNames;

// The source line to choose among items: the last one whose name equals an entry of
// stereoMixNames exactly, or 1 when none does.
int autodetect(const std::vector<std::string>& items);


inline constexpr const char* kNoMixerText = "No mixer present in the system !";
inline constexpr const char* kNoMixerControlText =
    "This audio device does not have a mixer control !";
inline constexpr const char* kCantSetVolumeText = "Can't set volume level";
inline constexpr const char* kAgcOffText =
    "Can't set volume level: automatic gain control is off for this recording.";
inline constexpr const char* kLinesEnumerationErrorText = "Mixers Lines Enumeration Error";
inline constexpr const char* kMixerSettingsIncorrectText = "Mixer Settings Incorrect";
inline constexpr const char* kSourceLineNotSelectedText = "Source Line Not Selected!";

class RecordingSource {
public:
    // The main window's capture device switch (cardselect): restarts capture on the device,
    // stores config.cardIndex and then calls followCaptureDevice(). Errors reach the caller.
    using CardSelect = std::function<void(int index)>;
    // The playback engine's device switch: selects device index (ignored when out of range) and
    // closes the device, which opens again at the next playback.
    using PlaybackDeviceSelect = std::function<void(int index)>;
    // Sets the playback channel's volume (hundredths of a decibel).
    using PlaybackVolume = std::function<void(int volume)>;
    // The window's part: the chosen line has been applied (it may show what is recorded now),
    // or the knob was turned while an application line is chosen (it says why nothing moved).
    using Notice = std::function<void()>;

    // sources is the page's model; its level notices are wired to levelsChanged here.
    RecordingSource(SourceModel& sources, MixerPageView& page, Settings& settings,
                    MessageBoxes& messages);
    ~RecordingSource();

    RecordingSource(const RecordingSource&) = delete;
    RecordingSource& operator=(const RecordingSource&) = delete;

    void setCardSelect(CardSelect hook) { cardSelect_ = std::move(hook); }
    void setPlaybackDeviceSelect(PlaybackDeviceSelect hook) { playbackSelect_ = std::move(hook); }
    void setPlaybackVolume(PlaybackVolume hook) { playbackVolume_ = std::move(hook); }
    void setLineApplied(Notice hook) { lineApplied_ = std::move(hook); }
    void setLevelRefused(Notice hook) { levelRefused_ = std::move(hook); }
    // The chosen line's level as the server has it (0..65535, its louder channel), read when
    // a line is applied and when the server reports a change of levels, whoever made it (the
    // desktop's sound settings share the level with every program). config.mixerRecord
    // follows it already; the window's part is to show it on the knob (in recording mode).
    using LevelShown = std::function<void(int level)>;
    void setServerLevel(LevelShown hook) { serverLevel_ = std::move(hook); }

    // The application recorded alone (the chosen line is an application's), else empty. Such
    // a line has no level: the knob and AGC leave it alone.
    const std::string& recordedApplication() const;

    // The page's part of the dialog's creation: lineViaSelector := 1, then rebuild; an error
    // raised there shows "Mixers Lines Enumeration Error" and creation goes on.
    void createPage();

    // Opens the lines of capture device config.cardIndex, un-mutes the source recorded now and
    // refills `linebox`. No capture device at all detaches lineboxSelected from lineboxChange.
    void rebuild();
    int autodetect() const;
    // Applies the `linebox` choice: stores config.mixerLine, makes the line the one recorded,
    // takes its level as the server has it (config.mixerRecord, the knob), shows `Label33`
    // when the line has no level that can be read.
    // An application's line is stored as config.sourceApplication instead (config.mixerLine
    // keeps the device line chosen last) and never shows `Label33`.
    void lineboxChange();
    // The list's change event as the page raises it: lineboxChange unless detached by rebuild.
    void lineboxSelected();
    // A level, mute or port changed on the server: re-reads the chosen line (stores
    // config.mixerLine) and takes its level as config.mixerRecord (see setServerLevel);
    // writes nothing. While a level sent without waiting (AGC's) is unanswered, the level is
    // read once the answers are in instead, so that an older level never moves the knob back.
    void levelsChanged();
    // `cardbox` changed: cardselect with its index, then lineboxChange.
    void cardboxChange();
    // `pcardbox` changed: the playback device switch, then config.playbackCard.
    void pcardboxChange();
    // Applies a recording level 0..65535 to the chosen line and makes it the one recorded (or,
    // with none chosen, to the source recorded now); "Can't set volume level" when the level
    // cannot be set (no such line, its source gone, the server refuses). Nothing for an
    // application's line.
    void setvolume(int level);
    // AGC's step to level, without a box and without waiting for the server: the level goes
    // to the chosen line's source (with none chosen, the source recorded now) through
    // SourceModel::sendLevel, at most one write on its way and the newest waiting. Returns the
    // level that holds now: level itself; or, once AGC holds (and while an application's line
    // is chosen), the last level the server took, and nothing is sent.
    int agcStep(int level);
    // AGC's level refused: by the server (the source gone or renamed, access denied), by no
    // answer within half a second, or because there was no line to send it to. Told once per
    // recording with the last level the server took, which the knob and the stored level go
    // back to; AGC holds that level until agcRestart. Called from the server's answer (a queued
    // call on the main thread) or, with no line to send to, from inside agcStep: the caller
    // tells the user after the block.
    using AgcRefused = std::function<void(int level)>;
    void setAgcRefused(AgcRefused hook) { agcRefused_ = std::move(hook); }
    // A recording starts at level: AGC may act (and be refused) again.
    void agcRestart(int level);
    // The level knob's change: in recording mode (transportMode 1) the recording level (an AGC
    // level still waiting to be written is dropped, and the one on its way no longer counts
    // as taken), else the playback volume. With an application's line chosen, the recording
    // level stays as it was (nothing stored) and the level-refused notice fires.
    void volumemainChange(int position, int transportMode);

    // The line side of cardselect: rebuild for config.cardIndex, then select the detected line
    // in `linebox` (without applying it).
    void followCaptureDevice();
    // Start-up: detects the line when config.mixerLine is negative, selects config.mixerLine
    // and applies it; with config.sourceApplication set, that application's line instead
    // (listed even while it plays nothing). The caller shows kMixerSettingsIncorrectText for
    // an error raised here.
    void selectStoredLine();
    // The server reported a device appearing or leaving, or a new default output: the lines of
    // config.cardIndex (found by its name) are opened again and `linebox` refilled without a
    // message; the line chosen last stays chosen by its name and is applied again, so that
    // "Stereo Mix" (the monitor of the default output) follows a new default. While the line
    // is missing (its device unplugged) nothing is chosen and nothing applied.
    void followDeviceList();

    SourceModel& sources() { return sources_; }

private:
    // The first steps of lineboxChange; the line's state, false when there is no such line.
    bool readChosenLine(SourceModel::LineState& state);
    // The last steps of rebuild, for the open device.
    void fillLines();
    // Reopens the lines of config.cardIndex and refills `linebox`; false without them.
    bool reopen();
    // The line named name in `linebox` (an application's line or a device's), or -1.
    int findLine(const std::string& name, bool application) const;
    bool isApplicationLine(int index) const;
    // The level to the chosen line, which is made the one recorded again (with none chosen, to
    // the source recorded now); false when the level could not be set.
    bool applyLevel(int level);
    // The server's answer to AGC's level.
    void agcAnswered(const SourceModel::LevelAnswer& answer);
    // AGC holds agcLevel_ from now on; told once (failure: what failed, for the log).
    void holdAgc(int level, const std::string& failure);
    // The chosen line's level as read (state), taken as the recording level and shown; with a
    // level write unanswered, read again once the answers are in.
    void takeServerLevel(const SourceModel::LineState& state);
    void serverLevelSettled();

    SourceModel& sources_;
    MixerPageView& page_;
    Settings& settings_;
    const Config& config_;  // settings_.record()
    MessageBoxes& messages_;
    CardSelect cardSelect_;
    PlaybackDeviceSelect playbackSelect_;
    PlaybackVolume playbackVolume_;
    Notice lineApplied_;
    Notice levelRefused_;
    AgcRefused agcRefused_;
    LevelShown serverLevel_;
    bool serverLevelStale_ = false;  // a change of levels came while a write was unanswered
    int agcLevel_ = 0;               // the level the server took last (from AGC or the knob)
    bool agcHolds_ = false;
    bool lineChangeAttached_ = true;
    std::string chosenLineName_;      // the line applied last
    bool chosenApplication_ = false;  // ... and whether it is an application's
};
