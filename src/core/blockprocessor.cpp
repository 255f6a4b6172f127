// Threads: the main thread only (see blockprocessor.h); no lock.

#include "core/blockprocessor.h"

#include <algorithm>
#include <cstring>

#include "common/capturering.h"
#include "common/clock.h"
#include "common/textutils.h"
#include "core/recorderview.h"
#include "core/recordingcontroller.h"
#include "settings/settings.h"

namespace {

constexpr int32_t kKnobMax = 65535;

int32_t sampleAt(const uint8_t* bytes) {
    // Sign-extended in 32 bits, so that -32768 has the magnitude 32768.
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

int32_t magnitude(int32_t sample) {
    return sample < 0 ? -sample : sample;
}

}  // namespace

BlockProcessor::BlockProcessor(Settings& settings, const WaveFormat& captureFormat,
                               RecorderView& view, const Clock& clock,
                               RecordingController& controller)
    : settings_(settings),
      config_(settings.record()),
      captureFormat_(captureFormat),
      view_(view),
      clock_(clock),
      controller_(controller),
      diskWatch_(settings.record(), captureFormat, view, clock, controller) {}

void BlockProcessor::resetRing(CaptureRing* ring, const RingLayout& layout) {
    ring_ = ring;
    layout_ = layout;
    readCursor_ = 0;
    bytesRead_ = 0;
    workBuffer_.assign(layout.ringSize, 0);
    preroll_.clear();  // audio of the old ring does not run on into the new one
}

void BlockProcessor::event() {
    if (!ring_ || layout_.blockSize == 0 || layout_.ringSize < layout_.blockSize) return;

    // Available data, in whole blocks. A position equal to readCursor means nothing new. A
    // pending stop takes every whole frame there is: all that was captured before the file
    // ends belongs in it, also the part of a block that will not fill (a source gone quiet).
    const uint32_t position = ring_->writePosition() % layout_.ringSize;
    uint32_t available = position >= readCursor_ ? position - readCursor_
                                                 : position + layout_.ringSize - readCursor_;
    const uint32_t unit = controller_.state().stopRequested
                              ? std::max<uint32_t>(captureFormat_.blockAlign, 1)
                              : layout_.blockSize;
    available -= available % unit;
    if (available == 0) {
        bytesRead_ = 0;
        return;
    }

    // Copy out, meters, AGC: in every state.
    bytesRead_ = copyOut(available);
    measurePeaks();
    applyAgc();

    // A disk about to fill ends the recording before this block could be written.
    diskWatch_.check();

    // VOX, splitter, auto-stop and writing stand still while paused.
    RecordingState& state = controller_.state();
    trackStarted_ = false;
    bool written = false;
    if (!state.paused) {
        if (config_.voxEnabled && state.voxArmed) driveVox();
        if (config_.splitterEnabled) split();
        if (config_.autoStopEnabled) autoStop();
        if (state.recordingActive) {
            showTimeAndWrite();
            written = true;
        }
    }
    keepForPreroll(written);

    // A pending stop, after this call's block has been written.
    if (state.stopRequested) controller_.fullstop();
}

uint32_t BlockProcessor::copyOut(uint32_t available) {
    const RingRegions regions = ring_->regionsFrom(readCursor_, available);
    // Never trust a region to be longer than what was asked for or than the buffer.
    const uint32_t firstLength = std::min(regions.firstLength, available);
    const uint32_t secondLength =
        regions.second ? std::min(regions.secondLength, available - firstLength) : 0;
    uint32_t copied = 0;
    if (regions.first && firstLength > 0) {
        std::memcpy(workBuffer_.data(), regions.first, firstLength);
        copied = firstLength;
        readCursor_ = (readCursor_ + firstLength) % layout_.ringSize;
    }
    if (secondLength > 0) {
        std::memcpy(workBuffer_.data() + copied, regions.second, secondLength);
        copied += secondLength;
        readCursor_ = (readCursor_ + secondLength) % layout_.ringSize;
    }
    ring_->markConsumed(regions);
    return copied;
}

void BlockProcessor::measurePeaks() {
    const bool stereo = captureFormat_.channels == 2;
    const uint32_t frameBytes = stereo ? 4 : 2;
    uint32_t frameCount = bytesRead_ / frameBytes;
    if (frameCount == 0) frameCount = 1;
    frameCount = std::min<uint32_t>(frameCount, workBuffer_.size() / frameBytes);

    int32_t left = 0;
    int32_t right = 0;
    const uint8_t* data = workBuffer_.data();
    if (stereo) {
        for (uint32_t i = 0; i < frameCount; ++i, data += 4) {
            left = std::max(left, magnitude(sampleAt(data)));
            right = std::max(right, magnitude(sampleAt(data + 2)));
        }
    } else {
        for (uint32_t i = 0; i < frameCount; ++i, data += 2) {
            left = std::max(left, magnitude(sampleAt(data)));
        }
        right = left;
    }
    peakLeft_ = left;
    peakRight_ = right;
}

void BlockProcessor::applyAgc() {
    if (!config_.agcEnabled || controller_.state().transportMode != kRecordingMode) return;
    auto apply = [this](int64_t position) {
        // A step from a position between 301 and the step size would leave the knob's range.
        const int32_t clamped = static_cast<int32_t>(std::clamp<int64_t>(position, 0, kKnobMax));
        view_.setKnobPosition(clamped);
        settings_.setRecordingLevel(clamped);
        view_.setRecordingLevel(clamped);
    };
    int64_t position = view_.knobPosition();
    if ((peakLeft_ > 32000 || peakRight_ > 32000) && position > 300) {
        apply(position - config_.agcMode);
    }
    position = view_.knobPosition();
    if ((peakLeft_ < 25000 || peakRight_ < 25000) && position < 65000 &&
        (peakLeft_ > 3000 || peakRight_ > 3000)) {
        apply(position + config_.agcMode);
    }
}

void BlockProcessor::driveVox() {
    RecordingState& state = controller_.state();
    const bool sound = peakLeft_ >= config_.voxThreshold || peakRight_ >= config_.voxThreshold;
    if (sound) {
        state.recordingActive = true;
        if (!state.trackOpen) {
            if (controller_.startrecord() != kStartOk) {
                // The file could not be made (reported already): retrying at every loud block
                // would only repeat the message, so the VOX recording ends.
                controller_.abandonRecording();
                return;
            }
            trackStarted_ = true;
        }
        view_.setVoxTimerEnabled(false);
        view_.showStatus("Recording", LabelColor::Recording);
    } else if (!view_.voxTimerEnabled()) {
        if (config_.voxSilence != 0) {
            view_.setVoxTimerEnabled(true);
        } else {
            VoxTimerTimer();
        }
    }
}

void BlockProcessor::VoxTimerTimer() {
    view_.setVoxTimerEnabled(false);
    RecordingState& state = controller_.state();
    // After Stop the recording is no longer VOX-driven: the block still to come is written.
    if (!state.recordingActive || !state.voxArmed) return;
    if (config_.voxAction == 1) {
        state.recordingActive = false;
    } else {
        state.stopRequested = true;
    }
    view_.showStatus("Listen...", LabelColor::Listen);
}

void BlockProcessor::split() {
    RecordingState& state = controller_.state();
    if (!state.recordingActive) {
        state.partCounter = 0;
        return;
    }
    // A recording that ends at this block is not split: starting the next part would clear
    // the pending stop, and the recording would go on after Stop.
    if (state.stopRequested) return;
    // A negative limit (hand-edited settings) would cut a new file at every block.
    const int64_t limit = std::max<int64_t>(0, config_.splitterTimeLimit);
    if (SecondsBetween(clock_.monotonicMs(), state.partStartTime) > limit) {
        // The next part only when the disk can take it; otherwise the recording ends here.
        if (!diskWatch_.roomForNextPart()) return;
        controller_.splitNow();
    }
}

void BlockProcessor::autoStop() {
    const RecordingState& state = controller_.state();
    // Only in recording mode: playback keeps its own Stop.
    if (state.transportMode != kRecordingMode) return;
    if (SecondsBetween(clock_.monotonicMs(), state.recordPressTime) > config_.autoStopSeconds &&
        view_.buttonEnabled(TransportButton::Stop)) {
        controller_.autoStopClick();
    }
}

void BlockProcessor::showTimeAndWrite() {
    RecordingState& state = controller_.state();
    if (!preroll_.empty()) {
        // A file that begins with the pre-roll is that much longer than the time since its
        // start; a resumed one already counts the time it waited.
        if (trackStarted_) {
            state.leadInMs = static_cast<int64_t>(preroll_.size()) * 1000 /
                             std::max<uint32_t>(1, captureFormat_.byteRate);
        }
        writePreroll();
    }
    view_.showTime(
        timetext((clock_.monotonicMs() - state.partStartTime + state.leadInMs) / 1000));
    controller_.writeBlock(workBuffer_.data(), bytesRead_);
}

void BlockProcessor::writePreroll() {
    const PrerollRing::Pieces pieces = preroll_.pieces();
    controller_.writeBlock(pieces.first, static_cast<uint32_t>(pieces.firstLength));
    if (pieces.secondLength > 0) {
        controller_.writeBlock(pieces.second, static_cast<uint32_t>(pieces.secondLength));
    }
    preroll_.clear();
}

void BlockProcessor::keepForPreroll(bool written) {
    // Exactly the configured seconds of the capture format, in whole frames; nothing while VOX
    // is off. Storage changes only with the setting or the format, never per block.
    const RecordingState& state = controller_.state();
    const int64_t seconds =
        config_.voxEnabled ? std::clamp<int64_t>(config_.prerollSeconds, 0, kMostPrerollSeconds)
                           : 0;
    preroll_.setCapacity(
        static_cast<size_t>(seconds * captureFormat_.sampleRate * captureFormat_.blockAlign));
    // Only what VOX listened to without writing, and only without a gap: a written block, a
    // pause or the end of listening leaves nothing that could run on into the next start.
    const bool listening =
        !written && !state.paused && config_.voxEnabled && state.voxArmed && !state.recordingActive;
    if (listening) {
        preroll_.push(workBuffer_.data(), bytesRead_);
    } else {
        preroll_.clear();
    }
}
