#pragma once
// A settings dialog over a recorded stand-in for the program: the host and the message boxes
// note every call, the desktop actions note what they would open, and the autostart entry lives
// in a temporary XDG_CONFIG_HOME. User actions are made through the controls' own signals.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/messageboxes.h"
#include "settings/settings.h"
#include "settingsdialog/settingsdialog.h"
#include "settingsdialog/settingsdialoghost.h"
#include "writers/wmaformats.h"

class QComboBox;

class RecordingHost : public SettingsDialogHost {
public:
    void showinfo(int kind) override { calls.push_back("showinfo " + std::to_string(kind)); }
    void setStayOnTop(bool onTop) override { calls.push_back(onTop ? "top on" : "top off"); }
    void loadhotkeys() override { calls.push_back("loadhotkeys"); }
    void closehotkeys() override { calls.push_back("closehotkeys"); }
    void setVoxTimerInterval(int milliseconds) override { voxInterval = milliseconds; }
    void showNamingRules() override { calls.push_back("namingrules"); }
    bool recordingRunning() const override { return recording; }
    void reconfig(int newRate, int newChannels) override {
        calls.push_back("reconfig " + std::to_string(newRate) + " " + std::to_string(newChannels));
        rate = newRate;
        channels = newChannels;
    }
    int captureRate() const override { return rate; }
    int captureChannels() const override { return channels; }
    std::vector<std::string> captureDeviceNames() const override { return captureDevices; }
    std::vector<std::string> playbackDeviceNames() const override { return playbackDevices; }
    HotKeyReach hotKeyReach() const override { return reach; }
    bool desktopDecidesOnTop() const override { return desktopDecides; }

    // The calls in order, e.g. "showinfo 4", "top on", "reconfig 22050 1".
    std::vector<std::string> calls;
    int voxInterval = -1;
    bool recording = false;
    int rate = 44100;
    int channels = 2;
    std::vector<std::string> captureDevices{"Line In", "Monitor of Speakers"};
    std::vector<std::string> playbackDevices{"Default", "Speakers"};
    HotKeyReach reach = HotKeyReach::Everywhere;
    bool desktopDecides = false;
};

class RecordedBoxes : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
        return false;
    }
    std::vector<std::string> shown;
};

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The dialog built and filled from config (FormCreate), hidden, as at start-up.
    SettingsDialog& create(MixerPageHooks hooks = {});

    // A user's choice of item in a list.
    static void choose(QComboBox* list, int index);
    // The number of host calls equal to call.
    int count(const std::string& call) const;

    Settings settings;
    const Config& config = settings.record();
    RecordingHost host;
    RecordedBoxes boxes;
    WmaFormatTable wmaFormats;  // the program's list, which the dialog fills
    std::unique_ptr<SettingsDialog> dialog;
    // What the desktop actions were asked to open; the folder browser answers browseAnswer.
    std::vector<QString> opened;
    std::optional<QString> browseAnswer;
    QString browseStart;
    QTemporaryDir xdgConfig;

private:
    QByteArray savedXdg_;
    bool hadXdg_ = false;
};
