/*
 * Keeps the device lists, the open recording device and its ring in step, and rebuilds them when
 * the device or the format changes. config_.cardIndex is an index into deviceList_, the list
 * without the server's first entry. A ring needs an open device, so the order is openDevice,
 * openStream, start; taking down runs through freeBuffer before the device is dropped. Captured
 * blocks reach the caller's handler through the stream's OnNotify, which attachHandler sets on
 * every new stream.
 */
#include "capture/capturesession.h"

#include <QCoreApplication>

#include <algorithm>
#include <string>

#include "common/logging.h"
#include "common/messageboxes.h"
#include "common/textutils.h"
#include "settings/settings.h"
#include "soundserver/soundservererror.h"

namespace {

// Marks a rebuild in progress: a block handler run inside it must not start a second rebuild
// underneath the first.
class RebuildGuard {
public:
    // Refuses a nested rebuild before touching the flag. A constructor that throws gets no
    // destructor call, so the outer rebuild's flag stays set until its own guard ends.
    explicit RebuildGuard(bool& flag) : flag_(flag) {
        if (flag_) throwSoundError(SoundError::InvalidCall, "Switching the recording device");
        flag_ = true;
    }
    ~RebuildGuard() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

CaptureSession::CaptureSession(Settings& settings, MessageBoxes& messages)
    : settings_(settings), config_(settings.record()), messages_(messages) {}

CaptureSession::~CaptureSession() {
    try {
        close();
    } catch (...) {
        // Closing never fails the window's destruction.
        qCWarning(lcCapture, "Closing capture: %s",
                  exceptionText(std::current_exception()).c_str());
    }
}

void CaptureSession::enumerateDevices() {
    // Both lists are emptied before the server is asked, so a listing that throws cannot leave the
    // previous devices on show.
    enumerated_.Clear();
    deviceList_.Clear();
    enumerated_.Enumerate();
    bool first = true;
    for (const SourceEntry& device : enumerated_) {
        if (!first) deviceList_.Add(device);
        first = false;
    }
}

std::optional<std::string> CaptureSession::chosenDeviceName() const {
    // The open device decides before the index does, because the index may already point
    // elsewhere: cardselect stores the new one before it drops the old device.
    if (device_) return device_->SourceName();
    if (config_.cardIndex >= 0 && static_cast<size_t>(config_.cardIndex) < deviceList_.Count())
        return deviceList_[static_cast<size_t>(config_.cardIndex)].Source;
    return std::nullopt;
}

void CaptureSession::keepStoredDevice(const std::string& source, const std::string& description) {
    if (source.empty() || deviceList_.empty()) return;
    for (size_t i = 0; i < deviceList_.Count(); ++i) {
        if (deviceList_[i].Source == source) {
            settings_.setRecordingDevice(static_cast<int>(i));
            return;
        }
    }
    // With known devices A and B, a cardIndex of 1 gives A, the missing device, B. A cardIndex of
    // 5 is cut to 2, which the loop never reaches, so the check after it appends the entry. A
    // negative index puts it first.
    const size_t at = std::min<size_t>(
        config_.cardIndex >= 0 ? static_cast<size_t>(config_.cardIndex) : 0, deviceList_.Count());
    SourceList withGone;
    for (size_t i = 0; i < deviceList_.Count(); ++i) {
        if (i == at) withGone.Add({source, description.empty() ? source : description, "", false});
        withGone.Add(deviceList_[i]);
    }
    if (at == deviceList_.Count())
        withGone.Add({source, description.empty() ? source : description, "", false});
    deviceList_ = std::move(withGone);
    settings_.setRecordingDevice(static_cast<int>(at));
}

bool CaptureSession::refreshDevices() {
    SourceList fresh;
    fresh.Enumerate();
    if (fresh.empty()) return false;  // no server: what was known stays

    // Asked before deviceList_ is replaced below: without an open device the name is looked up by
    // cardIndex in the old list.
    const std::optional<std::string> chosen = chosenDeviceName();
    SourceList list;
    bool first = true;
    int chosenAt = -1;
    for (const SourceEntry& device : fresh) {
        if (first) {
            first = false;
            continue;
        }
        // Count() is read before Add, so this is the index the device is about to get in the new
        // list, which is one less than its place in fresh.
        if (chosen && device.Source == chosen) chosenAt = static_cast<int>(list.Count());
        list.Add(device);
    }
    if (chosen && chosenAt < 0) {
        // The chosen device is gone: it stays in the list, where it was as far as possible.
        SourceEntry gone{chosen, *chosen, "", false};
        for (const SourceEntry& device : deviceList_) {
            if (device.Source != chosen) continue;
            gone.Description = device.Description;
            gone.Module = device.Module;
        }
        const size_t at = std::min<size_t>(
            config_.cardIndex >= 0 ? static_cast<size_t>(config_.cardIndex) : 0, list.Count());
        SourceList withGone;
        for (size_t i = 0; i < list.Count(); ++i) {
            if (i == at) withGone.Add(gone);
            withGone.Add(list[i]);
        }
        if (at == list.Count()) withGone.Add(gone);
        list = std::move(withGone);
        chosenAt = static_cast<int>(at);
    }

    // A different count settles it, which also keeps the loop's index inside both lists. A change
    // of Module alone is not reported.
    bool changed = list.Count() != deviceList_.Count();
    for (size_t i = 0; !changed && i < list.Count(); ++i)
        changed = list[i].Source != deviceList_[i].Source ||
                  list[i].Description != deviceList_[i].Description ||
                  list[i].Present != deviceList_[i].Present;
    enumerated_ = std::move(fresh);
    deviceList_ = std::move(list);
    // The index follows the device, not the position: when an entry before a chosen entry 2
    // disappears, 1 is stored.
    if (chosenAt >= 0) settings_.setRecordingDevice(chosenAt);
    return changed;
}

void CaptureSession::openDevice(int index) {
    // Checked before anything is freed, so a bad index leaves the present ring and device as they
    // are.
    if (index < 0 || static_cast<size_t>(index) >= deviceList_.Count())
        throwSoundError(SoundError::NoSuchDevice, "Opening the chosen recording device");
    freeBuffer(true);
    device_.reset();
    const SourceEntry& entry = deviceList_[static_cast<size_t>(index)];
    device_ = std::make_unique<CaptureDevice>(entry.Source, !entry.Present);
}

void CaptureSession::openStream(const WaveFormat& format) {
    captureFormat_ = format;
    layout_ = ringLayoutFor(captureFormat_);
    // layout_ is already the new one here, so the hook call made by freeBuffer carries the new
    // layout with its null ring.
    if (buffer_) freeBuffer(false);
    if (!device_) throwSoundError(SoundError::InvalidCall, "Opening the recording stream");

    // Held in a local until its positions are set, so a throw on the way leaves buffer_ empty
    // rather than holding a half-prepared ring.
    auto buffer =
        std::make_unique<CaptureStream>(*device_, captureFormat_, layout_.ringSize);
    buffer->setNotificationPositions(kRingBlocks, layout_.notifyPositions.data());
    buffer_ = std::move(buffer);
    attachHandler();
    if (ringHook_) ringHook_(layout_, buffer_.get());
}

void CaptureSession::start() {
    if (buffer_) buffer_->startCapturing();
}

void CaptureSession::stop() {
    if (buffer_) buffer_->stopCapturing();
}

void CaptureSession::close() {
    freeBuffer(true);
    // The stream refers to its device and unregisters from it when destroyed, so the device has to
    // go second.
    device_.reset();
}

void CaptureSession::reconfig(uint32_t rate, uint16_t channels) {
    RebuildGuard guard(rebuilding_);
    // Only the ring is replaced; the device stays open. If openStream then throws, the session is
    // left with a device and no ring.
    freeBuffer(false);
    openStream(makeCaptureFormat(rate, channels));
    start();
}

void CaptureSession::cardselect(int index) {
    RebuildGuard guard(rebuilding_);
    if (index < 0) index = 0;
    settings_.setRecordingDevice(index);
    if (buffer_) {
        try {
            buffer_->stopCapturing();
        } catch (const std::exception& error) {
            // A server that went away cannot stop the stream; it is freed anyway.
            qCWarning(lcCapture, "Stopping the stream before a device switch: %s", error.what());
        }
        // The blocks the old ring holds are handled now, as its waiting notification would have
        // (that one goes with the ring). No event loop runs here: another click or a close
        // waits until the switch is done instead of starting underneath it.
        if (buffer_->OnNotify) buffer_->OnNotify(buffer_.get(), -1);
        freeBuffer(true);
    }
    device_.reset();
    // Outside the try below: a failure here reaches the caller, with the old ring and device
    // already gone.
    openDevice(index);
    try {
        openStream(captureFormat_);
        start();
    } catch (const std::exception& error) {
        qCWarning(lcCapture, "Starting capture on recording device %d: %s", index + 1,
                  error.what());
        messages_.showMessage(std::string(kCaptureInitErrorText) + "\n\n" + error.what(),
                              "Kestrova", MessageIcon::Error);
    }
}

void CaptureSession::setBlockHandler(BlockHandler handler) {
    blockHandler_ = std::move(handler);
    attachHandler();
}

uint64_t CaptureSession::bytesLost() const {
    // freeBuffer adds a ring's count to lostBefore_ before deleting it, so the total does not fall
    // back at a rebuild.
    return lostBefore_ + (buffer_ ? buffer_->BytesLost() : 0);
}

void CaptureSession::attachHandler() {
    if (!buffer_) return;
    if (!blockHandler_) {
        buffer_->OnNotify = nullptr;
        return;
    }
    buffer_->OnNotify = [this](CaptureStream*, int) {
        // A copy: the handler may replace itself.
        const BlockHandler handler = blockHandler_;
        if (!handler) return;
        try {
            handler();
        } catch (...) {
            reportHandlerError(std::current_exception());
        }
    };
}

void CaptureSession::reportHandlerError(const std::exception_ptr& error) {
    if (handlerErrorShown_) return;
    // Never cleared again, so later errors are neither logged nor shown.
    handlerErrorShown_ = true;
    const std::string text = exceptionText(error);
    qCWarning(lcCapture, "Processing a captured block: %s", text.c_str());
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    MessageBoxes& messages = messages_;
    // The queued call may run after the session is gone. It therefore captures no this, and uses
    // messages only while alive_ still exists.
    const std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        app,
        [alive, &messages, text] {
            if (alive.lock()) messages.showMessage(text, "Error", MessageIcon::Error);
        },
        Qt::QueuedConnection);
}

void CaptureSession::freeBuffer(bool detach) {
    if (!buffer_) return;
    CaptureStream* old = buffer_.get();
    try {
        old->stopCapturing();
    } catch (const std::exception& error) {
        // The stream is gone with its server; freeing still works.
        qCWarning(lcCapture, "Stopping the stream before freeing it: %s", error.what());
    }
    if (detach) old->OnNotify = nullptr;
    lostBefore_ += old->BytesLost();
    // ring() stays valid until the ring is gone: no notification runs on it afterwards.
    delete old;
    // The object is already deleted; release() just empties the pointer without a second delete,
    // so ring() is null by the time the hook runs.
    buffer_.release();
    if (ringHook_) ringHook_(layout_, nullptr);
}
