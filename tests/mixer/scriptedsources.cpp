/*
 * Acts as a recording source whose devices, lines and levels live in a SourceScript shared with
 * the test. Requests that change something first check that their target exists, then log
 * themselves, and only then are refused or carried out. The recording level comes from the chosen
 * line or from the device itself, which recorded() decides for the getter and both setters.
 * sendLevel makes its change at once but queues the answer, which the test delivers later through
 * answerWrite or answerAllWrites.
 */
#include "scriptedsources.h"

namespace {

// The first channel takes left and all others take right, each with a space in front: 600 and 700
// over three channels give " 600 700 700".
std::string levels(uint32_t left, uint32_t right, size_t channels) {
    std::string out;
    for (size_t c = 0; c < channels; ++c) out += " " + std::to_string(c == 0 ? left : right);
    return out;
}

// Spreads the two values as levels() does, so the log shows what is stored.
void write(std::vector<uint32_t>& level, uint32_t left, uint32_t right) {
    for (size_t c = 0; c < level.size(); ++c) level[c] = c == 0 ? left : right;
}

}  // namespace

bool ScriptedSourceBackend::open(int device, Notify notify) {
    // Done before the checks, so a failed open also ends the previous session and drops its queued
    // writes.
    close();
    if (device < 0 || device >= deviceCount() || !script_->devices[device].canOpen) return false;
    script_->opened = device;
    script_->notify = std::move(notify);
    return true;
}

void ScriptedSourceBackend::close() {
    script_->writes.clear();
    script_->opened = -1;
    script_->notify = nullptr;
}

std::string ScriptedSourceBackend::deviceName() {
    // device() looks up opened with at(), which throws for -1, so this check must come first.
    return script_->opened < 0 ? std::string() : script_->device().name;
}

std::vector<SourceLine> ScriptedSourceBackend::lines() {
    std::vector<SourceLine> out;
    if (script_->opened < 0) return out;
    for (const ScriptLine& l : script_->device().lines) out.push_back(l.info);
    return out;
}

// Null when no device is open or the index is out of range, -1 included; the callers use it as
// their validity check.
ScriptLine* ScriptedSourceBackend::line(int index) {
    if (script_->opened < 0) return nullptr;
    auto& lines = script_->device().lines;
    return index >= 0 && index < static_cast<int>(lines.size()) ? &lines[static_cast<size_t>(index)]
                                                                : nullptr;
}

int ScriptedSourceBackend::chosenLine() {
    return script_->opened < 0 ? -1 : script_->device().chosen;
}

bool ScriptedSourceBackend::chooseLine(int index) {
    if (!line(index)) return false;
    script_->log.push_back("choose " + std::to_string(index));
    if (script_->refuse) return false;
    script_->device().chosen = index;
    return true;
}

// Without a valid chosen line this is the device's own level, if it has channels. An application
// line, or one without a level, gives null rather than falling back to the device.
SourceLevel* ScriptedSourceBackend::recorded() {
    if (script_->opened < 0) return nullptr;
    ScriptDevice& device = script_->device();
    ScriptLine* chosen = line(device.chosen);
    if (!chosen) return device.own.channels.empty() ? nullptr : &device.own;
    if (chosen->info.kind == SourceLine::Kind::Application || chosen->level.empty()) return nullptr;
    // A copy, because a line stores no mute and borrows the device's. Writing to it would not
    // reach the script, and the next call overwrites it.
    chosenLevel_.channels = chosen->level;
    chosenLevel_.mute = device.own.mute;
    return &chosenLevel_;
}

bool ScriptedSourceBackend::recordingLevel(SourceLevel& out) {
    const SourceLevel* level = recorded();
    if (!level) return false;
    out = *level;
    return true;
}

bool ScriptedSourceBackend::setRecordingLevel(uint32_t left, uint32_t right) {
    SourceLevel* level = recorded();
    if (!level) return false;
    script_->log.push_back("recording level:" + levels(left, right, level->channels.size()));
    if (script_->refuse) return false;
    // The address tells the cases apart: chosenLevel_ means a line is chosen, and recorded() has
    // just found it, so line() is not null here.
    if (level == &chosenLevel_) {
        write(line(script_->device().chosen)->level, left, right);
    } else {
        write(level->channels, left, right);
    }
    return true;
}

bool ScriptedSourceBackend::setRecordingMute(bool mute) {
    if (!recorded()) return false;
    script_->log.push_back(std::string("recording mute: ") + (mute ? "1" : "0"));
    if (script_->refuse) return false;
    // The mute is kept on the device even when a line is chosen; recorded() reads it back from
    // there.
    script_->device().own.mute = mute;
    return true;
}

bool ScriptedSourceBackend::lineLevel(int index, SourceLevel& out) {
    const ScriptLine* l = line(index);
    if (!l || l->info.kind == SourceLine::Kind::Application || l->level.empty()) return false;
    out.channels = l->level;
    out.mute = false;
    return true;
}

bool ScriptedSourceBackend::setLineLevel(int index, uint32_t left, uint32_t right) {
    ScriptLine* l = line(index);
    if (!l || l->info.kind == SourceLine::Kind::Application || l->level.empty()) return false;
    script_->log.push_back("level " + std::to_string(index) + ":" +
                           levels(left, right, l->level.size()));
    if (script_->refuse) return false;
    write(l->level, left, right);
    return true;
}

void ScriptedSourceBackend::sendLevel(int index, uint32_t left, uint32_t right,
                                      LevelAnswer answer) {
    // Index -1 stands for the recording level. The outcome is fixed now, so changing refuse before
    // the answer makes no difference.
    const bool taken =
        index == -1 ? setRecordingLevel(left, right) : setLineLevel(index, left, right);
    script_->writes.push_back({taken, std::move(answer)});
}

bool SourceScript::answerWrite(const std::string& noAnswer) {
    if (writes.empty()) return false;
    // Taken out of the queue before the call, because the answer may send another level or close
    // the device, and both change writes.
    ScriptWrite write = std::move(writes.front());
    writes.erase(writes.begin());
    if (!noAnswer.empty()) {
        write.answer(false, noAnswer);
    } else {
        write.answer(write.taken, write.taken ? std::string() : "refused by the script");
    }
    return true;
}

// Counts answers to writes queued during the loop too, so it ends only once an answer sends
// nothing further.
int SourceScript::answerAllWrites() {
    int answered = 0;
    while (answerWrite()) ++answered;
    return answered;
}

ScriptLine inputLine(const std::string& name, std::vector<uint32_t> level) {
    // Counted before level is moved away. An empty level still declares 2 channels, though
    // lineLevel then reports no level.
    const auto channels = static_cast<uint32_t>(level.empty() ? 2 : level.size());
    return {{name, SourceLine::Kind::Input, channels}, std::move(level)};
}

ScriptLine monitorLine(std::vector<uint32_t> level) {
    const auto channels = static_cast<uint32_t>(level.size());
    return {{"Stereo Mix", SourceLine::Kind::Monitor, channels}, std::move(level)};
}

// Declares 2 channels but carries no level; the level functions turn application lines down by
// their kind as well.
ScriptLine applicationLine(const std::string& name) {
    return {{name, SourceLine::Kind::Application, 2}, {}};
}
