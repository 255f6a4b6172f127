/*
 * Keeps a copy of the open device's lines, checks line indexes against it before calling the back
 * end, and passes unwaited level writes on one at a time. sendLevel fills waiting_,
 * sendWaitingLevel puts that level on its way, and levelAnswered frees the slot and sends what
 * came meanwhile. Writes are numbered from 1, so an answer can be matched to its write and a
 * forgotten one kept quiet.
 */
#include "mixer/sourcemodel.h"

SourceModel::SourceModel(std::unique_ptr<SourceBackend> backend) : backend_(std::move(backend)) {
    deviceCount_ = backend_->deviceCount();
    if (deviceCount_ > 0) openDevice(0);
}

SourceModel::~SourceModel() {
    // Ends the notices that call into this object before its members go.
    close();
}

void SourceModel::close() {
    // The back end drops the answer to a write on its way to this device.
    waiting_.reset();
    writeOnItsWay_ = 0;
    // Raised past every write sent so far, so none of them can be told any more.
    tellFrom_ = writesSent_ + 1;
    if (device_ >= 0) backend_->close();
    device_ = -1;
    deviceName_.clear();
    lines_.clear();
}

void SourceModel::openDevice(int n) {
    close();
    if (n < 0 || !backend_->open(n, [this](SourceBackend::Change change) { notified(change); }))
        return;
    // Set only after a successful open; until then the state left by close() stands: device -1 and
    // no lines.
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
    // The line exists but has no readable level: the result is true with hasLevel false.
    if (!read || level.channels.empty()) return true;
    state.hasLevel = true;
    state.isStereo = level.channels.size() >= 2;
    state.leftLevel = static_cast<int>(level.channels[0]);
    // A mono source repeats channel 0, and channels past the second are ignored.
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

bool SourceModel::takesLevel(int line) const {
    if (device_ < 0) return false;
    return line == -1 || (exists(line) && !isApplicationLine(line));
}

bool SourceModel::sendLevel(int line, int level) {
    if (!takesLevel(line) || level < 0) return false;
    // If 100 is on its way when 200 and then 300 are sent, 300 replaces 200 and is the only one to
    // follow.
    waiting_ = LevelWrite{line, level};
    if (writeOnItsWay_ == 0) sendWaitingLevel();
    return true;
}

void SourceModel::forgetLevelWrites() {
    waiting_.reset();
    // writeOnItsWay_ stays set, so the next level still queues behind the forgotten write. After
    // five writes tellFrom_ is 6, and only the sixth and later are told.
    tellFrom_ = writesSent_ + 1;
}

void SourceModel::sendWaitingLevel() {
    if (!waiting_) return;
    const LevelWrite write = *waiting_;
    waiting_.reset();
    if (!takesLevel(write.line)) return;
    const uint64_t number = ++writesSent_;
    writeOnItsWay_ = number;
    const auto level = static_cast<uint32_t>(write.level);
    // The back end never answers after it is closed or destroyed, and it goes with this model.
    backend_->sendLevel(write.line, level, level,
                        [this, number, write](bool taken, const std::string& failure) {
                            levelAnswered(number, write.level, taken, failure);
                        });
}

void SourceModel::levelAnswered(uint64_t write, int level, bool taken, const std::string& failure) {
    // Not the write awaited now, so it must not free the slot.
    if (write != writeOnItsWay_) return;
    // Freed before the handler runs, so a level sent from inside it goes at once; the slot is
    // therefore tested again below.
    writeOnItsWay_ = 0;
    if (write >= tellFrom_ && onLevelAnswer) {
        // A copy: the handler may replace itself. It may also drop the level waiting.
        const auto tell = onLevelAnswer;
        tell(LevelAnswer{level, taken, failure});
    }
    if (writeOnItsWay_ == 0) sendWaitingLevel();
    if (!levelWritesPending()) {
        if (Changed call = onLevelWritesSettled) call();
    }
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
    // Writes to the server only when the source is in fact muted.
    if (backend_->recordingLevel(level) && level.mute) backend_->setRecordingMute(false);
}

void SourceModel::notified(SourceBackend::Change change) {
    // lines_ is not refreshed here; a handler sees the new lines only after calling openDevice.
    const Changed& handler =
        change == SourceBackend::Change::Lines ? onLinesChanged : onLevelsChanged;
    // A copy: the handler may replace itself.
    if (Changed call = handler) call();
}
