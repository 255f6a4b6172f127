/*
 * Checks the fixed list of hot keys, the step from a received identifier to the actions it
 * triggers, and the manager's behaviour without X11. The table's order carries through: position i
 * in the table is position i in the identifiers given to hotKeyActions, which returns its matches
 * in that order. None of these tests needs an X server.
 */
#include "ui/hotkeytable.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "ui/hotkeymanager.h"
#include "ui/stayontop.h"

namespace {

TEST(UiHotKeyTable, SevenCtrlAltKeysInRegistrationOrder) {
    const std::string keys = "RUSOHFP";
    const HotKeyAction actions[] = {
        HotKeyAction::Record, HotKeyAction::PauseResume, HotKeyAction::Stop, HotKeyAction::Options,
        HotKeyAction::Help,   HotKeyAction::OpenFile,    HotKeyAction::Play};
    ASSERT_EQ(kHotKeyTable.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        const HotKeyEntry& entry = kHotKeyTable[i];
        EXPECT_EQ(entry.key, keys[i]);
        // For 'R' this is 0xC000 | 0x52 = 0xC052.
        EXPECT_EQ(entry.shortcut, HotKeyManager::kCtrl | HotKeyManager::kAlt | quint32(keys[i]));
        EXPECT_EQ(entry.action, actions[i]);
    }
    // The loop compares against the manager's own constants; this literal also catches a change of
    // the constants themselves.
    EXPECT_EQ(kHotKeyTable[0].shortcut, 0xC052u);
}

// index is the identifier received with the key press, not a position in the table.
struct ActionCase {
    const char* name;
    quint16 index;
    bool recordEnabled;
    QList<HotKeyAction> expected;
};

class UiHotKeyActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(UiHotKeyActions, RecordOnlyWhileItsButtonIsEnabled) {
    // Ctrl+Alt+O failed to register (0); Ctrl+Alt+F happened to get the same identifier as P.
    const HotKeyIds ids{0xC000, 0xC001, 0xC002, 0, 0xC004, 0xC006, 0xC006};
    EXPECT_EQ(hotKeyActions(GetParam().index, ids, GetParam().recordEnabled), GetParam().expected);
}

// 0xC006 stands at positions 5 and 6 of ids, so it yields OpenFile and then Play. Identifier 0
// equals the entry of the failed key and must still yield nothing. Disabling Record leaves the
// other actions alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, UiHotKeyActions,
    ::testing::Values(ActionCase{"RecordWhenEnabled", 0xC000, true, {HotKeyAction::Record}},
                      ActionCase{"RecordIgnoredWhileRecording", 0xC000, false, {}},
                      ActionCase{"PauseIgnoresButtons", 0xC001, false, {HotKeyAction::PauseResume}},
                      ActionCase{"StopIgnoresButtons", 0xC002, false, {HotKeyAction::Stop}},
                      ActionCase{"EveryMatchInTableOrder",
                                 0xC006,
                                 true,
                                 {HotKeyAction::OpenFile, HotKeyAction::Play}},
                      ActionCase{"FailedKeysNeverMatch", 0, true, {}},
                      ActionCase{"UnknownIdentifier", 0xC123, true, {}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(UiHotKeyManagerOffscreen, WithoutX11NoKeyRegisters) {
    // The offscreen platform has an X11 interface at most, never a connection.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "offscreen") GTEST_SKIP();
    HotKeyManager manager;
    EXPECT_FALSE(manager.available());
    EXPECT_EQ(manager.AddKey(0xC052), 0);
    // Clearing must also work when no key was ever registered.
    manager.RemoveAllKeys();
    QWidget window;
    EXPECT_FALSE(setStayOnTop(&window, true));
}

}  // namespace
