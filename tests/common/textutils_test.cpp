// The text helpers: elapsed time, a file name without its extension, a folder ending in '/'.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/textutils.h"

namespace {

// Checks each text helper against a table of inputs and expected results, and a failing row prints
// its input. The rows sit at the edges: a full day and a negative time, a dot in a folder name, an
// empty string.
TEST(CommonText, TimetextShowsHoursWithinADay) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "00:00:00"},     {59, "00:00:59"},
        {3723, "01:02:03"},  {86399, "23:59:59"},
        {86400, "00:00:00"}, {25 * 3600, "01:00:00"},
        {-5, "00:00:00"},    {int64_t{1} << 40, timetext((int64_t{1} << 40) % 86400)},
    };
    // The last row takes its expected text from timetext too, so it shows that whole days drop out
    // (2176 seconds remain), not how the text is formed.
    for (const auto& [seconds, text] : cases) EXPECT_EQ(timetext(seconds), text) << seconds;
}

TEST(CommonText, StripextCutsOnlyTheLastComponentsExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"take1.mp3", "take1"},
        {"a.b.wav", "a.b"},
        {"/music/take1.mp3", "/music/take1"},
        {"/music.d/take1", "/music.d/take1"},  // the dot belongs to a folder
        {"noext", "noext"},
        {"", ""},
        {"/rec/trail.", "/rec/trail"},
    };
    for (const auto& [name, stripped] : cases) EXPECT_EQ(stripext(name), stripped) << name;
}

// An empty folder stays empty, since a slash alone would name the root.
TEST(CommonText, WithTrailingSlashAddsOneSlashOnlyWhereMissing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"/", "/"}, {"/home/a", "/home/a/"}, {"/home/a/", "/home/a/"}, {"rel", "rel/"},
    };
    for (const auto& [folder, withSlash] : cases) {
        EXPECT_EQ(withTrailingSlash(folder), withSlash) << folder;
    }
}

}  // namespace
