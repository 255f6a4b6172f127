// TMainForm: the controls of the main window's layout table, the window's outline, and the
// button handlers that lead into the recording controller. Main thread only.

#include <QBitmap>
#include <QPainter>
#include <QSlider>
#include <QWindow>

#include "app/mainform.h"
#include "core/recordingcontroller.h"
#include "naming/namingrules.h"
#include "settings/tmanager.h"
#include "ui/artwork.h"
#include "ui/bmptimedisplay.h"
#include "ui/hotkeymanager.h"
#include "ui/levelknob.h"
#include "ui/levelmeter.h"
#include "ui/skinbutton.h"
#include "ui/skinlabel.h"
#include "ui/skinshape.h"

namespace {

constexpr int kPictureWidth = 352;  // `Image32`; its bitmap is one column narrower
constexpr int kPictureHeight = 228;

}  // namespace

SkinButton* TMainForm::makeButton(const char* name, int left, int top, const char* hint) {
    const QString art = QString::fromLatin1(name);
    auto* button = new SkinButton(this);
    button->setPic(Artwork::button(art, Artwork::ButtonState::Rest));
    button->setPicUp(Artwork::button(art, Artwork::ButtonState::Hover));
    button->setPicDown(Artwork::button(art, Artwork::ButtonState::Pressed));
    button->setSupported(true);
    button->move(left, top);
    button->setToolTip(QString::fromLatin1(hint));
    return button;
}

