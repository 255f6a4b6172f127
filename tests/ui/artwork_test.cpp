/*
 * Checks the skin's pictures and the controls that draw them: sizes, transparency, edge colours,
 * the knob's value map and the digit glyphs. Some tests read pixels straight from the Artwork
 * images; others hand the images to real widgets and look at the values or the drawing that comes
 * out. The table of buttons supplies the names used to fetch pictures, the sizes those pictures
 * must have and the positions in the composed window. The widgets are rendered off screen, so no
 * window is ever shown.
 */
#include "ui/artwork.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <vector>

#include "ui/timedisplay.h"
#include "ui/levelknob.h"
#include "ui/levelmeter.h"
#include "ui/skinshape.h"
#include "ui/skinbutton.h"
#include "ui/skinlabel.h"

namespace {

// The name is the key given to Artwork::button; the rectangle is x, y, width and height in window
// coordinates.
struct ButtonPlace {
    const char* name;
    QRect rect;
};

// The main window's buttons and where they sit.
const std::vector<ButtonPlace> kButtons = {
    {"record", {12, 171, 42, 47}}, {"pause", {54, 171, 42, 47}},   {"stop", {96, 171, 42, 47}},
    {"play", {138, 171, 43, 47}},  {"folder", {181, 171, 44, 47}}, {"options", {140, 146, 91, 19}},
    {"help", {259, 6, 20, 20}},    {"minimize", {280, 6, 20, 20}}, {"exit", {301, 6, 20, 20}},
};

TEST(UiArtwork, PicturesHaveTheLayoutsSizes) {
    EXPECT_EQ(Artwork::background().size(), QSize(351, 228));
    EXPECT_EQ(Artwork::needleStrip().size(), QSize(98, 17018));
    // The frames are stacked from top to bottom: 17018 rows are 254 frames of 67 rows.
    EXPECT_EQ(Artwork::needleStrip().height() / Artwork::kNeedleFrames, 67);
    EXPECT_EQ(Artwork::meterBackground().size(), QSize(100, 68));
    EXPECT_EQ(Artwork::meterGlass().size(), QSize(92, 60));
    EXPECT_EQ(Artwork::knobBackground().size(), QSize(81, 81));
    EXPECT_EQ(Artwork::knobPointer().size(), QSize(81, 81));
    EXPECT_EQ(Artwork::knobMap().size(), QSize(81, 81));
    EXPECT_EQ(Artwork::digitFont().size(), QSize(311, 28));
    for (const ButtonPlace& place : kButtons)
        for (auto state : {Artwork::ButtonState::Rest, Artwork::ButtonState::Hover,
                           Artwork::ButtonState::Pressed}) {
            SCOPED_TRACE(place.name);
            EXPECT_EQ(Artwork::button(place.name, state).size(), place.rect.size());
        }
    // An unknown name must give a null image, not some other button's picture.
    EXPECT_TRUE(Artwork::button("nonsense", Artwork::ButtonState::Rest).isNull());
}

TEST(UiArtwork, ImagesThatBlendCarryAlpha) {
    for (const QImage& image :
         {Artwork::needleStrip(), Artwork::knobBackground(), Artwork::knobPointer()}) {
        EXPECT_TRUE(image.hasAlphaChannel());
        // For the needle strip this samples the corner of the first frame only.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corners are see-through";
    }
    const QImage glass = Artwork::meterGlass();
    // An alpha below 64 out of 255 lets at least three quarters of the dial's colour through.
    EXPECT_LT(qAlpha(glass.pixel(80, 30)), 64) << "the dial shows through the glass";
}

// The window's outline keeps every pixel of its edge dark: none of them may carry a tint of the
// key colour around it, which shows as a purple fringe on the desktop.
TEST(UiArtwork, OutlineEdgeCarriesNoTintOfTheKeyColour) {
    const QImage background = Artwork::background().convertToFormat(QImage::Format_RGB32);
    // The region is built for a width of 352 while the picture has 351 columns, so the x loop
    // below also stops at the picture's width to keep pixel() in range.
    const QRegion shape = skinRegion(background, 352);
    int tinted = 0;
    // A region iterates as rectangles that do not overlap, so no pixel is counted twice. QRect's
    // right() and bottom() are the last column and row inside it, hence the <= in the loops.
    for (const QRect& run : shape)
        for (int y = run.top(); y <= run.bottom(); ++y)
            for (int x = run.left(); x <= run.right() && x < background.width(); ++x) {
                const QRgb c = background.pixel(x, y);
                // Both red and blue must lead green by more than 40: (200, 100, 200) counts as
                // tinted, while (200, 100, 120) does not, as its blue leads by only 20.
                if (qRed(c) > qGreen(c) + 40 && qBlue(c) > qGreen(c) + 40) ++tinted;
            }
    EXPECT_EQ(tinted, 0);
    EXPECT_FALSE(shape.contains(QPoint(0, 0))) << "the corners are cut away";
    EXPECT_TRUE(shape.contains(QPoint(175, 1))) << "the top edge belongs to the window";
}

TEST(UiArtwork, HoverLooksBlueAndDiffersFromRest) {
    for (const ButtonPlace& place : kButtons) {
        SCOPED_TRACE(place.name);
        const QImage rest = Artwork::button(place.name, Artwork::ButtonState::Rest);
        const QImage hover = Artwork::button(place.name, Artwork::ButtonState::Hover);
        const QImage down = Artwork::button(place.name, Artwork::ButtonState::Pressed);
        EXPECT_NE(rest, hover);
        EXPECT_NE(rest, down);
        // The differences are summed with their signs, so single pixels may lose blue as long as
        // the picture as a whole gains it.
        long blueGain = 0;
        for (int y = 0; y < rest.height(); ++y)
            for (int x = 0; x < rest.width(); ++x)
                blueGain += qBlue(hover.pixel(x, y)) - qBlue(rest.pixel(x, y));
        EXPECT_GT(blueGain, 0);
    }
}

// The map rises clockwise from 0 just left of the bottom to 255 just right of it.
TEST(UiArtwork, KnobMapRisesClockwiseFromTheBottom) {
    LevelKnob knob;
    // The knob gets the map's own size, 81 by 81, which puts its centre at (40, 40). Since y grows
    // downwards, y = 78 is near the bottom edge and y = 3 near the top.
    knob.resize(81, 81);
    knob.setMax(65535);
    knob.setMap(Artwork::knobMap());
    const int leftOfBottom = knob.valueAt(QPoint(36, 78));
    const int left = knob.valueAt(QPoint(5, 40));
    const int top = knob.valueAt(QPoint(40, 3));
    const int right = knob.valueAt(QPoint(76, 40));
    const int rightOfBottom = knob.valueAt(QPoint(44, 78));
    EXPECT_EQ(leftOfBottom, 0);
    EXPECT_LT(leftOfBottom, left);
    EXPECT_LT(left, top);
    EXPECT_LT(top, right);
    EXPECT_LT(right, rightOfBottom);
    EXPECT_EQ(rightOfBottom, 65535);
    // One of the map's 255 steps is worth 65535 / 255 = 257, so the tolerance of 600 allows a
    // little over two steps either way.
    EXPECT_NEAR(top, 32768, 600) << "the top of the knob is the middle of the range";
}

TEST(UiArtwork, DigitGlyphsDifferAndTheColonIsNarrow) {
    const QImage font = Artwork::digitFont();
    // Compares each pair of digits once. Digit d fills columns 15 * d to 15 * d + 14, so the ten
    // digits end at column 149.
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b)
            EXPECT_NE(font.copy(a * 15, 0, 15, 28), font.copy(b * 15, 0, 15, 28)) << a << b;
    // Nothing of the colon spills past its 6 columns.
    const QImage afterColon = font.copy(156, 0, 155, 28);
    // The colon has columns 150 to 155, and the 155 columns copied from 156 on reach the picture's
    // right edge at 311. Its last column serves as the sample of the plain background.
    const QRgb back = font.pixel(310, 0);
    for (int y = 0; y < afterColon.height(); ++y)
        for (int x = 0; x < afterColon.width(); ++x) ASSERT_EQ(afterColon.pixel(x, y), back);
}

