// SettingsDialog: the General page (file names, destination folder, special features). Main thread
// only.

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/logging.h"
#include "common/messageboxes.h"
#include "settings/settings.h"
#include "settingsdialog/eventrule.h"
#include "settingsdialog/settingsdialog.h"
#include "settingsdialog/settingsdialoghost.h"
#include "ui/autostart.h"

// Builds the General page once and later fills it from the stored record. The constructor calls
// the build step, which creates the widgets and connects their signals; creation then loads the
// stored values and runs the same handlers a click would. Handlers that change an option write it
// through change() and, where it has an outside effect, pass it on to the host. The start with the
// session is kept by the autostart functions instead of the record, and its box is mirrored on the
// Schedule page, so both pages must be built before values are loaded.
QWidget* SettingsDialog::buildGeneralPage() {
    // Created without a parent: the stacked widget that receives the returned page takes ownership
    // of it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("files"));

    auto* names = new QGroupBox(QStringLiteral(" File Names "), page);
    auto_ = new QCheckBox(QStringLiteral("&Enable auto-name system"), names);
    auto_->setObjectName(QStringLiteral("auto"));
    autoconfig = new QPushButton(QStringLiteral("C&ustomize..."), names);
    autoconfig->setObjectName(QStringLiteral("autoconfig"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // this one.
    autoconfig->setAutoDefault(false);
    autoconfig->setEnabled(false);
    auto* namesRow = new QHBoxLayout(names);
    namesRow->addWidget(auto_, 1);
    namesRow->addWidget(autoconfig);

    auto* folder = new QGroupBox(QStringLiteral(" Destination File Folder  "), page);
    destfolder = new QLineEdit(folder);
    destfolder->setAccessibleName(QStringLiteral("Destination file folder"));
    destfolder->setObjectName(QStringLiteral("destfolder"));
    // The field only displays the folder. Its text is set from code, and the Browse button is the
    // way to change it.
    destfolder->setEnabled(false);
    BitBtn1 = new QToolButton(folder);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setText(QStringLiteral("&Browse..."));
    // The icon itself comes from setIcons() when the dialog is first shown; until then the button
    // has only its text.
    BitBtn1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BitBtn1->setToolTip(QStringLiteral("Browse for Destination Folder..."));
    auto* folderRow = new QHBoxLayout(folder);
    folderRow->addWidget(destfolder, 1);
    folderRow->addWidget(BitBtn1);

    auto* special = new QGroupBox(QStringLiteral(" Special  Features  "), page);
    stay = new QCheckBox(QStringLiteral("Always stay on &top"), special);
    stay->setObjectName(QStringLiteral("stay"));
    startup =
        new QCheckBox(QStringLiteral("&Start recording immediately on program startup"), special);
    startup->setObjectName(QStringLiteral("startup"));
    winboot = new QCheckBox(QStringLiteral("&Run application on desktop session startup"), special);
    winboot->setObjectName(QStringLiteral("winboot"));
    hotkeys = new QCheckBox(QStringLiteral("Disable &HotKeys"), special);
    hotkeys->setObjectName(QStringLiteral("hotkeys"));
    hotkeysNote = new QLabel(special);
    hotkeysNote->setObjectName(QStringLiteral("hotkeysNote"));
    hotkeysNote->setWordWrap(false);  // broken into lines by showDesktopNotes
    hotkeysNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hotkeysNote->setContentsMargins(20, 0, 0, 4);
    // Hidden until showDesktopNotes() has a text for it, so an empty label takes no room in the
    // column.
    hotkeysNote->hide();
    ask = new QCheckBox(QStringLiteral("Ask confirmation on e&xit"), special);
    ask->setObjectName(QStringLiteral("ask"));
    auto* specialColumn = new QVBoxLayout(special);
    // The exit box is left out of this loop because the hot key note has to stand directly below
    // the hot key box.
    for (QCheckBox* box : {stay, startup, winboot, hotkeys}) specialColumn->addWidget(box);
    specialColumn->addWidget(hotkeysNote);
    specialColumn->addWidget(ask);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(names);
    column->addWidget(folder);
    column->addWidget(special);
    column->addStretch(1);

    // clicked is emitted for the user's clicks but not by setChecked(), so code can set these
    // boxes without running a handler by accident.
    connect(auto_, &QCheckBox::clicked, this, [this] { autoClick(); });
    connect(autoconfig, &QPushButton::clicked, this, [this] { autoconfigClick(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    connect(stay, &QCheckBox::clicked, this, [this] { stayClick(); });
    connect(startup, &QCheckBox::clicked, this, [this] { startupClick(); });
    connect(winboot, &QCheckBox::clicked, this, [this] { winbootClick(); });
    connect(hotkeys, &QCheckBox::clicked, this, [this] { hotkeysClick(); });
    connect(ask, &QCheckBox::clicked, this, [this] { askClick(); });
    return page;
}

// Loads the stored values into the page; FormCreate() calls it once the pages exist. The hot key
// and stay-on-top boxes are not set here, because FormCreate() has already restored them together
// with their effects.
void SettingsDialog::createGeneralPage() {
    setCheckedFromCode(auto_, config_.autoNameEnabled, [this] { autoClick(); });
    // Set directly as well, so the button agrees with the stored value whether or not the handler
    // ran.
    autoconfig->setEnabled(config_.autoNameEnabled);
    setCheckedFromCode(ask, config_.askOnExit, [this] { askClick(); });
    destfolder->setText(QString::fromStdString(config_.archiveDir));
    setCheckedFromCode(startup, config_.startRecordingOnLaunch, [this] { startupClick(); });
    // An entry found at start is written again, so it names this program's current path.
    setCheckedFromCode(winboot, isautostart(), [this] { winbootClick(); });
    showDesktopNotes();
}

// Fits the page's wording to what the desktop allows, as reported by the host. Both texts are set
// again in full on each call, so nothing from an earlier call remains.
void SettingsDialog::showDesktopNotes() {
    // Broken into lines here rather than wrapped by the label: a wrap may fall inside a command
    // ("kestrova --" | "record"), and a wrapped label that appears after the dialog was sized
    // can be cut off at its bottom. Unwrapped, the label's size is its text's, and the dialog
    // grows to hold it.
    const QString commands = QStringLiteral(
        "kestrova --record, kestrova --pause, kestrova --stop,\n"
        "kestrova --options, kestrova --manual,\n"
        "kestrova --open-file and kestrova --play");
    switch (host_.hotKeyReach()) {
        case SettingsDialogHost::HotKeyReach::Everywhere:
            hotkeysNote->clear();
            break;
        case SettingsDialogHost::HotKeyReach::OwnWindows:
            hotkeysNote->setText(
                QStringLiteral("This desktop passes the hot keys to Kestrova only while\n"
                               "one of its windows is active. To use them anywhere,\n"
                               "assign keys to the commands\n") +
                commands + QStringLiteral("\nin your desktop's keyboard settings."));
            break;
        case SettingsDialogHost::HotKeyReach::Nowhere:
            hotkeysNote->setText(QStringLiteral("This desktop gives Kestrova no global hot keys.\n"
                                                "Assign keys to the commands\n") +
                                 commands +
                                 QStringLiteral("\nin your desktop's keyboard settings instead."));
            break;
    }
    // The text alone decides visibility: the case that clears it also hides the label, and the
    // other two show it.
    hotkeysNote->setVisible(!hotkeysNote->text().isEmpty());
    const bool desktopDecides = host_.desktopDecidesOnTop();
    stay->setText(desktopDecides
                      ? QStringLiteral("Always stay on &top (your desktop decides whether it does)")
                      : QStringLiteral("Always stay on &top"));
}

// Stores the choice, then lets the Customize button follow it, since the naming rules matter only
// while automatic names are on.
void SettingsDialog::autoClick() {
    change([&](Config& c) { c.autoNameEnabled = auto_->isChecked(); });
    autoconfig->setEnabled(auto_->isChecked());
}

void SettingsDialog::autoconfigClick() {
    host_.showNamingRules();
}

// Lets the user pick the destination folder, stores and shows it, then tests whether a file can be
// created there. A folder that fails the test stays chosen; the message only warns.
void SettingsDialog::BitBtn1Click() {
    // A destination that no longer exists is forgotten before browsing: cancelling then leaves
    // it empty and the next recording goes to the Music folder.
    if (!config_.archiveDir.empty() && !QDir(QString::fromStdString(config_.archiveDir)).exists())
        settings_.setRecordingsFolder("");
    // The folder chooser is a replaceable function and may be empty; browsing then ends here.
    if (!desktop_.browseFolder) return;
    const std::optional<QString> chosen =
        desktop_.browseFolder(this, QString::fromStdString(config_.archiveDir));
    // Cancelling arrives as no value, because the default chooser turns the empty path it gets
    // into nullopt.
    if (!chosen) return;
    settings_.setRecordingsFolder(QDir::toNativeSeparators(*chosen).toStdString());
    destfolder->setText(*chosen);
    // Tried, not judged by its permission bits: they do not tell what a read-only mount or a
    // folder of another user allows.
    QTemporaryFile probe(QDir(*chosen).filePath(QStringLiteral(".kestrova-XXXXXX")));
    // open() creates the file, with a unique ending in place of the X letters. The probe deletes
    // its file when it goes out of scope, so a successful test leaves nothing in the folder.
    if (!probe.open()) {
        messages_.showMessage("The folder \"" + chosen->toStdString() +
                                  "\" cannot be written: recordings cannot be saved there.",
                              "Kestrova", MessageIcon::Warning);
    }
}

// Stores the choice and applies it to the main window at once. FormCreate() also uses this handler
// to restore the stored state.
void SettingsDialog::stayClick() {
    change([&](Config& c) { c.stayOnTop = stay->isChecked(); });
    host_.setStayOnTop(stay->isChecked());
}

// Only stores the choice. Unlike the stay-on-top and hot key handlers, it calls nothing on the
// host.
void SettingsDialog::startupClick() {
    change([&](Config& c) { c.startRecordingOnLaunch = startup->isChecked(); });
}

// Does not go through change(): this setting is the autostart entry itself, which isautostart()
// reads back when the page is created. Also called when the matching box on the Schedule page is
// clicked.
void SettingsDialog::winbootClick() {
    try {
        setautostart(winboot->isChecked());
    } catch (const std::exception& error) {
        // Caught here so that a failed write ends as a log line and a message instead of an
        // exception leaving a Qt signal handler.
        qCWarning(lcUi, "Changing the start with the session: %s", error.what());
        messages_.showMessage(error.what(), "Error", MessageIcon::Error);
    }
    // The Schedule page shows the same setting.
    sessionstart->setChecked(winboot->isChecked());
}

// The box is worded as a negative: checked means disabled, so checking it releases the hot keys
// and clearing it loads them again.
void SettingsDialog::hotkeysClick() {
    change([&](Config& c) { c.hotkeysDisabled = hotkeys->isChecked(); });
    if (hotkeys->isChecked()) {
        host_.closehotkeys();
    } else {
        host_.loadhotkeys();
    }
}

void SettingsDialog::askClick() {
    change([&](Config& c) { c.askOnExit = ask->isChecked(); });
}
