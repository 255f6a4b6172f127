/*
 * Ties the page's line list, the stored settings and the sound server together. A chosen line is
 * stored first, then made the recorded one, and its level is read back for the knob; in the other
 * direction, levels from the knob or AGC go out to the line's source. Both directions meet in
 * agcLevel_, the level AGC falls back to. While config_.sourceApplication is set, the level paths
 * return early. The list must have been filled by rebuild or reopen before a line is looked up or
 * detected.
 */
#include "mixer/recordingsource.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/logging.h"
#include "common/messageboxes.h"
#include "mixer/mixerpageview.h"
#include "settings/settings.h"

// Line names come from the sound server as UTF-8, so the accented entry is compared in UTF-8.
const std::array<std::string, 15> stereoMixNames = {
    "WAVE",         "Stereo Mix",      "Mixage st\xC3\xA9r\xC3\xA9o", "Wave Out Mix",
    "Stereo miks",  "Stereomix",       "Stereo-mix",                  "Wave out-mix",
    "Missaggio stereo", "Mono Out",    "Wave/MP3",                    "Stereo Mixer",
    "What U Hear",  "\"What U Hear\"", "Gemengde uitvoer",
};

namespace {

// The transportMode for which the knob sets the recording level; every other value sets the
// playback volume.
constexpr int kRecordingMode = 1;

}  // namespace

int autodetect(const std::vector<std::string>& items) {
    int result = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        for (const std::string& name : stereoMixNames) {
            if (items[i] == name) {
                result = static_cast<int>(i);
                // Leaves only the loop over names, so a later match replaces an earlier one: for
                // "Stereo Mix", "Mic", "Wave/MP3" the result becomes 0, then 2.
                break;
            }
        }
    }
    // The fallback is a position, not a match: the result alone does not tell whether a name was
    // found.
    return result == -1 ? 1 : result;
}

RecordingSource::RecordingSource(SourceModel& sources, MixerPageView& page, Settings& settings,
                                 MessageBoxes& messages)
    : sources_(sources),
      page_(page),
      settings_(settings),
      config_(settings.record()),
      messages_(messages) {
    // The model has one slot for each notice, so these assignments replace any handler set before.
    sources_.onLevelsChanged = [this] { levelsChanged(); };
    sources_.onLevelAnswer = [this](const SourceModel::LevelAnswer& answer) {
        agcAnswered(answer);
    };
    sources_.onLevelWritesSettled = [this] { serverLevelSettled(); };
}

RecordingSource::~RecordingSource() {
    // The model is only referenced here and may outlive this object; a handler left in place would
    // then call through a dangling this.
    sources_.onLevelsChanged = nullptr;
    sources_.onLevelAnswer = nullptr;
    sources_.onLevelWritesSettled = nullptr;
}

void RecordingSource::createPage() {
    try {
        rebuild();
    } catch (const std::exception& error) {
        qCWarning(lcMixer, "Listing the recording lines: %s", error.what());
        messages_.showMessage(kLinesEnumerationErrorText, "Error", MessageIcon::Error);
    }
}

void RecordingSource::rebuild() {
    sources_.openDevice(config_.cardIndex);
    // The model counts devices once, at its construction, so opening a device above does not
    // change this answer.
    if (sources_.deviceCount() <= 0) {
        lineChangeAttached_ = false;
        messages_.showMessage(kNoMixerText, "Error", MessageIcon::Error);
        return;
    }
    if (sources_.device() == -1) {
        messages_.showMessage(kNoMixerControlText, "Error", MessageIcon::Error);
        return;
    }
    fillLines();
}

void RecordingSource::fillLines() {
    // A muted source would record silence whatever line is chosen.
    sources_.unmuteRecording();
    std::vector<std::string> names;
    // List positions equal indexes into sources_.lines(); the other methods hand the page's index
    // straight to the model and depend on this order.
    for (const SourceLine& line : sources_.lines()) names.push_back(line.name);
    page_.setLineItems(names);
}

int RecordingSource::autodetect() const {
    return ::autodetect(page_.lineItems());
}

const std::string& RecordingSource::recordedApplication() const {
    return config_.sourceApplication;
}

bool RecordingSource::isApplicationLine(int index) const {
    return sources_.isApplicationLine(index);
}

