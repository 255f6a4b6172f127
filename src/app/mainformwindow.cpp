// TMainForm: window behaviour. Dragging by the background picture, snapping to the work area,
// the minimise, exit and help buttons, stay on top and the global hot keys. Main thread only.

#include <xcb/xcb.h>
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/mainform.h"
#include "app/recordingcontroller.h"
#include "ui/helpfile.h"
#include "ui/hotkeymanager.h"
#include "ui/hotkeytable.h"
#include "ui/skinbutton.h"
#include "ui/snapping.h"

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

xcb_connection_t* x11Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

QPoint TMainForm::snapped(QPoint proposed) const {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return proposed;
    return snapToWorkArea(QRect(proposed, size()), screen->availableGeometry());
}

void TMainForm::moveWindow(QPoint proposed) {
    move(snapped(proposed));
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragGlobalOrigin_ = event->globalPosition().toPoint();
    dragWindowOrigin_ = pos();
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    // Measured on the screen rather than in the picture, so the window's own move (which the
    // display server confirms later) does not feed back into the next step.
    moveWindow(dragWindowOrigin_ + event->globalPosition().toPoint() - dragGlobalOrigin_);
}

void TMainForm::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

void TMainForm::minbuttonClick() {
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TMainForm::ExitButtonClick() {
    close();
}

void TMainForm::HelpClick() {
    const QString path = QString::fromStdString(config.pathDir) + QStringLiteral("kvr.chm");
    try {
        openhelpfile(path, QString());
    } catch (const std::exception& error) {
        showMessage(error.what(), "Error", MessageIcon::Error);
    }
}

void TMainForm::setStayOnTop(bool onTop) {
    xcb_connection_t* connection = x11Connection();
    if (!testAttribute(Qt::WA_WState_Created) || !windowHandle() || !connection) {
        // Not mapped yet (or no X11): the window manager reads the hint when it maps it.
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible) show();
        return;
    }
    // _NET_WM_STATE client message: the window manager changes the band without moving or
    // activating the window.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(winId());
    message.type = internAtom(connection, "_NET_WM_STATE");
    message.data.data32[0] = onTop ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    message.data.data32[1] = internAtom(connection, "_NET_WM_STATE_ABOVE");
    message.data.data32[2] = 0;
    message.data.data32[3] = 1;  // a normal application
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, root->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

void TMainForm::loadhotkeys() {
    for (size_t i = 0; i < kHotKeyTable.size(); ++i)
        hotkeyIds_[i] = hotkeys_->AddKey(kHotKeyTable[i].shortcut);
}

void TMainForm::closehotkeys() {
    if (hotkeys_) hotkeys_->RemoveAllKeys();
}

void TMainForm::HotKeyManager1HotKeyPressed(quint32, quint16 index) {
    for (HotKeyAction action : hotKeyActions(index, hotkeyIds_, Start->buttonEnabled())) {
        switch (action) {
            case HotKeyAction::Record:
                StartClick();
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
}
