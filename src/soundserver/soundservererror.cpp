#include "soundserver/soundservererror.h"

#include <cstdio>

CodedError::CodedError(const std::string& message, int32_t code)
    : std::runtime_error(message), code_(code) {}

std::string soundServerErrorText(int32_t code) {
    struct Entry {
        int32_t code;
        const char* text;
    };
    static constexpr Entry kTable[] = {
        {DSERR_UNSUPPORTED, "The function called is not supported at this time"},
        {DSERR_GENERIC, "An undetermined error occured inside the DSound subsystem"},
        {DSERR_NOAGGREGATION, "This object does not support aggregation"},
        {DSERR_OUTOFMEMORY,
         "The DSound subsystem couldn't allocate sufficient memory to complete the caller's "
         "request."},
        {DSERR_INVALIDPARAM, "An invalid parameter was passed to the returning function."},
        {DSERR_ALLOCATED,
         "The call failed because resources (such as a priority level) were already being used "
         "by another caller."},
        {DSERR_CONTROLUNAVAIL,
         "The control (vol,pan,etc.) requested by the caller is not available."},
        {DSERR_INVALIDCALL, "This call is not valid for the current state of this object"},
        {DSERR_PRIOLEVELNEEDED,
         "The caller does not have the priority level required for the function to succeed."},
        {DSERR_BADFORMAT, "The specified WAVE format is not supported"},
        {DSERR_NODRIVER, "No sound driver is available for use"},
        {DSERR_ALREADYINITIALIZED, "This object is already initialized"},
        {DSERR_BUFFERLOST, "The buffer memory has been lost, and must be Restored."},
        {DSERR_OTHERAPPHASPRIO,
         "Another app has a higher priority level, preventing this call from succeeding."},
        {DSERR_UNINITIALIZED,
         "The Initialize() member on the Direct Sound Object has not been called or called "
         "successfully before calls to other members."},
    };
    for (const Entry& entry : kTable)
        if (entry.code == code) return entry.text;
    return "Unrecognized error value.";
}

std::string soundServerErrorMessage(int32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(static_cast<uint32_t>(code)));
    return std::string("Sound server call failed: ") + hex + "\r" + soundServerErrorText(code);
}

void CheckResult(int32_t code) {
    if (code == DS_OK) return;
    throw SoundServerError(soundServerErrorMessage(code), code);
}
