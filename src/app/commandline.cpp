/*
 * Turns the program's arguments into one CommandLine value and converts scheduled recordings to
 * and from a one-line text request. parseCommandLine walks argv once, left to right, and returns
 * at the first argument that settles the outcome, so earlier arguments decide before later ones
 * are looked at. The action table drives the help text, the option matching and the lookup by name
 * alike. Typed lengths and lengths arriving in a request go through the same range check.
 * fileToOpen is a separate, later step: parsing stores the file as typed and does not touch the
 * disk.
 */
#include "app/commandline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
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
// These take no value. One written with "=value", such as "-sync=1", is therefore refused as
// unknown.
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "nograb",
                                                      "dograb",  "sync",        "cmap"};

// Keeps what follows the last slash: "/usr/bin/kestrova" gives "kestrova". A missing argv[0], or
// one that ends in a slash, falls back to the fixed name, so messages always have a name to begin
// with.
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
        // Pads to a common column: 8 characters of indent and dashes plus "open-file" make 17,
        // then 2 blanks. resize also cuts, so an option name over 10 characters would touch its
        // help text or lose its end.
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
           "\n"
           "      --schedule START MINUTES [daily|weekdays|weekly]\n"
           "                   record from START (YYYY-MM-DDTHH:MM, local time) for MINUTES\n"
           "                   (1 to 1440), once or repeated; added to the schedule of the\n"
           "                   Kestrova that runs, or to the stored settings when none does.\n"
           "                   Kestrova records on schedule only while it runs.\n"
           "Desktops without global hot keys can bind these commands to keys instead.\n"
           "\n"
           "Qt's own options (-platform, -display, -style, -session and the like) are passed\n"
           "on to Qt. Settings are kept in kvr.xml beside the program or in\n"
           "$XDG_CONFIG_HOME/kestrova/ (~/.config/kestrova/ by default).\n";
}

// A length in minutes: digits only, kMinScheduleMinutes..kMaxScheduleMinutes.
std::optional<int32_t> scheduleMinutes(std::string_view text) {
    // Four digits hold the largest length allowed, and the cap keeps value at 9999 or less, so the
    // sum below cannot overflow. Leading zeros count as digits: "0060" is 60, "00060" is refused.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < kMinScheduleMinutes || value > kMaxScheduleMinutes) return std::nullopt;
    return value;
}

}  // namespace

// Field order and commas must match scheduleFromRequest, which reads this text back. The repeat is
// written for a single recording too, because the reader insists on both commas.
std::string scheduleRequest(const ScheduleEntry& entry) {
    return std::string(kScheduleRequestPrefix) + formatWallMinute(entry.start) + "," +
           std::to_string(entry.minutes) + "," + repeatName(entry.repeat);
}

