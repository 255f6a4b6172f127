// MainWindow: window behaviour. Dragging by the background picture, snapping to the work area,
// the minimise, exit and help buttons, stay on top and the global hot keys. Main thread only.

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <stdexcept>

#include "app/mainwindow.h"

#include "common/logging.h"
#include "core/recordingcontroller.h"
#include "naming/namingrulesdialog.h"
#include "ui/helpfile.h"
#include "ui/hotkeymanager.h"
#include "ui/hotkeytable.h"
#include "ui/skinbutton.h"
#include "ui/snapping.h"
#include "ui/stayontop.h"

QPoint MainWindow::snapped(QPoint proposed) const {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return proposed;
    return snapToWorkArea(proposed, size(), screen->availableGeometry());
}

void MainWindow::moveWindow(QPoint proposed) {
    // Snapping keeps a window that fits inside the work area; fitting brings back one that a
    // snap to the right or bottom edge of a smaller work area would push past the left or top.
    move(fitOntoScreens(snapped(proposed), size(), workAreas()));
}

std::vector<QRect> MainWindow::workAreas() {
    std::vector<QRect> areas;
    for (const QScreen* each : QGuiApplication::screens()) areas.push_back(each->availableGeometry());
    return areas;
}

void MainWindow::watchScreens() {
    // A screen that goes, shrinks, or changes its scale or panels: the window comes whole
    // onto what is left, once the platform has settled (after the current event).
    const auto refit = [this] {
        QMetaObject::invokeMethod(this, [this] { keepOnScreen(); }, Qt::QueuedConnection);
    };
    const auto watch = [this, refit](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, refit);
        connect(screen, &QScreen::geometryChanged, this, refit);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, refit);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, refit](QScreen* screen) {
        watch(screen);
        refit();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, refit);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, refit);
}

void MainWindow::keepOnScreen() {
    // Only the compositor places a native Wayland window.
    if (nativeWayland_ || closed_ || isMinimized()) return;
    const QPoint fitted = fitOntoScreens(pos(), size(), workAreas());
    if (fitted != pos()) move(fitted);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (nativeWayland_) {
        // Only the compositor can move a Wayland window, and it does the whole drag itself.
        if (QWindow* window = windowHandle()) window->startSystemMove();
        return;
    }
    dragging_ = true;
    dragGlobalOrigin_ = event->globalPosition().toPoint();
    dragWindowOrigin_ = pos();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    // Measured on the screen rather than in the picture, so the window's own move (which the
    // display server confirms later) does not feed back into the next step.
    moveWindow(dragWindowOrigin_ + event->globalPosition().toPoint() - dragGlobalOrigin_);
}

void MainWindow::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

void MainWindow::minbuttonClick() {
    setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::ExitButtonClick() {
    close();
}

void MainWindow::HelpClick() {
    openHelp(QString());
}

void MainWindow::openHelp(const QString& topic) {
    const QString path = QString::fromStdString(config().pathDir) + QStringLiteral("kvr.chm");
    // The answer comes later, through the event loop; the window may be gone by then.
    openhelpfile(path, topic, [window = QPointer<MainWindow>(this)](const std::string& message) {
        qCWarning(lcUi, "Opening the manual: %s", message.c_str());
        if (window) window->showMessage(message, "Error", MessageIcon::Error);
    });
}

void MainWindow::setNamingRules(NamingRulesDialog* dialog) {
    namingrules_ = dialog;
    if (dialog) addHelpKey(dialog, QStringLiteral("recording.html#names"));
}

void MainWindow::addHelpKey(QWidget* window, const QString& topic) {
    auto* key = new QShortcut(QKeySequence::HelpContents, window);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, topic] { openHelp(topic); });
}

void MainWindow::setStayOnTop(bool onTop) {
    if (::setStayOnTop(this, onTop)) return;
    // No X11: the platform's own hint, which takes effect when the window is next shown.
    if (!isVisible()) setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void MainWindow::loadhotkeys() {
    for (size_t i = 0; i < kHotKeyTable.size(); ++i)
        hotkeyIds_[i] = hotkeys_->AddKey(kHotKeyTable[i].shortcut,
                                         QString::fromLatin1(kHotKeyTable[i].portalId),
                                         QString::fromLatin1(kHotKeyTable[i].description));
}

SettingsDialogHost::HotKeyReach MainWindow::hotKeyReach() const {
    switch (hotkeys_ ? hotkeys_->reach() : HotKeyManager::Reach::Nowhere) {
        case HotKeyManager::Reach::Everywhere:
            return HotKeyReach::Everywhere;
        case HotKeyManager::Reach::OwnWindows:
            return HotKeyReach::OwnWindows;
        case HotKeyManager::Reach::Nowhere:
            break;
    }
    return HotKeyReach::Nowhere;
}

void MainWindow::closehotkeys() {
    if (hotkeys_) hotkeys_->RemoveAllKeys();
}

void MainWindow::HotKeyManager1HotKeyPressed(quint32, quint16 index) {
    for (HotKeyAction action : hotKeyActions(index, hotkeyIds_, Start->buttonEnabled()))
        runHotKeyAction(action);
}

void MainWindow::runHotKeyAction(HotKeyAction action) {
    switch (action) {
        case HotKeyAction::Record:
            if (Start->buttonEnabled()) StartClick();
            break;
        case HotKeyAction::PauseResume:
            pauseClick();
            break;
        case HotKeyAction::Stop:
            StopClick();
            break;
        case HotKeyAction::Options:
            setbuttonClick();
            break;
        case HotKeyAction::Help:
            HelpClick();
            break;
        case HotKeyAction::OpenFile:
            folderbuttonClick();
            break;
        case HotKeyAction::Play:
            PlayButtonClick();
            break;
    }
}
