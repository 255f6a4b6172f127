// The settings dialog's Schedule page: entries added, changed and removed are stored at once,
// the list shows each entry's next occurrence on the dialog's clock and follows changes made
// elsewhere, and the start with the session is the General page's setting.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <cstdlib>
#include <ctime>

#include "settingsdialogfixture.h"
#include "ui/autostart.h"

namespace {

class FixedWallClock : public Clock {
public:
    int64_t monotonicMs() const override { return 0; }
    LocalDateTime localNow() const override { return localTimeAt(wallMs()); }
    int64_t wallMs() const override { return nowMs; }
    int64_t nowMs = 0;
};

class SchedulePageTest : public SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        savedTz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
        hadTz_ = std::getenv("TZ") != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        std::tm noon{};
        noon.tm_year = 2026 - 1900;
        noon.tm_mon = 4;
        noon.tm_mday = 10;  // Sunday
        noon.tm_hour = 12;
        clock.nowMs = static_cast<int64_t>(timegm(&noon)) * 1000;
        listener_ = settings.listen([this](SettingsPart part) {
            if (part == SettingsPart::Schedule) ++scheduleChanges;
        });
    }
    void TearDown() override {
        settings.forget(listener_);
        dialog.reset();
        if (hadTz_) {
            setenv("TZ", savedTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        SettingsDialogTest::TearDown();
    }

    SettingsDialog& open() {
        SettingsDialog& d = create();
        d.setClock(clock);
        d.showPage(SettingsPage::Schedule);
        return d;
    }

    // The user's entry in the editors.
    static void edit(SettingsDialog& d, const QDateTime& start, int minutes, int repeat) {
        d.schedulestart->setDateTime(start);
        d.scheduleminutes->setValue(minutes);
        d.schedulerepeat->setCurrentIndex(repeat);
    }

    static QStringList row(SettingsDialog& d, int index) {
        QStringList cells;
        QTreeWidgetItem* item = d.schedulelist->topLevelItem(index);
        for (int c = 0; item && c < 4; ++c) cells << item->text(c);
        return cells;
    }

    FixedWallClock clock;
    int scheduleChanges = 0;

private:
    int listener_ = 0;
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(SchedulePageTest, AddChangeAndRemoveAreStoredAtOnceAndTheListShowsTheNextOccurrence) {
    SettingsDialog& d = open();
    EXPECT_EQ(d.Notebook1->currentWidget()->objectName(), "schedule");
    EXPECT_EQ(d.schedulelist->topLevelItemCount(), 0);
    EXPECT_FALSE(d.schedulechange->isEnabled());
    EXPECT_FALSE(d.scheduleremove->isEnabled());

    edit(d, QDateTime(QDate(2026, 5, 1), QTime(7, 30)), 45, 2);  // weekdays from a Friday
    d.scheduleadd->click();
    edit(d, QDateTime(QDate(2026, 5, 10), QTime(11, 0)), 90, 0);  // once, running now
    d.scheduleadd->click();
    edit(d, QDateTime(QDate(2026, 5, 9), QTime(20, 0)), 60, 0);  // once, over
    d.scheduleadd->click();
    EXPECT_EQ(scheduleChanges, 3);
    ASSERT_EQ(config.schedule.size(), 3u);
    EXPECT_EQ(config.schedule[0], (ScheduleEntry{{2026, 5, 1, 7, 30}, 45, Repeat::Weekdays}));
    EXPECT_EQ(row(d, 0),
              (QStringList{"2026-05-01 07:30", "45", "On weekdays", "Mon 2026-05-11 07:30"}));
    EXPECT_EQ(row(d, 1),
              (QStringList{"2026-05-10 11:00", "90", "Once", "Sun 2026-05-10 11:00 (now)"}));
    EXPECT_EQ(row(d, 2), (QStringList{"2026-05-09 20:00", "60", "Once", "Over"}));

    // Choosing a row puts it in the editors; Change replaces it in its place.
    d.schedulelist->setCurrentItem(d.schedulelist->topLevelItem(2));
    EXPECT_EQ(d.schedulestart->dateTime(), QDateTime(QDate(2026, 5, 9), QTime(20, 0)));
    EXPECT_EQ(d.scheduleminutes->value(), 60);
    EXPECT_EQ(d.schedulerepeat->currentIndex(), 0);
    d.schedulerepeat->setCurrentIndex(3);  // every week on that day: Saturdays
    d.scheduleminutes->setValue(5000);     // beyond a day: the box holds 1440, so the
                                           // Saturday's runs into Sunday noon
    d.schedulechange->click();
    EXPECT_EQ(config.schedule[2], (ScheduleEntry{{2026, 5, 9, 20, 0}, 1440, Repeat::Weekly}));
    EXPECT_EQ(row(d, 2), (QStringList{"2026-05-09 20:00", "1440", "Every week on that day",
                                      "Sat 2026-05-09 20:00 (now)"}));

    // Remove takes the chosen row out; the others keep their order.
    d.schedulelist->setCurrentItem(d.schedulelist->topLevelItem(0));
    d.scheduleremove->click();
    ASSERT_EQ(config.schedule.size(), 2u);
    EXPECT_EQ(config.schedule[0].start, (WallMinute{2026, 5, 10, 11, 0}));
    EXPECT_EQ(config.schedule[1].repeat, Repeat::Weekly);
    EXPECT_EQ(d.schedulelist->topLevelItemCount(), 2);
    EXPECT_EQ(scheduleChanges, 5);

    // The shortest length is a minute.
    d.scheduleminutes->setValue(0);
    EXPECT_EQ(d.scheduleminutes->value(), 1);
}

TEST_F(SchedulePageTest, TheListFollowsAChangeMadeElsewhereAndTheClockWhenShown) {
    SettingsDialog& d = open();
    settings.setSchedule({{{2026, 5, 10, 12, 30}, 15, Repeat::Daily}});
    ASSERT_EQ(d.schedulelist->topLevelItemCount(), 1);
    EXPECT_EQ(row(d, 0)[3], "Sun 2026-05-10 12:30");
    clock.nowMs += 3600 * 1000;  // an hour later the dialog is shown again
    d.hide();
    d.show();
    EXPECT_EQ(row(d, 0)[3], "Mon 2026-05-11 12:30");
    settings.setSchedule({});
    EXPECT_EQ(d.schedulelist->topLevelItemCount(), 0);
}

TEST_F(SchedulePageTest, StartWithTheSessionIsTheGeneralPagesSetting) {
    SettingsDialog& d = open();
    EXPECT_EQ(d.sessionstart->text(), "Start Kestrova with the session");
    EXPECT_FALSE(d.sessionstart->isChecked());
    d.sessionstart->click();
    EXPECT_TRUE(isautostart());
    EXPECT_TRUE(d.winboot->isChecked());
    d.winboot->click();
    EXPECT_FALSE(isautostart());
    EXPECT_FALSE(d.sessionstart->isChecked());
}

}  // namespace
