// The program's one system clock.

#include <gtest/gtest.h>

#include "common/clock.h"

namespace {

// Every holder (the window, the naming-rules dialog) gets the same clock, which is never
// destroyed: no holder can outlive it.
TEST(CommonClock, SystemClockIsOneObjectForTheProcess) {
    const Clock& first = systemClock();
    EXPECT_EQ(&first, &systemClock());
    const int64_t before = first.monotonicMs();
    EXPECT_GE(systemClock().monotonicMs(), before);
    const LocalDateTime now = first.localNow();
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.dayOfWeek, 1);
    EXPECT_LE(now.dayOfWeek, 7);
}

}  // namespace
