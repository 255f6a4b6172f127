// The information line's texts for the sound server's loss and return, and the recording
// device's, from the sequence of states a capture buffer reports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/serverlinkwatch.h"

namespace {

using Link = CaptureStream::ServerLink;

struct WatchCase {
    const char* name;
    std::vector<Link> seen;               // what update() is given, in order
    std::vector<std::string> expected;    // what it returns, "" for nothing
};

void PrintTo(const WatchCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerLinkWatchTest : public ::testing::TestWithParam<WatchCase> {};

INSTANTIATE_TEST_SUITE_P(
    Capture, ServerLinkWatchTest,
    ::testing::Values(
        WatchCase{"NothingHappens", {{false, 0, 0}, {false, 0, 0}}, {"", ""}},
        WatchCase{"LossThenReturn",
                  {{false, 0, 0}, {true, 0, 0}, {true, 0, 0}, {false, 1, 4250}, {false, 1, 4250}},
                  {"", kServerLostText, "", "Sound server back after 4.2 s", ""}},
        // Lost and back between two looks: only the return shows, with its length.
        WatchCase{"LossAndReturnBetweenTwoLooks",
                  {{false, 0, 0}, {false, 1, 1500}},
                  {"", "Sound server back after 1.5 s"}},
        // Back and lost again between two looks: the new loss is what is true now.
        WatchCase{"ReturnAndNewLossBetweenTwoLooks",
                  {{true, 0, 0}, {true, 1, 900}, {false, 2, 2000}},
                  {kServerLostText, kServerLostText, "Sound server back after 2.0 s"}},
        // A rebuilt ring counts its returns from zero again.
        WatchCase{"RebuiltRing",
                  {{false, 2, 100}, {false, 0, 0}, {true, 0, 0}, {false, 1, 700}},
                  {"Sound server back after 0.1 s", "", kServerLostText,
                   "Sound server back after 0.7 s"}},
        // The recording device unplugged and plugged in again while the server stays.
        WatchCase{"DeviceUnpluggedThenBack",
                  {{false, 0, 0, false, 0, 0},
                   {false, 0, 0, true, 0, 0},
                   {false, 0, 0, true, 0, 0},
                   {false, 0, 0, false, 1, 3040}},
                  {"", kDeviceGoneText, "", "Recording device back after 3.0 s"}},
        // Plugged in and unplugged again between two looks: unplugged is what is true now.
        WatchCase{"DeviceBackAndGoneAgainBetweenTwoLooks",
                  {{false, 0, 0, true, 0, 0}, {false, 0, 0, true, 1, 500}},
                  {kDeviceGoneText, kDeviceGoneText}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_P(ServerLinkWatchTest, ShowsEachChangeOnce) {
    ServerLinkWatch watch;
    const WatchCase& c = GetParam();
    ASSERT_EQ(c.seen.size(), c.expected.size());
    for (size_t i = 0; i < c.seen.size(); ++i)
        EXPECT_EQ(watch.update(c.seen[i]).value_or(""), c.expected[i]) << "step " << i;
}

}  // namespace
