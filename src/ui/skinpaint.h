#pragma once
// Pixel rules shared by the skinned controls. Images are QImage::Format_ARGB32 (not
// premultiplied) unless a function says otherwise. Main thread only (pure functions).

#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

namespace skinpaint {

// Blends src onto dst at `at`, pixel by pixel: alpha 0 leaves dst, 255 copies src, otherwise
// each colour channel becomes (src * a + dst * (255 - a) + 255) / 256. A fully transparent dst
// pixel takes src as it is, so that a control drawn over nothing keeps its own alpha. dst must
// be Format_ARGB32 or Format_RGB32; src is converted as needed. Parts outside dst are clipped.
void blend(QImage& dst, const QImage& src, QPoint at, QRect srcRect = QRect());

// The part of picture under rect (in picture coordinates) as an image of rect's size; areas
// outside the picture stay transparent. A null picture gives a transparent image.
QImage cropBeneath(const QImage* picture, QRect rect);

// The keyboard focus mark of a skinned control: a thin rounded frame in the skin's hover blue
// just inside rect.
void drawFocusMark(QPainter& painter, QRect rect);

}  // namespace skinpaint
