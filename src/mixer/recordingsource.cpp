#include "mixer/recordingsource.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/logging.h"
#include "common/messageboxes.h"
#include "mixer/mixerpageview.h"
#include "settings/config.h"

// Line names come from the sound server as UTF-8, so the accented entry is compared in UTF-8.
const std::array<std::string, 15> stereoMixNames = {
    "WAVE",         "Stereo Mix",      "Mixage st\xC3\xA9r\xC3\xA9o", "Wave Out Mix",
    "Stereo miks",  "Stereomix",       "Stereo-mix",                  "Wave out-mix",
    "Missaggio stereo", "Mono Out",    "Wave/MP3",                    "Stereo Mixer",
    "What U Hear",  "\"What U Hear\"", "Gemengde uitvoer",
};

namespace {

constexpr int kRecordingMode = 1;

}  // namespace

int autodetect(const std::vector<std::string>& items) {
    int result = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        for (const std::string& name : stereoMixNames) {
            if (items[i] == name) {
                result = static_cast<int>(i);
                break;
            }
        }
    }
    return result == -1 ? 1 : result;
}

RecordingSource::RecordingSource(MixerModel& mixer, MixerPageView& page, Config& config,
                                 MessageBoxes& messages)
    : mixer_(mixer), page_(page), config_(config), messages_(messages) {
    mixer_.OnControlChange = [this](MixerModel* sender, int mixerH, int id) {
        MixerControlChange(sender, mixerH, id);
    };
}

RecordingSource::~RecordingSource() {
    mixer_.OnControlChange = nullptr;
}

void RecordingSource::createPage() {
    lineViaSelector_ = 1;
    try {
        rebuild();
    } catch (const std::exception& error) {
        qCWarning(lcMixer, "Listing the recording lines: %s", error.what());
        messages_.showMessage(kLinesEnumerationErrorText, "Error", MessageIcon::Error);
    }
}

void RecordingSource::rebuild() {
    mixer_.setMixerId(config_.cardIndex);
    recordDestination_ = 0;
    if (mixer_.MixerCount() <= 0) {
        lineChangeAttached_ = false;
        messages_.showMessage(kNoMixerText, "Error", MessageIcon::Error);
        return;
    }
    if (mixer_.MixerId() == -1) {
        messages_.showMessage(kNoMixerControlText, "Error", MessageIcon::Error);
        return;
    }
    fillLines();
}

void RecordingSource::fillLines() {
    const MixerDestinations& destinations = mixer_.Destinations();
    for (int d = 0; d < destinations.Count(); ++d) {
        const MixerLine& line = destinations.Item(d)->LineInfo;
        if (line.componentType == kComponentTypeRecording && line.controls != 0)
            recordDestination_ = d;
    }

    // The destination's own level goes back unchanged; its mute goes off.
    LineState state;
    mixer_.ReadLineState(recordDestination_, -1, state);
    mixer_.WriteLineState(recordDestination_, -1, state.leftLevel, state.rightLevel,
                          state.viaSelector ? 1 : 0);

    std::vector<std::string> names;
    if (const MixerDestination* destination = destinations.Item(recordDestination_)) {
        for (int s = 0; s < destination->Connections.Count(); ++s)
            names.push_back(destination->Connections.Item(s)->LineInfo.name);
    }
    page_.setLineItems(names);
}

int RecordingSource::autodetect() const {
    return ::autodetect(page_.lineItems());
}

const std::string& RecordingSource::recordedApplication() const {
    return config_.sourceApplication;
}

bool RecordingSource::isApplicationLine(int index) const {
    const MixerDestination* destination = mixer_.Destinations().Item(recordDestination_);
    const MixerConnection* line = destination ? destination->Connections.Item(index) : nullptr;
    return line && line->LineInfo.componentType == kComponentTypeApplication;
}

int RecordingSource::findLine(const std::string& name, bool application) const {
    const std::vector<std::string> items = page_.lineItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == name && isApplicationLine(static_cast<int>(i)) == application)
            return static_cast<int>(i);
    return -1;
}

bool RecordingSource::readChosenLine(LineState& state) {
    if (page_.lineIndex() == -1) page_.setLineIndex(0);
    const int index = page_.lineIndex();
    if (isApplicationLine(index)) {
        config_.sourceApplication = page_.lineItems()[static_cast<size_t>(index)];
    } else {
        config_.mixerLine = index;
        config_.sourceApplication.clear();
    }
    const bool ok = mixer_.ReadLineState(recordDestination_, index, state);
    lineViaSelector_ = state.viaSelector ? 1 : 0;
    return ok;
}

