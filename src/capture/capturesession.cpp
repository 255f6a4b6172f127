#include "capture/capturesession.h"

#include <QCoreApplication>

#include <string>

#include "soundserver/directsounderror.h"
#include "common/messageboxes.h"
#include "common/textutils.h"
#include "settings/config.h"

namespace {

// Marks a rebuild in progress: freeing a ring processes events, and a user action served
// there must not start a second rebuild underneath the first.
class RebuildGuard {
public:
    explicit RebuildGuard(bool& flag) : flag_(flag) {
        if (flag_) CheckResult(DSERR_INVALIDCALL);
        flag_ = true;
    }
    ~RebuildGuard() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

CaptureSession::CaptureSession(Config& config, MessageBoxes& messages)
    : config_(config), messages_(messages) {}

CaptureSession::~CaptureSession() {
    try {
        close();
    } catch (...) {
        // Closing never fails the window's destruction.
    }
}

void CaptureSession::enumerateDevices() {
    enumerated_.Clear();
    deviceList_.Clear();
    enumerated_.Enumerate();
    bool first = true;
    for (const TDSDevice& device : enumerated_) {
        if (!first) deviceList_.Add(device);
        first = false;
    }
}

void CaptureSession::openDevice(int index) {
    if (index < 0 || static_cast<size_t>(index) >= deviceList_.Count())
        CheckResult(DSERR_INVALIDPARAM);
    freeBuffer(true);
    device_.reset();
    device_ = std::make_unique<TDirectSoundCapture>(deviceList_[static_cast<size_t>(index)].Guid);
}

void CaptureSession::DSInit(const WaveFormat& format) {
    captureFormat_ = format;
    layout_ = ringLayoutFor(captureFormat_);
    if (buffer_) freeBuffer(false);
    if (!device_) CheckResult(DSERR_INVALIDCALL);

    auto buffer =
        std::make_unique<TDirectSoundCaptureBuffer>(*device_, captureFormat_, layout_.ringSize);
    buffer->SetNotificationPositions(kRingBlocks, layout_.notifyPositions.data());
    buffer_ = std::move(buffer);
    attachHandler();
    if (ringHook_) ringHook_(layout_, buffer_.get());
}

void CaptureSession::start() {
    if (buffer_) buffer_->StartCapture(DSCBSTART_LOOPING);
}

void CaptureSession::stop() {
    if (buffer_) buffer_->StopCapture();
}

void CaptureSession::close() {
    freeBuffer(true);
    device_.reset();
}

void CaptureSession::reconfig(uint32_t rate, uint16_t channels) {
    RebuildGuard guard(rebuilding_);
    freeBuffer(false);
    DSInit(makeCaptureFormat(rate, channels));
    start();
}

void CaptureSession::cardselect(int index) {
    RebuildGuard guard(rebuilding_);
    if (index < 0) index = 0;
    config_.cardIndex = index;
    if (buffer_) {
        try {
            buffer_->StopCapture();
        } catch (const std::exception&) {
            // A server that went away cannot stop the stream; it is freed anyway.
        }
        // A notification already waiting for the main thread is handled now.
        QCoreApplication::processEvents();
        freeBuffer(true);
    }
    device_.reset();
    openDevice(index);
    try {
        DSInit(captureFormat_);
        start();
    } catch (const std::exception&) {
        messages_.showMessage(kCaptureInitErrorText, "Kestrova", MessageIcon::Error);
    }
}

void CaptureSession::setBlockHandler(BlockHandler handler) {
    blockHandler_ = std::move(handler);
    attachHandler();
}

uint64_t CaptureSession::bytesLost() const {
    return lostBefore_ + (buffer_ ? buffer_->BytesLost() : 0);
}

void CaptureSession::attachHandler() {
    if (!buffer_) return;
    if (!blockHandler_) {
        buffer_->OnNotify = nullptr;
        return;
    }
    buffer_->OnNotify = [this](TDirectSoundCaptureBuffer*, int) {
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
    handlerErrorShown_ = true;
    const std::string text = exceptionText(error);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    MessageBoxes& messages = messages_;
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
    TDirectSoundCaptureBuffer* old = buffer_.get();
    try {
        old->StopCapture();
    } catch (const std::exception&) {
        // The stream is gone with its server; freeing still works.
    }
    if (detach) old->OnNotify = nullptr;
    lostBefore_ += old->BytesLost();
    // ring() stays valid until the ring is gone: no notification runs on it afterwards.
    delete old;
    buffer_.release();
    if (ringHook_) ringHook_(layout_, nullptr);
}
