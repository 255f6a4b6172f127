/*
 * Adds one schedule entry from the command line without opening a window. Claiming the instance
 * decides the path: a running program is sent the entry, otherwise the settings are loaded,
 * extended and saved here.
 */
#include "app/schedulecommand.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "app/commandline.h"
#include "app/singleinstance.h"
#include "common/messageboxes.h"
#include "settings/configfile.h"

namespace {

// Messages of the settings file, one line each on standard error: there is no window.
class ErrorOutput final : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        std::string line = text;
        // Line breaks become spaces, so "a\nb" is printed as "a b" after the program's name.
        for (char& c : line)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "kestrova: %s\n", line.c_str());
    }
    bool askYesNo(const std::string& text, const std::string& title, MessageIcon icon) override {
        showMessage(text, title, icon);
        // Nobody can answer here, so the question is printed and counts as declined.
        return false;
    }
};

}  // namespace

int addScheduledRecording(int argc, char** argv, const ScheduleEntry& entry) {
    QCoreApplication app(argc, argv);
    SingleInstance instance(QStringLiteral("Kestrova"));
    // The entry travels inside the request word itself, with no separate argument. It is sent only
    // if another process holds the lock.
    switch (instance.claim(QByteArray::fromStdString(scheduleRequest(entry)))) {
        case SingleInstance::Claim::OtherTook:
            return 0;
        case SingleInstance::Claim::OtherSilent:
            std::fputs("kestrova: Kestrova is already running, but did not take --schedule.\n",
                       stderr);
            return 1;
        case SingleInstance::Claim::Claimed:
            break;
    }
    // None runs (and none can start while this holds the guard): the stored settings.
    ErrorOutput errors;
    const SettingsFolders folders = systemSettingsFolders();
    Config record;
    loadconfig("kvr.xml", record, folders, errors);
    // Appended to what was loaded, so saving keeps the entries already stored.
    record.schedule.push_back(entry);
    return saveconfig("kvr.xml", record, folders, errors) ? 0 : 1;
}
