#pragma once
// How the skinned controls present themselves to assistive technology (a screen reader through
// AT-SPI): the buttons as push buttons with a press action and their state, the level knob as a
// slider with its value, the meters as indicators with theirs, the labels and the time display
// as text. Through Qt's accessibility interfaces; main thread only.

// Adds the skinned controls' factory to Qt's accessibility (once; later calls do nothing).
void installSkinAccessibility();
