#include "app/commandline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Options QApplication reads itself, with either one or two leading dashes; those in the first
// list take the next argument as their value (or "=value").
constexpr std::array<std::string_view, 18> kQtOptionsWithValue = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "display", "geometry",
    "style",        "stylesheet",         "name",          "title",   "qmljsdebugger",
    "visual",       "ncols",              "im"};
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb",
                                                      "dograb",  "sync",        "cmap"};

std::string programName(int argc, const char* const* argv) {
    std::string_view path = argc > 0 && argv[0] ? argv[0] : "kestrova";
    const auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return std::string(path.empty() ? "kestrova" : path);
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string helpText(const std::string& program) {
    std::string actions;
    for (const CommandLineAction& entry : kCommandLineActions) {
        std::string option = "      --" + std::string(entry.option);
        option.resize(19, ' ');
        actions += option + std::string(entry.help) + "\n";
    }
    return "Usage: " + program +
           " [OPTION] [FILE]\n"
           "Kestrova records what the computer plays or what a microphone hears into MP3, WMA,\n"
           "WAV, FLAC or Opus files.\n"
           "\n"
           "  -h, --help       show this help and exit\n"
           "  -v, --version    show the version and exit\n"
           "\n"
           "Actions, handed to the Kestrova that runs (which starts first when none does);\n"
           "one at a time:\n" +
           actions +
           "\n"
           "FILE, an audio file, is opened as the Open file button does: its name is shown and\n"
           "Play plays it (with --play, at once).\n"
           "\n"
           "The command ends with status 0 once the running Kestrova has taken the action.\n"
           "Desktops without global hot keys can bind these commands to keys instead.\n"
           "\n"
           "Qt's own options (-platform, -display, -style, -session and the like) are passed\n"
           "on to Qt. Settings are kept in kvr.xml beside the program or in\n"
           "$XDG_CONFIG_HOME/kestrova/ (~/.config/kestrova/ by default).\n";
}

}  // namespace

const CommandLineAction* commandLineAction(std::string_view option) {
    for (const CommandLineAction& entry : kCommandLineActions)
        if (entry.option == option) return &entry;
    return nullptr;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    const std::string program = programName(argc, argv);
    const auto invalid = [&program](const std::string& complaint) {
        return CommandLine{CommandLine::Action::Invalid,
                           program + ": " + complaint + "\nTry '" + program +
                               " --help' for more information.\n",
                           nullptr, {}};
    };
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg.empty()) continue;
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg[0] != '-' || arg == "-") {
            if (!line.file.empty())
                return invalid("'" + std::string(arg) + "' after '" + line.file +
                               "': one file at a time");
            line.file = arg;
            continue;
        }
        if (arg == "-h" || arg == "--help")
            return {CommandLine::Action::Help, helpText(program), nullptr, {}};
        if (arg == "-v" || arg == "--version")
            return {CommandLine::Action::Version, "Kestrova " KESTROVA_VERSION "\n", nullptr, {}};

        if (const CommandLineAction* action =
                arg.substr(0, 2) == "--" ? commandLineAction(arg.substr(2)) : nullptr) {
            if (line.request)
                return invalid("'" + std::string(arg) + "' after '--" +
                               std::string(line.request->option) + "': one action at a time");
            line.request = action;
            continue;
        }

        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        const auto equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        if (inlineValue) name = name.substr(0, equals);
        if (listed(kQtOptionsWithValue, name)) {
            if (!inlineValue) ++i;  // its value, whatever it looks like
            continue;
        }
        if (!inlineValue && listed(kQtFlags, name)) continue;
        return invalid("unknown option '" + std::string(arg) + "'");
    }
    return line;
}

std::string fileToOpen(const std::string& file, std::string* error) {
    struct stat info {};
    const int failure = ::stat(file.c_str(), &info) == 0 ? 0 : errno;
    if (failure != 0 || !S_ISREG(info.st_mode)) {
        *error = "cannot open '" + file +
                 "': " + (failure != 0 ? std::strerror(failure) : "not a regular file");
        return {};
    }
    if (file.front() == '/') return file;
    std::string folder(4096, '\0');
    while (!::getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE) {
            *error = "cannot open '" + file + "': " + std::strerror(errno);
            return {};
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder + (folder.back() == '/' ? "" : "/") + file;
}