void TMainForm::createControls() {
    background_ = Artwork::background().convertToFormat(QImage::Format_ARGB32);
    setFixedSize(kPictureWidth, kPictureHeight);

    Start = makeButton("record", 12, 171, "Record");
    pause = makeButton("pause", 54, 171, "Pause/Resume");
    Stop = makeButton("stop", 96, 171, "Stop");
    PlayButton = makeButton("play", 138, 171, "Play");
    folderbutton = makeButton("folder", 181, 171, "Open audio file");
    setbutton = makeButton("options", 140, 146, "Open options window");
    helpbutton = makeButton("help", 259, 6, "Help");
    minbutton = makeButton("minimize", 280, 6, "Minimize");
    exitbutton = makeButton("exit", 301, 6, "Exit");
    pause->setButtonEnabled(false);
    Stop->setButtonEnabled(false);
    connect(Start, &SkinButton::clicked, this, &TMainForm::StartClick);
    connect(pause, &SkinButton::clicked, this, &TMainForm::pauseClick);
    connect(Stop, &SkinButton::clicked, this, &TMainForm::StopClick);
    connect(PlayButton, &SkinButton::clicked, this, &TMainForm::PlayButtonClick);
    connect(folderbutton, &SkinButton::clicked, this, &TMainForm::folderbuttonClick);
    connect(setbutton, &SkinButton::clicked, this, &TMainForm::setbuttonClick);
    connect(helpbutton, &SkinButton::clicked, this, &TMainForm::HelpClick);
    connect(minbutton, &SkinButton::clicked, this, &TMainForm::minbuttonClick);
    connect(exitbutton, &SkinButton::clicked, this, &TMainForm::ExitButtonClick);

    timebox = new Tbmptimedisplay(this);
    timebox->setFontBitmap(Artwork::digitFont());
    timebox->setFontWidth(Artwork::kDigitWidth);
    timebox->setFontHeight(Artwork::kDigitHeight);
    timebox->move(241, 36);
    timebox->setText(QStringLiteral("00:00:00"));
    // The time display takes no part in dragging; presses on it reach the picture.
    timebox->setAttribute(Qt::WA_TransparentForMouseEvents);

    const auto makeLabel = [this](int left, int top, int width, const char* hint) {
        auto* label = new SkinLabel(this);
        label->setImage(&background_);
        label->setGeometry(left, top, width, 12);
        if (hint) label->setToolTip(QString::fromLatin1(hint));
        return label;
    };
    dformat = makeLabel(243, 67, 86, "Output Format");
    fname = makeLabel(15, 106, 214, nullptr);
    fstatus = makeLabel(243, 81, 87, nullptr);

    // Both meters share one copy of each picture. The needles come frame by frame, trimmed to
    // their drawn part: the whole strip would take 6.5 MiB.
    const QImage meterBack = Artwork::meterBackground().convertToFormat(QImage::Format_ARGB32);
    const LevelMeter::Cels needles =
        LevelMeter::trimFrames(Artwork::kNeedleFrames, &Artwork::needleFrame);
    const QImage glass = Artwork::meterGlass().convertToFormat(QImage::Format_ARGB32);
    const auto makeMeter = [&](int left, const char* hint) {
        auto* meter = new LevelMeter(this);
        meter->setImage(&background_);
        meter->setBackground(meterBack);
        meter->setAnimationFrames(needles);
        meter->setFrontground(glass);
        meter->setFrames(Artwork::kNeedleFrames);
        meter->setMax(32768);
        meter->setMin(0);
        meter->setGeometry(left, 32, 100, 68);
        // The hint exists but is not shown.
        meter->setAccessibleDescription(QString::fromLatin1(hint));
        return meter;
    };
    ch_left = makeMeter(14, "Left Channel");
    ch_right = makeMeter(120, "Right Channel");

    volumemain = new LevelKnob(this);
    volumemain->setImage(&background_);
    volumemain->setBackground(Artwork::knobBackground());
    volumemain->setForeground(Artwork::knobPointer());
    volumemain->setMap(Artwork::knobMap());
    volumemain->setFrames(1);
    volumemain->setMin(0);
    volumemain->setMax(65535);
    volumemain->setPosition(0);
    volumemain->setGeometry(250, 124, 81, 81);
    volumemain->setAccessibleDescription(QStringLiteral("Recording Level"));

    Slider = new QSlider(Qt::Horizontal, this);
    Slider->setGeometry(16, 124, 204, 17);
    Slider->setToolTip(QStringLiteral("Position"));
    Slider->setRange(0, 0);
    Slider->setFocusPolicy(Qt::NoFocus);
    Slider->setStyleSheet(QStringLiteral(
        "QSlider { background: transparent; }"
        "QSlider::groove:horizontal { height: 5px; margin: 0 2px; border-radius: 2px;"
        " background: #10161e; border: 1px solid #5d6c7d; }"
        "QSlider::handle:horizontal { width: 11px; margin: -5px 0; border-radius: 3px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e8eef5, stop:1 #8d9cad);"
        " border: 1px solid #2b3440; }"));

    hotkeys_ = std::make_unique<THotKeyManager>();
    connect(hotkeys_.get(), &THotKeyManager::hotKeyPressed, this,
            &TMainForm::HotKeyManager1HotKeyPressed);
    connect(hotkeys_.get(), &THotKeyManager::reachChanged, this, [this] {
        if (cmanager_) cmanager_->showDesktopNotes();
    });
}

void TMainForm::skinengine() {
    setFixedSize(kPictureWidth, kPictureHeight);
    shape_ = skinRegion(background_, kPictureWidth);
    if (nativeWayland_) {
        outlinedBackground_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        outlinedBackground_.fill(Qt::transparent);
        QPainter painter(&outlinedBackground_);
        painter.setClipRegion(shape_);
        painter.drawImage(0, 0, background_);
    }
    applyShape();
    update();
}

// The outline is given to the window on the display only. As a widget mask it would also clip
// every repaint inside the window against the outline's hundreds of rectangles, 20 times a
// second for the needles, while what lies outside it is never seen anyway.
void TMainForm::applyShape() {
    if (QWindow* window = windowHandle()) window->setMask(shape_);
}

void TMainForm::StartClick() {
    controller_->StartClick();
}

void TMainForm::pauseClick() {
    controller_->pauseClick();
}

void TMainForm::StopClick() {
    controller_->StopClick();
}

// The options window comes with the settings dialog.
