#pragma once
// The main window's capture side, without widgets: the device lists, the open capture device,
// the capture format, the ring's layout and the running capture buffer, and the operations
// that build and rebuild them (openStream, reconfig, cardselect).
//
// Main thread only. The block handler runs on the main thread once per notification (never two
// at a time); cardselect processes pending events before it frees the old ring, so a
// notification already waiting is handled on it first; freeing a ring otherwise drops what it
// had not yet delivered.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capturedevice.h"
#include "capture/capturestream.h"
#include "capture/sourcelist.h"
#include "common/audioformat.h"
#include "common/capturering.h"

struct Config;
class Settings;
class MessageBoxes;

// Shown by cardselect when the new device's ring cannot be set up.
inline constexpr const char* kCaptureInitErrorText = "Sound Capture Initialization Error";

class CaptureSession {
public:
    // The block processing (the buffer's OnNotify), run on the main thread per notification.
    // An exception it lets escape is shown once (the first one's text in an error box, opened
    // from the event loop after the handler has returned, so capture is never held up by it)
    // and capture goes on with the next block.
    using BlockHandler = std::function<void()>;
    // Called whenever the ring is rebuilt, with the new layout and ring, and with a null ring
    // when the ring is freed: the block processing resets its read cursor and work buffer.
    using RingHook = std::function<void(const RingLayout& layout, CaptureRing* ring)>;

    // The device chosen (cardIndex) changes through settings; messages shows cardselect's error
    // box.
    CaptureSession(Settings& settings, MessageBoxes& messages);
    // Stops and frees the ring (processing events while its thread ends), then the device.
    ~CaptureSession();

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Fills enumeratedCaptureDevices and captureDeviceList (every entry but the first). No
    // server leaves both empty; a server failing while listing raises SoundServerError.
    void enumerateDevices();
    const SourceList& enumeratedCaptureDevices() const { return enumerated_; }
    const SourceList& captureDeviceList() const { return deviceList_; }
    // Reads the server's sources again (after it reported a source appearing or leaving): the
    // list becomes the server's current one, in its order, except that the device in use (or
    // chosen by config.cardIndex) keeps an entry, marked not Present, while the server lacks
    // it; config.cardIndex moves with that device. True when the list changed. No server
    // leaves everything as it is; a server failing while listing raises SoundServerError.
    bool refreshDevices();
    // Start-up: the device the settings name by its source (the description shown with it):
    // config.cardIndex becomes its entry; one the server lacks gets an entry, marked not
    // Present, at config.cardIndex as far as possible, and is waited for when opened. Nothing
    // for an empty source or an empty list (no server).
    void keepStoredDevice(const std::string& source, const std::string& description);
    // The source name of the device in use or chosen; absent when there is none.
    std::optional<std::string> chosenDeviceName() const;

    // Opens entry index of captureDeviceList as the capture device (any previous ring and
    // device are freed first); an entry not Present is waited for. Raises SoundServerError
    // (SoundError::NoSuchDevice for an index outside the list).
    void openDevice(int index);
    bool hasDevice() const { return device_ != nullptr; }

    // Sizes the ring for format, creates the capture buffer on the open device with the 16
    // notification offsets and attaches the block handler. Does not start it. A ring that
    // still exists is freed first.
    void openStream(const WaveFormat& format);
    // Starts or stops the ring (looping); nothing when there is none.
    void start();
    void stop();
    // Stops, detaches and frees the ring, then frees the device.
    void close();

    // Rebuilds the ring for a new format and starts it. Errors reach the caller.
    void reconfig(uint32_t rate, uint16_t channels);
    // Switches to entry index of captureDeviceList (negative means 0; stored in
    // config.cardIndex). Opening the device raises on failure; setting up its ring shows
    // kCaptureInitErrorText instead. The mixer side is the caller's.
    void cardselect(int index);

    void setBlockHandler(BlockHandler handler);
    void setRingRebuiltHook(RingHook hook) { ringHook_ = std::move(hook); }

    const WaveFormat& captureFormat() const { return captureFormat_; }
    // The format openStream will be called with at start-up.
    void setCaptureFormat(const WaveFormat& format) { captureFormat_ = format; }
    const RingLayout& layout() const { return layout_; }
    // The running ring, or null when there is none.
    CaptureRing* ring() const { return buffer_.get(); }
    CaptureStream* buffer() const { return buffer_.get(); }
    CaptureDevice* device() const { return device_.get(); }
    // Bytes lost since this session was created, over every ring it has had.
    uint64_t bytesLost() const;
    // The running ring's view of its sound server; a default link (not lost) without a ring.
    CaptureStream::ServerLink serverLink() const {
        return buffer_ ? buffer_->Link() : CaptureStream::ServerLink{};
    }

private:
    void attachHandler();
    void reportHandlerError(const std::exception_ptr& error);
    void freeBuffer(bool detach);

    Settings& settings_;
    const Config& config_;  // settings_.record()
    MessageBoxes& messages_;
    SourceList enumerated_;
    SourceList deviceList_;
    std::unique_ptr<CaptureDevice> device_;
    std::unique_ptr<CaptureStream> buffer_;
    WaveFormat captureFormat_;
    RingLayout layout_;
    BlockHandler blockHandler_;
    RingHook ringHook_;
    uint64_t lostBefore_ = 0;
    bool rebuilding_ = false;
    bool handlerErrorShown_ = false;
    // Expires with the session: an error box still queued then is not opened.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
