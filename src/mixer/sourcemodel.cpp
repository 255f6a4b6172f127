#include "mixer/sourcemodel.h"

SourceModel::SourceModel(std::unique_ptr<SourceBackend> backend) : backend_(std::move(backend)) {
    deviceCount_ = backend_->deviceCount();
    if (deviceCount_ > 0) openDevice(0);
}

SourceModel::~SourceModel() {
    close();
}

void SourceModel::close() {
    if (device_ >= 0) backend_->close();
    device_ = -1;
    deviceName_.clear();
    lines_.clear();
}

void SourceModel::openDevice(int n) {
    close();
    if (n < 0 || !backend_->open(n, [this](SourceBackend::Change change) { notified(change); }))
        return;
    device_ = n;
    deviceName_ = backend_->deviceName();
    lines_ = backend_->lines();
}

bool SourceModel::isApplicationLine(int line) const {
    return exists(line) && lines_[static_cast<size_t>(line)].kind == SourceLine::Kind::Application;
}

bool SourceModel::readLine(int line, LineState& state) {
    state = LineState{};
    if (device_ < 0 || (line != -1 && !exists(line))) return false;
    SourceLevel level;
    const bool read =
        line == -1 ? backend_->recordingLevel(level) : backend_->lineLevel(line, level);
    if (!read || level.channels.empty()) return true;
    state.hasLevel = true;
    state.isStereo = level.channels.size() >= 2;
    state.leftLevel = static_cast<int>(level.channels[0]);
    state.rightLevel = static_cast<int>(level.channels[state.isStereo ? 1 : 0]);
    state.mute = level.mute;
    return true;
}

bool SourceModel::setLevel(int line, int left, int right) {
    if (device_ < 0 || (line != -1 && !exists(line))) return false;
    if (left < 0) return true;
    const auto l = static_cast<uint32_t>(left);
    const auto r = static_cast<uint32_t>(right < 0 ? left : right);
    return line == -1 ? backend_->setRecordingLevel(l, r) : backend_->setLineLevel(line, l, r);
}

bool SourceModel::chooseLine(int line) {
    if (!exists(line)) return false;
    backend_->chooseLine(line);
    return true;
}

int SourceModel::chosenLine() {
    return device_ < 0 ? -1 : backend_->chosenLine();
}

void SourceModel::unmuteRecording() {
    if (device_ < 0) return;
    SourceLevel level;
    if (backend_->recordingLevel(level) && level.mute) backend_->setRecordingMute(false);
}

void SourceModel::notified(SourceBackend::Change change) {
    const Changed& handler =
        change == SourceBackend::Change::Lines ? onLinesChanged : onLevelsChanged;
    // A copy: the handler may replace itself.
    if (Changed call = handler) call();
}