// Name and kind must both match, so an application that happens to be called "Stereo Mix" is not
// taken for the monitor line. The first match wins, unlike in autodetect.
int RecordingSource::findLine(const std::string& name, bool application) const {
    const std::vector<std::string> items = page_.lineItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == name && isApplicationLine(static_cast<int>(i)) == application)
            return static_cast<int>(i);
    return -1;
}

bool RecordingSource::readChosenLine(SourceModel::LineState& state) {
    if (page_.lineIndex() == -1) page_.setLineIndex(0);
    const int index = page_.lineIndex();
    if (isApplicationLine(index)) {
        // The subscript holds because an application line is within sources_.lines(), from which
        // the list was filled.
        settings_.setRecordedApplication(page_.lineItems()[static_cast<size_t>(index)]);
    } else {
        settings_.setRecordedLine(index);
    }
    return sources_.readLine(index, state);
}

void RecordingSource::lineboxChange() {
    SourceModel::LineState state;
    // Must come first: it stores the choice, and the tests of config_.sourceApplication below have
    // to see the new one.
    const bool exists = readChosenLine(state);
    const int index = page_.lineIndex();
    const std::vector<std::string> items = page_.lineItems();
    // The name and kind are kept because positions can shift when the list is refilled;
    // followDeviceList searches by them.
    if (index >= 0 && static_cast<size_t>(index) < items.size()) {
        chosenLineName_ = items[static_cast<size_t>(index)];
        chosenApplication_ = isApplicationLine(index);
    }
    if (exists) sources_.chooseLine(index);
    // An application's line has no level by its nature, and is chosen all the same.
    page_.setSourceWarningVisible(!state.hasLevel && config_.sourceApplication.empty());
    takeServerLevel(state);
    if (lineApplied_) lineApplied_();
}

void RecordingSource::lineboxSelected() {
    if (lineChangeAttached_) lineboxChange();
}

void RecordingSource::levelsChanged() {
    SourceModel::LineState state;
    // The result can be ignored: without such a line, state keeps hasLevel false and
    // takeServerLevel does nothing.
    readChosenLine(state);
    takeServerLevel(state);
}

void RecordingSource::takeServerLevel(const SourceModel::LineState& state) {
    // An application is recorded at the volume it plays: the knob keeps the stored level.
    if (!state.hasLevel || !config_.sourceApplication.empty()) return;
    // The level just read may be older than the one being written, so only the need to read again
    // is noted.
    if (sources_.levelWritesPending()) {
        serverLevelStale_ = true;
        return;
    }
    serverLevelStale_ = false;
    // One knob stands for both channels: left 30000 and right 42000 give 42000.
    const int level = std::max(state.leftLevel, state.rightLevel);
    // What AGC goes back to, should the server refuse its next step: the server has this.
    agcLevel_ = level;
    settings_.setRecordingLevel(level);
    if (serverLevel_) serverLevel_(level);
}

void RecordingSource::serverLevelSettled() {
    // The flag is cleared in takeServerLevel, not here, so a failed read or a newly pending write
    // leaves it set for the next time.
    if (!serverLevelStale_) return;
    SourceModel::LineState state;
    if (sources_.readLine(page_.lineIndex(), state)) takeServerLevel(state);
}

void RecordingSource::cardboxChange() {
    const int index = page_.cardIndex();
    if (cardSelect_) {
        // The hook stores the device and calls followCaptureDevice itself; without a hook both are
        // done below.
        cardSelect_(index);
    } else {
        settings_.setRecordingDevice(index < 0 ? 0 : index);
        followCaptureDevice();
    }
    // followCaptureDevice only selects the detected line; this applies it.
    lineboxChange();
}

void RecordingSource::pcardboxChange() {
    const int index = page_.playbackCardIndex();
    if (playbackSelect_) playbackSelect_(index);
    settings_.setPlaybackDevice(index);
}

void RecordingSource::setvolume(int level) {
    // The model refuses a level for an application's line, which would otherwise bring up the
    // message box.
    if (!config_.sourceApplication.empty()) return;
    if (!applyLevel(level))
        messages_.showMessage(kCantSetVolumeText, "Information", MessageIcon::Information);
}

