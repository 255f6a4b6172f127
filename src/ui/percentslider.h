#pragma once
// A slider that a screen reader reads and sets in percent of its range (the VOX threshold,
// whose own units mean nothing to a listener). The rest is QSlider's. Main thread only.

#include <QSlider>

class PercentSlider : public QSlider {
    Q_OBJECT
public:
    explicit PercentSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
};
