// Draws Kestrova's skin: the background picture, the button faces, the meter and knob images and
// the digit font, as PNG files in the folder given as the only argument. Run at build time; the
// pictures are then embedded in the program. Everything is drawn from geometry, so the look can
// be changed here and rebuilt.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QtMath>
#include <cstdio>

namespace {

const QColor kKey(255, 0, 255);  // outside the window's outline
const QColor kBodyTop(0x3c, 0x42, 0x4b);
const QColor kBodyBottom(0x22, 0x25, 0x2b);
const QColor kRecess(0x15, 0x18, 0x1c);
const QColor kLcd(0x5a, 0x72, 0x7e);
const QColor kLcdDark(0x4b, 0x61, 0x6c);
const QColor kBlue(0x3d, 0x9b, 0xff);
const QColor kRed(0xe0, 0x2a, 0x2a);
const QColor kSegmentOn(0x8c, 0xe8, 0xff);
const QColor kSegmentOff(0x1a, 0x2a, 0x31);
const QColor kDigitBack(0x0c, 0x11, 0x14);

// Set once by main before the first save; save puts it in front of each picture's name.
QString g_out;

// Picks the file format from the name's suffix. A failed write ends the whole run with status 1,
// so a build step stops at the first picture that can't be written; the pictures saved before it
// stay in the folder.
void save(const QImage& image, const QString& name) {
    if (!image.save(g_out + u'/' + name)) {
        std::fprintf(stderr, "drawskin: cannot write %s\n", qPrintable(name));
        std::exit(1);
    }
}

// Sizes are in pixels, not points, so the lettering keeps its size whatever the screen resolution.
// A non-zero spacing is extra pixels between letters; 0 keeps the font's own spacing. Where DejaVu
// Sans is not installed Qt substitutes another family, and the lettering then changes shape and
// width.
QFont font(int pixels, int weight = QFont::Bold, double spacing = 0) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    if (spacing) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// A recessed panel: dark fill with a shadow at the top-left and a light lip at the bottom-right.
void recess(QPainter& p, QRectF r, double radius, const QColor& fill) {
    // The layers go from back to front, each covering most of the one before. The lip reaches one
    // pixel beyond r on every side, so QRectF(12, 30, 210, 72) paints from 11 to 223 across;
    // neighbouring panels need that room.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 38));
    p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(r.adjusted(-1, -1, 0, 0), radius + 1, radius + 1);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    // The shade runs over the top 5 pixels only; below them the gradient stays at its last, fully
    // transparent stop. The painter is left with no pen and this brush, so callers set their own
    // pen before drawing lines or text.
    QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, 5));
    shade.setColorAt(0, QColor(0, 0, 0, 90));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(shade);
    p.drawRoundedRect(r, radius, radius);
}

void screw(QPainter& p, QPointF c) {
    // The highlight is centred one pixel up and left of the screw, in keeping with light from the
    // top left.
    QRadialGradient g(c - QPointF(1, 1), 4);
    g.setColorAt(0, QColor(0xb8, 0xbe, 0xc6));
    g.setColorAt(1, QColor(0x4a, 0x50, 0x58));
    p.setPen(QPen(QColor(0x12, 0x14, 0x17), 0.8));
    p.setBrush(g);
    p.drawEllipse(c, 3, 3);
    p.setPen(QPen(QColor(0x22, 0x25, 0x29), 1));
    p.drawLine(c + QPointF(-2, 1.2), c + QPointF(2, -1.2));
}

// ---- background -----------------------------------------------------------------------------

