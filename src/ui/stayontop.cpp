/*
 * Asks the window manager, over Qt's own xcb connection, to keep a top-level window above others
 * or to stop doing so. setStayOnTop looks up the two atoms by name, then takes one of two ways:
 * for a visible window it sends a client message to the root window, for a hidden one it rewrites
 * the state property itself, keeping the other states that readState finds there. Both ways end in
 * a flush.
 */
#include "ui/stayontop.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QList>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace {

// Waits for the reply, so each call costs a round trip to the X server. The 0 lets the server
// create an unknown name, so XCB_ATOM_NONE means that the request failed.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

// Reads at most 64 units of 32 bits, that is 64 atoms. A property that is not set comes back with
// format 0 and gives an empty list, as a failed request does.
QList<xcb_atom_t> readState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state) {
    QList<xcb_atom_t> atoms;
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply) return atoms;
    if (reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes are 3 atoms.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) atoms.append(values[i]);
    }
    std::free(reply);
    return atoms;
}

}  // namespace

bool setStayOnTop(QWidget* window, bool on) {
    if (!window || !qGuiApp) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* connection = x11->connection();
    QWidget* top = window->window();
    // A hidden window may take Qt's own flag (changing it on a shown window would hide it), so
    // that Qt keeps the state when it maps the window.
    if (!top->isVisible()) top->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Taken after the flag change, which may replace the native window; winId creates one if there
    // is none yet.
    const auto id = xcb_window_t(top->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE");
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE) return false;

    if (top->isVisible()) {
        // EWMH: a client message to the root window; 1 adds, 0 removes; source 1 = application.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = on ? 1 : 0;
        event.data.data32[1] = above;
        event.data.data32[3] = 1;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        QList<xcb_atom_t> atoms = readState(connection, id, state);
        // Removed first in both cases, so that switching on twice does not list the atom twice.
        atoms.removeAll(above);
        if (on) atoms.append(above);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.constData());
    }
    // xcb only queues requests; without the flush this one could wait in the buffer. True means it
    // was sent, not that the window manager complied.
    xcb_flush(connection);
    return true;
}
