#include "ui/snapping.h"

#include <gtest/gtest.h>

namespace {

struct SnapCase {
    const char* name;
    QRect proposed;
    QPoint expected;
};

class UiSnapping : public ::testing::TestWithParam<SnapCase> {};

TEST_P(UiSnapping, SnapsWithinTenPixelsOfTheWorkArea) {
    const QRect workArea(0, 0, 1920, 1040);
    EXPECT_EQ(snapToWorkArea(GetParam().proposed, workArea), GetParam().expected);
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
    EXPECT_EQ(snapToWorkArea(QRect(55, 40, 352, 228), workArea), QPoint(48, 32));
    EXPECT_EQ(snapToWorkArea(QRect(1565, 810, 352, 228), workArea), QPoint(1568, 812));
}

}  // namespace
