// SettingsDialog: the Schedule page: the scheduled recordings (a start, a length in minutes and
// a repeat each) with their next occurrences, Add, Change and Remove, and the start with the
// session, since the program records on schedule only while it runs. Every change is handed to
// the settings at once. Main thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/clock.h"
#include "schedule/schedule.h"
#include "settings/settings.h"
#include "settingsdialog/eventrule.h"
#include "settingsdialog/settingsdialog.h"
#include "ui/autostart.h"

namespace {

// The repeat list's rows, in Repeat's order.
const char* const kRepeatTexts[] = {"Once", "Every day", "On weekdays", "Every week on that day"};

// Zero-padded, so a start on 5 March at 7:05 ends in "-03-05 07:05" and the column lines up.
QString startText(const WallMinute& start) {
    return QDateTime(QDate(start.year, start.month, start.day), QTime(start.hour, start.minute))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Text for the Next column: "Over" when the entry has no further occurrence, otherwise its local
// start time.
QString nextText(const ScheduleEntry& entry, const Clock& clock) {
    const std::optional<Occurrence> next = nextOccurrence(entry, clock);
    if (!next) return QStringLiteral("Over");
    const LocalDateTime at = localTimeAt(next->startMs);
    const QDateTime shown(QDate(at.year, at.month, at.day), QTime(at.hour, at.minute));
    // The C locale keeps the weekday names in English, like the rest of the dialog, whatever the
    // system language is.
    const QString text = QLocale::c().toString(shown, QStringLiteral("ddd yyyy-MM-dd HH:mm"));
    // An occurrence that started ten minutes ago, or starts this very millisecond, is marked as
    // running; a later one is not.
    return next->startMs <= clock.wallMs() ? text + QStringLiteral(" (now)") : text;
}

}  // namespace

// Builds the list, the editors for one entry and the buttons. The editors are not tied to a row:
// Add and Change read them, and selecting a row fills them.
QWidget* SettingsDialog::buildSchedulePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("schedule"));
    auto* note =
        new QLabel(QStringLiteral("Kestrova records at these times only while it runs."), page);
    note->setWordWrap(true);

    schedulelist = new QTreeWidget(page);
    schedulelist->setObjectName(QStringLiteral("schedulelist"));
    schedulelist->setRootIsDecorated(false);
    schedulelist->setHeaderLabels({QStringLiteral("Start"), QStringLiteral("Minutes"),
                                   QStringLiteral("Repeat"), QStringLiteral("Next")});
    schedulelist->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    schedulelist->setAccessibleName(QStringLiteral("Scheduled recordings"));

    schedulestart = new QDateTimeEdit(page);
    schedulestart->setObjectName(QStringLiteral("schedulestart"));
    schedulestart->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    schedulestart->setCalendarPopup(true);
    scheduleminutes = new QSpinBox(page);
    scheduleminutes->setObjectName(QStringLiteral("scheduleminutes"));
    scheduleminutes->setRange(kMinScheduleMinutes, kMaxScheduleMinutes);
    scheduleminutes->setValue(60);
    schedulerepeat = new QComboBox(page);
    schedulerepeat->setObjectName(QStringLiteral("schedulerepeat"));
    // The row number is later cast to Repeat and back, so the texts must keep the order of the
    // enum's values.
    for (const char* text : kRepeatTexts) schedulerepeat->addItem(QString::fromLatin1(text));

    auto* editors = new QGridLayout;
    const auto row = [&](int at, const char* caption, QWidget* editor) {
        auto* label = new QLabel(QString::fromLatin1(caption), page);
        // A grid layout does not link captions to fields as a form layout does. Without the buddy,
        // the caption's shortcut key would not reach its editor.
        label->setBuddy(editor);
        editors->addWidget(label, at, 0);
        editors->addWidget(editor, at, 1);
    };
    row(0, "S&tart:", schedulestart);
    row(1, "&Length (minutes):", scheduleminutes);
    row(2, "R&epeat:", schedulerepeat);
    // The empty third column takes the spare width, so the editors keep their natural size.
    editors->setColumnStretch(2, 1);

    scheduleadd = new QPushButton(QStringLiteral("&Add"), page);
    scheduleadd->setObjectName(QStringLiteral("scheduleadd"));
    schedulechange = new QPushButton(QStringLiteral("C&hange"), page);
    schedulechange->setObjectName(QStringLiteral("schedulechange"));
    scheduleremove = new QPushButton(QStringLiteral("&Remove"), page);
    scheduleremove->setObjectName(QStringLiteral("scheduleremove"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {scheduleadd, schedulechange, scheduleremove}) {
        // Keeps Enter in one of the editors from pressing Add, Change or Remove.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    sessionstart = new QCheckBox(QStringLiteral("Start Kestrova with the session"), page);
    sessionstart->setObjectName(QStringLiteral("sessionstart"));

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(note);
    column->addWidget(schedulelist, 1);
    column->addLayout(editors);
    column->addLayout(buttons);
    column->addWidget(sessionstart);

    // Unlike clicked, this signal also fires when code changes the current row, which is why
    // showSchedule() blocks it while rebuilding.
    connect(schedulelist, &QTreeWidget::currentItemChanged, this, [this] { schedulelistChange(); });
    connect(scheduleadd, &QPushButton::clicked, this, [this] { scheduleaddClick(); });
    connect(schedulechange, &QPushButton::clicked, this, [this] { schedulechangeClick(); });
    connect(scheduleremove, &QPushButton::clicked, this, [this] { scheduleremoveClick(); });
    connect(sessionstart, &QCheckBox::clicked, this, [this] {
        // The General page's box is the same setting.
        winboot->setChecked(sessionstart->isChecked());
        // The General page's handler does the work for both boxes. It ends by setting this box
        // from the other one, which emits no clicked signal and so cannot loop.
        winbootClick();
    });
    return page;
}

// Sets the editors' first values and draws the list. It must run after createGeneralPage(),
// because the session box is copied from the one restored there.
void SettingsDialog::createSchedulePage() {
    const LocalDateTime now = clock_->localNow();
    // A new entry starts at the next whole hour unless the user says otherwise.
    schedulestart->setDateTime(
        QDateTime(QDate(now.year, now.month, now.day), QTime(now.hour, 0)).addSecs(3600));
    sessionstart->setChecked(winboot->isChecked());
    showSchedule();
}

// Redraws the list from the record, in the record's order, so that a row number is also an index
// into config_.schedule. It runs at creation, after each change to the schedule and whenever the
// dialog is shown, which refreshes the Next column.
void SettingsDialog::showSchedule() {
    const int current = schedulelist->currentItem()
                            ? schedulelist->indexOfTopLevelItem(schedulelist->currentItem())
                            : -1;
    // Clearing and reselecting would otherwise run schedulelistChange(), which overwrites whatever
    // the user has typed into the editors.
    const QSignalBlocker quiet(schedulelist);
    schedulelist->clear();
    for (const ScheduleEntry& entry : config_.schedule) {
        // Constructing the item with the tree as parent adds it as the last row and hands it to
        // the tree, whose clear() deletes it.
        new QTreeWidgetItem(schedulelist,
                            {startText(entry.start), QString::number(entry.minutes),
                             QString::fromLatin1(kRepeatTexts[static_cast<int>(entry.repeat)]),
                             nextText(entry, *clock_)});
    }
    // The selection is kept by row number, since the old items are gone. If row 2 of three was
    // selected and one entry is removed, two rows remain, 2 is out of range and nothing is
    // selected.
    if (current >= 0 && current < schedulelist->topLevelItemCount())
        schedulelist->setCurrentItem(schedulelist->topLevelItem(current));
    // The blocked signals cannot update the buttons, so that is done here.
    const bool chosen = schedulelist->currentItem() != nullptr;
    schedulechange->setEnabled(chosen);
    scheduleremove->setEnabled(chosen);
}

// Reads the editors into an entry without touching the record. Gives no value when no repeat is
// selected, since -1 must not be cast to Repeat.
std::optional<ScheduleEntry> SettingsDialog::scheduleEditorsEntry() const {
    const QDateTime at = schedulestart->dateTime();
    ScheduleEntry entry;
    entry.start = {at.date().year(), at.date().month(), at.date().day(), at.time().hour(),
                   at.time().minute()};
    entry.minutes = scheduleminutes->value();
    const int repeat = schedulerepeat->currentIndex();
    if (repeat < 0 || repeat > static_cast<int>(Repeat::Weekly)) return std::nullopt;
    entry.repeat = static_cast<Repeat>(repeat);
    return entry;
}

// Enables Change and Remove only while a row is selected, and copies the selected entry into the
// editors.
void SettingsDialog::schedulelistChange() {
    QTreeWidgetItem* item = schedulelist->currentItem();
    const int index = item ? schedulelist->indexOfTopLevelItem(item) : -1;
    schedulechange->setEnabled(index >= 0);
    scheduleremove->setEnabled(index >= 0);
    // The buttons are already updated at this point; only the loading of the editors needs a row
    // that exists in the record.
    if (index < 0 || static_cast<size_t>(index) >= config_.schedule.size()) return;
    const ScheduleEntry& entry = config_.schedule[static_cast<size_t>(index)];
    schedulestart->setDateTime(
        QDateTime(QDate(entry.start.year, entry.start.month, entry.start.day),
                  QTime(entry.start.hour, entry.start.minute)));
    scheduleminutes->setValue(entry.minutes);
    schedulerepeat->setCurrentIndex(static_cast<int>(entry.repeat));
}

// Appends the editors' entry. As in the other two handlers, a copy of the list is edited and
// handed over whole, so the settings can store it and tell their listeners.
void SettingsDialog::scheduleaddClick() {
    const std::optional<ScheduleEntry> entry = scheduleEditorsEntry();
    if (!entry) return;
    std::vector<ScheduleEntry> list = config_.schedule;
    list.push_back(*entry);
    settings_.setSchedule(list);
    // Relies on the listener set in FormCreate() having redrawn the tree during setSchedule(), so
    // that the last row is the new entry. Selecting it enables Change and Remove.
    schedulelist->setCurrentItem(schedulelist->topLevelItem(schedulelist->topLevelItemCount() - 1));
}

void SettingsDialog::schedulechangeClick() {
    QTreeWidgetItem* item = schedulelist->currentItem();
    // The row number is taken before setSchedule(), because the redraw deletes the items and would
    // leave the pointer dangling.
    const int index = item ? schedulelist->indexOfTopLevelItem(item) : -1;
    const std::optional<ScheduleEntry> entry = scheduleEditorsEntry();
    // Needs both a valid entry in the editors and a selected row that exists in the record;
    // otherwise the schedule stays as it is.
    if (!entry || index < 0 || static_cast<size_t>(index) >= config_.schedule.size()) return;
    std::vector<ScheduleEntry> list = config_.schedule;
    list[static_cast<size_t>(index)] = *entry;
    settings_.setSchedule(list);
}

void SettingsDialog::scheduleremoveClick() {
    QTreeWidgetItem* item = schedulelist->currentItem();
    const int index = item ? schedulelist->indexOfTopLevelItem(item) : -1;
    // Checked before erasing, because an iterator outside the list would be undefined behaviour.
    if (index < 0 || static_cast<size_t>(index) >= config_.schedule.size()) return;
    std::vector<ScheduleEntry> list = config_.schedule;
    list.erase(list.begin() + index);
    settings_.setSchedule(list);
}
