// The value rules behind the settings dialog's controls.

#include <gtest/gtest.h>

#include "settings/settingsrules.h"

namespace {

// Full scale is a peak of 32768, which is 0 dB. Peak 1635 gives 20*log10(1635/32768), about
// -26.04, so -26. Peak 0 has no logarithm and shares the floor of -90 with peak 1.
struct LevelCase {
    int peak;
    int decibels;
};

class SettingsRulesLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SettingsRulesLevel, ThresholdInWholeDecibels) {
    EXPECT_EQ(leveldb(GetParam().peak), GetParam().decibels);
}

INSTANTIATE_TEST_SUITE_P(Peaks, SettingsRulesLevel,
                         ::testing::Values(LevelCase{1, -90}, LevelCase{32768, 0},
                                           LevelCase{1635, -26}, LevelCase{3277, -20},
                                           LevelCase{16384, -6}, LevelCase{0, -90},
                                           // -0.5 dB lies between 30934 and 30935: the
                                           // nearest whole number on either side.
                                           LevelCase{30935, 0}, LevelCase{30934, -1}));

struct AgcCase {
    int agcMode;
    int item;  // -1: no selection
};

class SettingsRulesAgc : public ::testing::TestWithParam<AgcCase> {};

// A stored mode need not be one of the listed 500, 300 and 100. The cases put 400 to 599 on item
// 0, 200 to 399 on item 1 and -99 to 199 on item 2; from 600 up and from -100 down nothing is
// selected.
TEST_P(SettingsRulesAgc, StoredModeSelectsItsItem) {
    EXPECT_EQ(agcItemForMode(GetParam().agcMode), GetParam().item);
}

INSTANTIATE_TEST_SUITE_P(Modes, SettingsRulesAgc,
                         ::testing::Values(AgcCase{500, 0}, AgcCase{300, 1}, AgcCase{100, 2},
                                           AgcCase{250, 1}, AgcCase{400, 0}, AgcCase{599, 0},
                                           AgcCase{399, 1}, AgcCase{200, 1}, AgcCase{199, 2},
                                           AgcCase{-99, 2}, AgcCase{600, -1}, AgcCase{-100, -1},
                                           AgcCase{100000, -1}, AgcCase{-100000, -1}));

TEST(SettingsRules, EachAgcItemMapsBackToItself) {
    const int modes[] = {500, 300, 100};
    for (int item = 0; item < 3; ++item) {
        EXPECT_EQ(agcModeForItem(item), modes[item]);
        EXPECT_EQ(agcItemForMode(agcModeForItem(item)), item);
    }
}

// The first two helpers turn minutes and seconds into seconds, so 10 and 0 give 600. Zero differs
// between them: the splitter is lifted to 1 second, while the stop time stays 0. The vox interval
// is in milliseconds and has a floor of 10 for zero seconds.
TEST(SettingsRules, AutomationTimes) {
    EXPECT_EQ(splitterSeconds(0, 0), 1);  // a period of nothing would cut every block
    EXPECT_EQ(splitterSeconds(10, 0), 600);
    EXPECT_EQ(splitterSeconds(0, 1), 1);
    EXPECT_EQ(autoStopTime(1, 30), 90);
    EXPECT_EQ(autoStopTime(0, 0), 0);
    EXPECT_EQ(voxTimerInterval(0), 10);
    EXPECT_EQ(voxTimerInterval(5), 5000);
}

// Items 0 to 6 carry a rate. An index on either side, such as -1 for no selection, gives 0, which
// callers have to treat as no rate.
TEST(SettingsRules, SampleRateItems) {
    EXPECT_EQ(sampleRateOfItem(0), 48000);
    EXPECT_EQ(sampleRateOfItem(kCdQualityRateItem), 44100);
    EXPECT_EQ(sampleRateOfItem(6), 8000);
    EXPECT_EQ(sampleRateOfItem(-1), 0);
    EXPECT_EQ(sampleRateOfItem(7), 0);
}

}  // namespace
