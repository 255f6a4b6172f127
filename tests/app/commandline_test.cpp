// The command line: what each kind of argument line asks for, the file it names, and the real
// executable answering --help and --version with neither a display nor a sound server, refusing
// what it does not know with status 2 and a file that is not there with status 1.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commandline.h"

namespace {

struct LineCase {
    const char* name;
    std::vector<const char*> args;  // after argv[0]
    CommandLine::Action action;
    const char* request = nullptr;  // the action option asked for, without dashes
    const char* file = "";          // the file to open
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

using A = CommandLine::Action;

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
    std::vector<const char*> argv{"kestrova"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, GetParam().action);
    EXPECT_EQ(line.text.empty(), GetParam().action == A::Run);
    EXPECT_EQ(line.request ? std::string(line.request->option) : "",
              GetParam().request ? GetParam().request : "");
    EXPECT_EQ(line.file, GetParam().file);
}

// The file goes to the running instance as an absolute path; what cannot be played as a file
// is refused with the system's reason.
TEST(CommandLineFile, IsMadeAbsoluteOrRefused) {
    char pattern[] = "/tmp/kestrova-cli-file.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    { std::ofstream(folder + "/take 1.wav") << "RIFF"; }
    char* before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    std::string error;
    EXPECT_EQ(fileToOpen("take 1.wav", &error), folder + "/take 1.wav");
    EXPECT_EQ(fileToOpen(folder + "/take 1.wav", &error), folder + "/take 1.wav");
    EXPECT_EQ(error, "");
    EXPECT_EQ(fileToOpen("missing.wav", &error), "");
    EXPECT_EQ(error, "cannot open 'missing.wav': No such file or directory");
    EXPECT_EQ(fileToOpen(folder, &error), "");
    EXPECT_EQ(error, "cannot open '" + folder + "': not a regular file");
    ASSERT_EQ(::chdir(before), 0);
    std::free(before);
    std::filesystem::remove_all(folder);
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
    int status = -1;
    std::string out, err;
};

Outcome runKestrova(const std::string& args) {
    char errName[] = "/tmp/kestrova-cli-XXXXXX";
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
    EXPECT_EQ(outcome.err, "");
}

TEST(CommandLineProgram, HelpPrintsUsage) {
    const Outcome outcome = runKestrova("--help");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("Usage: kestrova [OPTION] [FILE]\n", 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("--version"), std::string::npos);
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
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "kestrova: cannot open '/nonexistent/take.mp3': No such file or directory\n");
}

TEST(CommandLineProgram, TwoActionsExitWithStatusTwo) {
    const Outcome outcome = runKestrova("--record --stop");
    EXPECT_EQ(outcome.status, kUsageExitStatus);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("one action at a time"), std::string::npos) << outcome.err;
}

}  // namespace