QImage drawBackground() {
    // This size fixes the coordinates for the whole skin: the button rectangles in main are
    // positions in this picture. RGB32 has no alpha, which is why the area outside the window has
    // to be marked by a colour.
    QImage img(351, 228, QImage::Format_RGB32);
    // The body's edge colour beneath everything, the key colour only outside the outline
    // (set last): anti-aliased edge pixels blend into the edge colour, never into the key,
    // which would leave a purple fringe around the shaped window.
    img.fill(QColor(0x0b, 0x0c, 0x0e));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The edges run through pixel centres: 0.5 to 350.5 across and 0.5 to 227.5 down. The
    // key-colour test at the end has to allow for that.
    const QRectF body(0.5, 0.5, 350, 227);
    QPainterPath outline;
    outline.addRoundedRect(body, 11, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0b, 0x0c, 0x0e));
    p.drawPath(outline);
    QLinearGradient g(0, 0, 0, 228);
    g.setColorAt(0, kBodyTop);
    g.setColorAt(0.55, QColor(0x2d, 0x31, 0x38));
    g.setColorAt(1, kBodyBottom);
    p.setBrush(g);
    // One pixel smaller on each side, so that a rim of the edge colour stays visible. The radius
    // shrinks by the same pixel, from 11 to 10, to keep the corners concentric.
    p.drawRoundedRect(body.adjusted(1, 1, -1, -1), 10, 10);
    // Brushed lines: a faint horizontal grain.
    for (int y = 3; y < 226; y += 2) {
        // The alpha varies from 3 to 7 without a random source, so every build gives the same
        // grain: y = 3 gives 21 % 5 + 3 = 4, y = 5 gives 3, y = 7 gives 7, then 6 and 5, and the
        // pattern repeats every ten rows.
        p.setPen(QPen(QColor(255, 255, 255, (y * 7 % 5) + 3), 1));
        p.drawLine(QPointF(8, y + 0.5), QPointF(343, y + 0.5));
    }
    // Bevel: light top edge, dark bottom edge.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), 9.5, 9.5);

    // Title strip.
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(19, 16), 4, 4);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QPointF(18, 14.8), 1.4, 1.2);
    p.setFont(font(11, QFont::Bold, 2.2));
    p.setPen(QColor(0xdd, 0xe3, 0xea));
    p.drawText(QPointF(29, 20.5), QStringLiteral("KESTROVA"));
    p.setFont(font(8, QFont::Normal, 1.2));
    p.setPen(QColor(0x8d, 0x97, 0xa3));
    p.drawText(QPointF(128, 20), QStringLiteral("SOUND RECORDER"));
    // The title buttons sit in a small recess.
    recess(p, QRectF(257, 4, 66, 24), 5, kRecess);

    // Meter bays.
    recess(p, QRectF(12, 30, 210, 72), 6, kRecess);
    // Display window: the time digits above, format and status lines below.
    recess(p, QRectF(237, 30, 107, 38), 5, kDigitBack);
    // This panel starts at y = 65 while the digit panel above reaches to 68. It has to be painted
    // second, so that it covers the overlap and its own top edge stays whole.
    recess(p, QRectF(237, 65, 107, 31), 4, kLcd);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    // Halfway down the panel, 65 + 31 / 2 = 80.5, which splits it into two lines of equal height.
    p.drawLine(QPointF(240, 80.5), QPointF(341, 80.5));
    // File name line and the position groove.
    recess(p, QRectF(12, 104, 220, 16), 4, kLcd);
    recess(p, QRectF(12, 122, 212, 21), 5, kRecess);
    p.setPen(QPen(QColor(0x7d, 0x86, 0x91), 1));
    p.setFont(font(7, QFont::Normal, 1));
    p.drawText(QPointF(16, 158), QStringLiteral("TRANSPORT"));
    // Transport bay.
    recess(p, QRectF(9, 168, 219, 53), 7, kRecess);
    // Knob dial: a shallow well with the scale printed around it.
    const QPointF knob(290.5, 164.5);
    // Stops are fractions of the 46 pixel radius: the dark fill is even out to 36.8 pixels,
    // lightens until about 42.3, then fades to transparent so that the well has no hard edge
    // against the body.
    QRadialGradient well(knob, 46);
    well.setColorAt(0.80, QColor(0x18, 0x1a, 0x1e));
    well.setColorAt(0.92, QColor(0x2a, 0x2e, 0x34));
    well.setColorAt(1.0, QColor(0x2a, 0x2e, 0x34, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(well);
    p.drawEllipse(knob, 46, 46);
    p.setFont(font(7, QFont::Normal, 1));
    p.setPen(QColor(0x8d, 0x97, 0xa3));
    p.drawText(QRectF(240, 209, 101, 12), Qt::AlignCenter, QStringLiteral("LEVEL"));
    p.setFont(font(7, QFont::Bold));
    p.drawText(QPointF(247, 211), QStringLiteral("0"));
    p.drawText(QPointF(325, 211), QStringLiteral("10"));

    screw(p, QPointF(8, 8));
    screw(p, QPointF(343, 220));
    screw(p, QPointF(8, 220));
    screw(p, QPointF(235, 220));
    // All painting has to be finished here: the loop below writes pixels directly, and anything
    // painted afterwards could blend with the key colour.
    p.end();
    // Outside the outline: the exact key colour, which the window's shape leaves out. A pixel
    // whose centre lies on the outline's edge belongs to the window.
    QPainterPath edge;
    // Column 0 has its pixel centres at x = 0.5, exactly on the body's left edge, and the same
    // holds for the last column and for the first and last rows. Growing the path by 0.01 puts
    // those centres clearly inside; without it, whole edge rows could turn into key colour through
    // rounding.
    edge.addRoundedRect(body.adjusted(-0.01, -0.01, 0.01, 0.01), 11.01, 11.01);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (!edge.contains(QPointF(x + 0.5, y + 0.5))) img.setPixelColor(x, y, kKey);
        }
    return img;
}

