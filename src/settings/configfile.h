#pragma once
// Loading and saving the settings record and its defaults.

#include <cstdint>
#include <string>

#include "settings/config.h"

class MessageBoxes;

// Where the settings file may lie. programDir is the executable's folder, appDataDir the user's
// application-data folder ($XDG_CONFIG_HOME/kestrova); both end in '/'. musicDir is the user's
// music folder (see userMusicDir), which need not exist yet. An installed program's folders belong
// to the system: its programDir is the folder of its manual and never holds settings
// (programDirHoldsSettings false), even for a user who could write there.
struct SettingsFolders {
    std::string programDir;
    std::string appDataDir;
    std::string musicDir;
    bool programDirHoldsSettings = true;
};

// The folders of this user and this executable.
SettingsFolders systemSettingsFolders();

// The user's music folder, XDG_MUSIC_DIR, looked up as xdg-user-dirs does: from
// $XDG_CONFIG_HOME/user-dirs.dirs, else from the environment, else ~/Music; whether or not it
// exists. Without the trailing '/'; empty when no absolute path comes of it.
std::string userMusicDir();

// For an installed executable (PREFIX/bin/NAME with its data folder PREFIX/share/kestrova/
// present) that data folder, ending in '/'; empty for an executable anywhere else, which is
// then a program folder of its own.
std::string installedDataDir(const std::string& executable);

// Sets every stored field to its first-run default; settingsDir, autoStopEnabled and
// autoStopSeconds are left as they are.
void defaultconfig(Config& record, const SettingsFolders& folders);

// Fills record from fileName (always "kvr.xml") found in the program folder (when it holds
// settings) or else the application-data folder, or with the defaults. settingsDir becomes the
// folder the file was found in (as given in folders), empty when there was none. Never throws: a
// file that cannot be read or parsed is reported through messages ("Error loading settings. Default
// settings will be restored", information, OK), moved aside as fileName + ".broken" in its folder,
// and the defaults apply; settingsDir keeps that folder.
void loadconfig(const std::string& fileName, Config& record, const SettingsFolders& folders,
                MessageBoxes& messages);

// Writes record to fileName in the program folder, or in the application-data folder (created
// when missing) when the program folder or its file cannot be written or the program folder
// holds no settings. The old file is replaced
// only by a complete new one (temporary file, flushed, renamed over it), so a crash or a full
// disk never leaves a truncated file. When neither folder can be written, messages shows
// "Settings could not be saved: " with the path and the system's reason, and it returns false.
bool saveconfig(const std::string& fileName, const Config& record, const SettingsFolders& folders,
                MessageBoxes& messages);

// The file's exact text for record: 21 lines, CR LF, 7-bit, and a line more for each of the
// source element (while an application line is chosen), the preroll element (when
// prerollSeconds is above 0), the confirmations element (when askOnExit is off), the device
// element (when the device's server name is known), the flac element (when flacCompression is
// not 5), the opus element (when opusBitrate is not 96) and one schedule element per scheduled
// recording, in that order before the root's end.
std::string configToXml(const Config& record);

// Takes the stored fields from the text of a settings file, following the reading rules (names
// in any letter case and order, the last occurrence counts, unknown names ignored, a non-number
// integer reads as -1, the old-format rule, the defaults for the few attributes that may be
// missing). Returns false, with the reason in *error when given and record unchanged, when the
// text is not well-formed XML or a required element or attribute is missing. A schedule line that
// does not read as an entry is left out with a warning in the log. Fields that are
// not stored keep their values, except autoNameCounter, which becomes 0.
bool configFromXml(const std::string& bytes, Config& record, std::string* error = nullptr);
