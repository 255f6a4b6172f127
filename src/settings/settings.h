#pragma once
// The settings record's one owner. Every part reads the record through record(); a change is
// made through one of the calls below, each of which then tells the listeners which part of the
// record changed. Main thread only; listeners run inside the call that made the change, after
// it, and may read the record but must not change it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/config.h"

// The part of the record a change touched.
enum class SettingsPart {
    All,               // the whole record (kvr.xml was read)
    RecordingDevice,   // cardIndex, cardSource, cardDescription
    RecordedLine,      // mixerLine, sourceApplication
    PlaybackDevice,    // playbackCard
    RecordingLevel,    // mixerRecord
    PlaybackLevel,     // mixerPlayback
    RecordingsFolder,  // archiveDir
    Naming,            // autoNameExpression, autoNameNumber, autoNameCounter
    WindowPosition,    // positionX, positionY
    Schedule,          // schedule
    Options,           // what the settings dialog edits
};

class Settings {
public:
    using Listener = std::function<void(SettingsPart)>;

    explicit Settings(Config record = {});
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Valid for the owner's lifetime; reflects every change at once.
    const Config& record() const { return record_; }

    // listener hears every change from now until forget(handle).
    int listen(Listener listener);
    void forget(int handle);

    // The named changes. Each tells its part, and only when a value really changed.
    void setRecordingDevice(int index);
    // The device of cardIndex by its server name and description, kept for the next start.
    void rememberRecordingDevice(const std::string& source, const std::string& description);
    // A line of the recording device is recorded: an application chosen before is forgotten.
    void setRecordedLine(int line);
    // An application's line (by its name) is recorded; mixerLine keeps the device's line.
    void setRecordedApplication(const std::string& name);
    void setPlaybackDevice(int index);
    void setRecordingLevel(int position);
    void setPlaybackLevel(int position);
    void setRecordingsFolder(const std::string& folder);
    void setWindowPosition(int x, int y);
    // A new start number begins the counter again; the same number keeps it.
    void setNamingRules(const std::string& expression, int number);
    void advanceNameCounter();
    // The scheduled recordings, as a whole list.
    void setSchedule(const std::vector<ScheduleEntry>& entries);

    // The whole record at once (read from kvr.xml): tells SettingsPart::All.
    void replace(const Config& record);
    // The settings dialog's edits: change runs on the record, then part is told.
    void edit(SettingsPart part, const std::function<void(Config&)>& change);

private:
    template <typename T>
    void set(T& field, const T& value, SettingsPart part);
    void tell(SettingsPart part);

    Config record_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextHandle_ = 1;
};
