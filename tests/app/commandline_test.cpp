// The command line: what each kind of argument line asks for, the file it names, and the real
// executable answering --help and --version with neither a display nor a sound server, refusing
// what it does not know with status 2 and a file that is not there with status 1.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/commandline.h"

namespace {

// One row of the parser table. The test puts a program name in front of args, parses the line and
// compares the result with the other fields. The defaults are checked too: a row that leaves out
// request and file asserts that the parser reported neither.
struct LineCase {
    const char* name;
    std::vector<const char*> args;  // after argv[0]
    CommandLine::Action action;
    const char* request = nullptr;  // the action option asked for, without dashes
    const char* file = "";          // the file to open
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LineCase. Failure messages then show the row's name instead of a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

using A = CommandLine::Action;

// Several rows come in pairs that pin down a rule. "--help --bogus" gives Help but "--bogus
// --help" gives Invalid, so a bad option is not excused by a later --help. A Qt option that takes
// a value swallows the next argument even if it looks like an option: "-session -h" is Run, not
// Help. After "--" an argument is a file name whatever it starts with. Row names become test name
// suffixes, so each must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        LineCase{"Nothing", {}, A::Run},
        LineCase{"LongHelp", {"--help"}, A::Help},
        LineCase{"ShortHelp", {"-h"}, A::Help},
        LineCase{"LongVersion", {"--version"}, A::Version},
        LineCase{"ShortVersion", {"-v"}, A::Version},
        LineCase{"HelpWinsOverWhatFollows", {"--help", "--bogus"}, A::Help},
        LineCase{"UnknownLong", {"--bogus"}, A::Invalid},
        LineCase{"UnknownShort", {"-x"}, A::Invalid},
        LineCase{"UnknownBeforeHelp", {"--bogus", "--help"}, A::Invalid},
        LineCase{"HelpWithAValue", {"--help=yes"}, A::Invalid},
        LineCase{"QtOptionWithItsValue", {"-platform", "offscreen"}, A::Run},
        LineCase{"QtOptionWhoseValueLooksLikeAnOption", {"-session", "-h"}, A::Run},
        LineCase{"QtOptionWithInlineValue", {"--style=fusion"}, A::Run},
        LineCase{"QtFlag", {"-reverse"}, A::Run},
        LineCase{"QtFlagWithAValue", {"-reverse=1"}, A::Invalid},
        LineCase{"NoOption", {"recording.wav"}, A::Run, nullptr, "recording.wav"},
        LineCase{"LoneDash", {"-"}, A::Run, nullptr, "-"},
        LineCase{"AfterDoubleDash", {"--", "--bogus"}, A::Run, nullptr, "--bogus"},
        LineCase{"SecondDoubleDashIsAFile", {"--", "--"}, A::Run, nullptr, "--"},
        LineCase{"FileThenAction", {"take 1.mp3", "--play"}, A::Run, "play", "take 1.mp3"},
        LineCase{"ActionThenFile", {"--play", "/tmp/take.mp3"}, A::Run, "play", "/tmp/take.mp3"},
        LineCase{"QtOptionsValueIsNoFile", {"-display", ":1", "take.wav"}, A::Run, nullptr,
                 "take.wav"},
        LineCase{"TwoFiles", {"a.wav", "b.wav"}, A::Invalid},
        LineCase{"TwoFilesAroundDoubleDash", {"a.wav", "--", "-b.wav"}, A::Invalid},
        LineCase{"Record", {"--record"}, A::Run, "record"},
        LineCase{"OpenFile", {"--open-file"}, A::Run, "open-file"},
        LineCase{"ActionAmongQtOptions", {"-platform", "xcb", "--stop", "-reverse"}, A::Run,
                 "stop"},
        LineCase{"ActionAsAQtOptionsValue", {"-session", "--stop"}, A::Run},
        LineCase{"ActionAfterDoubleDash", {"--", "--record"}, A::Run, nullptr, "--record"},
        LineCase{"TwoActions", {"--record", "--stop"}, A::Invalid},
        LineCase{"TheSameActionTwice", {"--play", "--play"}, A::Invalid},
        LineCase{"ActionWithOneDash", {"-record"}, A::Invalid},
        LineCase{"ActionWithAValue", {"--record=now"}, A::Invalid},
        LineCase{"ActionThenHelp", {"--record", "--help"}, A::Help}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_P(CommandLineTest, AsksForItsAction) {
    // No closing null pointer is appended, unlike the argv of a real main, so the parser has to go
    // by the count it is given.
    std::vector<const char*> argv{"kestrova"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, GetParam().action);
    // Text is expected for Help, Version and Invalid, and must be empty for Run.
    EXPECT_EQ(line.text.empty(), GetParam().action == A::Run);
    // A null request becomes an empty string on both sides, so no std::string is built from a null
    // pointer and a mismatch prints as readable text.
    EXPECT_EQ(line.request ? std::string(line.request->option) : "",
              GetParam().request ? GetParam().request : "");
    EXPECT_EQ(line.file, GetParam().file);
}

// The file goes to the running instance as an absolute path; what cannot be played as a file
// is refused with the system's reason.
TEST(CommandLineFile, IsMadeAbsoluteOrRefused) {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kestrova-cli-file.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    { std::ofstream(folder + "/take 1.wav") << "RIFF"; }
    // With a null buffer glibc allocates the result, which is freed below. The directory is saved
    // because chdir affects the whole process, including tests that run later.
    char* before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    std::string error;
    // The relative name is resolved against the current directory, which is why the test moved
    // into the folder. The absolute form of the same file must come back unchanged.
    EXPECT_EQ(fileToOpen("take 1.wav", &error), folder + "/take 1.wav");
    EXPECT_EQ(fileToOpen(folder + "/take 1.wav", &error), folder + "/take 1.wav");
    // Checked before the failing calls, because they share this string: success must leave it
    // untouched.
    EXPECT_EQ(error, "");
    EXPECT_EQ(fileToOpen("missing.wav", &error), "");
    EXPECT_EQ(error, "cannot open 'missing.wav': No such file or directory");
    // A directory does exist, so testing for existence alone would let it through.
    EXPECT_EQ(fileToOpen(folder, &error), "");
    EXPECT_EQ(error, "cannot open '" + folder + "': not a regular file");
    // Leave the folder before it is deleted, or the process would be left in a directory that is
    // gone.
    ASSERT_EQ(::chdir(before), 0);
    std::free(before);
    std::filesystem::remove_all(folder);
}

// --schedule START MINUTES [daily|weekdays|weekly]: the entry it adds, or one line naming what
// is wrong.
TEST(CommandLineSchedule, ReadsTheEntryOrSaysInOneLineWhatIsWrong) {
    // A row with an entry must parse to exactly that entry. For a row without one, complaint is a
    // fragment to be found in the message, not the whole text.
    struct Case {
        std::vector<const char*> args;
        std::optional<ScheduleEntry> entry;  // none: invalid
        const char* complaint = "";
    };
    // The rows sit on the limits: lengths 1 and 1440 pass while 0 and 1441 fail, and 29 February
    // passes in 2028 but not in 2026. Leaving out the repeat word means Repeat::Once, yet the word
    // "none" is refused. "-5" is reported as a bad length, not as an unknown option.
    const Case cases[] = {
        {{"--schedule", "2026-05-10T09:00", "60"},
         ScheduleEntry{{2026, 5, 10, 9, 0}, 60, Repeat::Once}},
        {{"--schedule", "2026-12-31T23:59", "1440", "daily"},
         ScheduleEntry{{2026, 12, 31, 23, 59}, 1440, Repeat::Daily}},
        {{"-platform", "xcb", "--schedule", "2028-02-29T00:00", "1", "weekdays", "-reverse"},
         ScheduleEntry{{2028, 2, 29, 0, 0}, 1, Repeat::Weekdays}},
        {{"--schedule", "2026-05-10T09:00", "5", "weekly"},
         ScheduleEntry{{2026, 5, 10, 9, 0}, 5, Repeat::Weekly}},
        {{"--schedule"}, std::nullopt, "needs a start YYYY-MM-DDTHH:MM and a length in minutes"},
        {{"--schedule", "2026-05-10T09:00"}, std::nullopt, "needs a start"},
        {{"--schedule", "2026-02-29T09:00", "60"},
         std::nullopt,
         "start '2026-02-29T09:00' is not a date and time YYYY-MM-DDTHH:MM"},
        {{"--schedule", "tomorrow", "60"}, std::nullopt, "start 'tomorrow' is not"},
        {{"--schedule", "2026-05-10T09:00", "0"},
         std::nullopt,
         "length '0' is not a number of minutes from 1 to 1440"},
        {{"--schedule", "2026-05-10T09:00", "1441"}, std::nullopt, "length '1441'"},
        {{"--schedule", "2026-05-10T09:00", "-5"}, std::nullopt, "length '-5'"},
        {{"--schedule", "2026-05-10T09:00", "1e2"}, std::nullopt, "length '1e2'"},
        {{"--schedule", "2026-05-10T09:00", "60", "monthly"},
         std::nullopt,
         "repeat 'monthly' is none of daily, weekdays, weekly"},
        {{"--schedule", "2026-05-10T09:00", "60", "none"}, std::nullopt, "repeat 'none'"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"/usr/bin/kestrova"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Index 3 is the length when --schedule comes first, for example "1441". The size check
        // covers the shorter lines, which are labelled by their last argument.
        SCOPED_TRACE(argv.size() > 3 ? argv[3] : argv.back());
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        if (c.entry) {
            EXPECT_EQ(line.action, A::Run) << line.text;
            EXPECT_EQ(line.schedule, c.entry);
            // A schedule travels in its own field, so request stays null even though an action was
            // asked for.
            EXPECT_EQ(line.request, nullptr);
            // The request to the running instance carries the same entry.
            EXPECT_EQ(scheduleFromRequest(scheduleRequest(*c.entry)), c.entry);
            EXPECT_LE(scheduleRequest(*c.entry).size(), 64u);
        } else {
            EXPECT_EQ(line.action, A::Invalid);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. As argv[0] was a full path, it also shows that the directory is dropped from
            // the name.
            EXPECT_EQ(line.text.rfind("kestrova: --schedule: ", 0), 0u) << line.text;
            EXPECT_NE(line.text.find(c.complaint), std::string::npos) << line.text;
            EXPECT_EQ(std::count(line.text.begin(), line.text.end(), '\n'), 1) << line.text;
        }
    }
    // With another action: one at a time, in either order.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"kestrova", "--record", "--schedule", "2026-05-10T09:00", "6"},
          std::vector<const char*>{"kestrova", "--schedule", "2026-05-10T09:00", "6", "--stop"}}) {
        const CommandLine line = parseCommandLine(static_cast<int>(args.size()), args.data());
        EXPECT_EQ(line.action, A::Invalid);
        EXPECT_NE(line.text.find("one action at a time"), std::string::npos) << line.text;
    }
    // Requests that are not whole entries are not taken.
    for (const char* request :
         {"schedule=", "schedule=2026-05-10T09:00,60", "schedule=2026-05-10T09:00,0,none",
          "schedule=2026-05-10T09:00,60,daily,", "schedule=x,60,none", "record"}) {
        // Each text breaks the form in one way: no fields, a missing third field, a length of 0, a
        // trailing comma, a bad start, or another action's request. All must yield no entry.
        EXPECT_FALSE(scheduleFromRequest(request).has_value()) << request;
    }
}

TEST(CommandLineText, NamesTheProgramAndTheOffendingOption) {
    const char* argv[] = {"/opt/tools/kestrova", "--frobnicate"};
    const CommandLine line = parseCommandLine(2, argv);
    EXPECT_EQ(line.text,
              "kestrova: unknown option '--frobnicate'\n"
              "Try 'kestrova --help' for more information.\n");
}

// The real executable, with no display and a sound server that does not exist: whatever it
// prints must come without either.
struct Outcome {
    // Stays -1 if the command could not be started or did not exit normally. Exit statuses run
    // from 0 to 255, so -1 cannot be mistaken for one.
    int status = -1;
    std::string out, err;
};

// Runs the executable through the shell and collects its two output streams separately. args is
// inserted unquoted, so the shell splits it: "--record --stop" arrives as two arguments, and a
// value with spaces would need its own quotes.
Outcome runKestrova(const std::string& args) {
    char errName[] = "/tmp/kestrova-cli-XXXXXX";
    // popen can read only one stream, so standard error goes to a file. This descriptor just
    // reserves a unique name; the shell opens the file again by that name.
    const int errFd = ::mkstemp(errName);
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
        "PULSE_SERVER=unix:/nonexistent/kestrova-no-server "
        "'" KESTROVA_EXE "' " + args + " 2>" + errName + " </dev/null";
    Outcome outcome;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, n);
        // pclose waits for the command to end, so the error file is complete when it is read
        // below.
        const int status = ::pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (FILE* err = std::fopen(errName, "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) outcome.err.append(buffer, n);
        std::fclose(err);
    }
    ::close(errFd);
    ::unlink(errName);
    return outcome;
}

TEST(CommandLineProgram, VersionPrintsTheProjectVersion) {
    const Outcome outcome = runKestrova("--version");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Kestrova " KESTROVA_VERSION "\n");
    // An empty error stream shows that the missing display and sound server caused no warning.
    EXPECT_EQ(outcome.err, "");
}

TEST(CommandLineProgram, HelpPrintsUsage) {
    const Outcome outcome = runKestrova("--help");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("Usage: kestrova [OPTION] [FILE]\n", 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("--version"), std::string::npos);
    // Walks the parser's own action table, so an action added there without a line in the help
    // text fails here. The spaces around the option make it match as a whole word.
    for (const CommandLineAction& entry : kCommandLineActions)
        EXPECT_NE(outcome.out.find("  --" + std::string(entry.option) + " "), std::string::npos)
            << entry.option;
    EXPECT_EQ(outcome.err, "");
}

TEST(CommandLineProgram, UnknownOptionExitsWithStatusTwo) {
    const Outcome outcome = runKestrova("--bogus");
    EXPECT_EQ(outcome.status, kUsageExitStatus);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("unknown option '--bogus'"), std::string::npos) << outcome.err;
}

