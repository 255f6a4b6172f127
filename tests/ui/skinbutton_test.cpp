/*
 * Checks how a picture button fades under the pointer, answers presses and clicks, and takes part
 * in keyboard focus. The pictures are single-coloured, so one pixel of the composed face tells
 * which picture, or which blend, is showing. Tests send enter and leave events themselves and step
 * the fade with fadeTick() instead of waiting for its timer. The fade level runs from 32 (rest
 * picture) to 0 (up picture), two per tick, and one more tick ends the fade. The focus test at the
 * end needs an active window, since it moves real keyboard focus.
 */
#include "ui/skinbutton.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

QImage solid(QRgb colour) {
    QImage image(42, 47, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The channels of the rest colour are multiples of 32, so 30/32 of them is a whole number: 30, 60
// and 90. Only the blue channel, where the up picture adds its share, has to be rounded.
const QRgb kRest = qRgb(32, 64, 96);
const QRgb kUp = qRgb(0, 0, 255);
const QRgb kDown = qRgb(200, 10, 10);

class UiSkinButton : public ::testing::Test {
protected:
    void SetUp() override {
        button.setPic(solid(kRest));
        button.setPicUp(solid(kUp));
        button.setPicDown(solid(kDown));
        button.show();
    }
    // Delivered straight to the button, without moving the real pointer. Tests in which the
    // pointer's true position matters set QCursor as well.
    void enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&button, &event);
    }
    QRgb face() const { return button.face().pixel(10, 10); }

    SkinButton button;
};

TEST_F(UiSkinButton, RestPictureSizesTheButton) {
    EXPECT_EQ(button.size(), QSize(42, 47));
}

TEST_F(UiSkinButton, HoverFadesToTheUpPictureInSixteenTicksAndBack) {
    enter();
    ASSERT_TRUE(button.fading());
    button.fadeTick();
    EXPECT_EQ(button.fadeLevel(), 30);
    // (up * 2 + rest * 30) / 32 per byte
    EXPECT_EQ(face(), qRgb(30, 60, (255 * 2 + 96 * 30) / 32));
    // Starts at 1 because one tick is already done: fifteen more take the level from 30 to 0.
    for (int i = 1; i < 16; ++i) button.fadeTick();
    EXPECT_EQ(button.fadeLevel(), 0);
    EXPECT_EQ(face(), kUp);
    EXPECT_TRUE(button.fading()) << "the timer stops on the tick after the last step";
    button.fadeTick();
    EXPECT_FALSE(button.fading());
    EXPECT_EQ(face(), kUp);

    leave();
    // Sixteen steps and the stopping tick. The bound keeps a fade that never ends from hanging the
    // test.
    for (int i = 0; i < 17 && button.fading(); ++i) button.fadeTick();
    EXPECT_FALSE(button.fading());
    EXPECT_EQ(button.fadeLevel(), 32);
    EXPECT_EQ(face(), kRest);
}

TEST_F(UiSkinButton, LeavingHalfwayFadesBackFromWhereItWas) {
    enter();
    for (int i = 0; i < 5; ++i) button.fadeTick();  // level 22
    leave();
    button.fadeTick();
    // Five ticks went from 32 down to 22, and the first tick back adds 2. A fade that restarted
    // from the up picture would be at 2 here.
    EXPECT_EQ(button.fadeLevel(), 24);
}

