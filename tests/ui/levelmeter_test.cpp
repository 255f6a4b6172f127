#include "ui/levelmeter.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <utility>
#include <vector>

#include "painttracker.h"
#include "ui/meterrefresh.h"
#include "ui/skinpaint.h"

namespace {

struct FrameCase {
    int position;
    int frame;
};

class UiMeterFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(UiMeterFrame, PositionSelectsFrameWithinOneToFramesLessOne) {
    LevelMeter meter;
    meter.setMax(32768);
    meter.setFrames(254);
    meter.setPosition(GetParam().position);
    EXPECT_EQ(meter.frameIndex(), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(Positions, UiMeterFrame,
                         ::testing::Values(FrameCase{0, 1}, FrameCase{128, 1}, FrameCase{129, 1},
                                           FrameCase{257, 1}, FrameCase{258, 2},
                                           FrameCase{16384, 127}, FrameCase{32636, 252},
                                           FrameCase{32637, 253}, FrameCase{32768, 253},
                                           FrameCase{40000, 253}, FrameCase{-300, 1}));

TEST(UiMeterFrameLimits, OddSettingsStayInsideTheStrip) {
    LevelMeter meter;
    meter.setFrames(300);
    meter.setMax(100);  // fewer units than frames
    meter.setPosition(50);
    EXPECT_EQ(meter.frameIndex(), 50);
    meter.setFrames(1);
    EXPECT_EQ(meter.frameIndex(), 0);
    meter.setMax(0);
    meter.setPosition(1000);
    EXPECT_EQ(meter.frameIndex(), 0);
}

// A 4-frame strip 6 x 12 (3 rows per frame), frame f filled with red 50 * f.
QImage fourFrameStrip() {
    QImage strip(6, 12, QImage::Format_ARGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 6; ++x) strip.setPixel(x, y, qRgba(50 * (y / 3), 0, 0, 255));
    return strip;
}

TEST(UiMeterRender, DrawsTheChosenFrameCentredBetweenBackgroundAndGlass) {
    LevelMeter meter;
    meter.resize(10, 7);
    QImage background(10, 7, QImage::Format_ARGB32);
    background.fill(qRgba(0, 255, 0, 255));
    QImage glass(2, 1, QImage::Format_ARGB32);
    glass.fill(qRgba(0, 0, 255, 128));
    meter.setBackground(background);
    meter.setAnimation(fourFrameStrip());
    meter.setFrontground(glass);
    meter.setFrames(4);
    meter.setMax(400);  // step 100
    meter.setPosition(250);

    const QImage image = meter.render();
    // Strip 6 wide at x = 2, frame 3 rows high at y = 2.
    EXPECT_EQ(image.pixel(2, 2), qRgba(100, 0, 0, 255));
    EXPECT_EQ(image.pixel(7, 4), qRgba(100, 0, 0, 255));
    EXPECT_EQ(image.pixel(1, 2), qRgba(0, 255, 0, 255));
    EXPECT_EQ(image.pixel(2, 5), qRgba(0, 255, 0, 255));
    // Glass 2 x 1 at (4, 3), half transparent over the needle: (255*128 + 100*127 + 255) / 256.
    EXPECT_EQ(image.pixel(4, 3),
              qRgba((0 * 128 + 100 * 127 + 255) / 256, 0, (255 * 128 + 0 * 127 + 255) / 256, 255));
}

// The meter keeps what lies beneath and its background composed between renders; each of them
// changing must still show at the next render.
TEST(UiMeterRender, ShowsChangesBeneathAndOfTheBackground) {
    QWidget parent;
    parent.resize(20, 20);
    auto* meter = new LevelMeter(&parent);
    meter->setGeometry(0, 0, 4, 4);
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 0, 0, 255));
    picture.setPixel(5, 0, qRgba(20, 0, 0, 255));
    meter->setImage(&picture);
    QImage background(2, 2, QImage::Format_ARGB32);
    background.fill(qRgba(0, 30, 0, 255));
    meter->setBackground(background);
    ASSERT_EQ(meter->render().pixel(3, 0), qRgba(10, 0, 0, 255));