// ---- buttons --------------------------------------------------------------------------------

enum class State { Rest, Hover, Down };

using Icon = void (*)(QPainter&, QRectF, QColor);

// Ignores the ink colour that the Icon signature passes in, so the dot stays red in each state;
// only the key cap and the one-pixel shift show hover and press.
void iconRecord(QPainter& p, QRectF r, QColor) {
    QRadialGradient g(r.center() - QPointF(2, 2), 9);
    g.setColorAt(0, QColor(0xff, 0x7a, 0x6e));
    g.setColorAt(1, kRed);
    p.setPen(QPen(QColor(0x5a, 0x08, 0x08), 1));
    p.setBrush(g);
    p.drawEllipse(r.center(), 7.5, 7.5);
}
// The bars cover -7 to -2 and 2 to 7 around the centre, which leaves a gap of 4 pixels.
void iconPause(QPainter& p, QRectF r, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.center().x() - 7, r.center().y() - 7.5, 5, 15), 1, 1);
    p.drawRoundedRect(QRectF(r.center().x() + 2, r.center().y() - 7.5, 5, 15), 1, 1);
}
void iconStop(QPainter& p, QRectF r, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.center().x() - 7, r.center().y() - 7, 14, 14), 1.5, 1.5);
}
// The triangle reaches 9 pixels to the right but only 5.5 to the left. This puts its centre of
// mass within a pixel of the key's centre, where a triangle centred by its bounding box would look
// shifted to the left.
void iconPlay(QPainter& p, QRectF r, QColor c) {
    const QPointF m = r.center();
    QPainterPath tri;
    tri.moveTo(m + QPointF(-5.5, -8.5));
    tri.lineTo(m + QPointF(9, 0));
    tri.lineTo(m + QPointF(-5.5, 8.5));
    tri.closeSubpath();
    // An outline in the fill colour with round joins softens the corners and makes the shape 0.6
    // pixels larger all round.
    p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(tri);
}
void iconFolder(QPainter& p, QRectF r, QColor c) {
    const QPointF m = r.center();
    QPainterPath back;
    back.moveTo(m + QPointF(-10, -7));
    back.lineTo(m + QPointF(-4, -7));
    back.lineTo(m + QPointF(-2, -5));
    back.lineTo(m + QPointF(9, -5));
    back.lineTo(m + QPointF(9, 7));
    back.lineTo(m + QPointF(-10, 7));
    back.closeSubpath();
    p.setPen(Qt::NoPen);
    // The back is drawn first and at two thirds of the brightness, so that the slanted front,
    // drawn over it in the full colour, stands out as a separate flap.
    p.setBrush(c.darker(150));
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(m + QPointF(-8, -2));
    front.lineTo(m + QPointF(11, -2));
    front.lineTo(m + QPointF(9, 7));
    front.lineTo(m + QPointF(-10, 7));
    front.closeSubpath();
    p.setBrush(c);
    p.drawPath(front);
}
void iconHelp(QPainter& p, QRectF r, QColor c) {
    p.setPen(c);
    p.setFont(font(12, QFont::Bold));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
}
void iconMinimize(QPainter& p, QRectF r, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.center().x() - 5, r.center().y() + 2, 10, 2.5), 1, 1);
}
void iconExit(QPainter& p, QRectF r, QColor c) {
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF m = r.center();
    p.drawLine(m + QPointF(-4, -4), m + QPointF(4, 4));
    p.drawLine(m + QPointF(-4, 4), m + QPointF(4, -4));
}
// The gear and the word are placed at fixed distances from the left edge, 13 and 22 pixels, so
// this icon suits only a wide key; the others are placed around the centre.
void iconOptions(QPainter& p, QRectF r, QColor c) {
    // A small gear, then the word.
    const QPointF g(r.left() + 13, r.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 8; ++i) {
        // Saving and restoring for each tooth keeps the translations and rotations from adding up.
        // Tooth i is the same upright rectangle turned by i * 45 degrees about the gear's centre.
        p.save();
        p.translate(g);
        p.rotate(i * 45);
        // The tooth spans 2.7 to 5.2 pixels from the centre. Its inner end lies under the disc of
        // radius 3.8 drawn next, so no gap shows between them.
        p.drawRect(QRectF(-1.2, -5.2, 2.4, 2.5));
        p.restore();
    }
    p.drawEllipse(g, 3.8, 3.8);
    // The hole is a fixed dark colour painted over the disc, not an opening, so it does not follow
    // the cap's shading or the hover glow.
    p.setBrush(QColor(0x2a, 0x2e, 0x34));
    p.drawEllipse(g, 1.5, 1.5);
    p.setPen(c);
    p.setFont(font(9, QFont::Bold, 1.0));
    p.drawText(r.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("OPTIONS"));
}

