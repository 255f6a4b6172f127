// SettingsDialog: the VOX page (threshold in decibels, reaction time, action) and the Automation page
// (auto-splitter, auto-stop). Main thread only.

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QValidator>
#include <QVBoxLayout>

#include "settings/settings.h"
#include "settingsdialog/eventrule.h"
#include "settingsdialog/settingsdialog.h"
#include "settingsdialog/settingsdialoghost.h"
#include "ui/percentslider.h"

namespace {

// The reaction-time edit's mask: at most two places, each a digit or a blank. Checked by hand:
// a regular expression would load and compile the expression engine at start-up for this alone.
class TwoPlaces : public QValidator {
public:
    using QValidator::QValidator;
    // Gives a yes or no for each edit and never Intermediate, so a keystroke that breaks the mask
    // is refused at once. Empty text skips the loop and is Acceptable, so the field can be cleared
    // while typing; silence1Change then has to cope with empty and blank-padded text.
    State validate(QString& input, int&) const override {
        if (input.size() > 2) return Invalid;
        // Compares with the plain characters 0 to 9, so digits of other scripts are refused too,
        // as are signs and decimal points.
        for (const QChar c : input)
            if (c != u' ' && (c < u'0' || c > u'9')) return Invalid;
        return Acceptable;
    }
};

// The automation times have no upper bound worth a user's while; they stop at 0 below, since
// a negative period or time means nothing.
constexpr int kLargestMinutes = 99999;

// Serves the minutes and the seconds boxes alike, so a seconds box takes more than 59. The largest
// pair, 99999 min and 99999 s, comes to 6,099,939 seconds, which still fits an int. The range must
// be set before a stored time is shown, because a QSpinBox stops at 99 by default.
QSpinBox* makeTimeEdit(QWidget* parent, const char* name) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(0, kLargestMinutes);
    edit->setValue(0);
    return edit;
}

// inPercent: a screen reader reads the bar in percent of its range.
QSlider* makeBar(QWidget* parent, const char* name, int minimum, int maximum, int tick,
                 bool inPercent) {
    // Both branches give a QSlider pointer, so callers handle either kind alike.
    auto* bar = inPercent ? new PercentSlider(Qt::Horizontal, parent)
                          : new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(minimum, maximum);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(tick);
    return bar;
}

}  // namespace

