/*
 * Keeps the settings record and passes each change on to the registered listeners. The plain
 * setters compare the new value with the stored one, return without a word when they match, and
 * otherwise write the record before calling tell(), so a listener that reads record() finds the
 * change complete. replace(), edit() and advanceNameCounter() make no comparison and tell on each
 * call.
 */
#include "settings/settings.h"

#include <algorithm>

Settings::Settings(Config record) : record_(std::move(record)) {}

int Settings::listen(Listener listener) {
    // Handles count up and are not reused, so an old handle cannot remove a later listener.
    const int handle = nextHandle_++;
    listeners_.emplace_back(handle, std::move(listener));
    return handle;
}

void Settings::forget(int handle) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [handle](const auto& entry) { return entry.first == handle; }),
                     listeners_.end());
}

template <typename T>
void Settings::set(T& field, const T& value, SettingsPart part) {
    if (field == value) return;
    field = value;
    tell(part);
}

void Settings::setRecordingDevice(int index) {
    set(record_.cardIndex, index, SettingsPart::RecordingDevice);
}

void Settings::rememberRecordingDevice(const std::string& source, const std::string& description) {
    // Both values are checked together, so a change to both is told once.
    if (record_.cardSource == source && record_.cardDescription == description) return;
    record_.cardSource = source;
    record_.cardDescription = description;
    tell(SettingsPart::RecordingDevice);
}

void Settings::setRecordedLine(int line) {
    // The same line still counts as a change while an application is chosen, because its name has
    // to be cleared.
    if (record_.mixerLine == line && record_.sourceApplication.empty()) return;
    record_.mixerLine = line;
    record_.sourceApplication.clear();
    tell(SettingsPart::RecordedLine);
}

void Settings::setRecordedApplication(const std::string& name) {
    set(record_.sourceApplication, name, SettingsPart::RecordedLine);
}

void Settings::setSchedule(const std::vector<ScheduleEntry>& entries) {
    set(record_.schedule, entries, SettingsPart::Schedule);
}

void Settings::setPlaybackDevice(int index) {
    set(record_.playbackCard, index, SettingsPart::PlaybackDevice);
}

void Settings::setRecordingLevel(int position) {
    set(record_.mixerRecord, position, SettingsPart::RecordingLevel);
}

void Settings::setPlaybackLevel(int position) {
    set(record_.mixerPlayback, position, SettingsPart::PlaybackLevel);
}

void Settings::setRecordingsFolder(const std::string& folder) {
    set(record_.archiveDir, folder, SettingsPart::RecordingsFolder);
}

void Settings::setWindowPosition(int x, int y) {
    if (record_.positionX == x && record_.positionY == y) return;
    record_.positionX = x;
    record_.positionY = y;
    tell(SettingsPart::WindowPosition);
}

void Settings::setNamingRules(const std::string& expression, int number) {
    if (record_.autoNameExpression == expression && record_.autoNameNumber == number) return;
    // Must come before autoNameNumber is overwritten, or the two would always match. With number
    // 100 and counter 7, a new expression alone keeps 7, while number 200 restarts at 0.
    if (number != record_.autoNameNumber) record_.autoNameCounter = 0;
    record_.autoNameExpression = expression;
    record_.autoNameNumber = number;
    tell(SettingsPart::Naming);
}

void Settings::advanceNameCounter() {
    ++record_.autoNameCounter;
    tell(SettingsPart::Naming);
}

void Settings::replace(const Config& record) {
    record_ = record;
    tell(SettingsPart::All);
}

void Settings::edit(SettingsPart part, const std::function<void(Config&)>& change) {
    // Works on the record itself: if change throws, what it already wrote stays and nobody is
    // told.
    change(record_);
    tell(part);
}

void Settings::tell(SettingsPart part) {
    // A listener may forget itself (or another) while it is told: tell a copy.
    const auto listeners = listeners_;
    // A listener forgotten during this loop is still called this once; one added now first hears
    // the next change.
    for (const auto& entry : listeners) entry.second(part);
}