// A key face in state s over the background beneath it.
QImage drawButton(const QImage& background, QRect place, double radius, Icon icon, QColor ink,
                  State s) {
    // Starting from a copy of the background lets the shadow and the smoothed corners blend with
    // what lies there. The picture is therefore opaque and fits only at this same place; moving a
    // key means drawing it again. The background itself is not changed.
    QImage img = background.copy(place).convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin of 1.5 pixels leaves room inside the picture for the outline and for the shadow,
    // which is shifted one pixel down.
    const QRectF r = QRectF(img.rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Drop shadow, then the key cap.
    p.setPen(Qt::NoPen);
    // A pressed key gets a fainter shadow, as if it stood less high above the panel.
    p.setBrush(QColor(0, 0, 0, s == State::Down ? 60 : 120));
    p.drawRoundedRect(r.translated(0, 1), radius, radius);
    QLinearGradient cap(r.topLeft(), r.bottomLeft());
    // The pressed cap runs from dark to lighter, the reverse of the raised one, which makes it
    // look hollow. The light inner bevel is left out below for the same reason.
    if (s == State::Down) {
        cap.setColorAt(0, QColor(0x1f, 0x22, 0x27));
        cap.setColorAt(1, QColor(0x30, 0x35, 0x3c));
    } else {
        cap.setColorAt(0, QColor(0x5c, 0x63, 0x6d));
        cap.setColorAt(0.5, QColor(0x42, 0x48, 0x51));
        cap.setColorAt(1, QColor(0x31, 0x36, 0x3d));
    }
    p.setBrush(cap);
    p.setPen(QPen(QColor(0x0d, 0x0f, 0x12), 1));
    p.drawRoundedRect(r, radius, radius);
    if (s != State::Down) {
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    if (s == State::Hover) {
        // Blue rim light and a soft glow.
        p.setPen(QPen(kBlue, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        // The radius follows the longer side: the OPTIONS key is 88 by 16 pixels inside its
        // margin, which gives 52.8. The glow is painted as the fill of the key's own shape, so it
        // can't spill onto the background.
        QRadialGradient glow(r.center(), qMax(r.width(), r.height()) * 0.6);
        glow.setColorAt(0, QColor(kBlue.red(), kBlue.green(), kBlue.blue(), 70));
        glow.setColorAt(1, QColor(kBlue.red(), kBlue.green(), kBlue.blue(), 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(r, radius, radius);
    }
    // Hover replaces the key's own ink, so the green of play and the yellow of folder turn pale
    // blue too. A pressed key keeps its ink, slightly darkened, and its icon moves down with the
    // cap.
    const QColor c = s == State::Hover ? QColor(0xbf, 0xe0, 0xff) : ink;
    icon(p, r.translated(0, s == State::Down ? 1 : 0), s == State::Down ? c.darker(115) : c);
    return img;
}

// ---- meters ---------------------------------------------------------------------------------

constexpr double kSweep = 80.0;    // degrees from the far left to the far right frame
// The scale and the needles are both computed from this pivot, the sweep and the radius, so
// changing them here keeps the two in step. The x of 49 is the middle of the 98 pixel wide strip.
constexpr QPointF kPivot(49, 80);  // in strip coordinates: below the visible rows
constexpr double kScaleRadius = 56;

QImage drawMeterBackground() {
    QImage img(100, 68, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Bezel.
    QLinearGradient bezel(0, 0, 0, 68);
    bezel.setColorAt(0, QColor(0x6a, 0x71, 0x7b));
    bezel.setColorAt(1, QColor(0x26, 0x2a, 0x30));
    p.setPen(QPen(QColor(0x0a, 0x0b, 0x0d), 1));
    p.setBrush(bezel);
    p.drawRoundedRect(QRectF(0.5, 0.5, 99, 67), 5, 5);
    // Dial face, warm and backlit.
    const QRectF face(4, 4, 92, 60);
    QRadialGradient light(QPointF(50, 50), 70);
    light.setColorAt(0, QColor(0xff, 0xf3, 0xd2));
    light.setColorAt(1, QColor(0xe6, 0xcf, 0x98));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawRoundedRect(face, 3, 3);
    // The scale, from the far left (-kSweep/2) to the far right, with a red zone at the top end.
    const QPointF pivot = kPivot + QPointF(1, 0);  // strip drawn at x = 1
    const QRectF arc(pivot.x() - kScaleRadius, pivot.y() - kScaleRadius, 2 * kScaleRadius,
                     2 * kScaleRadius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x2a, 0x22, 0x18), 1.2));
    // drawArc counts in sixteenths of a degree, anticlockwise from 3 o'clock, while the scale's
    // angles run clockwise from 12 o'clock. The far right, +40, is therefore 50 here. This dark
    // part starts at 66 and spans 64 degrees, ending at 130, the far left; the red part fills 50
    // to 66.
    p.drawArc(arc, int((90 - kSweep / 2 + 16) * 16), int((kSweep - 16) * 16));
    p.setPen(QPen(QColor(0xc8, 0x1e, 0x1e), 3.0, Qt::SolidLine, Qt::FlatCap));
    // Moving the arc inwards by half the 3 pixel pen puts the red band's outer edge on the scale
    // line. The flat cap keeps the band from running past the point where the dark arc begins.
    const QRectF redArc = arc.adjusted(1.5, 1.5, -1.5, -1.5);
    p.drawArc(redArc, int((90 - kSweep / 2) * 16), int(16 * 16));
    for (int i = 0; i <= 20; ++i) {
        // Steps of 4 degrees from -40 to 40, with a longer tick at every fifth. Tick 16, at 24
        // degrees, stands on the border of the red band and stays dark; red starts with tick 17.
        const double a = qDegreesToRadians(-kSweep / 2 + kSweep * i / 20.0);
        const bool major = i % 5 == 0;
        const double r0 = kScaleRadius + (major ? 0 : 0), r1 = kScaleRadius + (major ? 6 : 3.5);
        // Unit vector for an angle clockwise from 12 o'clock. The cosine is negated because y
        // grows downwards.
        const QPointF dir(std::sin(a), -std::cos(a));
        p.setPen(
            QPen(i >= 17 ? QColor(0xc8, 0x1e, 0x1e) : QColor(0x2a, 0x22, 0x18), major ? 1.4 : 0.9));
        p.drawLine(pivot + dir * r0, pivot + dir * r1);
    }
    p.setFont(font(6, QFont::Bold));
    const char* marks[] = {"-20", "-10", "-5", "-2", "0"};
    for (int i = 0; i <= 4; ++i) {
        const double a = qDegreesToRadians(-kSweep / 2 + kSweep * i / 4.0);
        // The labels stand 20 degrees apart, at the long ticks and 11 pixels inside the arc. Their
        // spacing is even although the printed values are not.
        const QPointF at = pivot + QPointF(std::sin(a), -std::cos(a)) * (kScaleRadius - 11);
        p.setPen(i == 4 ? QColor(0xb0, 0x18, 0x18) : QColor(0x3a, 0x30, 0x22));
        p.drawText(QRectF(at.x() - 10, at.y() - 5, 20, 10), Qt::AlignCenter,
                   QString::fromLatin1(marks[i]));
    }
    p.setPen(QColor(0x3a, 0x30, 0x22));
    p.setFont(font(7, QFont::Bold, 1));
    p.drawText(QRectF(4, 43, 92, 10), Qt::AlignCenter, QStringLiteral("VU"));
    return img;
}

// drawNeedles builds the strip from this count and main divides the strip's height by it to cut
// the frames out, so both must use this constant.
constexpr int kNeedleFrames = 254;

QImage drawNeedles() {
    const int frames = kNeedleFrames, fh = 67;
    QImage img(98, frames * fh, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int f = 0; f < frames; ++f) {
        p.save();
        // Has to come before the translate, since the rectangle is in strip coordinates. At the
        // present sizes the needle and its shadow stay inside their 67 rows; the clip keeps a
        // longer needle from marking the neighbouring frame.
        p.setClipRect(QRect(0, f * fh, 98, fh));
        p.translate(0, f * fh);
        // Dividing by frames - 1 makes both ends exact: frame 0 is at -40 degrees and frame 253 at
        // +40. One step is about 0.32 degrees, and the upright position falls between frames 126
        // and 127.
        const double a = -kSweep / 2 + kSweep * f / (frames - 1);
        const QPointF dir(std::sin(qDegreesToRadians(a)), -std::cos(qDegreesToRadians(a)));
        // The tip ends 4 pixels beyond the scale line, among the ticks. The needle starts 24
        // pixels from the pivot, which itself lies below the frame.
        const QPointF tip = kPivot + dir * (kScaleRadius + 4);
        const QPointF base = kPivot + dir * 24;
        // A soft shadow offset down-right, then the needle: dark shaft, red tip.
        p.setPen(QPen(QColor(0, 0, 0, 45), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(base + QPointF(1.5, 1.5), tip + QPointF(1.5, 1.5));
        p.setPen(QPen(QColor(0x18, 0x18, 0x1a), 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(base, kPivot + dir * (kScaleRadius - 10));
        p.setPen(QPen(QColor(0xd0, 0x1c, 0x1c), 1.1, Qt::SolidLine, Qt::RoundCap));
        // Drawn after the shaft, so the red covers the shaft's round end where the two meet at
        // radius 46.
        p.drawLine(kPivot + dir * (kScaleRadius - 10), tip);
        p.restore();
    }
    return img;
}

// An overlay the size of the dial face, 92 by 60, and transparent except for shadow, reflection
// and hub. It belongs above the needle, because the hub is meant to hide the needle's inner end.
QImage drawMeterGlass() {
    QImage img(92, 60, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Inner shadow along the top and sides of the window.
    QLinearGradient top(0, 0, 0, 8);
    top.setColorAt(0, QColor(0, 0, 0, 110));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(top);
    p.drawRect(QRectF(0, 0, 92, 8));
    // A diagonal reflection.
    QPainterPath sheen;
    sheen.moveTo(0, 0);
    sheen.lineTo(60, 0);
    sheen.lineTo(30, 60);
    sheen.lineTo(0, 60);
    sheen.closeSubpath();
    QLinearGradient shine(0, 0, 40, 40);
    // The light fades out along the diagonal, while the path's slanted right side gives the
    // reflection its sharp edge.
    shine.setColorAt(0, QColor(255, 255, 255, 70));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawPath(sheen);
    // The needle's hub: a dark shroud at the bottom centre.
    QPainterPath hub;
    // The ellipse spans y = 50 to 90, so only its top 10 rows fall inside the picture and form a
    // low dome.
    hub.addEllipse(QPointF(46, 70), 26, 20);
    QLinearGradient hubShade(0, 50, 0, 60);
    hubShade.setColorAt(0, QColor(0x4a, 0x50, 0x58));
    hubShade.setColorAt(1, QColor(0x1c, 0x1f, 0x23));
    p.setBrush(hubShade);
    p.setPen(QPen(QColor(0x0c, 0x0d, 0x0f), 1));
    p.drawPath(hub);
    p.setPen(QColor(0xc9, 0xcf, 0xd6));
    p.setFont(font(6, QFont::Bold, 0.6));
    return img;
}

// ---- knob -----------------------------------------------------------------------------------

constexpr double kKnobStart = 212.5;  // pointer at value 0, degrees clockwise from 12 o'clock
// The sweep ends at 212.5 + 295 - 360 = 147.5 degrees. That leaves a dead zone of 65 degrees
// centred on 6 o'clock. The dots, the pointer and the map all use these two constants and so
// agree.
constexpr double kKnobSweep = 295.0;

// Angles above 360 are fine, as sine and cosine repeat; the scale dots go up to 507.5. 0 degrees
// gives the point straight above c, 90 the one to its right.
QPointF onCircle(QPointF c, double clockwiseDegrees, double r) {
    const double a = qDegreesToRadians(clockwiseDegrees);
    return c + QPointF(std::sin(a) * r, -std::cos(a) * r);
}

QImage drawKnobBackground() {
    QImage img(81, 81, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(40, 40);
    // Scale dots around the knob, brighter towards the top of the range.
    for (int i = 0; i <= 10; ++i) {
        // The dots are 29.5 degrees apart; number 5 lands on 360, the top. The grey stays within
        // range, as the brightest one, i = 9, gives 218 with a blue of 232; number 10 is red
        // instead.
        const double a = kKnobStart + kKnobSweep * i / 10;
        const int v = 110 + i * 12;
        p.setPen(Qt::NoPen);
        p.setBrush(i == 10 ? QColor(0xe0, 0x40, 0x3a) : QColor(v, v + 6, v + 14));
        p.drawEllipse(onCircle(c, a, 37), i % 5 == 0 ? 1.8 : 1.2, i % 5 == 0 ? 1.8 : 1.2);
    }
    // Skirt with knurled edge.
    p.setPen(QPen(QColor(0x0b, 0x0c, 0x0e), 1));
    QRadialGradient skirt(c + QPointF(-6, -8), 40);
    skirt.setColorAt(0, QColor(0x70, 0x77, 0x80));
    skirt.setColorAt(1, QColor(0x1d, 0x20, 0x25));
    p.setBrush(skirt);
    p.drawEllipse(c, 32, 32);
    for (int i = 0; i < 48; ++i) {
        // Alternating dark and faint strokes, 7.5 degrees apart, read as ridges.
        p.setPen(QPen(QColor(0, 0, 0, i % 2 ? 70 : 30), 1));
        p.drawLine(onCircle(c, i * 7.5, 28.5), onCircle(c, i * 7.5, 31.5));
    }
    // Cap: brushed metal with a conical sheen.
    QConicalGradient metal(c, 60);
    metal.setColorAt(0.00, QColor(0xd8, 0xdd, 0xe3));
    metal.setColorAt(0.15, QColor(0x8a, 0x91, 0x9a));
    metal.setColorAt(0.35, QColor(0xc8, 0xce, 0xd5));
    metal.setColorAt(0.50, QColor(0x7c, 0x83, 0x8c));
    metal.setColorAt(0.65, QColor(0xd0, 0xd6, 0xdc));
    metal.setColorAt(0.85, QColor(0x86, 0x8d, 0x96));
    // Must equal the colour at 0.00: the gradient closes on itself there, and a difference would
    // show as a hard line across the cap.
    metal.setColorAt(1.00, QColor(0xd8, 0xdd, 0xe3));
    p.setPen(QPen(QColor(0x26, 0x29, 0x2e), 1.2));
    p.setBrush(metal);
    p.drawEllipse(c, 24, 24);
    QRadialGradient dome(c + QPointF(-5, -7), 26);
    dome.setColorAt(0, QColor(255, 255, 255, 70));
    dome.setColorAt(1, QColor(0, 0, 0, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(dome);
    p.drawEllipse(c, 24, 24);
    return img;
}

// Only the position for value 0, at the lower left, is painted. A higher value corresponds to this
// picture turned clockwise about (40, 40), by 147.5 degrees for the middle of the range.
QImage drawKnobPointer() {
    QImage img(81, 81, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(40, 40);
    const QPointF inner = onCircle(c, kKnobStart, 9), outer = onCircle(c, kKnobStart, 21);
    // The wider dark stroke beneath leaves a border of 0.8 pixels around the orange one.
    p.setPen(QPen(QColor(0, 0, 0, 110), 4.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(inner, outer);
    p.setPen(QPen(QColor(0xff, 0x8a, 0x1e), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(inner, outer);
    // The skirt's index mark.
    p.setPen(QPen(QColor(0xf2, 0xf4, 0xf6), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(onCircle(c, kKnobStart, 26.5), onCircle(c, kKnobStart, 31));
    return img;
}

// Blue (and grey) 0..255 rising clockwise over the pointer's sweep; the dead zone at the bottom
// reads 0 on its left half and 255 on its right half.
QImage drawKnobMap() {
    // The pixels are data, not a picture to look at, so they are computed one by one; smoothing by
    // a painter would mix neighbouring values. The whole square is filled, including the corners
    // outside the knob.
    QImage img(81, 81, QImage::Format_RGB32);
    const QPointF c(40, 40);
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x) {
            // With the arguments in this order atan2 gives the angle clockwise from 12 o'clock,
            // between -180 and 180; the next line brings it to 0 to 360. The pixel at (80, 40)
            // gives 90.
            double clockwise = qRadiansToDegrees(std::atan2(x - c.x(), -(y - c.y())));
            if (clockwise < 0) clockwise += 360;
            // Degrees travelled from the pointer's start. The top gives 0 - 212.5 + 360 = 147.5,
            // which becomes 255 * 147.5 / 295 = 127.5, rounded to 128. Straight down gives 327.5,
            // exactly the middle of the dead zone, and reads 0.
            double t = clockwise - kKnobStart;
            if (t < 0) t += 360;
            int v;
            if (t <= kKnobSweep)
                v = qRound(255 * t / kKnobSweep);
            else
                v = t < kKnobSweep + (360 - kKnobSweep) / 2 ? 255 : 0;
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

// ---- digits ---------------------------------------------------------------------------------

// Seven segments a..g in a 15 x 28 cell, slanted slightly like a real display.
void drawDigit(QPainter& p, QPointF origin, int digit) {
    static const int kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const double l = 2.5, r = 12.5, t = 2.5, m = 14, b = 25.5, w = 2.6;
    struct Seg {
        QPointF a, b;
    };
    const Seg segs[7] = {
        {{l + 1.5, t}, {r - 1.5, t}},  // a
        {{r, t + 1.5}, {r, m - 1.2}},  // b
        {{r, m + 1.2}, {r, b - 1.5}},  // c
        {{l + 1.5, b}, {r - 1.5, b}},  // d
        {{l, m + 1.2}, {l, b - 1.5}},  // e
        {{l, t + 1.5}, {l, m - 1.2}},  // f
        {{l + 1.5, m}, {r - 1.5, m}},  // g
    };
    // Shifts a point right by its height above the cell's bottom: about +1 pixel at the top and -1
    // at the bottom. The lean is thus shared between both sides, and the strokes with their round
    // ends stay inside the 15 pixel cell.
    auto slant = [&](QPointF q) {
        return origin + QPointF(q.x() + (28 - q.y()) * 0.07 - 1, q.y());
    };
    for (int i = 0; i < 7; ++i) {
        // Bit i of the entry lights segs[i]: digit 1 has 0x06, bits 1 and 2, so b and c light up.
        // A negative digit leaves all seven unlit, and is tested first so that it never indexes
        // the table; the highest valid digit is 9. Unlit segments are still drawn, in the dark
        // colour.
        const bool on = digit >= 0 && (kSegments[digit] >> i & 1);
        p.setPen(QPen(on ? kSegmentOn : kSegmentOff, w, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(slant(segs[i].a), slant(segs[i].b));
    }
}

QImage drawDigitFont() {
    // The ten digits fill the first 150 pixels and the colon follows them; the rest stays
    // background.
    QImage img(311, 28, QImage::Format_RGB32);
    img.fill(kDigitBack);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int d = 0; d < 10; ++d) {
        p.save();
        p.setClipRect(QRect(d * 15, 0, 15, 28));
        drawDigit(p, QPointF(d * 15, 0), d);
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kSegmentOn);
    p.drawEllipse(QPointF(150 + 3, 9), 1.5, 1.5);
    // Set 0.8 pixels left of the upper dot, to follow the slant of the digits.
    p.drawEllipse(QPointF(150 + 2.2, 19.5), 1.5, 1.5);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object is made, which reads it. It lets the tool run on
    // a build machine without a display, and replaces any value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, since Qt takes the options it knows out of
    // argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawskin OUTPUT_FOLDER\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too, and an existing folder is fine. If the folder can't be
    // made, the first save ends the run.
    QDir().mkpath(g_out);

    const QImage background = drawBackground();
    save(background, QStringLiteral("background.png"));

    struct Place {
        const char* name;
        // In the background's coordinates. The transport keys sit 3 pixels inside their bay and
        // the title buttons 2 pixels inside theirs, so moving a key means changing the recess in
        // drawBackground as well.
        QRect rect;
        double radius;
        Icon icon;
        QColor ink;
    };
    const QColor light(0xe4, 0xe8, 0xed);
    const Place places[] = {
        {"record", QRect(12, 171, 42, 47), 6, iconRecord, light},
        {"pause", QRect(54, 171, 42, 47), 6, iconPause, light},
        {"stop", QRect(96, 171, 42, 47), 6, iconStop, light},
        {"play", QRect(138, 171, 43, 47), 6, iconPlay, QColor(0x7d, 0xe0, 0x8a)},
        {"folder", QRect(181, 171, 44, 47), 6, iconFolder, QColor(0xf0, 0xc0, 0x5a)},
        {"options", QRect(140, 146, 91, 19), 5, iconOptions, light},
        {"help", QRect(259, 6, 20, 20), 4, iconHelp, light},
        {"minimize", QRect(280, 6, 20, 20), 4, iconMinimize, light},
        {"exit", QRect(301, 6, 20, 20), 4, iconExit, light},
    };
    const std::pair<State, const char*> states[] = {
        {State::Rest, "rest"}, {State::Hover, "hover"}, {State::Down, "down"}};
    for (const Place& place : places)
        for (const auto& [state, suffix] : states)
            save(drawButton(background, place.rect, place.radius, place.icon, place.ink, state),
                 QStringLiteral("button_%1_%2.png")
                     .arg(QLatin1String(place.name), QLatin1String(suffix)));

    save(drawMeterBackground(), QStringLiteral("meter_back.png"));
    // The strip, and each of its frames on its own: the program loads the frames one at a time
    // and keeps only their drawn part, never the whole 6.5 MiB strip.
    const QImage needles = drawNeedles();
    save(needles, QStringLiteral("needles.png"));
    const int frameHeight = needles.height() / kNeedleFrames;
    // The number is padded to three digits, so the files run from needle_000.png, far left, to
    // needle_253.png, far right, and sort in order.
    for (int f = 0; f < kNeedleFrames; ++f)
        save(needles.copy(0, f * frameHeight, needles.width(), frameHeight),
             QStringLiteral("needle_%1.png").arg(f, 3, 10, QLatin1Char('0')));
    save(drawMeterGlass(), QStringLiteral("meter_glass.png"));
    save(drawKnobBackground(), QStringLiteral("knob_back.png"));
    save(drawKnobPointer(), QStringLiteral("knob_pointer.png"));
    save(drawKnobMap(), QStringLiteral("knob_map.png"));
    save(drawDigitFont(), QStringLiteral("digits.png"));
    return 0;
}
