// SettingsDialog: the Mixer page. Its lists are filled here from the program's device lists; what
// choosing a device or a source line does belongs to the mixer subsystem, reached through
// MixerPageHooks. The AGC controls are this page's own. Main thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "common/logging.h"
#include "common/messageboxes.h"
#include "settings/settings.h"
#include "settingsdialog/eventrule.h"
#include "settingsdialog/settingsdialog.h"
#include "settingsdialog/settingsdialoghost.h"

namespace {
// Fills the device lists from the names the host reports and lets the mixer subsystem react to a
// choice through optional hooks. A row number serves as the device or line index, so the rows must
// keep the order in which the names arrive. Choices by the user run the change handlers, while the
// accessors at the end let other code fill the source lines and read or move the selections. The
// gain control settings bypass the hooks and are written straight to the record.
const QString kPlaybackDeviceGoneText =
    QStringLiteral("The stored playback device is not present: the default output plays.");
}  // namespace

QWidget* SettingsDialog::buildMixerPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("mixer"));
    auto* group = new QGroupBox(QStringLiteral("  Mixer Settings  "), page);

    pcardbox = new QComboBox(group);
    pcardbox->setObjectName(QStringLiteral("pcardbox"));
    pcardnote = new QLabel(kPlaybackDeviceGoneText, group);
    pcardnote->setObjectName(QStringLiteral("pcardnote"));
    pcardnote->setWordWrap(true);
    // Shown only when showPlaybackDevice() reports that the stored device is gone.
    pcardnote->setVisible(false);
    cardbox = new QComboBox(group);
    cardbox->setObjectName(QStringLiteral("cardbox"));
    linebox = new QComboBox(group);
    linebox->setObjectName(QStringLiteral("linebox"));
    linebox->setToolTip(QStringLiteral(
        "If you record streaming audio or rerecord protected files you should select \"Stereo "
        "Mix\". For different sound cards this source might appear as \"What U Hear\", \"Wave "
        "Out\" e.t.c. "));
    Label33 = new QLabel(QStringLiteral("Source Line Not Selected!"), group);
    Label33->setObjectName(QStringLiteral("Label33"));
    // Font and palette are changed on copies and set back, which keeps the label's other
    // attributes.
    QFont bold = Label33->font();
    bold.setBold(true);
    Label33->setFont(bold);
    QPalette red = Label33->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label33->setPalette(red);

    agc = new QCheckBox(QStringLiteral("Activate Automatic &Gain Control (AGC)"), group);
    agc->setObjectName(QStringLiteral("agc"));
    agcmode = new QComboBox(group);
    agcmode->setObjectName(QStringLiteral("agcmode"));
    for (const char* item : {"Aggressive (mainly for speech recording)", "Normal (recommended)",
                             "Smooth (for music recording)"})
        agcmode->addItem(QString::fromLatin1(item));
    // A combo box selects its first item as soon as one is added. Clearing that leaves no mode
    // shown until createAgc() selects the stored one.
    agcmode->setCurrentIndex(-1);

    auto* form = new QFormLayout(group);
    // Puts each caption above its field, so long device names get the full width of the form.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(QStringLiteral("Select &Playback Device:"), pcardbox);
    form->addRow(pcardnote);
    form->addRow(QStringLiteral("Select Recording &Device:"), cardbox);
    form->addRow(QStringLiteral("Select Recording &Source:"), linebox);
    form->addRow(Label33);
    form->addRow(agc);
    form->addRow(QStringLiteral("AGC &Mode:"), agcmode);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(group);
    column->addStretch(1);

    // activated comes from the user's choice only, not from setCurrentIndex(), so refilling a list
    // or selecting from code does not call the mixer hooks.
    connect(pcardbox, &QComboBox::activated, this, [this] { pcardboxChange(); });
    connect(cardbox, &QComboBox::activated, this, [this] { cardboxChange(); });
    connect(linebox, &QComboBox::activated, this, [this] { lineboxChange(); });
    connect(agc, &QCheckBox::clicked, this, [this] { agcClick(); });
    connect(agcmode, &QComboBox::activated, this, [this] { agcmodeChange(); });
    return page;
}

// Refills the list and leaves nothing selected; the caller picks the row afterwards. Without the
// reset to -1, the first device would appear chosen.
void SettingsDialog::createPlaybackList() {
    pcardbox->clear();
    for (const std::string& name : host_.playbackDeviceNames())
        pcardbox->addItem(QString::fromStdString(name));
    pcardbox->setCurrentIndex(-1);
}

