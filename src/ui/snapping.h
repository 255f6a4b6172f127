#pragma once
// Snapping the main window to the edges of the screen's work area, and keeping a stored
// position where the user can see and reach the window.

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

// position when a window of `size` placed there shows at least half its width and half its
// height on one of the work areas; a window mostly outside every work area gets the nearest
// position that lies wholly inside the work area nearest to it (its left or top edge when the
// window is larger). No work area at all: position unchanged.
QPoint fitOntoScreens(QPoint position, QSize size, const std::vector<QRect>& workAreas);
