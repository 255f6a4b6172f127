#pragma once
// The recording controller: owns the recording state and the operations that change it (Record,
// Pause/Resume, Stop, the end of a recording and the start of a file), decides which transport
// buttons are enabled and what the status label says. The block processing calls back into it
// for VOX, the splitter, auto-stop and writing.
//
// Threads: the main thread only. Button and hot-key handlers, timers and the block processing
// (which the capture layer runs on the main thread) never overlap, so there is no lock. Modal
// dialogs opened here (save dialog, overwrite question) let the block processing run underneath;
// recordingActive is false then, so nothing is written until the new writer exists.

#include <cstdint>
#include <string>

#include "common/messageboxes.h"
#include "core/recordingstate.h"
#include "core/writerfactory.h"

struct Config;
class Settings;
struct WaveFormat;
struct WmaFormatTable;
class RecorderView;
class MessageBoxes;
class Clock;
class PlaybackControl;

// Results of startrecord.
constexpr int kStartOk = 0;            // a writer is recording (or, with VOX, ready to)
constexpr int kStartNoFileName = 1;    // the save dialog was cancelled
constexpr int kStartWriterFailed = 2;  // the writer could not be created; already reported

class RecordingController {
public:
    // None of the references is owned; all must outlive the controller. captureFormat is read
    // whenever a writer is created, so a reconfigured capture applies to the next file.
    RecordingController(Settings& settings, const WaveFormat& captureFormat, RecorderView& view,
                        MessageBoxes& messages, const Clock& clock,
                        WriterFactory& writers = codecTableWriters());
    // Finishes a file still open (errors are swallowed: the window is gone).
    ~RecordingController();
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    // The player, for Pause and Stop in playback mode; may be null (no player).
    void setPlayback(PlaybackControl* playback) { playback_ = playback; }
    // The WMA format list handed to writers; may be null when WMA is unavailable.
    void setWmaFormats(const WmaFormatTable* formats) { wmaFormats_ = formats; }
    // Where recordings go when the destination folder is missing or cannot be written: the
    // user's Music folder (made when missing), else the program's folder, else the home folder,
    // the first that can be written. Either may be empty.
    void setFallbackFolders(std::string musicDir, std::string homeDir) {
        musicDir_ = std::move(musicDir);
        homeDir_ = std::move(homeDir);
    }

    // Shows the start-up state: "Ready!" in white and the start-up buttons.
    void showReady();

    // Record button, Record hot key (only while Record is enabled), start-on-launch. Does
    // nothing while its own "Save As" dialog is open: the dialog's event loop lets a hot key or
    // a command-line request in, and a second dialog would be stacked on the first.
    void StartClick();
    // A scheduled start: as Record, but the file is always named by the auto-name expression
    // (nobody may be there to answer a save dialog), and so are its split parts and VOX tracks.
    void ScheduledStartClick();
    // Counts the recordings started (Record, start-on-launch, scheduled), so that one can be
    // told from the next.
    uint64_t recordingNumber() const { return recordingNumber_; }
    // Pause/Resume button and hot key.
    void pauseClick();
    // Stop button, hot key and auto-stop. The file is closed by the next block processing,
    // after that block has been written.
    void StopClick();
    // Auto-stop: Stop, and the information line says "Stopped after m:ss" (the auto-stop time)
    // until the next Record.
    void autoStopClick();
    // Ends the recording (or, with VOX, the current track) at once: finishes the file.
    void fullstop();
    // Starts a file: chooses its name and creates the writer. Returns kStartOk,
    // kStartNoFileName or kStartWriterFailed; a writer that cannot be created is reported as
    // "Can not create sound stream!!!" followed by the writer's reason on a second line and
    // the file's name and folder on the next two; the file label is then left as it was.
    int startrecord();

    // Hands one read of the block processing to the current writer, if any. Never throws: a
    // writer that fails ends the recording through fullstop and the user is told which file
    // and why. A file that would pass its format's size limit is finished and the recording
    // continues in a next part (name_partN.ext).
    void writeBlock(const uint8_t* data, uint32_t bytes);

    // The splitter's step: closes the current part and starts the next, keeping the time of
    // the Record press that began the recording.
    void splitNow();

    // Ends the recording at once, as Stop would at the next block: used when a VOX track's
    // writer could not be created.
    void abandonRecording();
    // The same, for a reason the user is then told in one message (a warning, not an error):
    // why, then what the file holds, "Everything recorded so far is in the file "<path>"." or,
    // when its end could not be written, that its last moments are missing and why.
    void endRecording(const std::string& why);

    RecordingState& state() { return state_; }
    const RecordingState& state() const { return state_; }
    // A recording is under way: recording, listening, paused in either, or stopping (its file
    // is not finished yet). Play, in any form, does nothing then: the window would show the
    // player while the file goes on growing unseen.
    bool recordingInProgress() const {
        return state_.transportMode == kRecordingMode &&
               (state_.recordingActive || state_.voxArmed || state_.stopRequested ||
                state_.activeWriter);
    }

private:
    void startRecording(bool userPress);
    bool askFileName();
    std::string destinationFolder();
    // folder/base-without-extension_partN.ext for the current part counter and format.
    std::string partPath(const std::string& folder, const std::string& base) const;
    bool createWriter();
    // Finishes and drops activeWriter; returns the error text of Finish, empty when it worked.
    std::string finishWriter();
    void endAfterWriterFailure(const std::string& reason);
    void continueInNextPart();
    void showMessageSoon(const std::string& text, const std::string& title,
                         MessageIcon icon = MessageIcon::Error);
    void setButtons(bool record, bool pause, bool stop, bool play, bool openFile);

    Settings& settings_;
    const Config& config_;  // settings_.record()
    const WaveFormat& captureFormat_;
    RecorderView& view_;
    MessageBoxes& messages_;
    const Clock& clock_;
    WriterFactory& writers_;
    PlaybackControl* playback_ = nullptr;
    const WmaFormatTable* wmaFormats_ = nullptr;
    std::string musicDir_;
    std::string homeDir_;
    RecordingState state_;
    bool askingFileName_ = false;
    bool autoStopShown_ = false;    // the information line tells of an auto-stop
    bool namedBySchedule_ = false;  // the current recording was started by the schedule
    uint64_t recordingNumber_ = 0;
};
