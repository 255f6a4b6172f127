#pragma once
// The recorder without widgets: capture, the processing of every block, the recording
// controller, the recording source and its level (the knob's and AGC's), the player, the VOX
// silence timer, Stop's deadline, the watch on the sound server and the recording device, and
// the desktop's sleep inhibitor. It tells a RecorderDisplay what to show and a MessageBoxes
// what to say; the window (or a test) implements both and forwards the transport buttons and
// keys here.
//
// Threads: the main thread only. The capture layer has the main thread run the block processing
// (a queued call per block), so nothing here overlaps it and there is no lock.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/serverlinkwatch.h"
#include "core/recorderview.h"

struct Config;
class Settings;
struct RingLayout;
struct WaveFormat;
class BlockProcessor;
class CaptureRing;
class CaptureSession;
class Clock;
class MessageBoxes;
class MixerPageView;
class Player;
class PulseSourceBackend;
class RecorderDisplay;
class RecordingSource;
class SourceModel;
class RecordingController;
class SleepInhibitor;
struct WmaFormatTable;

class Recorder : public QObject, private RecorderView {
public:
    // None of the references is owned; all must outlive the recorder.
    Recorder(Settings& settings, RecorderDisplay& display, MessageBoxes& messages,
             const Clock& clock);
    // Detaches the block processing from capture and frees capture before anything it uses.
    ~Recorder() override;

    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    CaptureSession& capture() { return *capture_; }
    const CaptureSession& capture() const { return *capture_; }
    RecordingController& controller() { return *controller_; }
    const RecordingController& controller() const { return *controller_; }
    BlockProcessor& blocks() { return *blocks_; }
    // The built-in player; it plays nothing until its create() has made the output.
    Player& player() { return *player_; }
    const Player& player() const { return *player_; }
    const BlockProcessor& blocks() const { return *blocks_; }
    // The WMA format list the WMA writer reads; the settings dialog fills it when WMA is first
    // needed.
    WmaFormatTable& wmaFormats() { return *wmaFormats_; }

    // The transport: Record, Pause/Resume, Stop. Record lets AGC act again, from the stored
    // level, also after a refusal (RecordingSource::agcRestart). Stop finishes the file at the
    // next block, or kStopDeadlineMs later from the blocks already received when no block comes
    // (a source that stopped delivering): a stop never waits on the source.
    void record();
    // Record for a scheduled recording: named automatically, whatever the naming settings.
    void recordScheduled();
    void pause();
    void stop();

    // A recording or VOX listening runs (paused ones included).
    bool recordingRuns() const;

    // The VOX silence timer's interval, in ms.
    void setVoxTimerInterval(int milliseconds);

    // The recording source and level on the sound server, its lines shown on page (the settings
    // dialog's mixer page, or a stand-in without widgets, which must outlive the recorder).
    // Made once, after capture has listed its devices; null before.
    RecordingSource& createSourceChoice(MixerPageView& page);
    RecordingSource* recordingSource() { return recordingSource_.get(); }
    const RecordingSource* recordingSource() const { return recordingSource_.get(); }

    // The end: timers stopped, the sleep inhibitor released, capture closed. No block is
    // processed afterwards.
    void shutDown();

    static constexpr int kStopDeadlineMs = 400;

private:
    void blockCaptured();
    void stopDeadlinePassed();
    void ringRebuilt(CaptureRing* ring);
    void agcRefused(int level);

    // RecorderView: the display's part is forwarded, the timers and the level are ours.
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
    void showInfo(const std::string& text) override;
    void runSoon(std::function<void()> task) override;

    Settings& settings_;
    const Config& config_;  // settings_.record()
    RecorderDisplay& display_;
    MessageBoxes& messages_;
    std::unique_ptr<CaptureSession> capture_;
    std::unique_ptr<RecordingController> controller_;
    std::unique_ptr<BlockProcessor> blocks_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<SleepInhibitor> sleepInhibitor_;
    std::unique_ptr<WmaFormatTable> wmaFormats_;
    // The back end is owned by the model; the operations go before the model they use.
    PulseSourceBackend* sourceBackend_ = nullptr;
    std::unique_ptr<SourceModel> sources_;
    std::unique_ptr<RecordingSource> recordingSource_;
    ServerLinkWatch serverWatch_;
    QTimer voxTimer_;
    QTimer stopDeadline_;
};
