#include "ui/snapping.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct SnapCase {
    const char* name;
    QRect proposed;
    QPoint expected;
};

class UiSnapping : public ::testing::TestWithParam<SnapCase> {};

TEST_P(UiSnapping, SnapsWithinTenPixelsOfTheWorkArea) {
    const QRect workArea(0, 0, 1920, 1040);
    const QRect& proposed = GetParam().proposed;
    EXPECT_EQ(snapToWorkArea(proposed.topLeft(), proposed.size(), workArea), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, UiSnapping,
    ::testing::Values(SnapCase{"LeftNear", QRect(7, 400, 352, 228), QPoint(0, 400)},
                      SnapCase{"LeftAtTen", QRect(10, 400, 352, 228), QPoint(0, 400)},
                      SnapCase{"LeftOutside", QRect(11, 400, 352, 228), QPoint(11, 400)},
                      SnapCase{"LeftBeyond", QRect(-9, 400, 352, 228), QPoint(0, 400)},
                      SnapCase{"RightNear", QRect(1560, 400, 352, 228), QPoint(1568, 400)},
                      SnapCase{"BottomNear", QRect(400, 820, 352, 228), QPoint(400, 812)},
                      SnapCase{"BottomOutside", QRect(400, 801, 352, 228), QPoint(400, 801)},
                      SnapCase{"TopNear", QRect(400, -4, 352, 228), QPoint(400, 0)},
                      SnapCase{"Corner", QRect(1572, 5, 352, 228), QPoint(1568, 0)},
                      SnapCase{"WiderThanAreaRightWins", QRect(0, 400, 1925, 228),
                               QPoint(-5, 400)}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(UiSnappingOffset, WorkAreaAwayFromTheOrigin) {
    // A panel on the left and at the top: the work area starts at (48, 32).
    const QRect workArea(48, 32, 1872, 1008);
    EXPECT_EQ(snapToWorkArea(QPoint(55, 40), QSize(352, 228), workArea), QPoint(48, 32));
    EXPECT_EQ(snapToWorkArea(QPoint(1565, 810), QSize(352, 228), workArea), QPoint(1568, 812));
}

// Positions from a settings file can lie at the limits of int: no overflow, no snap.
TEST(UiSnappingOffset, PositionsAtTheLimitsOfIntStayWhereTheyAre) {
    const QRect workArea(0, 0, 1920, 1040);
    const int high = std::numeric_limits<int>::max();
    const int low = std::numeric_limits<int>::min();
    const QSize size(352, 228);
    EXPECT_EQ(snapToWorkArea(QPoint(high, high), size, workArea), QPoint(high, high));
    EXPECT_EQ(snapToWorkArea(QPoint(low, low), size, workArea), QPoint(low, low));
    EXPECT_EQ(snapToWorkArea(QPoint(low, high), size, workArea), QPoint(low, high));
}

struct FitCase {
    const char* name;
    QPoint stored;
    QPoint expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class UiFitOntoScreens : public ::testing::TestWithParam<FitCase> {};

// Two screens side by side, the right one lower and smaller; a window of 352 x 228.
TEST_P(UiFitOntoScreens, KeepsAReachablePositionAndBringsBackALostOne) {
    const std::vector<QRect> workAreas = {QRect(0, 0, 1920, 1040), QRect(1920, 200, 1280, 1024)};
    EXPECT_EQ(fitOntoScreens(GetParam().stored, QSize(352, 228), workAreas), GetParam().expected);
}

constexpr int kHigh = std::numeric_limits<int>::max();
constexpr int kLow = std::numeric_limits<int>::min();

INSTANTIATE_TEST_SUITE_P(
    Positions, UiFitOntoScreens,
    ::testing::Values(FitCase{"Inside", QPoint(400, 300), QPoint(400, 300)},
                      FitCase{"OnTheSecondScreen", QPoint(2500, 900), QPoint(2500, 900)},
                      // One pixel off is off: the window comes whole onto the screen.
                      FitCase{"OneCoordinateMinusOne", QPoint(-1, 500), QPoint(0, 500)},
                      FitCase{"HalfOffTheLeft", QPoint(-176, 500), QPoint(0, 500)},
                      FitCase{"MostlyOffTheLeft", QPoint(-177, 500), QPoint(0, 500)},
                      FitCase{"OnePixelOffTheRight", QPoint(1569, 500), QPoint(1568, 500)},
                      FitCase{"HalfOffTheBottom", QPoint(400, 926), QPoint(400, 812)},
                      // Across both screens, more on the second: whole on the second.
                      FitCase{"AcrossBothScreens", QPoint(1800, 300), QPoint(1920, 300)},
                      FitCase{"AcrossBothMoreOnTheFirst", QPoint(1700, 300), QPoint(1568, 300)},
                      FitCase{"MostlyOffTheBottom", QPoint(400, 980), QPoint(400, 812)},
                      FitCase{"AboveTheTop", QPoint(500, -5000), QPoint(500, 0)},
                      // Below the first screen, left of the second; the second is nearer.
                      FitCase{"InTheGapBetweenScreens", QPoint(1700, 1300), QPoint(1920, 996)},
                      FitCase{"FarRightBelow", QPoint(9000, 9000), QPoint(2848, 996)},
                      FitCase{"AtTheHighestInt", QPoint(kHigh, kHigh), QPoint(2848, 996)},
                      FitCase{"AtTheLowestInt", QPoint(kLow, kLow), QPoint(0, 0)},
                      FitCase{"LowestXHighestY", QPoint(kLow, kHigh), QPoint(0, 812)}),
    [](const auto& c) { return std::string(c.param.name); });

// A 1280 x 1024 screen at twice the scale is 640 x 512 in the window's coordinates: a position
// that puts most of the window beyond it comes back onto it.
TEST(UiFitOntoScreensEdges, AWindowMostlyBeyondAScaledScreenComesBack) {
    EXPECT_EQ(fitOntoScreens(QPoint(928, 796), QSize(352, 228), {QRect(0, 0, 640, 512)}),
              QPoint(288, 284));
    EXPECT_EQ(fitOntoScreens(QPoint(232, 199), QSize(352, 228), {QRect(0, 0, 640, 512)}),
              QPoint(232, 199));
    // 1024 x 768 at twice the scale: 512 x 384.
    EXPECT_EQ(fitOntoScreens(QPoint(350, 300), QSize(352, 228), {QRect(0, 0, 512, 384)}),
              QPoint(160, 156));
}

// A place stored on a larger screen, read on a 1024 x 768 one: the transport buttons at the
// window's bottom are on the screen again.
TEST(UiFitOntoScreensEdges, AWindowHalfOffASmallScreenComesWholeOntoIt) {
    EXPECT_EQ(fitOntoScreens(QPoint(700, 600), QSize(352, 228), {QRect(0, 0, 1024, 768)}),
              QPoint(672, 540));
}

TEST(UiFitOntoScreensEdges, NoScreenLeavesThePositionAndABigWindowGoesToTheTopLeft) {
    EXPECT_EQ(fitOntoScreens(QPoint(kHigh, kLow), QSize(352, 228), {}), QPoint(kHigh, kLow));
    EXPECT_EQ(fitOntoScreens(QPoint(5000, 5000), QSize(800, 600), {QRect(10, 20, 640, 480)}),
              QPoint(10, 20));
}

}  // namespace