void SettingsDialog::updatePlaybackList(int index) {
    createPlaybackList();
    selectFromCode(pcardbox, index);
}

// Selects the device in use and shows or hides the note about a missing stored device. The note
// stays until the next call or until the user picks a device.
void SettingsDialog::showPlaybackDevice(int index, bool storedGone) {
    selectFromCode(pcardbox, index);
    pcardnote->setVisible(storedGone);
}

// Fills the recording devices at creation, corrects a stored index beyond the list, then has the
// mixer subsystem list the source lines.
void SettingsDialog::createRecordingLists() {
    cardbox->clear();
    for (const std::string& name : host_.captureDeviceNames())
        cardbox->addItem(QString::fromStdString(name));
    // With two devices the last row is 1, so a stored index of 3 is replaced by 0. The selection
    // below relies on config_ already holding the corrected value.
    if (config_.cardIndex > cardbox->count() - 1) settings_.setRecordingDevice(0);
    selectFromCode(cardbox, config_.cardIndex);
    if (!mixerHooks_.rebuild) return;
    try {
        mixerHooks_.rebuild();
    } catch (const std::exception& error) {
        // The log gets the cause, the user a fixed text. The exception stops here, so the
        // remaining creation steps in FormCreate() still run.
        qCWarning(lcMixer, "Listing the recording lines: %s", error.what());
        messages_.showMessage("Mixers Lines Enumeration Error", "Error", MessageIcon::Error);
    }
}

// Refills the device names only. Unlike createRecordingLists(), it neither changes the stored
// index nor rebuilds the source lines.
void SettingsDialog::updateRecordingList() {
    cardbox->clear();
    for (const std::string& name : host_.captureDeviceNames())
        cardbox->addItem(QString::fromStdString(name));
    selectFromCode(cardbox, config_.cardIndex);
}

void SettingsDialog::createAgc() {
    setCheckedFromCode(agc, config_.agcEnabled, [this] { agcClick(); });
    agcmode->setEnabled(config_.agcEnabled);
    // The stored mode and the list row are separate numberings: agcItemForMode() converts here,
    // and agcModeForItem() converts back in agcmodeChange().
    selectFromCode(agcmode, agcItemForMode(config_.agcMode));
}

void SettingsDialog::agcClick() {
    change([&](Config& c) { c.agcEnabled = agc->isChecked(); });
    agcmode->setEnabled(agc->isChecked());
}

void SettingsDialog::agcmodeChange() {
    // Without a selected row the index is -1, which must not be converted into a mode and stored.
    if (agcmode->currentIndex() < 0) return;
    change([&](Config& c) { c.agcMode = agcModeForItem(agcmode->currentIndex()); });
}

void SettingsDialog::cardboxChange() {
    if (mixerHooks_.cardboxChange) mixerHooks_.cardboxChange();
}

void SettingsDialog::lineboxChange() {
    if (mixerHooks_.lineboxChange) mixerHooks_.lineboxChange();
}

void SettingsDialog::pcardboxChange() {
    // The user has now chosen a device that exists, so the note no longer applies. It is hidden
    // before the hook, so a hook that calls showPlaybackDevice() has the last word.
    pcardnote->setVisible(false);
    if (mixerHooks_.pcardboxChange) mixerHooks_.pcardboxChange();
}

// Replaces the source lines and leaves none selected; setLineIndex() makes the choice afterwards.
void SettingsDialog::setLineItems(const std::vector<std::string>& names) {
    linebox->clear();
    for (const std::string& name : names) linebox->addItem(QString::fromStdString(name));
    linebox->setCurrentIndex(-1);
}

std::vector<std::string> SettingsDialog::lineItems() const {
    std::vector<std::string> items;
    for (int i = 0; i < linebox->count(); ++i) items.push_back(linebox->itemText(i).toStdString());
    return items;
}

// Gives -1 while no line is selected, as after setLineItems().
int SettingsDialog::lineIndex() const {
    return linebox->currentIndex();
}

void SettingsDialog::setLineIndex(int index) {
    linebox->setCurrentIndex(index >= 0 && index < linebox->count() ? index : -1);
}

int SettingsDialog::cardIndex() const {
    return cardbox->currentIndex();
}

// The row in the playback list, which is also the position in the host's device names; -1 while
// none is selected.
int SettingsDialog::playbackCardIndex() const {
    return pcardbox->currentIndex();
}

void SettingsDialog::setSourceWarningVisible(bool visible) {
    Label33->setVisible(visible);
}

void SettingsDialog::showRecordingDevice(int index) {
    cardbox->setCurrentIndex(index);
}
