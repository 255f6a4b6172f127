// The player controls' arithmetic: time display, position bar, jumps.

#include <gtest/gtest.h>

#include "playback/playerdisplay.h"

TEST(PlayerDisplay, TimeText) {
    struct Case {
        int32_t ms;
        const char* text;
    };
    // Milliseconds are cut off, not rounded (999 shows 00:00:00), hours grow past two digits, and
    // a negative time shows as zero.
    for (const Case& c : {Case{3723000, "01:02:03"}, Case{45296000, "12:34:56"}, Case{0, "00:00:00"},
                          Case{999, "00:00:00"}, Case{187000, "00:03:07"},
                          Case{360000000, "100:00:00"}, Case{-5, "00:00:00"}}) {
        EXPECT_EQ(playbackTimeText(c.ms), c.text) << c.ms;
    }
}

TEST(PlayerDisplay, SliderValue) {
    struct Case {
        int32_t position;
        int32_t length;
        int value;
    };
    // The percentage rounds down, so 100 appears only at the very end; a length of 0 gives 0
    // instead of a division by zero.
    for (const Case& c : {Case{100000, 200000, 50}, Case{0, 200000, 0}, Case{5, 0, 0},
                          Case{199999, 200000, 99}, Case{200000, 200000, 100},
                          Case{43000000, 86000000, 50}}) {  // 12 h: no 32-bit wrap
        EXPECT_EQ(playbackSliderValue(c.position, c.length), c.value)
            << c.position << " of " << c.length;
    }
}

TEST(PlayerDisplay, Jumps) {
    EXPECT_EQ(playbackClickTarget(200000, 102, 204), 100000);
    EXPECT_EQ(playbackClickTarget(200000, 0, 204), 0);
    EXPECT_EQ(playbackClickTarget(200000, 204, 204), 200000);
    // 10800000 * 203 is 2192400000, just past the signed 32-bit limit; divided by 204 it is
    // 10747058.8, and the fraction is dropped.
    EXPECT_EQ(playbackClickTarget(10800000, 203, 204), 10747058) << "3 h: no overflow";
    // A bar of width 0 gives the start.
    EXPECT_EQ(playbackClickTarget(200000, 10, 0), 0);
    EXPECT_EQ(playbackDragTarget(50, 200000), 100000);
    EXPECT_EQ(playbackDragTarget(100, 86000000), 86000000);
}