// Builds the page with neutral values and connects the handlers last: the setValue calls on the
// way would otherwise write those neutral values into the settings record before createVoxPage has
// read it. The page is returned without a parent, so the caller has to place it in one.
QWidget* SettingsDialog::buildVoxPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("vox"));
    auto* group = new QGroupBox(QStringLiteral("  VOX Settings  "), page);
    VoxBox = new QCheckBox(QStringLiteral("&Activate VOX mode"), group);
    VoxBox->setObjectName(QStringLiteral("VoxBox"));

    TrashBar = makeBar(group, "TrashBar", 1, 32768, 1500, true);
    TrashBar->setValue(1);
    // Equal to the tick interval, so a page step moves the bar by one tick mark's distance.
    TrashBar->setPageStep(1500);
    threshold1 = new QLineEdit(QStringLiteral("0 dB"), group);
    threshold1->setObjectName(QStringLiteral("threshold1"));
    threshold1->setAccessibleName(QStringLiteral("Input level threshold in dB"));
    // Display only: TrashBarChange writes the text and no signal of this field is connected. The
    // threshold is set with the bar, which is why the label's shortcut leads there.
    threshold1->setEnabled(false);
    threshold1->setAlignment(Qt::AlignRight);
    // Room for a long reading plus a margin, measured in the field's own font. silence1 takes the
    // same width so that the two fields line up under each other.
    threshold1->setMaximumWidth(
        threshold1->fontMetrics().horizontalAdvance(QStringLiteral("-100 dB__")) + 12);
    auto* thresholdLabel = new QLabel(QStringLiteral("Input Level &Threshold (dB)"), group);
    thresholdLabel->setBuddy(TrashBar);

    SilenceBar = makeBar(group, "SilenceBar", 0, 60, 3, false);
    SilenceBar->setValue(0);
    SilenceBar->setPageStep(3);
    silence1 = new QLineEdit(group);
    silence1->setObjectName(QStringLiteral("silence1"));
    silence1->setAccessibleName(QStringLiteral("Reaction time in seconds"));
    // Two places, each a digit or a blank.
    silence1->setMaxLength(2);
    // The field is the validator's parent and deletes it.
    silence1->setValidator(new TwoPlaces(silence1));
    silence1->setAlignment(Qt::AlignRight);
    silence1->setMaximumWidth(threshold1->maximumWidth());
    auto* silenceLabel = new QLabel(QStringLiteral("&Reaction Time (seconds)"), group);
    silenceLabel->setBuddy(SilenceBar);

    preroll = new QSpinBox(group);
    preroll->setObjectName(QStringLiteral("preroll"));
    preroll->setRange(0, kMostPrerollSeconds);
    preroll->setValue(0);
    auto* prerollRow = new QHBoxLayout;
    auto* keepLabel = new QLabel(QStringLiteral("&Keep"), group);
    keepLabel->setBuddy(preroll);
    prerollRow->addWidget(keepLabel);
    prerollRow->addWidget(preroll);
    prerollRow->addWidget(new QLabel(QStringLiteral("s before the sound"), group));
    prerollRow->addStretch(1);

    auto* action = new QGroupBox(QStringLiteral("  Action  "), group);
    // Both buttons need the same parent: Qt makes radio buttons exclusive among siblings, so
    // choosing one clears the other.
    Action1 = new QRadioButton(QStringLiteral("Do &Pause and Continue Current Track"), action);
    Action1->setObjectName(QStringLiteral("Action1"));
    Action2 = new QRadioButton(QStringLiteral("Stop Recording and Create &New Track"), action);
    Action2->setObjectName(QStringLiteral("Action2"));
    auto* actionColumn = new QVBoxLayout(action);
    actionColumn->addWidget(Action1);
    actionColumn->addWidget(Action2);

    auto* grid = new QGridLayout(group);
    grid->addWidget(VoxBox, 0, 0, 1, 2);
    grid->addWidget(thresholdLabel, 1, 0, 1, 2);
    grid->addWidget(TrashBar, 2, 0);
    grid->addWidget(threshold1, 2, 1);
    grid->addWidget(silenceLabel, 3, 0, 1, 2);
    grid->addWidget(SilenceBar, 4, 0);
    grid->addWidget(silence1, 4, 1);
    grid->addLayout(prerollRow, 5, 0, 1, 2);
    grid->addWidget(action, 6, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(group);
    column->addStretch(1);

    // The signals differ on purpose. clicked and textEdited report the user's actions and stay
    // silent for setChecked and setText, while valueChanged also fires when code moves a bar or a
    // box. With textChanged on silence1, the text that SilenceBarChange writes would come back as
    // if it had been typed.
    connect(VoxBox, &QCheckBox::clicked, this, [this] { VoxBoxClick(); });
    connect(TrashBar, &QSlider::valueChanged, this, [this] { TrashBarChange(); });
    connect(SilenceBar, &QSlider::valueChanged, this, [this] { SilenceBarChange(); });
    connect(silence1, &QLineEdit::textEdited, this, [this] { silence1Change(); });
    connect(Action1, &QRadioButton::clicked, this, [this] { Action1Click(); });
    connect(Action2, &QRadioButton::clicked, this, [this] { Action1Click(); });
    connect(preroll, &QSpinBox::valueChanged, this, [this] { prerollChange(); });
    return page;
}