bool RecordingSource::applyLevel(int level) {
    const int index = page_.lineIndex();
    // The level goes first, so a refusal leaves the recorded line as it was.
    if (!sources_.setLevel(index, level, level)) return false;
    if (index != -1) sources_.chooseLine(index);
    return true;
}

int RecordingSource::agcStep(int level) {
    // An application is recorded as it plays: AGC has nothing to turn, and that is no refusal.
    if (agcHolds_ || !config_.sourceApplication.empty()) return agcLevel_;
    if (!sources_.sendLevel(page_.lineIndex(), level)) {
        holdAgc(level, "there is no line to take it");
        return agcLevel_;
    }
    // The level is only queued or sent at this point. With agcLevel_ at 20000, a step to 21000
    // returns 21000, but agcLevel_ moves only when agcAnswered hears it was taken; a refusal falls
    // back to 20000.
    return level;
}

void RecordingSource::agcAnswered(const SourceModel::LevelAnswer& answer) {
    if (answer.taken) {
        // A write can still be answered after agcStep found no line and AGC began to hold; the
        // level already reported as held must not move then.
        if (!agcHolds_) agcLevel_ = answer.level;
        return;
    }
    holdAgc(answer.level, answer.failure);
}

void RecordingSource::holdAgc(int level, const std::string& failure) {
    // What waits would only be refused in its turn; the level held is the server's.
    sources_.dropWaitingLevel();
    if (agcHolds_) return;
    agcHolds_ = true;
    qCWarning(lcMixer,
              "Automatic gain control could not set the recording level to %d: %s; it holds %d "
              "until the next recording",
              level, failure.c_str(), agcLevel_);
    // Called last, with agcHolds_ already set, so an agcStep made from the hook returns the held
    // level and sends nothing.
    if (agcRefused_) agcRefused_(agcLevel_);
}

void RecordingSource::agcRestart(int level) {
    // Becomes the fallback if the very first step is refused, so it should be the level the server
    // has.
    agcLevel_ = level;
    agcHolds_ = false;
}

void RecordingSource::volumemainChange(int position, int transportMode) {
    if (transportMode == kRecordingMode) {
        if (!config_.sourceApplication.empty()) {
            if (levelRefused_) levelRefused_();
            return;
        }
        settings_.setRecordingLevel(position);
        // What AGC holds to, should the mixer refuse it: AGC's writes from before the knob's
        // are not to land after it, nor to count as the server's level once answered.
        sources_.forgetLevelWrites();
        agcLevel_ = position;
        setvolume(position);
        return;
    }
    if (playbackVolume_) playbackVolume_(playbackVolumeForKnob(position));
    // The setting keeps the knob's position, while the hook above receives the converted volume.
    settings_.setPlaybackLevel(position);
}

void RecordingSource::followCaptureDevice() {
    rebuild();
    // Detection reads the page's list, so it has to follow rebuild.
    page_.setLineIndex(autodetect());
}

bool RecordingSource::reopen() {
    if (sources_.deviceCount() <= 0 || !lineChangeAttached_) return false;
    sources_.openDevice(config_.cardIndex);
    if (sources_.device() == -1) return false;
    // Refilling makes earlier positions unreliable; callers look their line up again afterwards.
    fillLines();
    return true;
}

void RecordingSource::followDeviceList() {
    if (!reopen()) return;
    const int at = findLine(chosenLineName_, chosenApplication_);
    // The remembered name and kind stay untouched, so a later notice finds the line once it is
    // back.
    if (at < 0) return;
    page_.setLineIndex(at);
    lineboxChange();
}

void RecordingSource::selectStoredLine() {
    const std::string application = config_.sourceApplication;
    if (!application.empty()) {
        // Takes effect at the next open, so it must precede reopen; otherwise a silent application
        // would be missing from the list.
        sources_.backend().keepApplicationLine(application);
        if (reopen()) {
            const int at = findLine(application, true);
            if (at >= 0) {
                page_.setLineIndex(at);
                lineboxChange();
                return;
            }
        }
    }
    // Reached also when the stored application's line was not found: the device line is used
    // instead.
    if (config_.mixerLine < 0) settings_.setRecordedLine(autodetect());
    page_.setLineIndex(config_.mixerLine);
    lineboxChange();
}
