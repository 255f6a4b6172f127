#pragma once
// The program's command line, read before the application object exists, so that asking for
// the help or the version needs neither a display nor a sound server.

#include <string>

struct CommandLine {
    enum class Action {
        Run,      // start the program (Qt's own options are left for Qt to read)
        Help,     // print text to standard output, exit 0
        Version,  // print text to standard output, exit 0
        Invalid,  // print text to standard error, exit 2
    };
    Action action = Action::Run;
    std::string text;
};

// Reads argv[1..argc-1]. "-h"/"--help" and "-v"/"--version" win over whatever follows them; an
// option that is neither ours nor one of Qt's makes the line invalid. Arguments after "--" and
// arguments that are no options are left alone. argv[0] names the program in the messages.
CommandLine parseCommandLine(int argc, const char* const* argv);

// Exit status for an invalid command line, as the usual command-line tools use it.
constexpr int kUsageExitStatus = 2;