void RecordingSource::lineboxChange() {
    LineState state;
    readChosenLine(state);
    const int index = page_.lineIndex();
    const std::vector<std::string> items = page_.lineItems();
    if (index >= 0 && static_cast<size_t>(index) < items.size()) {
        chosenLineName_ = items[static_cast<size_t>(index)];
        chosenApplication_ = isApplicationLine(index);
    }
    // The level is written back as it is; the switch value does the choosing: 1 makes a line
    // reached through the selector the recording source, 0 un-mutes a line with its own switch.
    mixer_.WriteLineState(recordDestination_, index, state.leftLevel, state.rightLevel,
                          lineViaSelector_);
    // An application's line has no level by its nature, and is chosen all the same.
    page_.setSourceWarningVisible(state.levelDisabled && config_.sourceApplication.empty());
    if (lineApplied_) lineApplied_();
}

void RecordingSource::lineboxSelected() {
    if (lineChangeAttached_) lineboxChange();
}

void RecordingSource::MixerControlChange(MixerModel*, int, int) {
    LineState state;
    readChosenLine(state);
}

void RecordingSource::cardboxChange() {
    const int index = page_.cardIndex();
    if (cardSelect_) {
        cardSelect_(index);
    } else {
        config_.cardIndex = index < 0 ? 0 : index;
        followCaptureDevice();
    }
    lineboxChange();
}

void RecordingSource::pcardboxChange() {
    const int index = page_.playbackCardIndex();
    if (playbackSelect_) playbackSelect_(index);
    config_.playbackCard = index;
}

void RecordingSource::setvolume(int level) {
    if (!config_.sourceApplication.empty()) return;
    if (!mixer_.WriteLineState(recordDestination_, page_.lineIndex(), level, level,
                               lineViaSelector_))
        messages_.showMessage(kCantSetVolumeText, "Information", MessageIcon::Information);
}

RecordingSource::AgcStep RecordingSource::agcStep(int level) {
    // An application is recorded as it plays: AGC has nothing to turn, and that is no refusal.
    if (agcRefused_ || !config_.sourceApplication.empty()) return {agcLevel_, false};
    if (mixer_.WriteLineState(recordDestination_, page_.lineIndex(), level, level,
                              lineViaSelector_)) {
        agcLevel_ = level;
        return {level, false};
    }
    agcRefused_ = true;
    return {agcLevel_, true};
}

void RecordingSource::agcRestart(int level) {
    agcLevel_ = level;
    agcRefused_ = false;
}

void RecordingSource::volumemainChange(int position, int transportMode) {
    if (transportMode == kRecordingMode) {
        if (!config_.sourceApplication.empty()) {
            if (levelRefused_) levelRefused_();
            return;
        }
        config_.mixerRecord = position;
        agcLevel_ = position;  // what AGC holds to, should the mixer refuse it
        setvolume(position);
        return;
    }
    if (playbackVolume_) playbackVolume_(playbackVolumeForKnob(position));
    config_.mixerPlayback = position;
}

void RecordingSource::followCaptureDevice() {
    rebuild();
    page_.setLineIndex(autodetect());
}

bool RecordingSource::reopen() {
    if (mixer_.MixerCount() <= 0 || !lineChangeAttached_) return false;
    mixer_.setMixerId(config_.cardIndex);
    recordDestination_ = 0;
    if (mixer_.MixerId() == -1) return false;
    fillLines();
    return true;
}

void RecordingSource::followDeviceList() {
    if (!reopen()) return;
    const int at = findLine(chosenLineName_, chosenApplication_);
    if (at < 0) return;
    page_.setLineIndex(at);
    lineboxChange();
}

void RecordingSource::selectStoredLine() {
    const std::string application = config_.sourceApplication;
    if (!application.empty()) {
        mixer_.backend().keepApplicationLine(application);
        if (reopen()) {
            const int at = findLine(application, true);
            if (at >= 0) {
                page_.setLineIndex(at);
                lineboxChange();
                return;
            }
        }
    }
    if (config_.mixerLine < 0) config_.mixerLine = autodetect();
    page_.setLineIndex(config_.mixerLine);
    lineboxChange();
}
