#pragma once
// One opened capture device: a source of the sound server (or the server's default source).
// Main thread only.

#include <optional>
#include <string>
#include <vector>

class TDirectSoundCaptureBuffer;

class TDirectSoundCapture {
public:
    // Opens the source named guid, or the default source when guid is absent. Raises
    // EDirectSoundError DSERR_NODRIVER when no server answers or no such source exists, unless
    // waitForSource: a source that is not there then is waited for (SourceAbsent), and its
    // buffers record silence until it appears.
    explicit TDirectSoundCapture(const std::optional<std::string>& guid,
                                 bool waitForSource = false);
    // Frees every capture buffer still created on this device.
    ~TDirectSoundCapture();

    TDirectSoundCapture(const TDirectSoundCapture&) = delete;
    TDirectSoundCapture& operator=(const TDirectSoundCapture&) = delete;

    // The source name, or absent for the default source.
    const std::optional<std::string>& SourceName() const { return source_; }
    // The named source was not there when the device was opened.
    bool SourceAbsent() const { return absent_; }

    // Every capture device object that exists, in creation order.
    static const std::vector<TDirectSoundCapture*>& Instances();

private:
    friend class TDirectSoundCaptureBuffer;
    void addBuffer(TDirectSoundCaptureBuffer* buffer);
    void removeBuffer(TDirectSoundCaptureBuffer* buffer);

    std::optional<std::string> source_;
    bool absent_ = false;
    std::vector<TDirectSoundCaptureBuffer*> buffers_;
};
