// The two text helpers: elapsed time and a file name without its extension.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/utils.h"

namespace {

// Whole days drop out: 25 hours is 90000 seconds, less 86400 leaves 3600, shown as 01:00:00.
// Negative times show as zero. The last case checks that a count beyond 32 bits wraps the same
// way.
TEST(SettingsText, TimetextShowsHoursWithinADay) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "00:00:00"},     {59, "00:00:59"},
        {3723, "01:02:03"},  {86399, "23:59:59"},
        {86400, "00:00:00"}, {25 * 3600, "01:00:00"},
        {-5, "00:00:00"},    {int64_t{1} << 40, timetext((int64_t{1} << 40) % 86400)},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(timetext(seconds), text) << seconds;
}

// Only the last dot counts, and only after the last slash. A trailing dot is an empty extension
// and goes too.
TEST(SettingsText, StripextCutsOnlyTheLastComponentsExtension) {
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

}  // namespace