// As on the VOX page, the handlers are connected after the boxes have their first values, so
// building stores nothing.
QWidget* SettingsDialog::buildAutomationPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("automation"));
    auto* group = new QGroupBox(QStringLiteral("  Automation  "), page);
    splitteron = new QCheckBox(QStringLiteral("Activate Auto-&Splitter"), group);
    splitteron->setObjectName(QStringLiteral("splitteron"));
    timelimit = makeTimeEdit(group, "timelimit");
    timelimitsec = makeTimeEdit(group, "timelimitsec");
    autostop = new QCheckBox(QStringLiteral("Activate Auto-S&top"), group);
    autostop->setObjectName(QStringLiteral("autostop"));
    stopmin = makeTimeEdit(group, "stopmin");
    stopsec = makeTimeEdit(group, "stopsec");

    auto* grid = new QGridLayout(group);
    // Lays out one caption with its two boxes; the caption's shortcut leads to the minutes. The
    // accessible names come from a copy of the caption, so the label keeps its shortcut: "Split
    // &recordings by :" becomes "Split recordings by, seconds".
    const auto timeRow = [&](int row, const char* caption, QSpinBox* minutes, QSpinBox* seconds) {
        auto* label = new QLabel(QString::fromLatin1(caption), group);
        label->setBuddy(minutes);
        grid->addWidget(label, row, 0);
        grid->addWidget(minutes, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("min."), group), row, 2);
        grid->addWidget(seconds, row, 3);
        // The minutes are named by the caption, the seconds by the caption and their unit.
        seconds->setAccessibleName(label->text().remove(u'&').remove(u':').trimmed() +
                                   QStringLiteral(", seconds"));
        minutes->setAccessibleName(label->text().remove(u'&').remove(u':').trimmed() +
                                   QStringLiteral(", minutes"));
        grid->addWidget(new QLabel(QStringLiteral("sec."), group), row, 4);
    };
    grid->addWidget(splitteron, 0, 0, 1, 5);
    timeRow(1, "Split &recordings by :", timelimit, timelimitsec);
    grid->addWidget(autostop, 2, 0, 1, 5);
    timeRow(3, "Stop recording &after :", stopmin, stopsec);
    // Column 5 holds nothing and takes the spare width, which keeps the boxes next to their
    // captions.
    grid->setColumnStretch(5, 1);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(group);
    column->addStretch(1);

    connect(splitteron, &QCheckBox::clicked, this, [this] { splitteronClick(); });
    connect(autostop, &QCheckBox::clicked, this, [this] { autostopClick(); });
    // Either box runs the same handler, since the stored time is made from both.
    for (QSpinBox* edit : {timelimit, timelimitsec})
        connect(edit, &QSpinBox::valueChanged, this, [this] { timelimitChange(); });
    for (QSpinBox* edit : {stopmin, stopsec})
        connect(edit, &QSpinBox::valueChanged, this, [this] { stopminChange(); });
    return page;
}

// Fills the page from the record and writes back what the controls had to correct. The timer
// interval is passed on first, because a stored reaction time of 0 leaves the bar where it stands,
// and SilenceBarChange, which also sets the interval, would not run.
void SettingsDialog::createVoxPage() {
    host_.setVoxTimerInterval(voxTimerInterval(config_.voxSilence));
    setCheckedFromCode(VoxBox, config_.voxEnabled, [this] { VoxBoxClick(); });
    // The bars clamp what they are given and, when that moves them, write it back: a stored
    // threshold outside 1..32768 or a reaction time above 60 s ends inside the range.
    setPositionFromCode(TrashBar, config_.voxThreshold, [this] { TrashBarChange(); });
    setPositionFromCode(SilenceBar, config_.voxSilence, [this] { SilenceBarChange(); });
    // Needed for the same case of a bar that does not move. config_ refers to the live record, so
    // after a correction this shows the corrected value: a stored 75 puts the bar at 60,
    // SilenceBarChange stores 60, and 60 is shown here.
    setTextFromCode(silence1, QString::number(config_.voxSilence));
    chooseFromCode(config_.voxAction == 1 ? Action1 : Action2, [this] { Action1Click(); });
    // Once more, for a threshold the bar already stood at (no move, so no change above).
    TrashBarChange();
    // The box clamps to 0..10 as the settings file's reading does.
    preroll->setValue(config_.prerollSeconds);
    // setValue reports only a real change. A stored -3 is clamped to 0, where the box already
    // stands, so this call alone writes the 0 back.
    prerollChange();
}

