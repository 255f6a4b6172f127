// The naming-rules dialog offscreen: Test shows an expansion without touching the counter, Ok
// refuses file-name characters and otherwise stores the rules with the counter reset rule.

#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <vector>

#include "common/clock.h"
#include "common/messageboxes.h"
#include "naming/autoname.h"
#include "naming/namingrulesdialog.h"
#include "settings/settings.h"

namespace {

class FixedClock : public Clock {
public:
    int64_t monotonicMs() const override { return 0; }
    // Friday 5 January 2024, 14:03:09.
    LocalDateTime localNow() const override { return {2024, 1, 5, 5, 14, 3, 9}; }
};

struct RecordedBox {
    std::string text, title;
    MessageIcon icon;
};

// Returns at once instead of waiting for a user, so a click on Ok runs to its end inside the test.
// Questions are answered yes and not recorded, so the size of the list counts plain messages only.
class RecordingBoxes : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon});
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return true; }
    std::vector<RecordedBox> shown;
};

class NamingDialog : public ::testing::Test {
protected:
    // The dialog member already exists when this runs, but it reads the rules when shown, so they
    // must be stored before the show call.
    void SetUp() override {
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.autoNameExpression = "rec-NUM";
            r.autoNameNumber = 7;
        });
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    void type(const QString& expression, int startNumber) {
        dialog.dexpression->setText(expression);
        dialog.dstartnumber->setValue(startNumber);
    }

    Settings settings;
    // Tests read this after the dialog has stored its values, so it has to refer to the live
    // record and not to a copy.
    const Config& config = settings.record();
    RecordingBoxes boxes;
    FixedClock clock;
    // Built from the settings, boxes and clock above, so it must stay declared after them; it is
    // then also destroyed first.
    NamingRulesDialog dialog{settings, boxes, clock};
};

TEST_F(NamingDialog, ShowingLoadsTheStoredRules) {
    EXPECT_EQ(dialog.dexpression->text(), "rec-NUM");
    EXPECT_EQ(dialog.startNumber(), 7);
    EXPECT_EQ(dialog.windowTitle(), "Naming Rules");
    EXPECT_GE(dialog.width(), 449);
    EXPECT_GE(dialog.height(), 314);
}

TEST_F(NamingDialog, EveryFocusableControlHasAnAccessibleName) {
    int checked = 0;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // A spin box holds an inner line edit that can take focus; it is skipped because the spin
        // box itself is checked.
        if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty())
            << w->metaObject()->className();
        ++checked;
    }
    EXPECT_GE(checked, 4);  // at least the expression, the start number, Test and Ok
}

TEST_F(NamingDialog, NoTextIsCutOff) {
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    ASSERT_GE(labels.size(), 10);
    for (QLabel* label : labels) {
        QString text = label->text();
        // The ampersand marks a shortcut letter and is not drawn, so it must not count towards the
        // width.
        text.remove(u'&');
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(text))
            << text.toStdString();
    }
}

struct TestCase {
    const char* expression;
    int startNumber;
    const char* shown;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of TestCase.
void PrintTo(const TestCase& c, std::ostream* out) {
    *out << '"' << c.expression << "\" from " << c.startNumber;
}

class NamingDialogTest : public NamingDialog, public ::testing::WithParamInterface<TestCase> {};

TEST_P(NamingDialogTest, ShowsTheExpansionAsAnMp3NameAndLeavesTheCounter) {
    // The counter differs from every start number used, so rec-005 for start 5 shows that the
    // preview follows the typed number.
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameCounter = 4; });
    type(GetParam().expression, GetParam().startNumber);
    dialog.testButton->click();
    EXPECT_EQ(dialog.Label4->text().toStdString(), GetParam().shown);
    EXPECT_EQ(config.autoNameCounter, 4);
    EXPECT_EQ(config.autoNameExpression, "rec-NUM") << "Test stores nothing";
    EXPECT_EQ(config.autoNameNumber, 7);
    EXPECT_TRUE(dialog.isVisible());
}

