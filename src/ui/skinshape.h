#pragma once
// The main window's outline, cut from its background picture.

#include <QImage>
#include <QRegion>

// For each row, the union of the runs of pixels that differ from the key colour (the picture's
// pixel at (1, 0)), scanning the columns 0 .. controlWidth - 1 of a control controlWidth pixels
// wide. A run ends at a key-colour pixel or at column controlWidth - 1, which never belongs to a
// run; columns beyond the picture's width count as differing. Colours are compared without
// alpha. A picture too small to hold the key colour gives the whole control's rectangle.
QRegion skinRegion(const QImage& background, int controlWidth);
