/*
 * Connects the scheduler to the real-time alarm and to the recorder. The scheduler sees the
 * recorder only through Driver, which reads state from the recording controller but starts and
 * stops through the two callbacks it was given. News of recordings begun or ended elsewhere comes
 * back in through recordingChanged.
 */
#include "app/recorderschedule.h"

#include <QApplication>

#include "core/recordingcontroller.h"
#include "recorder/recorder.h"
#include "schedule/scheduler.h"
#include "schedule/wallalarm.h"

class RecorderSchedule::Driver final : public ScheduledRecorder {
public:
    Driver(Recorder& recorder, std::function<void()> start, std::function<void()> stop)
        : recorder_(recorder), start_(std::move(start)), stop_(std::move(stop)) {}

    bool recordingInProgress() const override {
        const RecordingController& controller = recorder_.controller();
        // A recording asked to stop is over as far as the schedule goes: Record finishes it.
        return controller.recordingInProgress() && !controller.state().stopRequested;
    }
    bool canStartNow() const override { return QApplication::activeModalWidget() == nullptr; }
    bool startScheduled() override {
        start_();
        // start_ returns nothing, so success is read from the controller: a start that came back
        // without a recording under way gives false.
        return recordingInProgress();
    }
    void stopScheduled() override { stop_(); }
    uint64_t recordingNumber() const override { return recorder_.controller().recordingNumber(); }

private:
    Recorder& recorder_;
    std::function<void()> start_;
    std::function<void()> stop_;
};

RecorderSchedule::RecorderSchedule(const Clock& clock, Recorder& recorder,
                                   std::function<void()> startRecording,
                                   std::function<void()> stopRecording,
                                   std::function<void(const std::string&)> infoChanged)
    : alarm_(std::make_unique<RealTimeAlarm>()),
      driver_(
          std::make_unique<Driver>(recorder, std::move(startRecording), std::move(stopRecording))),
      scheduler_(std::make_unique<Scheduler>(clock, *alarm_, *driver_)) {
    scheduler_->setInfoChanged(std::move(infoChanged));
}

RecorderSchedule::~RecorderSchedule() {
    // Members are destroyed in reverse order, scheduler_ before alarm_, so the alarm is disarmed
    // here while the scheduler that uses it still exists.
    alarm_->disarm();
}

void RecorderSchedule::setEntries(const std::vector<ScheduleEntry>& entries) {
    scheduler_->setEntries(entries);
}

void RecorderSchedule::recordingChanged() {
    // A recording counts as over from the moment its stop is requested, so the scheduler may
    // update before Record has finished it. While one still runs, nothing is passed on.
    if (scheduler_->running() && !driver_->recordingInProgress()) scheduler_->update();
}

const std::string& RecorderSchedule::infoText() const {
    return scheduler_->infoText();
}
