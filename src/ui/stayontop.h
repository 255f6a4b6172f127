#pragma once
// Keeping a top-level window above others through the window manager's "above" state
// (_NET_WM_STATE_ABOVE), without moving, resizing, hiding or activating it. Main thread only.

class QWidget;

// Asks for (on) or drops (off) the above state of window's native window. A shown window asks
// the window manager; a hidden one carries the state in its _NET_WM_STATE property, which the
// window manager reads when it is mapped. Returns false when there is no X11 connection.
bool setStayOnTop(QWidget* window, bool on);
