/*
 * Drives a LevelKnob with synthetic mouse and wheel events and checks its position, its changed
 * signal, its angle and its picture. The blue channel of a map image gives the value under the
 * mouse. A click or release starts an animation towards that value, which the tests advance by
 * calling animationTick themselves, while dragging and the wheel move the knob directly. Setting
 * the position from code is silent.
 */
#include "ui/levelknob.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <vector>

namespace {

// The same blue everywhere gives every point of the knob the same value, so the exact place of a
// click does not matter.
QImage flatMap(int blue) {
    QImage map(81, 81, QImage::Format_RGB32);
    map.fill(qRgb(0, 0, blue));
    return map;
}

class UiKnob : public ::testing::Test {
protected:
    void SetUp() override {
        // The knob has the size of the map, so a mouse position is also the map pixel that is
        // read.
        knob.resize(81, 81);
        knob.setMax(65535);
        knob.setMap(flatMap(100));
        knob.show();
    }
    LevelKnob knob;
};

TEST_F(UiKnob, ValueMapIsBlueTimesMaxOver255AndZeroOutside) {
    // 100 * 65535 / 255 = 25700. Valid coordinates run from 0 to 80, so 81 is the first one
    // outside.
    EXPECT_EQ(knob.valueAt(QPoint(40, 40)), 25700);
    EXPECT_EQ(knob.valueAt(QPoint(81, 40)), 0);
    EXPECT_EQ(knob.valueAt(QPoint(-1, 0)), 0);
}

// Sends one vertical wheel event; a delta of 120 is one notch of a usual mouse. sendEvent returns
// after the knob has handled it, so the position can be read at once.
void wheel(LevelKnob& knob, int delta) {
    QWheelEvent event(QPointF(40, 40), knob.mapToGlobal(QPointF(40, 40)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&knob, &event);
}

// reports is the number of changed signals, which can be lower than the number of events.
struct WheelCase {
    const char* name;
    int start;
    std::vector<int> deltas;
    int end;
    int reports;
};

class UiKnobWheel : public UiKnob, public ::testing::WithParamInterface<WheelCase> {};

// One notch is one step of the value map (65535 / 255 = 257), as a drag moves it.
TEST_P(UiKnobWheel, EachNotchTurnsOneStep) {
    const WheelCase& c = GetParam();
    knob.setPosition(c.start);
    QSignalSpy changes(&knob, &LevelKnob::changed);
    for (int delta : c.deltas) wheel(knob, delta);
    EXPECT_EQ(knob.position(), c.end);
    EXPECT_EQ(changes.count(), c.reports);
}

// One notch up is 25700 + 257 = 25957. Parts of a notch are kept until they reach 120, so 60, 30,
// 30 report once. At the top 65400 + 257 is cut to 65535, and the second notch changes nothing and
// reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Steps, UiKnobWheel,
    ::testing::Values(WheelCase{"OneUp", 25700, {120}, 25957, 1},
                      WheelCase{"TwoDown", 25700, {-120, -120}, 25186, 2},
                      WheelCase{"TwoNotchesAtOnce", 25700, {240}, 26214, 1},
                      WheelCase{"HalfNotchesAddUp", 25700, {60, 30, 30}, 25957, 1},
                      WheelCase{"StopsAtTheTop", 65400, {120, 120}, 65535, 1},
                      WheelCase{"StopsAtTheBottom", 100, {-120, -120}, 0, 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(UiKnob, ClickTurnsInTenStepsAndReportsTwice) {
    QSignalSpy changes(&knob, &LevelKnob::changed);
    std::vector<int> reported;
    // Stores the position at the moment of each signal, which a count of signals would not show.
    QObject::connect(&knob, &LevelKnob::changed, [&] { reported.push_back(knob.position()); });
    QTest::mouseClick(&knob, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(reported, std::vector<int>{0}) << "reported at the click, before the knob moves";
    ASSERT_TRUE(knob.animating());

    std::vector<int> positions;
    // The limit of 20 turns a knob that never arrives into a failed comparison instead of an
    // endless loop.
    while (knob.animating() && positions.size() < 20) {
        knob.animationTick();
        positions.push_back(knob.position());
    }
    // Each step is (25700 - 0) / 10 = 2570, so the tenth lands on the target.
    EXPECT_EQ(positions, (std::vector<int>{2570, 5140, 7710, 10280, 12850, 15420, 17990, 20560,
                                           23130, 25700}));
    EXPECT_EQ(reported, (std::vector<int>{0, 25700}));
}

TEST_F(UiKnob, ClickDownwardsLandsExactlyOnTheTarget) {
    knob.setPosition(65535);
    QTest::mouseClick(&knob, Qt::LeftButton, {}, QPoint(40, 40));
    int ticks = 0;
    while (knob.animating() && ticks < 20) {
        knob.animationTick();
        ++ticks;
    }
    EXPECT_EQ(knob.position(), 25700);
    // The step (25700 - 65535) / 10 = -3983 is truncated towards zero, so ten steps stop 5
    // short and the eleventh lands on the target.
    EXPECT_EQ(ticks, 11);
}

// A distance under ten units makes the step 0; the click must still arrive and report twice.
struct NearCase {
    int from;
    int blue;
};
class UiKnobNear : public ::testing::TestWithParam<NearCase> {};

TEST_P(UiKnobNear, TinyClickLandsOnTheNextTick) {
    LevelKnob knob;
    knob.resize(81, 81);
    knob.setMax(255);  // one unit per map step
    knob.setMap(flatMap(GetParam().blue));
    knob.setPosition(GetParam().from);
    QSignalSpy changes(&knob, &LevelKnob::changed);
    QTest::mouseClick(&knob, Qt::LeftButton, {}, QPoint(40, 40));
    knob.animationTick();
    EXPECT_FALSE(knob.animating());
    EXPECT_EQ(knob.position(), GetParam().blue);
    EXPECT_EQ(changes.count(), 2);
}

// The steps are 5 / 10 = 0 and -4 / 10 = 0; in the last case the knob is already there and still
// reports twice.
INSTANTIATE_TEST_SUITE_P(Distances, UiKnobNear,
                         ::testing::Values(NearCase{0, 5}, NearCase{9, 5}, NearCase{5, 5}));

TEST_F(UiKnob, ReleaseOutsideTheKnobTurnsItToZero) {
    knob.setPosition(30000);
    QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(40, 40));
    // x = 120 lies outside the 81 pixels, where the value is 0. The place of the release decides
    // the target, not that of the press.
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, QPoint(120, 40));
    while (knob.animating()) knob.animationTick();
    EXPECT_EQ(knob.position(), 0);
}

TEST_F(UiKnob, DraggingFollowsTheMapAndReportsEachMove) {
    QImage map(81, 81, QImage::Format_RGB32);
    // Blue grows by 3 per column, at most 240, so it fits the channel. Column 20 gives 60, and 60
    // * 257 = 15420.
    for (int x = 0; x < 81; ++x)
        for (int y = 0; y < 81; ++y) map.setPixel(x, y, qRgb(0, 0, x * 3));
    knob.setMap(map);
    QSignalSpy changes(&knob, &LevelKnob::changed);
    QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&knob, QPoint(20, 10));
    EXPECT_EQ(knob.position(), 60 * 257);
    QTest::mouseMove(&knob, QPoint(30, 10));
    EXPECT_EQ(knob.position(), 90 * 257);
    // The press alone reports nothing; the two signals come from the two moves.
    EXPECT_EQ(changes.count(), 2);
}

// A handler of changed can therefore call setPosition without triggering itself again.
TEST_F(UiKnob, SettingThePositionFromCodeNeverReports) {
    QSignalSpy changes(&knob, &LevelKnob::changed);
    knob.setPosition(1234);
    EXPECT_EQ(knob.position(), 1234);
    EXPECT_EQ(changes.count(), 0);
}

struct AngleCase {
    int max;
    int position;
    int angle;
};
class UiKnobAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(UiKnobAngle, AngleFollowsThePosition) {
    LevelKnob knob;
    knob.setMax(GetParam().max);
    knob.setPosition(GetParam().position);
    EXPECT_EQ(knob.angle(), GetParam().angle);
}

// At full scale (65535 - 295 * 65535) / 65535 = -294, the same direction as 66 degrees. A max of 0
// must give 0 and not a division by zero.
INSTANTIATE_TEST_SUITE_P(Positions, UiKnobAngle,
                         ::testing::Values(AngleCase{65535, 0, 0}, AngleCase{65535, 1, 0},
                                           AngleCase{65535, 32768, 213},
                                           AngleCase{65535, 65535, 66}, AngleCase{0, 10, 0}));

TEST(UiKnobRender, PointerTurnsClockwiseOnScreen) {
    LevelKnob knob;
    knob.resize(81, 81);
    // With a max of 295 one unit of position is one degree.
    knob.setMax(295);
    knob.setPosition(91);  // (295 - 295 * 91) / 295 = -90: turned clockwise by 90 degrees
    QImage back(81, 81, QImage::Format_ARGB32);
    back.fill(qRgba(0, 0, 0, 255));
    QImage pointer(81, 81, QImage::Format_ARGB32);
    pointer.fill(Qt::transparent);
    // The mark is centred on (40, 10), 30 pixels above the centre (40, 40); a quarter turn
    // clockwise takes it to (70, 40).
    for (int y = 8; y <= 12; ++y)
        for (int x = 38; x <= 42; ++x) pointer.setPixel(x, y, qRgba(255, 255, 255, 255));
    knob.setBackground(back);
    knob.setForeground(pointer);
    const QImage image = knob.render();
    EXPECT_EQ(image.pixel(70, 40), qRgba(255, 255, 255, 255)) << "the mark now points right";
    EXPECT_EQ(image.pixel(40, 10), qRgba(0, 0, 0, 255));
    // The turned mark covers rows 38 to 42, so row 43 is just past its edge and gets only part of
    // its brightness.
    EXPECT_GT(qRed(image.pixel(70, 43)), 0) << "smoothed into its neighbours";
    EXPECT_LT(qRed(image.pixel(70, 43)), 255);
}

}  // namespace