std::optional<ScheduleEntry> scheduleFromRequest(std::string_view request) {
    // substr stops at the end of a shorter request, which then simply compares unequal.
    if (request.substr(0, kScheduleRequestPrefix.size()) != kScheduleRequestPrefix)
        return std::nullopt;
    request.remove_prefix(kScheduleRequestPrefix.size());
    const auto first = request.find(',');
    // Without a first comma, second becomes npos as well, so the one test below covers both. In
    // "2026-05-10T09:00,60,daily" the commas are at 16 and 19, which leaves "60" between them.
    const auto second = first == std::string_view::npos ? first : request.find(',', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::optional<WallMinute> start = parseWallMinute(std::string(request.substr(0, first)));
    const std::optional<int32_t> minutes =
        scheduleMinutes(request.substr(first + 1, second - first - 1));
    const std::optional<Repeat> repeat = repeatFromName(std::string(request.substr(second + 1)));
    if (!start || !minutes || !repeat) return std::nullopt;
    return ScheduleEntry{*start, *minutes, *repeat};
}

// The pointer leads into the constant table, so it stays valid for the whole run and callers may
// keep it. Names must match exactly.
const CommandLineAction* commandLineAction(std::string_view option) {
    for (const CommandLineAction& entry : kCommandLineActions)
        if (entry.option == option) return &entry;
    return nullptr;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    const std::string program = programName(argc, argv);
    const auto invalid = [&program](const std::string& complaint) {
        // Starts from a fresh value, so nothing gathered in line so far is returned with the
        // error. The braces follow the member order of CommandLine; a member added there must be
        // fitted in here and in the similar returns below.
        return CommandLine{CommandLine::Action::Invalid,
                           program + ": " + complaint + "\nTry '" + program +
                               " --help' for more information.\n",
                           nullptr, {}, std::nullopt};
    };
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        // The tests below read arg[0], so an empty argument has to be gone by then. It also means
        // a stored file name is never empty, which lets line.file.empty() stand for "no file yet".
        if (arg.empty()) continue;
        // Only the first "--" ends the options; a second one is taken as a file name.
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
        // Reached only if nothing before it was invalid: "--record --help" gives the help,
        // "--record --stop --help" the complaint about "--stop".
        if (arg == "-h" || arg == "--help")
            return {CommandLine::Action::Help, helpText(program), nullptr, {}, std::nullopt};
        if (arg == "-v" || arg == "--version")
            return {CommandLine::Action::Version, "Kestrova " KESTROVA_VERSION "\n", nullptr, {},
                    std::nullopt};

        if (arg == "--schedule") {
            if (line.request || line.schedule)
                return invalid("'--schedule' after another action: one action at a time");
            // One line, naming what is wrong.
            const auto bad = [&program](const std::string& complaint) {
                return CommandLine{CommandLine::Action::Invalid,
                                   program + ": --schedule: " + complaint + "\n", nullptr,
                                   {}, std::nullopt};
            };
            // Both values must exist before either is read. With "--schedule" at index 1, argc has
            // to be at least 4.
            if (i + 2 >= argc || !argv[i + 1] || !argv[i + 2])
                return bad("needs a start YYYY-MM-DDTHH:MM and a length in minutes");
            const std::string startText = argv[i + 1];
            const std::optional<WallMinute> start = parseWallMinute(startText);
            if (!start)
                return bad("start '" + startText + "' is not a date and time YYYY-MM-DDTHH:MM");
            const std::string minutesText = argv[i + 2];
            const std::optional<int32_t> minutes = scheduleMinutes(minutesText);
            if (!minutes)
                return bad("length '" + minutesText + "' is not a number of minutes from " +
                           std::to_string(kMinScheduleMinutes) + " to " +
                           std::to_string(kMaxScheduleMinutes));
            // Moves i onto the length, so that i + 1 is the possible repeat.
            i += 2;
            Repeat repeat = Repeat::Once;
            // Whatever follows without a leading dash is taken as the repeat, so a file name
            // placed directly here is refused as a bad one.
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-') {
                const std::string repeatText = argv[i + 1];
                const std::optional<Repeat> named = repeatFromName(repeatText);
                // A single recording is asked for by leaving the repeat out; its name is accepted
                // in a request but not here.
                if (!named || *named == Repeat::Once)
                    return bad("repeat '" + repeatText + "' is none of daily, weekdays, weekly");
                repeat = *named;
                ++i;
            }
            line.schedule = ScheduleEntry{*start, *minutes, repeat};
            continue;
        }

        // Actions need two dashes and the bare name: "-play" and "--play=1" fall through to the Qt
        // lists and end as unknown.
        if (const CommandLineAction* action =
                arg.substr(0, 2) == "--" ? commandLineAction(arg.substr(2)) : nullptr) {
            if (line.schedule)
                return invalid("'" + std::string(arg) +
                               "' after '--schedule': one action at a time");
            if (line.request)
                return invalid("'" + std::string(arg) + "' after '--" +
                               std::string(line.request->option) + "': one action at a time");
            line.request = action;
            continue;
        }

        // arg has at least two characters here, since a lone "-" was taken as a file above.
        // "-style=fusion" and "--style=fusion" both come down to "style".
        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        const auto equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        if (inlineValue) name = name.substr(0, equals);
        if (listed(kQtOptionsWithValue, name)) {
            // Skipping the value keeps it from being read as an option or file: in "-title -h" the
            // "-h" is a title. When the value is missing, i passes argc and the loop ends.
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
    // errno is saved at once, before another call can change it. stat follows links, so a link to
    // a regular file passes.
    const int failure = ::stat(file.c_str(), &info) == 0 ? 0 : errno;
    if (failure != 0 || !S_ISREG(info.st_mode)) {
        *error = "cannot open '" + file +
                 "': " + (failure != 0 ? std::strerror(failure) : "not a regular file");
        return {};
    }
    // file has at least one character here, because stat fails on an empty path.
    if (file.front() == '/') return file;
    std::string folder(4096, '\0');
    // ERANGE means the buffer is too small for the path: it doubles, 4096 to 8192 and on, until
    // the path fits. Other errors end the attempt.
    while (!::getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE) {
            *error = "cannot open '" + file + "': " + std::strerror(errno);
            return {};
        }
        folder.resize(folder.size() * 2);
    }
    // Cuts the buffer back to the path itself; the zeros left behind it would otherwise end up in
    // front of the file name.
    folder.resize(std::strlen(folder.c_str()));
    // In the root folder the slash is already there: "/" and "a.mp3" give "/a.mp3". Dots are kept,
    // so "../a.mp3" in "/home/u" becomes "/home/u/../a.mp3".
    return folder + (folder.back() == '/' ? "" : "/") + file;
}
