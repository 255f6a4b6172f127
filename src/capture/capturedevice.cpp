/*
 * Opens a capture device by asking the sound server whether its named source exists, and keeps a
 * process-wide list of the open devices. The constructor waits under the mainloop lock while
 * sourceFound fills in a Lookup on its stack. Streams attach and detach through addBuffer and
 * removeBuffer, and the destructor deletes those still attached.
 */
#include "capture/capturedevice.h"
#include "soundserver/callbackbarrier.h"

#include <algorithm>

#include "soundserver/soundservererror.h"
#include "soundserver/pulseconnection.h"
#include "capture/capturestream.h"

// Main thread, plus the mainloop thread in sourceFound (copies one flag under the mainloop
// lock, which the main thread holds while it waits).

namespace {

std::vector<CaptureDevice*>& registry() {
    static std::vector<CaptureDevice*> devices;
    return devices;
}

struct Lookup {
    bool found = false;
};

void sourceFound(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    callbackBarrier("sourceFound", [&] {
        if (eol == 0 && info) static_cast<Lookup*>(userdata)->found = true;
        // The closing call (eol nonzero, end of list or error) wakes the waiting thread; an
        // unknown name gets only this one, so found stays false.
        if (eol != 0) PulseConnection::instance().signal();
    });
}

}  // namespace

CaptureDevice::CaptureDevice(const std::optional<std::string>& source, bool waitForSource)
    : source_(source) {
    PulseConnection& connection = PulseConnection::instance();
    {
        PulseConnection::Lock lock(connection);
        pa_context* context = connection.context();
        if (!context) throwPulseError(connection.lastError(), "Opening the recording device");
        if (source_) {
            Lookup lookup;
            connection.complete(pa_context_get_source_info_by_name(context, source_->c_str(),
                                                                   sourceFound, &lookup));
            if (!lookup.found && !waitForSource)
                throwPulseError(PA_ERR_NOENTITY,
                                "Opening the recording device \"" + *source_ + "\"");
            // Reached with found false only under waitForSource; the default source is not looked
            // up, so absent_ stays false.
            absent_ = !lookup.found;
        }
    }
    // Registered last, so a constructor that throws leaves no dangling pointer behind.
    registry().push_back(this);
}

CaptureDevice::~CaptureDevice() {
    while (!buffers_.empty()) delete buffers_.back();  // each removes itself
    auto& devices = registry();
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

const std::vector<CaptureDevice*>& CaptureDevice::Instances() {
    return registry();
}

void CaptureDevice::addBuffer(CaptureStream* buffer) {
    buffers_.push_back(buffer);
}

void CaptureDevice::removeBuffer(CaptureStream* buffer) {
    // The destructor's loop ends only because this shrinks buffers_.
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}
