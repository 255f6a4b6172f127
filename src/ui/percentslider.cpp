#include "ui/percentslider.h"

#include "ui/skinaccessible.h"

PercentSlider::PercentSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    // Known by its class before any accessibility event can ask about it.
    installSkinAccessibility();
}
