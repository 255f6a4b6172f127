#pragma once
// Scheduled recordings in the running program: the scheduler, its alarm on the real-time clock,
// and the recorder as the scheduler drives it (Record with an automatic name, Stop). A start
// waits while a modal dialog or message box is open. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "schedule/schedule.h"

class Recorder;
class RealTimeAlarm;
class Scheduler;

class RecorderSchedule {
public:
    // startRecording and stopRecording run the window's Record and Stop for the schedule;
    // infoChanged gets the information line's schedule text ("" for none).
    RecorderSchedule(const Clock& clock, Recorder& recorder, std::function<void()> startRecording,
                     std::function<void()> stopRecording,
                     std::function<void(const std::string&)> infoChanged);
    ~RecorderSchedule();
    RecorderSchedule(const RecorderSchedule&) = delete;
    RecorderSchedule& operator=(const RecorderSchedule&) = delete;

    void setEntries(const std::vector<ScheduleEntry>& entries);
    // The recording may have started or ended by other means (the user's Record or Stop, an
    // error, auto-stop): the schedule looks again when that concerns it.
    void recordingChanged();
    const std::string& infoText() const;

private:
    class Driver;
    std::unique_ptr<RealTimeAlarm> alarm_;
    std::unique_ptr<Driver> driver_;
    std::unique_ptr<Scheduler> scheduler_;
};
