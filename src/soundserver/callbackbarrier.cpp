/*
 * Logs a failure caught in a sound-server callback as a warning and swallows anything the logging
 * itself throws, so nothing escapes into libpulse.
 */
#include "soundserver/callbackbarrier.h"

#include "common/logging.h"

void logCallbackFailure(const char* what, const char* why) noexcept {
    try {
        if (why) {
            qCWarning(lcSoundServer, "%s failed inside a sound-server callback: %s", what, why);
        } else {
            qCWarning(lcSoundServer, "%s failed inside a sound-server callback", what);
        }
    } catch (...) {
        // Nothing more can be told.
    }
}
