// MainWindow: the controls of the main window's layout table, the window's outline, and the
// button handlers that lead into the recording controller. Main thread only.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBitmap>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <functional>
#include <QSlider>
#include <QWindow>

#include "app/mainwindow.h"
#include "app/recorderschedule.h"
#include "core/recordingcontroller.h"
#include "mixer/recordingsource.h"
#include "naming/namingrulesdialog.h"
#include "recorder/recorder.h"
#include "recorder/sleepinhibitor.h"
#include "settingsdialog/settingsview.h"
#include "ui/artwork.h"
#include "ui/hotkeymanager.h"
#include "ui/levelknob.h"
#include "ui/levelmeter.h"
#include "ui/skinbutton.h"
#include "ui/skinlabel.h"
#include "ui/skinshape.h"
#include "ui/timedisplay.h"

namespace {

constexpr int kPictureWidth = 352;  // `Image32`; its bitmap is one column narrower
constexpr int kPictureHeight = 228;

// The position bar and the keyboard: the focus mark when Tab brought the focus (the property
// the style sheet draws it by), and a jump to where a navigation key moved the bar.
class SliderKeys : public QObject {
public:
    SliderKeys(QSlider* slider, std::function<void()> moved)
        : QObject(slider), slider_(slider), moved_(std::move(moved)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn: {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                mark(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
                break;
            }
            case QEvent::FocusOut:
                mark(false);
                break;
            case QEvent::KeyPress:
                switch (static_cast<QKeyEvent*>(event)->key()) {
                    case Qt::Key_Left:
                    case Qt::Key_Right:
                    case Qt::Key_Up:
                    case Qt::Key_Down:
                    case Qt::Key_PageUp:
                    case Qt::Key_PageDown:
                    case Qt::Key_Home:
                    case Qt::Key_End:
                        // After the bar has taken the key and moved.
                        QMetaObject::invokeMethod(this, [this] { moved_(); },
                                                  Qt::QueuedConnection);
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    void mark(bool shown) {
        if (slider_->property("keyboardFocus").toBool() == shown) return;
        slider_->setProperty("keyboardFocus", shown);
        slider_->style()->unpolish(slider_);
        slider_->style()->polish(slider_);
        slider_->update();
    }

    QSlider* slider_;
    std::function<void()> moved_;
};

// The main window reads as a window named by its title ("Kestrova"): Qt gives a widget that
// is no QMainWindow or QDialog the role of a plain client area.
QAccessibleInterface* mainWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("MainWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

SkinButton* MainWindow::makeButton(const char* name, int left, int top, const char* label,
                                  const char* hint) {
    const QString art = QString::fromLatin1(name);
    auto* button = new SkinButton(this);
    button->setObjectName(art);
    button->setAccessibleName(QString::fromLatin1(label));
    // Reached with Tab, never taken by a click: the window keeps its look under the mouse.
    button->setFocusPolicy(Qt::TabFocus);
    button->setPic(Artwork::button(art, Artwork::ButtonState::Rest));
    button->setPicUp(Artwork::button(art, Artwork::ButtonState::Hover));
    button->setPicDown(Artwork::button(art, Artwork::ButtonState::Pressed));
    button->setSupported(true);
    button->move(left, top);
    button->setToolTip(QString::fromLatin1(hint));
    return button;
}

void MainWindow::installMainWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(mainWindowAccessible);
        return true;
    }();
    (void)installed;
}

void MainWindow::createControls() {
    background_ = Artwork::background().convertToFormat(QImage::Format_ARGB32);
    setFixedSize(kPictureWidth, kPictureHeight);

    // Each hint names the button's hot key where it has one.
    Start = makeButton("record", 12, 171, "Record", "Record (Ctrl+Alt+R)");
    pause = makeButton("pause", 54, 171, "Pause", "Pause/Resume (Ctrl+Alt+U)");
    Stop = makeButton("stop", 96, 171, "Stop", "Stop (Ctrl+Alt+S)");
    PlayButton = makeButton("play", 138, 171, "Play", "Play (Ctrl+Alt+P)");
    folderbutton = makeButton("folder", 181, 171, "Open file", "Open audio file (Ctrl+Alt+F)");
    setbutton = makeButton("options", 140, 146, "Options", "Open options window (Ctrl+Alt+O)");
    helpbutton = makeButton("help", 259, 6, "Help", "Help (F1, Ctrl+Alt+H)");
    minbutton = makeButton("minimize", 280, 6, "Minimize", "Minimize");
    exitbutton = makeButton("exit", 301, 6, "Exit", "Exit");
    pause->setButtonEnabled(false);
    Stop->setButtonEnabled(false);
    connect(Start, &SkinButton::clicked, this, &MainWindow::StartClick);
    connect(pause, &SkinButton::clicked, this, &MainWindow::pauseClick);
    connect(Stop, &SkinButton::clicked, this, &MainWindow::StopClick);
    connect(PlayButton, &SkinButton::clicked, this, &MainWindow::PlayButtonClick);
    connect(folderbutton, &SkinButton::clicked, this, &MainWindow::folderbuttonClick);
    connect(setbutton, &SkinButton::clicked, this, &MainWindow::setbuttonClick);
    connect(helpbutton, &SkinButton::clicked, this, &MainWindow::HelpClick);
    connect(minbutton, &SkinButton::clicked, this, &MainWindow::minbuttonClick);
    connect(exitbutton, &SkinButton::clicked, this, &MainWindow::ExitButtonClick);

    timebox = new TimeDisplay(this);
    timebox->setObjectName(QStringLiteral("timebox"));
    timebox->setAccessibleDescription(QStringLiteral("Time"));
    timebox->setToolTip(QStringLiteral("Time"));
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
    dformat = makeLabel(243, 67, kInfoLineWidth, "Output Format");
    fname = makeLabel(15, 106, kFileLineWidth, nullptr);
    fstatus = makeLabel(243, 81, 87, nullptr);
    dformat->setObjectName(QStringLiteral("dformat"));
    fname->setObjectName(QStringLiteral("fname"));
    fstatus->setObjectName(QStringLiteral("fstatus"));
    dformat->setAccessibleDescription(QStringLiteral("Output format"));
    fname->setAccessibleDescription(QStringLiteral("File"));
    fstatus->setAccessibleDescription(QStringLiteral("Status"));
    fstatus->setToolTip(QStringLiteral("Status"));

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
    ch_left->setObjectName(QStringLiteral("ch_left"));
    ch_right->setObjectName(QStringLiteral("ch_right"));
    ch_left->setAccessibleName(QStringLiteral("Left level"));
    ch_right->setAccessibleName(QStringLiteral("Right level"));

    volumemain = new LevelKnob(this);
    volumemain->setObjectName(QStringLiteral("volumemain"));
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
    volumemain->setAccessibleName(QStringLiteral("Recording level"));
    volumemain->setToolTip(QString::fromLatin1(kKnobHint));
    volumemain->setFocusPolicy(Qt::TabFocus);

    Slider = new QSlider(Qt::Horizontal, this);
    Slider->setObjectName(QStringLiteral("Slider"));
    Slider->setGeometry(16, 124, 204, 17);
    Slider->setToolTip(QStringLiteral("Position"));
    Slider->setAccessibleName(QStringLiteral("Position"));
    Slider->setRange(0, 0);
    Slider->setFocusPolicy(Qt::TabFocus);
    Slider->setStyleSheet(QStringLiteral(
        "QSlider { background: transparent; }"
        "QSlider::groove:horizontal { height: 5px; margin: 0 2px; border-radius: 2px;"
        " background: #10161e; border: 1px solid #5d6c7d; }"
        "QSlider::handle:horizontal { width: 11px; margin: -5px 0; border-radius: 3px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e8eef5, stop:1 #8d9cad);"
        " border: 1px solid #2b3440; }"
        // The keyboard's focus mark, in the skin's hover blue (see SliderKeys).
        "QSlider[keyboardFocus=\"true\"]::handle:horizontal { border: 1px solid #5aa8ff; }"));

    // Tab and Shift+Tab: the transport buttons first (Record is what the window is for), the
    // position bar and the knob, Options, then the title buttons. A disabled button is left
    // out until it is enabled again (SkinButton::setButtonEnabled).
    const QList<QWidget*> order = {Start,  pause,      Stop,      PlayButton, folderbutton,
                                   Slider, volumemain, setbutton, helpbutton, minbutton,
                                   exitbutton};
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    Slider->installEventFilter(new SliderKeys(Slider, [this] { SliderStopTracking(); }));
    // Record takes the focus when the window does.
    Start->setFocus();

    hotkeys_ = std::make_unique<HotKeyManager>();
    connect(hotkeys_.get(), &HotKeyManager::hotKeyPressed, this,
            &MainWindow::HotKeyManager1HotKeyPressed);
    connect(hotkeys_.get(), &HotKeyManager::reachChanged, this, [this] {
        if (settingsView_) settingsView_->showDesktopNotes();
    });
}

void MainWindow::skinengine() {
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
void MainWindow::applyShape() {
    if (QWindow* window = windowHandle()) window->setMask(shape_);
}

void MainWindow::StartClick() {
    dropOldServerNews();
    recorder_->record();
}

void MainWindow::pauseClick() {
    recorder_->pause();
}

void MainWindow::StopClick() {
    dropOldServerNews();
    recorder_->stop();
    // A user's Stop ends a scheduled recording's occurrence.
    if (schedule_) schedule_->recordingChanged();
}

// The options window comes with the settings dialog.
