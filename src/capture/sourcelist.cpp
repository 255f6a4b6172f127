#include "capture/sourcelist.h"
#include "soundserver/callbackbarrier.h"

#include "soundserver/soundservererror.h"
#include "soundserver/pulseconnection.h"

// Entered by the main thread (Enumerate) and by the mainloop thread (the list callback, which
// only copies into the vector the main thread waits on; the mainloop lock orders the two).

namespace {

struct Listing {
    std::vector<SourceEntry> found;
};

void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    callbackBarrier("sourceListed", [&] {
        auto* listing = static_cast<Listing*>(userdata);
        if (eol == 0 && info) {
            SourceEntry device;
            device.Source = info->name ? info->name : "";
            device.Description = info->description ? info->description : device.Source.value();
            device.Module = info->driver ? info->driver : "";
            listing->found.push_back(std::move(device));
        }
        if (eol != 0) PulseConnection::instance().signal();
    });
}

}  // namespace

void SourceList::Enumerate() {
    PulseConnection& connection = PulseConnection::instance();
    PulseConnection::Lock lock(connection);
    pa_context* context = connection.context();
    if (!context) return;  // no server: no devices at all

    Listing listing;
    if (!connection.complete(pa_context_get_source_info_list(context, sourceListed, &listing)))
        throwPulseError(connection.lastError(), "Listing the recording devices");

    items_.push_back(SourceEntry{std::nullopt, "Default input", ""});
    for (SourceEntry& device : listing.found) items_.push_back(std::move(device));
}
