/*
 * Gives each test its own default settings and a temporary XDG_CONFIG_HOME, then puts the
 * environment back afterwards. Tests call create() after SetUp to get a dialog wired to the
 * fixture's recording members, and read those members to see what it did.
 */
#include "settingsdialogfixture.h"

#include <QComboBox>
#include <algorithm>

#include "settings/configfile.h"
#include "writers/wmaformats.h"

void SettingsDialogTest::SetUp() {
    ASSERT_TRUE(xdgConfig.isValid());
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one.
    hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    savedXdg_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", xdgConfig.path().toUtf8());
    settings.edit(SettingsPart::All, [this](Config& record) {
        defaultconfig(record,
                      SettingsFolders{"/opt/kestrova/", xdgConfig.path().toStdString() + "/",
                                      xdgConfig.path().toStdString()});
    });
}

void SettingsDialogTest::TearDown() {
    // The dialog goes first, while XDG_CONFIG_HOME still points to the temporary directory.
    dialog.reset();
    simulateMissingWMRuntime(false);
    if (hadXdg_)
        qputenv("XDG_CONFIG_HOME", savedXdg_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

SettingsDialog& SettingsDialogTest::create(MixerPageHooks hooks) {
    // A second call destroys the previous dialog, so references returned earlier dangle.
    dialog = std::make_unique<SettingsDialog>(settings, host, boxes, wmaFormats);
    dialog->setMixerHooks(std::move(hooks));
    SettingsDialogDesktop desktop;
    desktop.browseFolder = [this](QWidget*, const QString& start) {
        browseStart = start;
        return browseAnswer;
    };
    desktop.openUrl = [this](const QUrl& url) { opened.push_back(url.toString()); };
    desktop.openHelp = [this](const QString& topic) { opened.push_back("help " + topic); };
    dialog->setDesktop(std::move(desktop));
    dialog->FormCreate();
    return *dialog;
}

void SettingsDialogTest::choose(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by hand.
    emit list->activated(index);
}

int SettingsDialogTest::count(const std::string& call) const {
    // Whole strings are compared: "reconfig" alone does not count "reconfig 22050 1".
    return static_cast<int>(std::count(host.calls.begin(), host.calls.end(), call));
}