// Splits each stored number of seconds over two boxes, 150 becoming 2 min and 30 s. Without the
// blockers, setting the minutes would run timelimitChange while the seconds box still shows 0, and
// the next line would take its seconds from the overwritten record. The blockers end with the
// inner block, so later edits reach the handlers.
void SettingsDialog::createAutomationPage() {
    {
        // Shown as stored: half-filled pairs of boxes would store times nobody chose.
        const QSignalBlocker quiet[] = {QSignalBlocker(timelimit), QSignalBlocker(timelimitsec),
                                        QSignalBlocker(stopmin), QSignalBlocker(stopsec)};
        timelimit->setValue(config_.splitterTimeLimit / 60);
        timelimitsec->setValue(config_.splitterTimeLimit % 60);
        stopmin->setValue(config_.autoStopSeconds / 60);
        stopsec->setValue(config_.autoStopSeconds % 60);
    }
    setCheckedFromCode(splitteron, config_.splitterEnabled, [this] { splitteronClick(); });
    setCheckedFromCode(autostop, config_.autoStopEnabled, [this] { autostopClick(); });
}

void SettingsDialog::VoxBoxClick() {
    change([&](Config& c) { c.voxEnabled = VoxBox->isChecked(); });
}

// Stores the bar's raw value; decibels exist only in the text beside it. createVoxPage also calls
// this directly, so it must work when the bar has not moved.
void SettingsDialog::TrashBarChange() {
    change([&](Config& c) { c.voxThreshold = TrashBar->value(); });
    threshold1->setText(QString::number(leveldb(TrashBar->value())) + QStringLiteral(" dB"));
}

// The one place where a new reaction time reaches the field, the timer and the record together,
// whether the bar was dragged or a number typed. Rewriting the field also tidies it: a typed "05"
// that moves the bar to 5 is shown as "5".
void SettingsDialog::SilenceBarChange() {
    const int seconds = SilenceBar->value();
    setTextFromCode(silence1, QString::number(seconds));
    host_.setVoxTimerInterval(voxTimerInterval(seconds));
    change([&](Config& c) { c.voxSilence = seconds; });
}

// Stores nothing itself but moves the bar, whose handler does the rest. This happens at each
// keystroke: typing 75 first sets 7 s, then the bar stops at 60 and the field changes to 60. An
// empty or blank field is taken as unfinished typing and leaves the bar and the record as they
// are.
void SettingsDialog::silence1Change() {
    const QString typed = silence1->text().trimmed();
    if (typed.isEmpty()) return;
    bool number = false;
    const int seconds = typed.toInt(&number);
    if (!number) return;
    setPositionFromCode(SilenceBar, seconds, [this] { SilenceBarChange(); });
}

// Shared by both buttons, so it reads the state instead of asking which was clicked. The record
// holds 1 for Action1 and 2 for Action2; createVoxPage shows any value other than 1 as Action2.
void SettingsDialog::Action1Click() {
    change([&](Config& c) { c.voxAction = Action1->isChecked() ? 1 : 2; });
}

void SettingsDialog::prerollChange() {
    change([&](Config& c) { c.prerollSeconds = preroll->value(); });
}

// Touches the switch alone; the split time stays stored and editable while the splitter is off.
void SettingsDialog::splitteronClick() {
    change([&](Config& c) { c.splitterEnabled = splitteron->isChecked(); });
}

void SettingsDialog::autostopClick() {
    change([&](Config& c) { c.autoStopEnabled = autostop->isChecked(); });
}

// Reads both boxes whichever one changed. A spin box reports while the user types, so entering 15
// minutes stores the time for 1 minute on the way.
void SettingsDialog::timelimitChange() {
    change([&](Config& c) {
        c.splitterTimeLimit = splitterSeconds(timelimit->value(), timelimitsec->value());
    });
}

void SettingsDialog::stopminChange() {
    change([&](Config& c) { c.autoStopSeconds = autoStopTime(stopmin->value(), stopsec->value()); });
}
