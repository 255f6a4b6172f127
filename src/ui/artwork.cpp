/*
 * Loads the skin's pictures by file name from the embedded Qt resources. The accessors go through
 * load() and decode the picture anew on each call, as nothing is cached here; button() and
 * needleFrame() check their argument first.
 */
#include "ui/artwork.h"

namespace Artwork {

namespace {
QImage load(const QString& name) {
    return QImage(QStringLiteral(":/skin/") + name);
}

const char* stateSuffix(ButtonState state) {
    switch (state) {
        case ButtonState::Hover:
            return "hover";
        case ButtonState::Pressed:
            return "down";
        case ButtonState::Rest:
            break;
    }
    return "rest";
}
}  // namespace

QImage background() {
    return load(QStringLiteral("background.png"));
}

QImage button(const QString& name, ButtonState state) {
    static const QStringList names{"record",  "pause", "stop",     "play", "folder",
                                   "options", "help",  "minimize", "exit"};
    // Only listed names reach the resources: "play" with Pressed loads "button_play_down.png",
    // while "Play" gives a null image.
    if (!names.contains(name)) return QImage();
    return load(QStringLiteral("button_%1_%2.png").arg(name, QLatin1String(stateSuffix(state))));
}

QImage needleStrip() {
    return load(QStringLiteral("needles.png"));
}
QImage needleFrame(int index) {
    if (index < 0 || index >= kNeedleFrames) return QImage();
    // The number is padded with zeros to three digits: index 7 loads "needle_007.png", the last
    // one, 253, "needle_253.png".
    return load(QStringLiteral("needle_%1.png").arg(index, 3, 10, QLatin1Char('0')));
}
QImage meterBackground() {
    return load(QStringLiteral("meter_back.png"));
}
QImage meterGlass() {
    return load(QStringLiteral("meter_glass.png"));
}
QImage knobBackground() {
    return load(QStringLiteral("knob_back.png"));
}
QImage knobPointer() {
    return load(QStringLiteral("knob_pointer.png"));
}
QImage knobMap() {
    return load(QStringLiteral("knob_map.png"));
}
QImage digitFont() {
    return load(QStringLiteral("digits.png"));
}

}  // namespace Artwork