    meter->move(2, 0);
    EXPECT_EQ(meter->render().pixel(3, 0), qRgba(20, 0, 0, 255)) << "moved";
    picture.setPixel(5, 0, qRgba(40, 0, 0, 255));
    EXPECT_EQ(meter->render().pixel(3, 0), qRgba(40, 0, 0, 255)) << "picture painted on";
    background.fill(qRgba(0, 50, 0, 255));
    meter->setBackground(background);
    EXPECT_EQ(meter->render().pixel(0, 0), qRgba(0, 50, 0, 255)) << "new background";
    meter->resize(6, 4);
    const QImage wider = meter->render();
    EXPECT_EQ(wider.size(), QSize(6, 4)) << "resized";
    EXPECT_EQ(wider.pixel(5, 0), qRgba(10, 0, 0, 255)) << "resized";
}

TEST(UiMeterRender, SettingThePositionRepaintsAtOnce) {
    LevelMeter meter;
    meter.resize(10, 7);
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    PaintTracker paints(&meter);
    meter.setPosition(1000);
    EXPECT_EQ(paints.count(), 1);
}

TEST(UiMeterRender, TwoMetersMovedForTheWindowArePaintedTogetherInItsNextPass) {
    QWidget window;
    window.resize(200, 100);
    auto* left = new LevelMeter(&window);
    auto* right = new LevelMeter(&window);
    left->setGeometry(0, 0, 90, 68);
    right->setGeometry(100, 0, 90, 68);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    PaintTracker leftPaints(left);
    PaintTracker rightPaints(right);
    left->setPosition(1000, LevelMeter::Paint::WithWindow);
    right->setPosition(2000, LevelMeter::Paint::WithWindow);
    EXPECT_EQ(leftPaints.count() + rightPaints.count(), 0) << "painted one by one";
    EXPECT_EQ(left->position(), 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(leftPaints.count(), 1);
    EXPECT_EQ(rightPaints.count(), 1);
}

// A meter in every layer at once, for comparing render() with the layers blended whole: a
// picture beneath, a background with see-through parts, a needle that swings over frames with
// soft edges, and a glass that is clear, half and fully drawn in places.
struct LayeredMeter {
    static constexpr int kFrames = 6;
    QWidget window;
    LevelMeter* meter = new LevelMeter(&window);
    QImage picture{40, 30, QImage::Format_ARGB32};
    QImage background{20, 14, QImage::Format_ARGB32};
    QImage glass{18, 14, QImage::Format_ARGB32};
    std::vector<QImage> frames;

    explicit LayeredMeter(bool trimmed) {
        window.resize(40, 30);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(7 * x % 256, 11 * y % 256, 60, 255));
        for (int y = 0; y < background.height(); ++y)
            for (int x = 0; x < background.width(); ++x)
                background.setPixel(x, y, qRgba(200, 40, 3 * x, (x * 37 + y * 11) % 3 * 120));
        for (int y = 0; y < glass.height(); ++y)
            for (int x = 0; x < glass.width(); ++x)
                glass.setPixel(x, y, qRgba(90, 90, 250, x < 3 ? 0 : (x + y) % 4 * 85));
        for (int f = 0; f < kFrames; ++f) {
            QImage frame(16, 12, QImage::Format_ARGB32);
            frame.fill(Qt::transparent);
            // A slanted needle two pixels wide, its right edge half drawn, further right
            // frame by frame.
            for (int y = 0; y < 12; ++y) {
                const int x = 2 * f + y / 3;
                frame.setPixel(x, y, qRgba(255, 255, 255, 255));
                frame.setPixel(x + 1, y, qRgba(250, 10, 10, 128));
            }
            frames.push_back(frame);
        }
        meter->setGeometry(7, 5, 20, 14);
        meter->setImage(&picture);
        meter->setBackground(background);
        if (trimmed) {
            meter->setAnimationFrames(
                LevelMeter::trimFrames(kFrames, [this](int f) { return frames[f]; }));
        } else {
            QImage strip(16, 12 * kFrames, QImage::Format_ARGB32);
            for (int f = 0; f < kFrames; ++f)
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 16; ++x) strip.setPixel(x, 12 * f + y, frames[f].pixel(x, y));
            meter->setAnimation(strip);
        }
        meter->setFrontground(glass);
        meter->setFrames(kFrames);
        meter->setMax(600);  // step 100: position 100 * f shows frame f (from 1)
    }

    // Every layer blended whole, in order.
    QImage expected(int frame) const {
        QImage image = skinpaint::cropBeneath(&picture, QRect(7, 5, 20, 14));
        skinpaint::blend(image, background, QPoint(0, 0));
        skinpaint::blend(image, frames[frame], QPoint(2, 1));
        skinpaint::blend(image, glass, QPoint(1, 0));
        return image;
    }
};

class UiMeterLayers : public ::testing::TestWithParam<bool> {};