// Builds the main window's face from the artwork and the controls, writes it to
// skin_preview.png in the build folder for a look, and checks that the controls took their
// places.
TEST(UiArtwork, ComposedWindow) {
    QWidget window;
    window.setFixedSize(352, 228);
    const QImage background = Artwork::background();
    QImage face(352, 228, QImage::Format_RGB32);
    // The background is 351 pixels wide, so the last column of the face keeps this black.
    face.fill(Qt::black);
    {
        // The block ends this painter before the second one below opens on the same image, as an
        // image can have only one active painter at a time.
        QPainter painter(&face);
        painter.drawImage(0, 0, background);
    }
    // The controls are created with the window as parent, which deletes them when it is destroyed.
    auto* left = new LevelMeter(&window);
    auto* right = new LevelMeter(&window);
    left->setGeometry(14, 32, 100, 68);
    right->setGeometry(120, 32, 100, 68);
    for (LevelMeter* meter : {left, right}) {
        meter->setBackground(Artwork::meterBackground());
        meter->setAnimation(Artwork::needleStrip());
        meter->setFrontground(Artwork::meterGlass());
        meter->setFrames(254);
        meter->setImage(&background);
    }
    left->setPosition(14000);
    right->setPosition(26500);
    auto* knob = new LevelKnob(&window);
    knob->setGeometry(250, 124, 81, 81);
    knob->setBackground(Artwork::knobBackground());
    knob->setForeground(Artwork::knobPointer());
    knob->setMap(Artwork::knobMap());
    knob->setMax(65535);
    knob->setImage(&background);
    knob->setPosition(40000);
    auto* time = new TimeDisplay(&window);
    time->move(241, 36);
    time->setFontBitmap(Artwork::digitFont());
    time->setFontWidth(15);
    time->setFontHeight(28);
    time->setText("01:23:45");
    auto label = [&](QRect rect, const QString& text, QColor colour) {
        auto* l = new SkinLabel(&window);
        l->setGeometry(rect);
        l->setImage(&background);
        l->ShowText(text, "arial", 8, colour);
        return l;
    };
    label({243, 67, 86, 12}, "MP3 128 kbps", Qt::black);
    label({243, 81, 87, 12}, "Recording", Qt::red);
    label({15, 106, 214, 12}, "interview-26-12-16.mp3", Qt::black);
    std::vector<SkinButton*> buttons;
    for (const ButtonPlace& place : kButtons) {
        auto* button = new SkinButton(&window);
        button->move(place.rect.topLeft());
        button->setPic(Artwork::button(place.name, Artwork::ButtonState::Rest));
        buttons.push_back(button);
    }
    // Index 3 is "play" in kButtons, so a change in that table's order has to be followed here.
    buttons[3]->setPic(Artwork::button("play", Artwork::ButtonState::Hover));
    // Six digits of 15 pixels and two colons of 6 make 90 + 12 = 102.
    EXPECT_EQ(time->size(), QSize(102, 28));

    {
        QPainter painter(&face);
        // Copies the controls onto the face in the order they were created. children() may hold
        // objects that are not widgets, for which the cast gives null.
        for (QObject* child : window.children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget) continue;
            // grab() renders a widget that was never shown, and pos() is relative to the window,
            // whose origin is also that of the face.
            painter.drawImage(widget->pos(), widget->grab().toImage());
        }
    }
    ASSERT_TRUE(face.save(QStringLiteral(KESTROVA_UI_TEST_OUTPUT "/skin_preview.png")));
    // The timebox shows the digits' own background, the meters their dial.
    EXPECT_EQ(face.pixel(241, 36), Artwork::digitFont().pixel(0, 0));
    // The point lies within the left meter, 50 columns and 28 rows from its corner.
    EXPECT_NE(face.pixel(64, 60), background.pixel(64, 60));
}

}  // namespace

