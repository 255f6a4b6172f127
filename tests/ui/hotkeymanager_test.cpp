// Hot keys against a real X server (scripts/test's private Xvfb). Outside it the tests skip;
// under it a missing display is a failure.

#include "ui/hotkeymanager.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "testservers.h"
#include "ui/hotkeytable.h"
#include "ui/stayontop.h"

namespace {

// The low byte 0x52 is the letter 'R'; the bits 0xC000 above it are Ctrl and Alt together.
constexpr quint32 kCtrlAltR = 0xC052;

// A fatal failure or a skip in SetUp keeps the test body from running, so the tests built on this
// fixture can use the display without checking for it again.
class UiHotKeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            if (testservers::available()) FAIL() << "scripts/test should have set DISPLAY";
            GTEST_SKIP() << "needs an X display";
        }
        // A set DISPLAY does not prove that Qt uses it: another platform plugin may have been
        // chosen, and then no key would reach the X server.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
};

// A second client of the same display, as another program would be.
class OtherClient {
public:
    // The null display name makes xcb read DISPLAY, so this client meets the server Qt is
    // connected to. Key grabs are made on the root window of the first screen.
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    // The server drops a client's grabs when its connection closes, so a key taken here does not
    // leak into the next test.
    ~OtherClient() { xcb_disconnect(m_connection); }
    bool ok() const { return !xcb_connection_has_error(m_connection); }

    // Grabs the keycode of keysym with modifiers; true when the server granted it.
    bool grab(xcb_keysym_t keysym, uint16_t modifiers) {
        // The mapping reply is a table with one row per keycode, starting at min_keycode, and
        // keysyms_per_keycode columns. Only column 0, the symbol without Shift, is compared, so
        // callers pass 'r' and not 'R'.
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count),
            nullptr);
        if (!reply) return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        // 0 can stand for "not found" because X keycodes start at 8.
        xcb_keycode_t code = 0;
        for (int i = 0; i < count && !code; ++i)
            if (syms[i * reply->keysyms_per_keycode] == keysym) code = setup->min_keycode + i;
        // syms points into the reply, so the reply may be freed only after the search.
        std::free(reply);
        if (!code) return false;
        // The checked request is followed by a wait for the server's answer. A combination already
        // held by another client comes back as an error instead of being lost in the event queue.
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

const uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

TEST_F(UiHotKeysX11, CtrlAltRFiresOnARealKeyPress) {
    HotKeyManager manager;
    ASSERT_TRUE(manager.available());
    const quint16 id = manager.AddKey(kCtrlAltR);
    ASSERT_NE(id, 0);
    QSignalSpy pressed(&manager, &HotKeyManager::hotKeyPressed);
    ASSERT_EQ(testservers::run("xdotool key ctrl+alt+r"), 0);
    // The key event is delivered only while the event loop runs, which wait() does until the
    // signal arrives or five seconds pass.
    ASSERT_TRUE(pressed.wait(5000));
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0][0].value<quint32>(), kCtrlAltR);
    EXPECT_EQ(pressed[0][1].value<quint16>(), id);

    // A key that is not registered fires nothing; after RemoveAllKeys neither does Ctrl+Alt+R.
    ASSERT_EQ(testservers::run("xdotool key ctrl+alt+u"), 0);
    manager.RemoveAllKeys();
    ASSERT_EQ(testservers::run("xdotool key ctrl+alt+r"), 0);
    // This one wait covers both presses above: the loop has not run since they were sent, so a
    // signal from either would show up here.
    EXPECT_FALSE(pressed.wait(500));
    EXPECT_EQ(pressed.count(), 1);
}

TEST_F(UiHotKeysX11, KeyHeldByAnotherClientIsNotRegistered) {
    OtherClient other;
    ASSERT_TRUE(other.ok());
    // The grab must come before AddKey, since the server gives a combination to the first client
    // that asks. AddKey then reports the refusal as identifier 0.
    ASSERT_TRUE(other.grab('r', kCtrlAlt));
    HotKeyManager manager;
    EXPECT_EQ(manager.AddKey(kCtrlAltR), 0);
    EXPECT_NE(manager.AddKey(0xC055), 0) << "the other keys still work";
}

TEST_F(UiHotKeysX11, RegisteredKeyIsHeldWithNumLockAndCapsLockToo) {
    HotKeyManager manager;
    ASSERT_NE(manager.AddKey(kCtrlAltR), 0);
    OtherClient other;
    ASSERT_TRUE(other.ok());
    // X compares the modifier state exactly, so a grab of Ctrl+Alt alone would miss the key while
    // a lock is on. Each of the four lock combinations must therefore be refused to the other
    // client.
    for (uint16_t extra : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(XCB_MOD_MASK_2),
                           uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        EXPECT_FALSE(other.grab('r', kCtrlAlt | extra)) << "modifiers " << extra;
    manager.RemoveAllKeys();
    // This succeeds only if the server has already handled the release, which was sent over a
    // different connection.
    EXPECT_TRUE(other.grab('r', kCtrlAlt)) << "released by RemoveAllKeys";
}

TEST_F(UiHotKeysX11, TwoManagersInOneProgramShareTheConnection) {
    // Both use Qt's one connection, so the server sees one client: registering the same key
    // twice is allowed, as a program registering its own key again.
    HotKeyManager first, second;
    const quint16 a = first.AddKey(kCtrlAltR);
    const quint16 b = second.AddKey(kCtrlAltR);
    // Without this check two failed registrations would pass the comparison below, as both would
    // be 0.
    EXPECT_NE(a, 0);
    EXPECT_EQ(a, b) << "one name, one identifier";
}

TEST_F(UiHotKeysX11, AllSevenKeysRegister) {
    HotKeyManager manager;
    for (const HotKeyEntry& entry : kHotKeyTable) EXPECT_NE(manager.AddKey(entry.shortcut), 0);
}

}  // namespace

namespace {

// Reads the window's state list back from the server over its own connection, so it sees what was
// really sent and not what Qt remembers. winId() creates the native window if a hidden widget has
// none yet.
bool hasAboveState(QWidget& widget) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto intern = [c](const char* name) {
        auto* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    const xcb_atom_t state = intern("_NET_WM_STATE"), above = intern("_NET_WM_STATE_ABOVE");
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(widget.winId()), state, XCB_ATOM_ATOM, 0, 64),
        nullptr);
    bool found = false;
    // A property that was never set comes back with format 0, so the answer is then false.
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes four: two states give 8 / 4 = 2 rounds.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            found = found || atoms[i] == above;
    }
    std::free(reply);
    xcb_disconnect(c);
    return found;
}

// Inherits the display check and gives these tests a suite name of their own.
class UiStayOnTopX11 : public UiHotKeysX11 {};

TEST_F(UiStayOnTopX11, MarksAHiddenWindowAboveAndAsksForAShownOne) {
    QWidget window;
    window.resize(50, 50);
    ASSERT_TRUE(setStayOnTop(&window, true));
    EXPECT_TRUE(hasAboveState(window));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(setStayOnTop(&window, false));
    EXPECT_FALSE(hasAboveState(window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Once a window is shown, its _NET_WM_STATE is changed by the window manager on request, so
    // the test checks the result and the visibility, not the property.
    EXPECT_TRUE(setStayOnTop(&window, true)) << "a shown window asks the window manager";
    EXPECT_TRUE(window.isVisible()) << "and is neither hidden nor re-created";
}

}  // namespace