TEST(CommandLineProgram, AMissingFileExitsWithStatusOne) {
    const Outcome outcome = runKestrova("/nonexistent/take.mp3");
    // The line itself is well formed, so the status is 1 and not the usage status.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "kestrova: cannot open '/nonexistent/take.mp3': No such file or directory\n");
}

// The table above covers the parser's verdict; this checks that it reaches the exit status and
// standard error.
TEST(CommandLineProgram, TwoActionsExitWithStatusTwo) {
    const Outcome outcome = runKestrova("--record --stop");
    EXPECT_EQ(outcome.status, kUsageExitStatus);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("one action at a time"), std::string::npos) << outcome.err;
}

TEST(CommandLineProgram, ABadScheduleExitsWithStatusTwoAndOneLine) {
    // One line for each kind of mistake: a month of 13, a length that is no number, an unknown
    // repeat word, and no values at all.
    for (const char* args : {"--schedule 2026-13-01T10:00 60", "--schedule 2026-05-10T09:00 x",
                             "--schedule 2026-05-10T09:00 60 yearly", "--schedule"}) {
        const Outcome outcome = runKestrova(args);
        EXPECT_EQ(outcome.status, kUsageExitStatus) << args;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("kestrova: --schedule: ", 0), 0u) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

}  // namespace
