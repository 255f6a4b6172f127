/*
 * Checks a time display that puts its text together from glyphs cut out of one font bitmap. The
 * fixture supplies a bitmap in which each glyph has its own colour, so a pixel of the result tells
 * which glyph was copied there. Digits are one font width wide and the colon two fifths of that,
 * which gives the widths expected throughout. The rendered bitmap follows the current text, while
 * the control keeps room for at least "00:00:00" and grows for longer texts.
 */
#include "ui/timedisplay.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include "painttracker.h"

namespace {

// A font bitmap whose glyph columns carry their own colour: digit d is red d * 20, the colon
// pure blue, everything beyond the colon white (never to be copied).
QImage colourCodedFont(int fontWidth, int height) {
    QImage font(311, height, QImage::Format_RGB32);
    font.fill(Qt::white);
    // The integer division comes first and yields the digit: x = 135 with width 15 is digit 9, red
    // 180.
    for (int x = 0; x < 10 * fontWidth; ++x)
        for (int y = 0; y < height; ++y) font.setPixel(x, y, qRgb(x / fontWidth * 20, 0, 0));
    // The colon follows the ten digits and is 15 * 2 / 5 = 6 columns wide, x = 150 to 155.
    for (int x = 10 * fontWidth; x < 10 * fontWidth + fontWidth * 2 / 5; ++x)
        for (int y = 0; y < height; ++y) font.setPixel(x, y, qRgb(0, 0, 255));
    return font;
}

class UiTimeDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        display.setFontBitmap(colourCodedFont(15, 28));
        display.setFontWidth(15);
        display.setFontHeight(28);
    }
    TimeDisplay display;
};

TEST_F(UiTimeDisplay, FontSizeSetsRoomForSixDigitsAndTwoColons) {
    // Six digits of 15 and two colons of 6: 90 + 12 = 102.
    EXPECT_EQ(display.size(), QSize(102, 28));
    display.setFontWidth(20);  // 16 + 120
    EXPECT_EQ(display.width(), 136);
}

struct WidthCase {
    const char* text;
    // The width of the drawn text and that of the control are kept apart: "1" needs 15 pixels, but
    // the control stays at 102.
    int rendered;
    int control;
};

class UiTimeDisplayWidths : public UiTimeDisplay,
                            public ::testing::WithParamInterface<WidthCase> {};

TEST_P(UiTimeDisplayWidths, WorkBitmapIsTheSumOfGlyphWidths) {
    display.setText(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(display.rendered().width(), GetParam().rendered);
    EXPECT_EQ(display.width(), GetParam().control);
}

// "100:00:00" has seven digits and two colons, 105 + 12 = 117, and widens the control. In "12:x4"
// the unknown character takes no room: 45 + 6 = 51.
INSTANTIATE_TEST_SUITE_P(Texts, UiTimeDisplayWidths,
                         ::testing::Values(WidthCase{"12:34:56", 102, 102},
                                           WidthCase{"100:00:00", 117, 117},
                                           WidthCase{"1", 15, 102},
                                           WidthCase{"12:x4", 51, 102}));  // 'x' has no glyph

TEST_F(UiTimeDisplay, NeverShrinksAfterWidening) {
    display.setText("100:00:00");
    display.setText("00:00:00");
    EXPECT_EQ(display.width(), 117);
    // The bitmap is made anew for the shorter text although the control stays wide.
    EXPECT_EQ(display.rendered().width(), 102);
}

TEST_F(UiTimeDisplay, EachCharacterCopiesItsOwnGlyph) {
    display.setText("90:1");
    const QImage& image = display.rendered();
    ASSERT_EQ(image.width(), 15 + 15 + 6 + 15);
    EXPECT_EQ(image.pixel(0, 0), qRgb(180, 0, 0));  // '9' from x = 135
    // The bottom right pixel of the first glyph; together with the next check it pins the border
    // between two glyphs to x = 15.
    EXPECT_EQ(image.pixel(14, 27), qRgb(180, 0, 0));
    EXPECT_EQ(image.pixel(15, 0), qRgb(0, 0, 0));    // '0'
    EXPECT_EQ(image.pixel(30, 5), qRgb(0, 0, 255));  // ':' from x = 150, 6 wide
    EXPECT_EQ(image.pixel(35, 5), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(36, 5), qRgb(20, 0, 0));  // '1'
}

TEST_F(UiTimeDisplay, SameTextAgainDoesNotRedraw) {
    display.show();
    // A hidden widget gets no paint events, so the window must be on screen before counting
    // starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
    PaintTracker paints(&display);
    display.setText("00:00:01");
    // One change may cause more than one paint event, so the later checks compare with this count
    // and not with a fixed number.
    const int afterFirst = paints.count();
    EXPECT_GE(afterFirst, 1) << "a new text is painted at once";
    display.setText("00:00:01");
    EXPECT_EQ(paints.count(), afterFirst);
    display.setText("00:00:02");
    EXPECT_GT(paints.count(), afterFirst);
}

}  // namespace
