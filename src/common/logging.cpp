#include "common/logging.h"

// Warnings and information (a server lost and back) are shown by default; debug output only
// when switched on.
Q_LOGGING_CATEGORY(lcSoundServer, "kestrova.soundserver", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCapture, "kestrova.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMixer, "kestrova.mixer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayback, "kestrova.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWriters, "kestrova.writers", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecorder, "kestrova.recorder", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "kestrova.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "kestrova.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "kestrova.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPortal, "kestrova.portal", QtInfoMsg)
