// The platform the program picks before Qt starts, and the portal's names for our keys and
// requests.

#include "ui/sessionplatform.h"

#include <gtest/gtest.h>

#include "ui/hotkeytable.h"
#include "ui/portalshortcuts.h"

namespace {

// Each row runs through both functions on the same environment. A choice made by the user leaves
// isWaylandSession true and changes the answer of preferredQtPlatform alone, so the two
// expectations differ on purpose.
TEST(SessionPlatform, XwaylandOnlyInAWaylandSessionWithAnXDisplayAndNoChoiceOfTheUsers) {
    struct Case {
        const char* name;
        // Filled by position from the rows below: the platform choice, the Wayland display, the
        // session type, the X display, then the -platform flag. The first four are all strings, so
        // a new order in SessionEnvironment would compile and silently change what the rows mean.
        SessionEnvironment env;
        bool wayland;
        QByteArray platform;
    };
    const Case cases[] = {
        {"Wayland session with Xwayland", {"", "wayland-0", "wayland", ":0"}, true, "xcb"},
        {"Wayland display, no session type", {"", "wayland-0", "", ":1"}, true, "xcb"},
        {"session type alone", {"", "", "wayland", ":0"}, true, "xcb"},
        {"no Xwayland", {"", "wayland-0", "wayland", ""}, true, ""},
        {"user chose Wayland", {"wayland", "wayland-0", "wayland", ":0"}, true, ""},
        {"user chose xcb", {"xcb", "wayland-0", "wayland", ":0"}, true, ""},
        {"-platform given", {"", "wayland-0", "wayland", ":0", true}, true, ""},
        {"X11 session", {"", "", "x11", ":0"}, false, ""},
        {"X11 session naming a nested compositor", {"", "wayland-1", "x11", ":0"}, false, ""},
        {"tty", {"", "", "tty", ""}, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWaylandSession(c.env), c.wayland) << c.name;
        EXPECT_EQ(preferredQtPlatform(c.env), c.platform) << c.name;
    }
}

TEST(SessionPlatform, PlatformArgumentIsFoundInEitherSpelling) {
    // Writable arrays, because argv is a char** and string literals cannot be put into one. The
    // pointer arrays have no closing null, so the count passed to current() has to match their
    // length.
    char prog[] = "kestrova", flag[] = "-platform", value[] = "wayland", joined[] = "-platform=xcb",
         other[] = "--record";
    char* separate[] = {prog, flag, value};
    char* together[] = {prog, joined};
    char* neither[] = {prog, other};
    EXPECT_TRUE(SessionEnvironment::current(3, separate).platformArgument);
    EXPECT_TRUE(SessionEnvironment::current(2, together).platformArgument);
    EXPECT_FALSE(SessionEnvironment::current(2, neither).platformArgument);
}

TEST(PortalShortcutsNames, TriggersInTheShortcutsFormat) {
    // In the order of kHotKeyTable. The loop runs to the table's size, so a new hot key needs its
    // trigger here at the same index.
    const char* expected[] = {"CTRL+ALT+R", "CTRL+ALT+U", "CTRL+ALT+S", "CTRL+ALT+O",
                              "CTRL+ALT+H", "CTRL+ALT+F", "CTRL+ALT+P"};
    for (size_t i = 0; i < kHotKeyTable.size(); ++i)
        EXPECT_EQ(portalTrigger(kHotKeyTable[i].shortcut), expected[i]);
    EXPECT_EQ(portalTrigger(0x2000 | 0x10000 | 0x71), "SHIFT+LOGO+F2");
    EXPECT_EQ(portalTrigger(0x8000 | '7'), "ALT+7");
    EXPECT_EQ(portalTrigger(0xC000 | 0x2E), "") << "a key the format has no name for";
    // 0x52 is 'R', a key that has a name in the first trigger above, so the unknown bit 0x100000
    // is what decides this case.
    EXPECT_EQ(portalTrigger(0x100000 | 0xC052), "") << "an unknown modifier bit";
}

// An object path element may hold only letters, digits and underscores, so the unique name loses
// its colon and its dot becomes an underscore: ":1.42" turns into "1_42".
TEST(PortalShortcutsNames, RequestPathFromTheUniqueNameAndToken) {
    EXPECT_EQ(portalRequestPath(":1.42", "kestrova7"),
              "/org/freedesktop/portal/desktop/request/1_42/kestrova7");
    EXPECT_EQ(portalRequestPath(":12.3", "t"), "/org/freedesktop/portal/desktop/request/12_3/t");
}

}  // namespace
