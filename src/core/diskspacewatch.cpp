// Main thread only (see diskspacewatch.h); no lock.

#include "core/diskspacewatch.h"

#include <algorithm>
#include <cstdio>

#include "common/audioformat.h"
#include "common/clock.h"
#include "common/freespace.h"
#include "core/recorderview.h"
#include "core/recordingcontroller.h"
#include "settings/config.h"

namespace {

// "0.9 MB", one decimal.
std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

}  // namespace

DiskSpaceWatch::DiskSpaceWatch(const Config& config, const WaveFormat& captureFormat,
                               RecorderView& view, const Clock& clock,
                               RecordingController& controller)
    : config_(config),
      captureFormat_(captureFormat),
      view_(view),
      clock_(clock),
      controller_(controller),
      freeSpace_(&systemFreeSpace()) {}

void DiskSpaceWatch::setFreeSpace(const FreeSpace* freeSpace) {
    // Null is replaced here, so freeSpace_ always points to something and the checks use it
    // without testing.
    freeSpace_ = freeSpace ? freeSpace : &systemFreeSpace();
}

uint64_t DiskSpaceWatch::bytesPerSecond() const {
    const RecordingState& state = controller_.state();
    const uint32_t writerRate = state.activeWriter ? state.activeWriter->bytesPerSecond() : 0;
    // No format takes more than its uncompressed capture.
    return writerRate > 0 ? writerRate : captureFormat_.byteRate;
}

uint64_t DiskSpaceWatch::warnBytes() const {
    // The larger limit wins: at 176400 bytes per second, 120 seconds need 21168000 bytes, just
    // over the 20971520 of kWarnBytes; at 16000 they need 1920000, so kWarnBytes applies.
    return std::max<uint64_t>(kWarnBytes, bytesPerSecond() * kWarnSeconds);
}

uint64_t DiskSpaceWatch::stopBytes() const {
    return std::max<uint64_t>(kStopBytes, bytesPerSecond() * kStopSeconds);
}

std::string DiskSpaceWatch::warningText(uint64_t freeBytes, uint64_t bytesPerSecond) {
    // Both divisions round down: 30000000 bytes at 176400 per second last 170 seconds, shown as 2
    // min. A rate of 0 skips the division and reads as under 1 min.
    const uint64_t minutes = bytesPerSecond > 0 ? freeBytes / bytesPerSecond / 60 : 0;
    if (minutes == 0) return "Disk space left: under 1 min";
    return "Disk space left: " + std::to_string(minutes) + " min";
}

void DiskSpaceWatch::showWarning(const std::string& text) {
    // Unchanged text is not sent again. An empty text while no warning is up also ends here, so
    // the line keeps what others wrote on it.
    if (text == shown_) return;
    shown_ = text;
    view_.showInfo(text);
}

bool DiskSpaceWatch::check() {
    const RecordingState& state = controller_.state();
    if (!state.activeWriter) {
        // Forgetting the last check lets the next file be checked on its first call instead of
        // waiting out the interval.
        checked_ = false;
        showWarning({});
        return true;
    }
    const int64_t now = clock_.monotonicMs();
    if (checked_ && now - lastCheckMs_ < kIntervalMs) return true;
    checked_ = true;
    lastCheckMs_ = now;

    const std::optional<uint64_t> free = freeSpace_->freeBytes(state.activeWriter->path());
    if (!free) return true;  // nothing to go by: the writer reports a failed write itself
    // Leaving here below the limit also keeps the unsigned subtraction further down from wrapping
    // around. Free space exactly at the limit goes on recording.
    if (*free < stopBytes()) {
        endRecording("Recording stopped", *free);
        return false;
    }
    // The minutes until the recording would be stopped.
    showWarning(*free < warnBytes() ? warningText(*free - stopBytes(), bytesPerSecond()) : "");
    return true;
}

bool DiskSpaceWatch::roomForNextPart() {
    const RecordingState& state = controller_.state();
    // Split parts go into the destination folder; the current file is the fallback to ask.
    std::string where = config_.archiveDir;
    // An empty folder is not asked about; it counts as unknown, like a failed query, and leads to
    // the current file's path.
    std::optional<uint64_t> free = where.empty() ? std::nullopt : freeSpace_->freeBytes(where);
    if (!free && state.activeWriter) free = freeSpace_->freeBytes(state.activeWriter->path());
    // Unknown free space counts as enough, so a failed query alone never ends a recording.
    if (!free || *free >= stopBytes()) return true;
    endRecording("Recording stopped before its next part", *free);
    return false;
}

void DiskSpaceWatch::endRecording(const std::string& what, uint64_t freeBytes) {
    // The controller finishes the file before it composes its message. Afterwards no writer is
    // open, so the check state and the warning are reset for the next file.
    controller_.endRecording(what + ": the disk is almost full (" + megabytes(freeBytes) +
                             " left).");
    checked_ = false;
    showWarning({});
}
