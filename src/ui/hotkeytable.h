#pragma once
// The seven global hot keys, all with Ctrl+Alt held, in registration order, and the rule that
// maps a pressed key's identifier to the actions it runs.

#include <QList>
#include <array>

enum class HotKeyAction { Record, PauseResume, Stop, Options, Help, OpenFile, Play };

struct HotKeyEntry {
    quint32 shortcut;  // HotKeyManager shortcut value
    char key;
    HotKeyAction action;
    const char* portalId;     // the key's id in the desktop portal's session
    const char* description;  // what the desktop shows for it
};

inline constexpr std::array<HotKeyEntry, 7> kHotKeyTable{{
    {0xC052, 'R', HotKeyAction::Record, "record", "Start recording"},
    {0xC055, 'U', HotKeyAction::PauseResume, "pause", "Pause or resume"},
    {0xC053, 'S', HotKeyAction::Stop, "stop", "Stop recording or playback"},
    {0xC04F, 'O', HotKeyAction::Options, "options", "Open the options window"},
    {0xC048, 'H', HotKeyAction::Help, "help", "Open the manual"},
    {0xC046, 'F', HotKeyAction::OpenFile, "open-file", "Open an audio file to play"},
    {0xC050, 'P', HotKeyAction::Play, "play", "Play"},
}};

// Identifiers returned when the table's keys were registered, in table order; 0 = failed.
using HotKeyIds = std::array<quint16, kHotKeyTable.size()>;

// The actions for a pressed key's identifier, in table order: every entry whose identifier
// equals index. Record runs only while the Record button is enabled (a second start during a
// recording would leave the first file unfinished); the others run whatever their buttons'
// state. Identifier 0 never matches.
QList<HotKeyAction> hotKeyActions(quint16 index, const HotKeyIds& ids, bool recordEnabled);
