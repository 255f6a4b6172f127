#pragma once
// A recorder without a window: the real capture layer, the recording core and the real
// writers, with a view and message boxes that only record what they are told. Proof that a
// recording can be made headless: capture -> block processing -> controller -> file.
//
// Threads: the main thread (the QCoreApplication's) owns everything here and runs the block
// processing; the capture layer's notification thread reaches it through blocking queued calls
// while runUntil/runFor process events. No state is shared with other threads; no lock.

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/capturesession.h"
#include "capture/serverlinkwatch.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "core/blockprocessor.h"
#include "core/recorderview.h"
#include "core/recordingcontroller.h"
#include "settings/settings.h"
#include "writers/wmaformats.h"

// A scratch folder for one test's recordings, kestrova-<tag>-<pid> under the temporary folder:
// emptied when made, removed with the object. Points the settings' folders at it and names
// recordings automatically.
class RecordingFolder {
public:
    RecordingFolder(Settings& settings, std::string tag);
    ~RecordingFolder();
    RecordingFolder(const RecordingFolder&) = delete;
    RecordingFolder& operator=(const RecordingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The files ending in "." + extension (every file for ""), shorter names first, then by
    // name: "take.wav", "take_part1.wav", ..., "split-2.wav" before "split-10.wav".
    std::vector<std::filesystem::path> files(const std::string& extension = "") const;

private:
    std::filesystem::path path_;
};

class HeadlessRecorder : public RecorderView, public MessageBoxes {
public:
    // settings is the test's, read and changed by the core; it must outlive the recorder.
    explicit HeadlessRecorder(Settings& settings);
    // Frees the capture ring first, so no notification reaches a destroyed core.
    ~HeadlessRecorder() override;

    // Opens the capture device of the sound server's source sourceName ("line") in format and
    // starts its ring. Throws when there is no such source.
    void openCapture(const std::string& sourceName, const WaveFormat& format);

    // Processes events until done() holds or timeoutMs has passed; returns done().
    bool runUntil(const std::function<bool()>& done, int timeoutMs);
    void runFor(int ms);
    // Clicks Stop and processes events until the recording (or VOX listening) has ended and its
    // file is finished; false when that took longer than timeoutMs.
    bool stopAndWait(int timeoutMs = 10000);

    RecordingController& controller() { return controller_; }
    BlockProcessor& processor() { return processor_; }
    CaptureSession& session() { return session_; }
    // Bytes placed into the running ring since it was created.
    uint64_t bytesCaptured() const;

    // RecorderView
    void showStatus(const std::string& text, LabelColor color) override;
    std::string statusText() const override { return status_; }
    void showFileName(const std::string&, const std::string&) override {}
    void showTime(const std::string& text) override { time = text; }
    void setButtonEnabled(TransportButton button, bool enabled) override;
    bool buttonEnabled(TransportButton button) const override;
    int knobPosition() const override { return knob_; }
    void setKnobPosition(int position) override { knob_ = position; }
    void setRecordingLevel(int) override {}
    std::optional<std::string> askSaveFileName(const std::string&, const std::string&,
                                               const std::string&) override;
    void setVoxTimerEnabled(bool enabled) override;
    bool voxTimerEnabled() const override { return voxTimer_.isActive(); }
    void showInfo(const std::string& text) override { infos.push_back(text); }
    void runSoon(std::function<void()> task) override;

    // MessageBoxes
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        messages.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return true; }

    std::vector<std::string> statuses;  // every status text shown, in order
    std::vector<std::string> messages;
    // The information line's texts (about the sound server, disk space), in order; empty for
    // the line's usual content.
    std::vector<std::string> infos;
    int blockEvents = 0;             // block processings run so far
    std::string time;
    std::string saveAnswer;  // what the save dialog answers; empty = cancel

private:
    const Config& config_;  // the settings' record
    SystemClock clock_;
    CaptureSession session_;
    WmaFormatTable wmaFormats_;
    RecordingController controller_;
    BlockProcessor processor_;
    QObject context_;
    QTimer voxTimer_;
    ServerLinkWatch serverWatch_;
    std::string status_;
    int knob_ = 32768;
    bool buttons_[5] = {};
};
