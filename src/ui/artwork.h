#pragma once
// The skin's pictures, drawn at build time by resources/artwork/drawskin.cpp and embedded as Qt
// resources under ":/skin/". Every accessor returns a null image only if the resources were not
// linked in. Main thread only (QImage loading).

#include <QImage>
#include <QString>

namespace Artwork {

enum class ButtonState { Rest, Hover, Pressed };

// 351 x 228; the key colour at (1, 0) marks what lies outside the window's outline.
QImage background();
// name: "record", "pause", "stop", "play", "folder", "options", "help", "minimize", "exit";
// at the size of its place in the main window. Unknown names give a null image.
QImage button(const QString& name, ButtonState state);
// Needle strip 98 x 17018: 254 frames of 67 rows, needle far left (frame 0) to far right.
QImage needleStrip();
// Frame `index` of the needle strip alone (98 x 67); null outside 0 .. kNeedleFrames - 1.
QImage needleFrame(int index);
QImage meterBackground();  // 100 x 68
QImage meterGlass();       // 92 x 60, mostly transparent
QImage knobBackground();   // 81 x 81
QImage knobPointer();      // 81 x 81, pointer at rest (value 0)
QImage knobMap();          // 81 x 81 value map: blue rises clockwise from the bottom
QImage digitFont();        // 311 x 28: digits 0..9 15 px wide, then a 6 px colon

// Number of frames in the needle strip and the glyph size of the digit font.
inline constexpr int kNeedleFrames = 254;
inline constexpr int kDigitWidth = 15;
inline constexpr int kDigitHeight = 28;

}  // namespace Artwork
