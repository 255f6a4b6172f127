// The command line: what each kind of argument line asks for, and the real executable answering
// --help and --version with neither a display nor a sound server, and refusing what it does not
// know with status 2.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/commandline.h"

namespace {

struct LineCase {
    const char* name;
    std::vector<const char*> args;  // after argv[0]
    CommandLine::Action action;
    const char* request = nullptr;  // the action option asked for, without dashes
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
        LineCase{"NoOption", {"recording.wav"}, A::Run},
        LineCase{"LoneDash", {"-"}, A::Run},
        LineCase{"AfterDoubleDash", {"--", "--bogus"}, A::Run},
        LineCase{"Record", {"--record"}, A::Run, "record"},
        LineCase{"OpenFile", {"--open-file"}, A::Run, "open-file"},
        LineCase{"ActionAmongQtOptions", {"-platform", "xcb", "--stop", "-reverse"}, A::Run,
                 "stop"},
        LineCase{"ActionAsAQtOptionsValue", {"-session", "--stop"}, A::Run},
        LineCase{"ActionAfterDoubleDash", {"--", "--record"}, A::Run},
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
    EXPECT_EQ(outcome.out.rfind("Usage: kestrova [OPTION]\n", 0), 0u) << outcome.out;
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

TEST(CommandLineProgram, TwoActionsExitWithStatusTwo) {
    const Outcome outcome = runKestrova("--record --stop");
    EXPECT_EQ(outcome.status, kUsageExitStatus);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("one action at a time"), std::string::npos) << outcome.err;
}

}  // namespace
