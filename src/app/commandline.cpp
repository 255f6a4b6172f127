#include "app/commandline.h"

#include <algorithm>
#include <array>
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
    return "Usage: " + program + " [OPTION]\n"
           "Kestrova records what the computer plays or what a microphone hears into MP3, WMA\n"
           "or WAV files.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n"
           "\n"
           "Qt's own options (-platform, -display, -style, -session and the like) are passed\n"
           "on to Qt. Settings are kept in kvr.xml beside the program or in\n"
           "$XDG_CONFIG_HOME/kestrova/ (~/.config/kestrova/ by default).\n";
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    const std::string program = programName(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg == "-h" || arg == "--help") return {CommandLine::Action::Help, helpText(program)};
        if (arg == "-v" || arg == "--version")
            return {CommandLine::Action::Version, "Kestrova " KESTROVA_VERSION "\n"};

        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        const auto equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        if (inlineValue) name = name.substr(0, equals);
        if (listed(kQtOptionsWithValue, name)) {
            if (!inlineValue) ++i;  // its value, whatever it looks like
            continue;
        }
        if (!inlineValue && listed(kQtFlags, name)) continue;
        return {CommandLine::Action::Invalid,
                program + ": unknown option '" + std::string(arg) + "'\nTry '" + program +
                    " --help' for more information.\n"};
    }
    return {};
}
