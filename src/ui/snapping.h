#pragma once
// Snapping the main window to the edges of the screen's work area, and keeping the window
// whole on a screen, where the user can see and reach every part of it.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

// The position for a window of `size` proposed at `proposed`: an edge within 10 pixels
// (inclusive) of the work area's matching edge snaps onto it. Left is tested before right and
// top before bottom, so right and bottom win when both hold. The work area's right and bottom
// are exclusive (left + width, top + height). Any coordinates, up to the limits of int, are
// taken without overflow.
QPoint snapToWorkArea(QPoint proposed, QSize size, QRect workArea);

// position when a window of `size` placed there lies wholly on one of the work areas; any other
// gets the nearest position that lies wholly inside the work area holding most of it, or, when
// it overlaps none, the work area nearest to it (its left or top edge when the window is
// larger). No work area at all: position unchanged.
QPoint fitOntoScreens(QPoint position, QSize size, const std::vector<QRect>& workAreas);
