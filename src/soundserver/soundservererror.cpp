/*
 * Turns a kind of failure into a readable sentence and raises it as an exception. checkSound()
 * passes a failure to throwSoundError(), which builds a SoundServerError; its constructor has
 * soundErrorMessage() compose the sentence, so what() gives the whole text while kind, code and
 * library text stay readable on their own.
 */
#include "soundserver/soundservererror.h"

const char* soundErrorText(SoundError kind) {
    switch (kind) {
        case SoundError::None:
            return "no error";
        case SoundError::NoServer:
            return "no sound server is running";
        case SoundError::ServerLost:
            return "the connection to the sound server was lost";
        case SoundError::NoSuchDevice:
            return "the sound server has no such device";
        case SoundError::DeviceGone:
            return "the device went away";
        case SoundError::FormatRefused:
            return "the sound server does not take this sample format";
        case SoundError::Busy:
            return "the device is in use";
        case SoundError::TimedOut:
            return "the sound server did not answer in time";
        case SoundError::Refused:
            return "the sound server refused access";
        case SoundError::InvalidArgument:
            return "a size or position was out of range";
        case SoundError::InvalidCall:
            return "it cannot be done at this moment";
        case SoundError::Unsupported:
            return "the sound server does not support it";
        case SoundError::Other:
            // Leaves the switch for the general text below, which also serves a value outside the
            // enum. Without a default label, a compiler can warn when a new kind has no text here.
            break;
    }
    return "the sound server reported an error";
}

std::string soundErrorMessage(SoundError kind, const std::string& failed,
                              const std::string& libraryText) {
    // "Playing" with TimedOut and "Timeout" gives "Playing failed: the sound server did not answer
    // in time (Timeout)".
    std::string message = (failed.empty() ? std::string("A sound server call") : failed) +
                          " failed: " + soundErrorText(kind);
    if (!libraryText.empty()) message += " (" + libraryText + ")";
    return message;
}

SoundServerError::SoundServerError(SoundError kind, const std::string& failed, int libraryCode,
                                   const std::string& libraryText)
    : std::runtime_error(soundErrorMessage(kind, failed, libraryText)),
      kind_(kind),
      libraryCode_(libraryCode),
      libraryText_(libraryText) {}

void throwSoundError(SoundError kind, const std::string& failed) {
    throw SoundServerError(kind == SoundError::None ? SoundError::Other : kind, failed);
}

void checkSound(SoundError result, const std::string& failed) {
    if (result != SoundError::None) throwSoundError(result, failed);
}
