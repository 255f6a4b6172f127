// Threads: the main thread only (see recordingcontroller.h); no lock.

#include "core/recordingcontroller.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/audioformat.h"
#include "common/clock.h"
#include "common/logging.h"
#include "common/messageboxes.h"
#include "common/textutils.h"
#include "core/playbackcontrol.h"
#include "core/recorderview.h"
#include "naming/autoname.h"
#include "settings/settings.h"

namespace {

const char kStatusReady[] = "Ready!";
const char kStatusRecording[] = "Recording";
const char kStatusListen[] = "Listen...";
const char kStatusPaused[] = "Paused";

std::string fileNamePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

bool folderExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error) && !error;
}

// access() asks the kernel, which knows read-only mounts and ACLs as well as the mode bits.
bool writableFolder(const std::string& path) {
    return folderExists(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

RecordingController::RecordingController(Settings& settings, const WaveFormat& captureFormat,
                                         RecorderView& view, MessageBoxes& messages,
                                         const Clock& clock, WriterFactory& writers)
    : settings_(settings),
      config_(settings.record()),
      captureFormat_(captureFormat),
      view_(view),
      messages_(messages),
      clock_(clock),
      writers_(writers) {}

RecordingController::~RecordingController() {
    // The window is going away: nobody is left to tell about a failure.
    finishWriter();
}

void RecordingController::setButtons(bool record, bool pause, bool stop, bool play, bool openFile) {
    view_.setButtonEnabled(TransportButton::Record, record);
    view_.setButtonEnabled(TransportButton::Pause, pause);
    view_.setButtonEnabled(TransportButton::Stop, stop);
    view_.setButtonEnabled(TransportButton::Play, play);
    view_.setButtonEnabled(TransportButton::OpenFile, openFile);
}

void RecordingController::showReady() {
    view_.showStatus(kStatusReady, LabelColor::Ready);
    setButtons(true, false, false, true, true);
}

void RecordingController::StartClick() {
    if (askingFileName_) return;
    namedBySchedule_ = false;
    startRecording(true);
}

void RecordingController::ScheduledStartClick() {
    if (askingFileName_) return;
    namedBySchedule_ = true;
    startRecording(true);
}

void RecordingController::startRecording(bool userPress) {
    if (userPress) {
        // Record is enabled again as soon as Stop is pressed, before the next block has closed
        // the file: finish that recording first, so the new one never reuses its writer or name.
        if (state_.stopRequested || state_.activeWriter) fullstop();
        state_.partCounter = 0;
        ++recordingNumber_;
        if (autoStopShown_) {
            autoStopShown_ = false;
            view_.showInfo({});
        }
    }

    state_.recordPressTime = clock_.monotonicMs();
    view_.setButtonEnabled(TransportButton::Pause, true);
    state_.transportMode = kRecordingMode;
    view_.setKnobPosition(config_.mixerRecord);
    view_.setButtonEnabled(TransportButton::Play, false);
    state_.paused = false;

    if (config_.voxEnabled) {
        view_.showStatus(kStatusListen, LabelColor::Listen);
        state_.voxArmed = true;
        state_.trackOpen = false;
        view_.setButtonEnabled(TransportButton::Record, false);
        view_.setButtonEnabled(TransportButton::Stop, true);
        return;
    }

    if (startrecord() != kStartOk) {
        // No recording started (dialog cancelled, or the writer could not be created): leave
        // the window as it was before Record.
        state_.trackOpen = false;
        setButtons(true, false, false, true, true);
        return;
    }
    view_.setButtonEnabled(TransportButton::OpenFile, false);
    view_.showStatus(kStatusRecording, LabelColor::Recording);
    view_.setButtonEnabled(TransportButton::Record, false);
    view_.setButtonEnabled(TransportButton::Stop, true);
}

std::string RecordingController::destinationFolder() {
    // A destination that is missing or cannot be written (a folder of the system stored by an
    // earlier version, an unmounted disk) gives way to the Music folder, made when it does not
    // exist yet; then to the program's folder and the home folder, each only when it can be
    // written. An empty folder must never be used: the file would land in the root folder.
    if (!writableFolder(config_.archiveDir)) {
        std::string fallback;
        if (!musicDir_.empty() && musicDir_.front() == '/' && !folderExists(musicDir_)) {
            std::error_code error;
            std::filesystem::create_directories(musicDir_, error);
            if (error)
                qCWarning(lcRecorder, "Creating the Music folder %s: %s", musicDir_.c_str(),
                          error.message().c_str());
        }
        for (const std::string* candidate :
             std::initializer_list<const std::string*>{&musicDir_, &config_.pathDir, &homeDir_}) {
            if (writableFolder(*candidate)) {
                fallback = *candidate;
                break;
            }
        }
        if (!config_.archiveDir.empty() && fallback != config_.archiveDir)
            qCInfo(lcRecorder, "Recordings go to %s: %s is missing or cannot be written",
                   fallback.empty() ? "the working folder" : fallback.c_str(),
                   config_.archiveDir.c_str());
        if (!fallback.empty()) settings_.setRecordingsFolder(fallback);
    }
    std::string folder = config_.archiveDir;
    if (folder.empty()) folder = ".";  // no folder at all: the working folder, never the root
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string RecordingController::partPath(const std::string& folder,
                                          const std::string& base) const {
    return folder + "/" + stripext(base) + "_part" + std::to_string(state_.partCounter) + "." +
           writers_.extension(config_.codecIndex);
}

bool RecordingController::askFileName() {
    askingFileName_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{askingFileName_};
    const int codec = config_.codecIndex;
    for (;;) {
        const std::optional<std::string> chosen = view_.askSaveFileName(
            writers_.filter(codec), writers_.extension(codec), config_.archiveDir);
        if (!chosen || chosen->empty()) {
            state_.recordFileName.clear();
            state_.splitBaseName.clear();
            return false;
        }
        if (fileExists(*chosen) && !messages_.askYesNo("This file already exists. Overwrite?",
                                                       "Kestrova", MessageIcon::Error)) {
            continue;
        }
        state_.recordFileName = *chosen;
        state_.splitBaseName = fileNamePart(*chosen);
        return true;
    }
}

int RecordingController::startrecord() {
    state_.trackOpen = true;
    const std::string folder = destinationFolder();
    const int codec = config_.codecIndex;
    const std::string extension = writers_.extension(codec);
    const bool autoNamed = config_.autoNameEnabled || config_.voxEnabled ||
                           config_.startRecordingOnLaunch || namedBySchedule_;
    // A split part reuses the name chosen in the dialog for the first file. Without one (the
    // first file was named automatically and automatic names were switched off since), the
    // first file's name serves: a dialog must never open in the middle of a recording.
    std::string partBase = state_.splitBaseName;
    if (partBase.empty() && !autoNamed) partBase = state_.partBaseName;
    const bool namedPart = config_.splitterEnabled && state_.partCounter > 0 && !partBase.empty();

    if (autoNamed) {
        state_.recordFileName = freeAutoNamePath(settings_, clock_, folder, extension);
    } else if (!namedPart) {
        askFileName();
    }
    if (namedPart) {
        state_.recordFileName = partPath(folder, partBase);
    }
    if (state_.recordFileName.empty()) return kStartNoFileName;

    if (!namedPart) state_.partBaseName = fileNamePart(state_.recordFileName);
    state_.stopRequested = false;
    state_.partStartTime = clock_.monotonicMs();
    state_.leadInMs = 0;
    if (!createWriter()) return kStartWriterFailed;
    // Only a file that was made is named: a failed start leaves the label as it was.
    view_.showFileName("File:  " + fileNamePart(state_.recordFileName), state_.recordFileName);
    state_.recordingActive = true;
    return kStartOk;
}

bool RecordingController::createWriter() {
    const WriterContext context{&captureFormat_, encoderSettingsFor(config_), wmaFormats_};
    std::string reason;
    try {
        state_.activeWriter = writers_.create(config_.codecIndex, state_.recordFileName, context);
    } catch (...) {
        state_.activeWriter.reset();
        reason = exceptionText(std::current_exception());
        qCWarning(lcRecorder, "Creating the file %s: %s", state_.recordFileName.c_str(),
                  reason.c_str());
    }
    if (state_.activeWriter) return true;
    // Writers never show boxes themselves: their reason, when they gave one, follows the
    // controller's own text on the next line.
    std::string text = "Can not create sound stream!!!";
    if (!reason.empty()) text += "\n" + reason;
    // Where it was to go, so the user can tell which folder refuses.
    const std::string& path = state_.recordFileName;
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0             ? std::string("/")
                                                        : path.substr(0, slash);
    text += "\nFile: " + fileNamePart(path) + "\nFolder: " + folder;
    showMessageSoon(text, "Error");
    return false;
}

void RecordingController::pauseClick() {
    const int64_t now = clock_.monotonicMs();
    const bool playing = state_.transportMode == kPlaybackMode;
    // The player is called last: when the channel fails, it returns the window to recording
    // mode, and nothing here may undo that afterwards.
    if (!state_.paused) {
        state_.savedStatusText = view_.statusText();
        view_.showStatus(kStatusPaused, LabelColor::Listen);
        state_.pauseStartTime = now;
        state_.paused = true;
        if (playing && playback_) playback_->pausePlayback();
    } else {
        const bool recording = state_.savedStatusText == kStatusRecording;
        view_.showStatus(state_.savedStatusText,
                         recording ? LabelColor::Recording : LabelColor::Ready);
        state_.partStartTime += now - state_.pauseStartTime;
        state_.paused = false;
        if (playing && playback_) playback_->resumePlayback();
    }
}

void RecordingController::StopClick() {
    state_.paused = false;
    if (state_.transportMode == kRecordingMode) {
        state_.splitBaseName.clear();
        view_.setButtonEnabled(TransportButton::Pause, false);
        state_.voxArmed = false;
        state_.stopRequested = true;
    } else {
        state_.transportMode = kRecordingMode;
        view_.setKnobPosition(config_.mixerRecord);
        view_.showTime("00:00:00");
        if (playback_) playback_->stopPlayback();
        view_.setButtonEnabled(TransportButton::Play, true);
    }
    // Play waits for the file to be finished (fullstop); Record may finish it itself.
    view_.setButtonEnabled(TransportButton::Record, true);
}

void RecordingController::autoStopClick() {
    StopClick();
    const int64_t seconds = std::max<int64_t>(0, config_.autoStopSeconds);
    const int64_t rest = seconds % 60;
    view_.showInfo("Stopped after " + std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") +
                   std::to_string(rest));
    autoStopShown_ = true;
}

void RecordingController::fullstop() {
    if (state_.voxArmed) {
        state_.trackOpen = false;
        view_.showStatus(kStatusListen, LabelColor::Listen);
    } else {
        view_.showStatus(kStatusReady, LabelColor::Ready);
        view_.setButtonEnabled(TransportButton::Record, true);
        view_.setButtonEnabled(TransportButton::Stop, false);
        view_.setButtonEnabled(TransportButton::Play, true);
    }
    state_.stopRequested = false;
    const std::string path = state_.activeWriter ? state_.activeWriter->path() : std::string();
    const std::string error = finishWriter();
    state_.recordingActive = false;
    view_.setButtonEnabled(TransportButton::OpenFile, true);
    state_.lastFileName = state_.recordFileName;
    if (!error.empty()) {
        showMessageSoon("The file \"" + path + "\" could not be completed: " + error, "Error");
    }
}

std::string RecordingController::finishWriter() {
    if (!state_.activeWriter) return {};
    // Dropped whatever Finish does: its destructor must not try to finish a second time in a
    // way that could throw, and the state must never keep a broken writer.
    std::unique_ptr<Writer> writer = std::move(state_.activeWriter);
    try {
        writer->Finish();
    } catch (...) {
        const std::string reason = exceptionText(std::current_exception());
        qCWarning(lcRecorder, "Finishing the file %s: %s", writer->path().c_str(), reason.c_str());
        return reason;
    }
    return {};
}

void RecordingController::writeBlock(const uint8_t* data, uint32_t bytes) {
    if (!state_.activeWriter) return;
    try {
        if (state_.activeWriter->WouldOverflow(bytes)) {
            continueInNextPart();
            if (!state_.activeWriter) return;
        }
        state_.activeWriter->Write(data, bytes);
    } catch (...) {
        const std::string reason = exceptionText(std::current_exception());
        qCWarning(lcRecorder, "Writing to %s: %s",
                  state_.activeWriter ? state_.activeWriter->path().c_str() : "the file",
                  reason.c_str());
        endAfterWriterFailure(reason);
    }
}

void RecordingController::abandonRecording() {
    // Stop's effects, carried out at once instead of at the next block.
    state_.paused = false;
    state_.splitBaseName.clear();
    state_.voxArmed = false;
    view_.setVoxTimerEnabled(false);
    fullstop();
    setButtons(true, false, false, true, true);
}

void RecordingController::endAfterWriterFailure(const std::string& reason) {
    const std::string path = state_.activeWriter ? state_.activeWriter->path() : std::string();
    const std::string finishError = finishWriter();
    abandonRecording();
    std::string text = "Recording stopped: the file \"" + path +
                       "\" could not be written: " + reason +
                       ". Everything recorded before this is in the file.";
    if (!finishError.empty()) text += " The file could not be completed either: " + finishError;
    showMessageSoon(text, "Error");
}

void RecordingController::continueInNextPart() {
    const std::string previous = state_.activeWriter->path();
    const std::string finishError = finishWriter();
    if (!finishError.empty()) {
        showMessageSoon("The file \"" + previous + "\" could not be completed: " + finishError,
                        "Error");
    }
    ++state_.partCounter;
    std::string base = state_.partBaseName;
    if (base.empty()) base = fileNamePart(previous);
    state_.recordFileName = partPath(destinationFolder(), base);
    state_.partStartTime = clock_.monotonicMs();
    state_.leadInMs = 0;
    if (!createWriter()) {
        abandonRecording();
        return;
    }
    view_.showFileName("File:  " + fileNamePart(state_.recordFileName), state_.recordFileName);
}

void RecordingController::splitNow() {
    ++state_.partCounter;
    const int64_t pressTime = state_.recordPressTime;
    fullstop();
    startRecording(false);
    state_.recordPressTime = pressTime;
}

void RecordingController::endRecording(const std::string& why) {
    // Finished here, not by fullstop: a file whose end cannot be written either (the disk is
    // full) is told in this one message, not in a second box that contradicts it.
    const std::string path = state_.activeWriter ? state_.activeWriter->path() : std::string();
    const std::string finishError = finishWriter();
    abandonRecording();
    std::string text = why;
    if (!path.empty() && finishError.empty()) {
        text += " Everything recorded so far is in the file \"" + path + "\".";
    } else if (!path.empty()) {
        text += " The file \"" + path +
                "\" holds everything recorded except its last moments, which could not be "
                "written: " + finishError + ".";
    }
    showMessageSoon(text, "Kestrova", MessageIcon::Warning);
}

void RecordingController::showMessageSoon(const std::string& text, const std::string& title,
                                          MessageIcon icon) {
    MessageBoxes& messages = messages_;
    view_.runSoon([&messages, text, title, icon] { messages.showMessage(text, title, icon); });
}
