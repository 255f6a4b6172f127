#pragma once
// One opened capture device: a source of the sound server (or the server's default source).
// Main thread only.

#include <optional>
#include <string>
#include <vector>

class CaptureStream;

class CaptureDevice {
public:
    // Opens the source named source, or the default source when source is absent. Raises
    // SoundServerError (NoServer, NoSuchDevice) when no server answers or no such source exists,
    // unless waitForSource: a source that is not there then is waited for (SourceAbsent), and its
    // buffers record silence until it appears.
    explicit CaptureDevice(const std::optional<std::string>& source,
                                 bool waitForSource = false);
    // Frees every capture buffer still created on this device.
    ~CaptureDevice();

    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // The source name, or absent for the default source.
    const std::optional<std::string>& SourceName() const { return source_; }
    // The named source was not there when the device was opened.
    bool SourceAbsent() const { return absent_; }

    // Every capture device object that exists, in creation order.
    static const std::vector<CaptureDevice*>& Instances();

private:
    friend class CaptureStream;
    void addBuffer(CaptureStream* buffer);
    void removeBuffer(CaptureStream* buffer);

    std::optional<std::string> source_;
    bool absent_ = false;
    std::vector<CaptureStream*> buffers_;
};
