#pragma once
// The program's command line, read before the application object exists, so that asking for
// the help or the version needs neither a display nor a sound server.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "schedule/schedule.h"
#include "ui/hotkeytable.h"

// The actions the command line hands to the program, each doing what its hot key does:
// "--" + option. The option's name is also the request the running instance is sent.
struct CommandLineAction {
    std::string_view option;
    HotKeyAction action;
    std::string_view help;
};

inline constexpr std::array<CommandLineAction, 7> kCommandLineActions{{
    {"record", HotKeyAction::Record, "start recording, as Ctrl+Alt+R does"},
    {"pause", HotKeyAction::PauseResume, "pause or resume, as Ctrl+Alt+U does"},
    {"stop", HotKeyAction::Stop, "stop recording or playing, as Ctrl+Alt+S does"},
    {"options", HotKeyAction::Options, "open the settings window, as Ctrl+Alt+O does"},
    {"manual", HotKeyAction::Help, "open the manual, as Ctrl+Alt+H does"},
    {"open-file", HotKeyAction::OpenFile, "choose an audio file to play, as Ctrl+Alt+F does"},
    {"play", HotKeyAction::Play, "play, as Ctrl+Alt+P does"},
}};

// The entry of kCommandLineActions named option (without dashes); null when there is none.
const CommandLineAction* commandLineAction(std::string_view option);

struct CommandLine {
    enum class Action {
        Run,      // start the program (Qt's own options are left for Qt to read)
        Help,     // print text to standard output, exit 0
        Version,  // print text to standard output, exit 0
        Invalid,  // print text to standard error, exit 2
    };
    Action action = Action::Run;
    std::string text;
    // With Run: the action to carry out (by the running instance, or by this one once it has
    // started); null for none.
    const CommandLineAction* request = nullptr;
    // With Run: the audio file to open (as the Open button does) before the action, as given;
    // empty for none.
    std::string file;
    // With Run: --schedule START MINUTES [REPEAT]: the entry to add to the running instance's
    // schedule, or to the stored settings when none runs; no window is started for it.
    std::optional<ScheduleEntry> schedule;
};

// The request that carries a scheduled recording to the running instance:
// "schedule=2026-05-10T09:00,60,daily" (no blanks, well under the request size limit).
std::string scheduleRequest(const ScheduleEntry& entry);
// The entry of such a request; nothing when it is not one.
std::optional<ScheduleEntry> scheduleFromRequest(std::string_view request);
inline constexpr std::string_view kScheduleRequestPrefix = "schedule=";

// Reads argv[1..argc-1]. "-h"/"--help" and "-v"/"--version" win over whatever follows them; an
// option that is neither ours nor one of Qt's makes the line invalid, and so does a second
// action. An argument that is no option (and every argument after "--") is the file; a second
// one makes the line invalid. argv[0] names the program in the messages.
// action (--schedule counts as one). A --schedule whose start, length or repeat is bad is
// invalid with a one-line message. Arguments after "--" and
// arguments that are no options are left alone. argv[0] names the program in the messages.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The file of the command line as the running instance is to open it: an absolute path (made
// from the working folder when relative; links are not resolved). Empty, with *error set to
// what is wrong ("cannot open 'x': No such file or directory"), when it is no regular file.
std::string fileToOpen(const std::string& file, std::string* error);

// Exit status for an invalid command line, as the usual command-line tools use it.
constexpr int kUsageExitStatus = 2;