TEST_F(UiSkinButton, ClickFiresOnReleaseOverTheButton) {
    QSignalSpy clicks(&button, &SkinButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // (100, 100) lies outside the 42 x 47 button, so the press is given up without a click.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(clicks.count(), 1) << "released elsewhere: no click";
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(UiSkinButton, PressWhileHoveringShowsDownThenUp) {
    enter();
    // Comes while the fade has just begun: the press must end it, or a later tick would paint a
    // blend over the down picture. The release then goes directly to the full up picture.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(face(), kDown);
    EXPECT_FALSE(button.fading());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(face(), kUp);
}

// A click whose handler takes the pointer away (a modal dialog, another window) without a
// leave reaching the button: it must not stay lit.
TEST_F(UiSkinButton, ClickThatTakesThePointerAwayFadesBackToRest) {
    // The synthetic enter leaves the real pointer where it was, so it is put over the button
    // first. Otherwise it could be elsewhere even before the click.
    QCursor::setPos(button.mapToGlobal(QPoint(10, 10)));
    enter();
    for (int i = 0; i < 17 && button.fading(); ++i) button.fadeTick();
    ASSERT_EQ(face(), kUp);
    // Runs inside mouseClick(), while the button is still handling the release. The new position
    // lies outside the button, and the test sends no leave event.
    QObject::connect(&button, &SkinButton::clicked, &button,
                     [&] { QCursor::setPos(button.mapToGlobal(QPoint(300, 300))); });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    for (int i = 0; i < 17 && button.fading(); ++i) button.fadeTick();
    EXPECT_EQ(button.fadeLevel(), 32);
    EXPECT_EQ(face(), kRest);
}

// Counterpart of the test above: with the pointer still inside after the click, no fade back may
// start.
TEST_F(UiSkinButton, ClickWithThePointerStillOverItStaysLit) {
    QCursor::setPos(button.mapToGlobal(QPoint(10, 10)));
    enter();
    for (int i = 0; i < 17 && button.fading(); ++i) button.fadeTick();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button.fading());
    EXPECT_EQ(face(), kUp);
}

TEST_F(UiSkinButton, DisabledPressIsIgnoredCompletelyButHoverStillFades) {
    button.setButtonEnabled(false);
    QSignalSpy clicks(&button, &SkinButton::clicked);
    QSignalSpy presses(&button, &SkinButton::mousePressed);
    enter();
    EXPECT_TRUE(button.fading());
    button.fadeTick();
    // One tick into the fade, so this is a blend. A press that switched to the down picture, or a
    // release that switched to the up one, would show as a different colour.
    const QRgb hovering = face();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(face(), hovering) << "no image changes";
    EXPECT_TRUE(button.fading());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(presses.count(), 0);
    EXPECT_EQ(face(), hovering);

    button.setButtonEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

// The reverse of a disabled button: hover and press leave the picture alone, but the click is
// still reported.
TEST_F(UiSkinButton, UnsupportedButtonNeverChangesItsPicture) {
    button.setSupported(false);
    enter();
    EXPECT_FALSE(button.fading());
    QSignalSpy clicks(&button, &SkinButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(face(), kRest);
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace

namespace {

// Three buttons in a row, as the transport buttons are: a disabled one is skipped by Tab, and
// one that disables itself while it has the focus hands it to the next.
TEST(UiSkinButtonFocus, ADisabledButtonLeavesTheTabChainAndPassesTheFocusOn) {
    QWidget window;
    SkinButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
        // The order of creation is the tab order, which makes buttons[2] the next stop after
        // buttons[1].
        buttons[i] = new SkinButton(&window);
        buttons[i]->setPic(solid(kRest));
        buttons[i]->move(50 * i, 0);
        buttons[i]->setFocusPolicy(Qt::TabFocus);
    }
    window.show();
    window.activateWindow();
    // Keyboard focus is given only within an active window, so the hasFocus() checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    buttons[1]->setButtonEnabled(false);
    // Disabling takes the focus policy away, and that is what makes Tab pass over the button.
    // Enabling has to bring back the earlier policy, as checked further down.
    EXPECT_EQ(buttons[1]->focusPolicy(), Qt::NoFocus);
    buttons[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buttons[0], Qt::Key_Tab);
    EXPECT_TRUE(buttons[2]->hasFocus()) << "Tab skips the disabled button";

    buttons[1]->setButtonEnabled(true);
    EXPECT_EQ(buttons[1]->focusPolicy(), Qt::TabFocus) << "back in the chain";
    buttons[1]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(buttons[1]->hasFocus());
    // Disabled while holding the focus, the button must pass it on as a keyboard move, so that the
    // next button shows its focus mark.
    buttons[1]->setButtonEnabled(false);
    EXPECT_TRUE(buttons[2]->hasFocus()) << "the focus moved on";
    EXPECT_TRUE(buttons[2]->focusMarkShown()) << "with the keyboard's mark";
}

}  // namespace
