#pragma once
// How the skinned controls present themselves to assistive technology (a screen reader through
// AT-SPI): the buttons as push buttons with a press action and their state, the level knob as a
// slider with its value in percent (the level the sound server shows), the meters as progress
// bars with their level in percent in the description, the labels and the time display as
// text. Also for standard controls: list boxes are named by their label (not by the item
// shown), and a PercentSlider reads in percent of its range. Through Qt's accessibility
// interfaces; main thread only. Qt keeps the first interface it made for a control, so the
// factory must be installed before the controls it speaks for are made.

// Adds the factory to Qt's accessibility (once; later calls do nothing).
void installSkinAccessibility();
