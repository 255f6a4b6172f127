#pragma once
// What can go wrong in a call on the sound server, or in capture and playback around it, in
// words a user understands. The library's own error code and text travel with it, so nothing
// the server said is lost on the way to the message box or the log.

#include <stdexcept>
#include <string>

enum class SoundError {
    None,             // no failure (a result that reports success)
    NoServer,         // no sound server answers
    ServerLost,       // the connection to the sound server broke
    NoSuchDevice,     // the server has no such source or sink
    DeviceGone,       // the device, or the stream on it, went away
    FormatRefused,    // the sample format is not taken
    Busy,             // the device is in use
    TimedOut,         // the server did not answer in time
    Refused,          // access was refused
    InvalidArgument,  // a size, offset or value out of range
    InvalidCall,      // a call at a time it cannot be made (nothing open, a switch under way)
    Unsupported,      // the server does not offer what was asked for
    Other,            // anything else; the library's text says more
};

// The kind in plain words, lower case, to follow "failed: " ("no sound server is running").
const char* soundErrorText(SoundError kind);

class SoundServerError : public std::runtime_error {
public:
    // failed: what failed, in the user's words ("Opening the recording device"); libraryCode
    // and libraryText: the library's own error (PA_ERR_* and pa_strerror), 0 and empty when the
    // failure is found by our own code.
    SoundServerError(SoundError kind, const std::string& failed, int libraryCode = 0,
                     const std::string& libraryText = {});

    SoundError kind() const { return kind_; }
    int libraryCode() const { return libraryCode_; }
    const std::string& libraryText() const { return libraryText_; }

private:
    SoundError kind_;
    int libraryCode_;
    std::string libraryText_;
};

// A failure of the capture layer's own bookkeeping (notification positions). Message only.
class CaptureWrapperError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "<failed> failed: <kind in words>", then " (<library text>)" when the library said something.
std::string soundErrorMessage(SoundError kind, const std::string& failed,
                              const std::string& libraryText = {});

// Raises SoundServerError for kind; SoundError::None is raised as Other (a call failed without
// saying why).
[[noreturn]] void throwSoundError(SoundError kind, const std::string& failed);

// Returns for SoundError::None, raises for every other kind.
void checkSound(SoundError result, const std::string& failed);
