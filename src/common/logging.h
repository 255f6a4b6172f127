#pragma once
// The logging categories, one per subsystem. Caught failures are logged at warning, with the
// call that failed and the library's own text; the server's loss and return at info; the rest
// is debug output, off unless asked for:
// QT_LOGGING_RULES="kestrova.*.debug=true" kestrova

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSoundServer)  // kestrova.soundserver: the server connection
Q_DECLARE_LOGGING_CATEGORY(lcCapture)      // kestrova.capture: devices, streams, the ring
Q_DECLARE_LOGGING_CATEGORY(lcMixer)        // kestrova.mixer: source lines and levels
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)     // kestrova.playback: the player and its decoder
Q_DECLARE_LOGGING_CATEGORY(lcWriters)      // kestrova.writers: WAV, MP3, WMA, FLAC, Opus files
Q_DECLARE_LOGGING_CATEGORY(lcRecorder)     // kestrova.recorder: recordings and their files
Q_DECLARE_LOGGING_CATEGORY(lcSettings)     // kestrova.settings: kvr.xml and the dialog
Q_DECLARE_LOGGING_CATEGORY(lcApp)          // kestrova.app: start-up, the window, shut-down
Q_DECLARE_LOGGING_CATEGORY(lcUi)           // kestrova.ui: hot keys, help, desktop integration
Q_DECLARE_LOGGING_CATEGORY(lcPortal)       // kestrova.portal: the desktop portal's shortcuts