// The meter without a needle is kept composed between renders; whatever frame is shown, and in
// whatever order, the picture must be the layers blended whole, with no trace of an earlier
// needle.
TEST_P(UiMeterLayers, EveryFrameInAnyOrderLooksLikeTheLayersBlendedWhole) {
    LayeredMeter layered(GetParam());
    for (const int frame : {3, 1, 5, 2, 4, 1}) {
        layered.meter->setPosition(100 * frame, LevelMeter::Paint::WithWindow);
        ASSERT_EQ(layered.meter->frameIndex(), frame);
        EXPECT_EQ(layered.meter->render(), layered.expected(frame)) << "frame " << frame;
    }
}

// A repaint composes only the part it was asked for: that part must match the same part of
// the whole picture, whether it holds the whole needle, cuts through it or misses it, and also
// where it reaches beyond the meter.
TEST_P(UiMeterLayers, APartMatchesTheSamePartOfTheWhole) {
    LayeredMeter layered(GetParam());
    for (const int frame : {1, 4, 5}) {
        layered.meter->setPosition(100 * frame, LevelMeter::Paint::WithWindow);
        const QRect needle = layered.meter->needleRect(frame);
        ASSERT_FALSE(needle.isEmpty());
        const QImage whole = layered.expected(frame);
        for (const QRect area : {needle, needle.adjusted(3, 2, -1, -4), QRect(0, 0, 2, 2),
                                 QRect(-5, 8, 12, 20), QRect(15, -3, 10, 6)}) {
            const QRect inside = area & QRect(0, 0, 20, 14);
            EXPECT_EQ(layered.meter->render(area), whole.copy(inside))
                << "frame " << frame << ", area " << area.x() << "," << area.y() << " "
                << area.width() << "x" << area.height();
        }
        EXPECT_TRUE(layered.meter->render(QRect(30, 30, 4, 4)).isNull()) << "outside the meter";
    }
}

// Records the region of every paint a widget receives.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// A needle moved for the window's next pass repaints a part of the meter only: that part must
// hold every pixel whose colour changed, or the old needle stays on screen.
TEST_P(UiMeterLayers, AMoveRepaintsEveryPixelThatChanged) {
    LayeredMeter layered(GetParam());
    layered.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layered.window));
    QCoreApplication::processEvents();
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{1, 5}, {5, 4}, {4, 2}}) {
        layered.meter->setPosition(100 * from);
        const QImage before = layered.meter->render();
        PaintRegions regions(layered.meter);
        layered.meter->setPosition(100 * to, LevelMeter::Paint::WithWindow);
        QCoreApplication::processEvents();
        const QImage after = layered.meter->render();
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    ++changed;
                    EXPECT_TRUE(regions.painted.contains(QPoint(x, y)))
                        << "(" << x << ", " << y << ") from frame " << from << " to " << to;
                }
        EXPECT_GT(changed, 0);
        regions.setParent(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(NeedlePictures, UiMeterLayers, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Frames" : "Strip"; });

TEST(UiMeterRender, PressesPassThroughToThePictureBeneath) {
    QWidget window;
    window.resize(200, 100);
    auto* meter = new LevelMeter(&window);
    meter->setGeometry(10, 10, 100, 68);
    window.show();
    EXPECT_EQ(window.childAt(QPoint(50, 40)), nullptr);
}

TEST(UiMeterRefresh, NeedleJumpsToAPeakAndFallsFourHundredPerUpdate) {
    MeterRefresh refresh;
    std::vector<int> shown;
    for (int tick = 0; tick < 8; ++tick)
        if (refresh.tick(tick < 2 ? 20000 : 0, 0)) shown.push_back(refresh.shownLeft());
    // Updates on every second tick.
    EXPECT_EQ(shown, (std::vector<int>{20000, 19600, 19200, 18800}));
}

TEST(UiMeterRefresh, PhaseAlternatesAndChannelsAreIndependent) {
    MeterRefresh refresh;
    EXPECT_FALSE(refresh.tick(100, 5000));
    EXPECT_TRUE(refresh.tick(100, 5000));
    EXPECT_EQ(refresh.shownLeft(), 100);
    EXPECT_EQ(refresh.shownRight(), 5000);
    refresh.tick(0, 0);
    refresh.tick(0, 0);
    EXPECT_EQ(refresh.shownLeft(), -300) << "may drop below zero for one update";
    EXPECT_EQ(refresh.shownRight(), 4600);
    refresh.tick(0, 0);
    refresh.tick(0, 0);
    EXPECT_EQ(refresh.shownLeft(), 0) << "the next update restores the peak";
    refresh.tick(30000, 0);
    refresh.tick(30000, 0);
    EXPECT_EQ(refresh.shownLeft(), 30000);
}

}  // namespace
