#pragma once
// Snapping the main window to the edges of the screen's work area.

#include <QPoint>
#include <QRect>

// The position for a window proposed at `proposed`: an edge within 10 pixels (inclusive) of
// the work area's matching edge snaps onto it. Left is tested before right and top before
// bottom, so right and bottom win when both hold. The work area's right and bottom are
// exclusive (left + width, top + height).
QPoint snapToWorkArea(QRect proposed, QRect workArea);