// NUM is padded with zeros to three characters: 5 gives 005, 1000 stays whole, and -5, already two
// characters, gets one zero. Placeholders are case-sensitive, so yy-mm-dd passes through while DW
// becomes Fri.
INSTANTIATE_TEST_SUITE_P(
    NamingDialog, NamingDialogTest,
    ::testing::Values(TestCase{"rec-NUM", 5, "For example: rec-005.mp3"},
                      TestCase{"rec-NUM", 1000, "For example: rec-1000.mp3"},
                      TestCase{"rec-NUM", -5, "For example: rec-0-5.mp3"},
                      TestCase{"YY-MM-DD-HH-NN-SS", 5, "For example: 2024-jan-05-14-03-09.mp3"},
                      TestCase{"track-DD-MM-YY_HH-NN-SS", 5,
                               "For example: track-05-jan-2024_14-03-09.mp3"},
                      TestCase{"yy-mm-dd DW", 5, "For example: yy-mm-dd Fri.mp3"},
                      TestCase{"", 5, "For example: .mp3"}));

class NamingDialogIllegal : public NamingDialog, public ::testing::WithParamInterface<char> {};

TEST_P(NamingDialogIllegal, OkRefusesTheCharacterAndKeepsTheDialogOpen) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameCounter = 3; });
    // Both values differ from the stored rules, so storing either one despite the refusal would
    // fail the checks below.
    type(QStringLiteral("MN") + QChar(GetParam()) + QStringLiteral("DD"), 9);
    dialog.okButton->click();
    // Must stop the test on failure, since the next lines index the first entry.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "File name contain one of illegal symbols: /,\\,:,*,?,\",<,>,|. Please correct "
              "your input.");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Information);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(config.autoNameExpression, "rec-NUM");
    EXPECT_EQ(config.autoNameNumber, 7);
    EXPECT_EQ(config.autoNameCounter, 3);
}

INSTANTIATE_TEST_SUITE_P(NamingDialog, NamingDialogIllegal,
                         ::testing::Values('\\', '/', ':', '*', '?', '"', '<', '>', '|'));

TEST_F(NamingDialog, OkWithANewStartNumberStoresTheRulesAndRestartsTheCounter) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameCounter = 3; });
    type(QStringLiteral("take-NUM"), 20);
    dialog.okButton->click();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(config.autoNameExpression, "take-NUM");
    EXPECT_EQ(config.autoNameNumber, 20);
    // The generated name ends in a dot, with no extension. Number 20 shows that counting began
    // again at the new start, despite the counter of 3 set above.
    EXPECT_EQ(getautoname(settings, clock), "take-020.");
}

TEST_F(NamingDialog, OkWithTheSameStartNumberKeepsCounting) {
    for (int i = 0; i < 3; ++i) getautoname(settings, clock);  // rec-007 .. rec-009
    type(QStringLiteral("take-NUM"), 7);
    dialog.okButton->click();
    EXPECT_FALSE(dialog.isVisible());
    // Three names used up 7, 8 and 9; the unchanged start number keeps the count, so the new
    // expression carries on at 10.
    EXPECT_EQ(getautoname(settings, clock), "take-010.");
}

TEST_F(NamingDialog, OkAcceptsAnEmptyExpression) {
    type(QString(), 7);
    dialog.okButton->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(config.autoNameExpression, "");
}

TEST_F(NamingDialog, OnlyOkClosesIt) {
    dialog.close();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // Shown again, it reloads what is stored, not what was typed and abandoned.
    type(QStringLiteral("abandoned"), 1);
    // Ok stores "abandoned" and 1 and hides the dialog. The edit that follows replaces only the
    // expression, so seeing "again-NUM" proves a reload on show, while 1 is still the number Ok
    // stored.
    dialog.okButton->click();
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = "again-NUM"; });
    dialog.show();
    EXPECT_EQ(dialog.dexpression->text(), "again-NUM");
    EXPECT_EQ(dialog.startNumber(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first; the fixture's widgets in turn need that object to exist.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
