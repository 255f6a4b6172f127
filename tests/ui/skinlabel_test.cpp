/*
 * Checks a label that draws its text over a copy of the picture lying beneath it, as if it were
 * transparent. The fixture places the label at (30, 20) in a shown window and lends it a picture
 * in which each pixel encodes its own coordinates. Tests call ShowText() and then look at the
 * rendered bitmap, or count paint events to see whether anything was redrawn. Several change the
 * picture between two calls, so a redraw shows up as a changed background.
 */
#include "ui/skinlabel.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "painttracker.h"

namespace {

// A picture whose every pixel tells where it is: red = x, green = y.
QImage coordinatePicture(int width, int height) {
    // Coordinates go straight into colour channels, so width and height must stay within 256 for
    // the pixels to remain distinct.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(x, y, 128));
    return picture;
}

class UiSkinLabel : public ::testing::Test {
protected:
    void SetUp() override {
        label = new SkinLabel(&window);
        label->move(30, 20);
        // The label gets a pointer and reads the picture again when it redraws. The tests rely on
        // this when they fill the picture in place.
        label->setImage(&picture);
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    QImage picture = coordinatePicture(200, 100);
    SkinLabel* label = nullptr;
};

TEST_F(UiSkinLabel, CreatedWithTheDesignSize) {
    EXPECT_EQ(label->size(), QSize(100, 12));
}

TEST_F(UiSkinLabel, CopiesThePictureBeneathItsOwnPosition) {
    label->ShowText("", "Arial", 8, Qt::black);  // drawn as one blank: only the picture shows
    const QImage& image = label->rendered();
    ASSERT_FALSE(image.isNull());
    const int w = image.width(), h = image.height();
    // The label's offset is added to the image coordinates: for an image of 100 x 12, its corner
    // (99, 11) must match the picture at (129, 31).
    EXPECT_EQ(image.pixel(w - 1, h - 1), picture.pixel(30 + w - 1, 20 + h - 1));
    EXPECT_EQ(image.pixel(w / 2, 0), picture.pixel(30 + w / 2, 20));
}

TEST_F(UiSkinLabel, SameTextSizeAndColourDrawsOnce) {
    label->ShowText("Ready", "Arial", 8, Qt::white);
    // A copy by value, which stays as it was if the label draws into its bitmap again.
    const QImage first = label->rendered();
    PaintTracker paints(label);
    // Changing the picture makes a redraw visible in the work bitmap.
    picture.fill(Qt::darkGreen);
    label->ShowText("Ready", "Arial", 8, Qt::white);
    label->ShowText("Ready", "DejaVu Serif", 8, Qt::white);  // the font name is not compared
    // A repaint that was merely scheduled would not be counted yet, as no events are processed
    // here. The image comparison below catches a redraw of the bitmap in that case too.
    EXPECT_EQ(paints.count(), 0);
    EXPECT_EQ(label->rendered(), first);
}

struct Change {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QString text;
    int size;
    QColor color;
};

class UiSkinLabelRedraw : public UiSkinLabel, public ::testing::WithParamInterface<Change> {};

TEST_P(UiSkinLabelRedraw, RedrawsWhenTextSizeOrColourChanges) {
    label->ShowText("Ready", "Arial", 8, Qt::white);
    PaintTracker paints(label);
    picture.fill(Qt::darkGreen);
    label->ShowText(GetParam().text, "Arial", GetParam().size, GetParam().color);
    // Read without returning to the event loop, so the label has to repaint during ShowText()
    // itself.
    EXPECT_GE(paints.count(), 1);
    // The top right corner is clear of these short texts. The new green there shows that the
    // background was copied afresh and not just the text drawn again.
    EXPECT_EQ(label->rendered().pixel(label->rendered().width() - 1, 0),
              QColor(Qt::darkGreen).rgb());
    EXPECT_EQ(label->text(), GetParam().text);
}

// Each case differs from the first call ("Ready", 8, white) in one property, so a comparison that
// leaves that property out fails under its name.
INSTANTIATE_TEST_SUITE_P(Changes, UiSkinLabelRedraw,
                         ::testing::Values(Change{"colour", "Ready", 8, Qt::red},
                                           Change{"text", "Recording", 8, Qt::white},
                                           Change{"size", "Ready", 9, Qt::white}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(UiSkinLabel, GrowsToFitAndNeverShrinks) {
    const QString longText = QString(40, u'W');
    label->ShowText(longText, "Arial", 8, Qt::black);
    const QSize grown = label->size();
    EXPECT_GT(grown.width(), 100);
    EXPECT_EQ(label->rendered().size(), grown);
    label->ShowText("W", "Arial", 8, Qt::black);
    // The label keeps its grown size even for a single letter, so no remains of the longer text
    // are left outside it.
    EXPECT_EQ(label->size(), grown);
}

TEST_F(UiSkinLabel, DrawsTheTextInItsColour) {
    picture.fill(Qt::black);
    label->ShowText("MMMM", "Arial", 8, Qt::white);
    const QImage& image = label->rendered();
    // The picture is black, so bright pixels can come only from the text. The threshold leaves out
    // the dim edges of smoothed glyphs.
    int bright = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) bright += qGray(image.pixel(x, y)) > 200;
    EXPECT_GT(bright, 10);
}

TEST_F(UiSkinLabel, WithoutAPictureStillDraws) {
    // Has neither a parent nor a picture, so drawing must not depend on either.
    SkinLabel lonely;
    lonely.ShowText("Ready", "Arial", 8, Qt::white);
    EXPECT_FALSE(lonely.rendered().isNull());
}

}  // namespace