// The main window draws its needles from the separate frames, trimmed; they must draw exactly what
// the strip draws, for every frame, also when the meter is smaller than a frame and cuts it off.
TEST(UiArtwork, TrimmedNeedleFramesDrawLikeTheStrip) {
    // Valid frame numbers run from 0 to kNeedleFrames - 1; the nearest number outside each end
    // must give a null image.
    EXPECT_TRUE(Artwork::needleFrame(-1).isNull());
    EXPECT_TRUE(Artwork::needleFrame(Artwork::kNeedleFrames).isNull());
    const QImage background = Artwork::background();
    const LevelMeter::Cels cels =
        LevelMeter::trimFrames(Artwork::kNeedleFrames, &Artwork::needleFrame);
    ASSERT_EQ(cels.cels.size(), Artwork::kNeedleFrames);
    EXPECT_EQ(cels.frameSize, QSize(98, 67));
    // The first meter has room for a whole 98 by 67 frame; the second, at 80 by 50, cuts it off on
    // both axes.
    for (const QRect& geometry : {QRect(14, 32, 100, 68), QRect(120, 40, 80, 50)}) {
        QWidget window;
        window.setFixedSize(352, 228);
        auto* fromStrip = new LevelMeter(&window);
        auto* fromFrames = new LevelMeter(&window);
        for (LevelMeter* meter : {fromStrip, fromFrames}) {
            meter->setGeometry(geometry);
            meter->setImage(&background);
            meter->setBackground(Artwork::meterBackground());
            meter->setFrontground(Artwork::meterGlass());
            meter->setFrames(Artwork::kNeedleFrames);
        }
        // The two meters are set up alike except for the source of their needle pictures, so a
        // difference in rendering can come only from there.
        fromStrip->setAnimation(Artwork::needleStrip());
        fromFrames->setAnimationFrames(cels);
        for (int frame = 0; frame < Artwork::kNeedleFrames; ++frame) {
            SCOPED_TRACE(frame);
            // The step is a whole number: with 254 frames it is 129, and the last position is 253
            // * 129 = 32637, still below 32768.
            const int position = frame * (32768 / Artwork::kNeedleFrames);
            fromStrip->setPosition(position);
            fromFrames->setPosition(position);
            ASSERT_EQ(fromFrames->render(), fromStrip->render());
        }
    }
}
