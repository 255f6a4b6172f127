// What a screen reader gets from the skinned controls and the standard ones the program names
// its own way: the knob and sliders in percent, meters that only show, list boxes named by
// their labels.

#include "ui/skinaccessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QFormLayout>
#include <QSlider>
#include <QWidget>

#include "ui/levelknob.h"
#include "ui/levelmeter.h"
#include "ui/percentslider.h"

namespace {

class UiSkinAccessible : public ::testing::Test {
protected:
    // Runs before each test in the same process, so installSkinAccessibility() has to stand being
    // called again.
    void SetUp() override { installSkinAccessibility(); }
};

// Percentages are rounded to one decimal: 32768 of 65535 is 50.0008 %, which must read as exactly
// 50.
TEST_F(UiSkinAccessible, TheKnobReadsAndIsSetInPercent) {
    QWidget window;
    auto* knob = new LevelKnob(&window);
    knob->setMin(0);
    knob->setMax(65535);
    knob->setPosition(32768);
    // Qt's accessibility cache owns the interface, so the test doesn't delete it. It is fetched
    // once and asked again after each change, which shows that it reads the knob live.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(knob);
    ASSERT_NE(face, nullptr);
    QAccessibleValueInterface* value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 100.0);
    EXPECT_EQ(face->text(QAccessible::Value), "50%");
    // The server's 0..100 % is the knob's 0..65535: 30 % is where the desktop shows 30 %.
    value->setCurrentValue(30.0);
    // 30 % of 65535 is 19660.5, rounded up to 19661. Read back, that is 30.0008 %, rounded to 30
    // again, so a value set by a screen reader doesn't drift.
    EXPECT_EQ(knob->position(), 19661);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 30.0);
    knob->setPosition(65535);
    EXPECT_EQ(face->text(QAccessible::Value), "100%");
    knob->setPosition(100);
    // 100 of 65535 is 0.153 %, so one decimal is shown here, while whole values such as 50% go
    // without.
    EXPECT_EQ(face->text(QAccessible::Value), "0.2%");
    // The step is not rounded to a decimal as the current value is, hence the comparison with the
    // raw quotient.
    EXPECT_NEAR(value->minimumStepSize().toDouble(), 100.0 * knob->stepSize() / 65535, 1e-9);
}

// The level is available as text (8192 of 32768 is 25%) and is repeated after the description, so
// it can be read although there is no value interface.
TEST_F(UiSkinAccessible, AMeterShowsItsLevelInPercentAndOffersNoValueToSet) {
    QWidget window;
    auto* meter = new LevelMeter(&window);
    meter->setMax(32768);
    meter->setMin(0);
    meter->setAccessibleDescription(QStringLiteral("Left Channel"));
    meter->setPosition(8192, LevelMeter::Paint::WithWindow);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(meter);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ProgressBar);
    EXPECT_EQ(face->valueInterface(), nullptr) << "a value would bring Increase and Decrease";
    EXPECT_EQ(face->text(QAccessible::Value), "25%");
    EXPECT_EQ(face->text(QAccessible::Description), "Left Channel: 25%");
    // An absent action interface is fine too. If there is one, it must not offer to increase the
    // level.
    if (QAccessibleActionInterface* actions = face->actionInterface()) {
        EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    }
}

TEST_F(UiSkinAccessible, AListBoxIsNamedByItsLabelAndShowsItsItemAsValue) {
    QWidget window;
    auto* form = new QFormLayout(&window);
    // Created without a parent: addRow() hands the box to the form's window, which then deletes
    // it.
    auto* rate = new QComboBox;
    rate->addItems({"44100", "48000"});
    // The row's label supplies the name, without the mnemonic's ampersand and the trailing colon.
    form->addRow(QStringLiteral("Sample &Rate:"), rate);
    auto* named = new QComboBox;
    named->addItem(QStringLiteral("Mono"));
    named->setAccessibleName(QStringLiteral("Channels"));
    // This row has no label to take a name from, so the box's own accessible name must come
    // through.
    form->addRow(named);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(rate);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    EXPECT_EQ(face->text(QAccessible::Name), "Sample Rate");
    EXPECT_EQ(face->text(QAccessible::Value), "44100");
    rate->setCurrentIndex(1);
    EXPECT_EQ(face->text(QAccessible::Value), "48000");
    EXPECT_EQ(face->childCount(), 1) << "the list of items";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(named)->text(QAccessible::Name), "Channels");
}

TEST_F(UiSkinAccessible, APercentSliderReadsInPercent) {
    QWidget window;
    // The control case: an ordinary QSlider with the same range and position must keep its raw
    // value after the installation.
    auto* plain = new QSlider(&window);
    plain->setRange(1, 32768);
    plain->setValue(16384);
    auto* percent = new PercentSlider(Qt::Horizontal, &window);
    percent->setRange(1, 32768);
    percent->setValue(16384);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->valueInterface()->currentValue().toInt(),
              16384);
    QAccessibleValueInterface* value =
        QAccessible::queryAccessibleInterface(percent)->valueInterface();
    // The percentage counts from the minimum: (16384 - 1) / 32767 is 49.998 %, rounded to 50.
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 50.0);
    value->setCurrentValue(10.0);
    // 10 % of the span 32767 is 3276.7. Added to the minimum 1 this gives 3277.7, rounded to 3278;
    // a plain 10 % of 32768 would give 3277.
    EXPECT_EQ(percent->value(), 3278);
}

}  // namespace
