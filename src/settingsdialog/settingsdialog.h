#pragma once
// The settings dialog `cmanager` ("Settings"): a navigation tree that never collapses beside a
// stack of pages (General, Mixer, Codecs with MP3/WMA/WAV, VOX, Automation, About) and "&Close".
// Every control writes its field of the settings record the moment it changes; some also act on
// the running program through SettingsDialogHost (stay on top, hot keys, capture format, the VOX
// timer). "&Close" only hides the dialog, as Escape and the window's close box do.
//
// Life: the constructor builds the widgets; FormCreate fills them from the record once, at
// start-up. Afterwards the dialog is only shown and hidden, never modal, and its controls are
// not re-read from the record when it is shown again.
//
// Controls are set from code only through settingsdialog/eventrule.h, which says which handlers run.
// The WMA format list (and FFmpeg with it) is built when it is first needed: at creation when
// WMA is the chosen codec, otherwise when the Codecs page is first shown or "Select this
// format" needs it. Main thread only.

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "mixer/mixerpageview.h"
#include "schedule/schedule.h"
#include "settings/settingsrules.h"
#include "settingsdialog/settingsview.h"

struct Config;
class Settings;
struct WmaFormatTable;
class SettingsDialogHost;
class MessageBoxes;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// How the dialog reaches the desktop; tests replace these.
struct SettingsDialogDesktop {
    // The folder browser ("Select Directory") starting at start; no value when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& start)> browseFolder;
    // Opens a web page or a mail address with the desktop's handler.
    std::function<void(const QUrl& url)> openUrl;
    // Opens a page of the manual ("formats.html").
    std::function<void(const QString& topic)> openHelp;
};

// The navigation tree's top-level nodes, equal to the page indexes of Notebook1.
enum class SettingsPage {
    General = 0,
    Mixer = 1,
    Codecs = 2,
    Vox = 3,
    Automation = 4,
    Schedule = 5,
    About = 6
};

class SettingsDialog : public QDialog, public SettingsView, private MixerPageView {
    Q_OBJECT
public:
    // settings, host, messages and wmaFormats (the program's WMA format list, which the WMA page
    // fills on first use and shows) must outlive the dialog. parent is the main window. Every
    // control writes its field at once, through settings.
    SettingsDialog(Settings& settings, SettingsDialogHost& host, MessageBoxes& messages,
                   WmaFormatTable& wmaFormats, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // SettingsView. The mixer hooks are set before FormCreate, which runs rebuild.
    void showDialog() override;
    void hideDialog() override { hide(); }
    MixerPageView& mixerPage() override { return *this; }
    void setMixerHooks(MixerPageHooks hooks) override { mixerHooks_ = std::move(hooks); }
    void showRecordingDevice(int index) override;
    void updateRecordingList() override;
    void updatePlaybackList(int index) override;
    void showPlaybackDevice(int index, bool storedGone) override;
    void showDesktopNotes() override;
    bool hasPendingFormat() const override { return pendingFormat_.has_value(); }
    void applyPendingFormat() override;
    void setDesktop(SettingsDialogDesktop desktop) { desktop_ = std::move(desktop); }
    // The clock the Schedule page's next occurrences are read on (tests set their own; it must
    // outlive the dialog).
    void setClock(const Clock& clock) { clock_ = &clock; }

    // Fills every page from the settings record, in the order the program relies on (see the
    // .cpp). Shows its own error boxes and never throws.
    void FormCreate();

    // The WMA formats listed on the WMA page; builds the list on first use.
    const WmaFormatTable& wmaFormatTable();
    bool wmaListBuilt() const { return wmaBuilt_; }
    bool wmaMissing() const;

    // Handlers, named after their control and event.
    void navChange();
    void autoClick();
    void autoconfigClick();
    void BitBtn1Click();
    void stayClick();
    void startupClick();
    void winbootClick();
    void hotkeysClick();
    void askClick();
    void codecsChange();
    void samplerateChange();
    void vbrmodeChange();
    void cdqualityClick();
    void okClick();
    void wmalinkClick();
    void websiteClick();
    void Label13Click();
    // The maker's web site and mail address on the About page, each shown with its caption
    // only when given (the build's values are set at creation).
    void setAboutLinks(const QString& site, const QString& mail);
    void closebuttonClick();
    void VoxBoxClick();
    void TrashBarChange();
    void SilenceBarChange();
    void silence1Change();
    void Action1Click();
    void prerollChange();
    void splitteronClick();
    void autostopClick();
    // Either box of the split time or of the auto-stop time changed.
    void timelimitChange();
    void stopminChange();
    void agcClick();
    void agcmodeChange();
    void cardboxChange();
    void lineboxChange();
    void pcardboxChange();
    void schedulelistChange();
    void scheduleaddClick();
    void schedulechangeClick();
    void scheduleremoveClick();

    // Shows page of Notebook1 as choosing its node does.
    void showPage(SettingsPage page);
    // The manual's topic for the page shown (F1 opens it): "vox.html", "formats.html#wma", ...
    QString helpTopic() const;

    // The controls, under their design names (the mixer subsystem fills and reads its lists).
    QTreeWidget* nav = nullptr;
    QStackedWidget* Notebook1 = nullptr;
    QPushButton* closebutton = nullptr;
    // General
    QCheckBox* auto_ = nullptr;  // `auto`, a keyword in C++
    QPushButton* autoconfig = nullptr;
    QLineEdit* destfolder = nullptr;
    QToolButton* BitBtn1 = nullptr;
    QCheckBox* stay = nullptr;
    QCheckBox* startup = nullptr;
    QCheckBox* winboot = nullptr;
    QCheckBox* hotkeys = nullptr;
    QLabel* hotkeysNote = nullptr;  // hidden where the keys work everywhere
    QCheckBox* ask = nullptr;
    // Mixer
    QComboBox* pcardbox = nullptr;
    QLabel* pcardnote = nullptr;
    QComboBox* cardbox = nullptr;
    QComboBox* linebox = nullptr;
    QLabel* Label33 = nullptr;
    QCheckBox* agc = nullptr;
    QComboBox* agcmode = nullptr;
    // Codecs
    QListWidget* codecs = nullptr;
    QStackedWidget* Notebook2 = nullptr;
    QPushButton* ok = nullptr;
    QComboBox* samplerate = nullptr;
    QComboBox* mode = nullptr;
    QComboBox* vbrmode = nullptr;
    QComboBox* bitrate = nullptr;
    QLabel* maxbitlabel = nullptr;
    QComboBox* maxbitrate = nullptr;
    QStackedWidget* Notebook3 = nullptr;
    QSlider* vbrquality = nullptr;
    QComboBox* avgbitrate = nullptr;
    QCheckBox* crc = nullptr;
    QListWidget* wmaconfig = nullptr;
    QLabel* wmawarning = nullptr;
    QLabel* wmalink = nullptr;
    QComboBox* wavrate = nullptr;
    QComboBox* wavmode = nullptr;
    QCheckBox* cdquality = nullptr;
    QSlider* flaccompression = nullptr;  // 0 fastest .. 8 smallest
    QLabel* flaclevel = nullptr;         // the level chosen, in words
    QSpinBox* opusbitrate = nullptr;     // kbps
    // VOX
    QCheckBox* VoxBox = nullptr;
    QSlider* TrashBar = nullptr;
    QLineEdit* threshold1 = nullptr;
    QSlider* SilenceBar = nullptr;
    QLineEdit* silence1 = nullptr;
    QRadioButton* Action1 = nullptr;
    QRadioButton* Action2 = nullptr;
    QSpinBox* preroll = nullptr;  // "Keep [n] s before the sound"
    // Automation
    QCheckBox* splitteron = nullptr;
    QSpinBox* timelimit = nullptr;
    QSpinBox* timelimitsec = nullptr;
    QCheckBox* autostop = nullptr;
    QSpinBox* stopmin = nullptr;
    QSpinBox* stopsec = nullptr;
    // Schedule
    QTreeWidget* schedulelist = nullptr;  // start, minutes, repeat, next occurrence
    QDateTimeEdit* schedulestart = nullptr;
    QSpinBox* scheduleminutes = nullptr;
    QComboBox* schedulerepeat = nullptr;  // in Repeat's order
    QPushButton* scheduleadd = nullptr;
    QPushButton* schedulechange = nullptr;
    QPushButton* scheduleremove = nullptr;
    QCheckBox* sessionstart = nullptr;  // the General page's winboot, shown here too
    // About
    QLabel* versionlabel = nullptr;
    QLabel* website = nullptr;
    QLabel* Label13 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // MixerPageView (mixerpage.cpp): filling or selecting a list from code runs no handler.
    void setLineItems(const std::vector<std::string>& names) override;
    std::vector<std::string> lineItems() const override;
    int lineIndex() const override;
    void setLineIndex(int index) override;
    int cardIndex() const override;
    int playbackCardIndex() const override;
    void setSourceWarningVisible(bool visible) override;

    QWidget* buildGeneralPage();
    QWidget* buildMixerPage();
    QWidget* buildCodecsPage();
    QWidget* buildMp3Page();
    QWidget* buildWmaPage();
    QWidget* buildWavPage();
    QWidget* buildFlacPage();
    QWidget* buildOpusPage();
    QWidget* buildVoxPage();
    QWidget* buildAutomationPage();
    QWidget* buildSchedulePage();
    QWidget* buildAboutPage();
    void buildNavigation();
    // The pictures of the tree and the folder button, at the first show.
    void setIcons();

    void createGeneralPage();
    void createPlaybackList();
    void createRecordingLists();
    void createAgc();
    void createVoxPage();
    void createAutomationPage();
    void createSchedulePage();
    // The list from the record, with each entry's next occurrence now.
    void showSchedule();
    // The entry the editors describe.
    std::optional<ScheduleEntry> scheduleEditorsEntry() const;
    void createWavPage();
    void createOpenFormatPages();
    void showFlacLevel();
    void createMp3Page();
    // Builds the WMA list when it is not built yet; shows "WMA Codecs Enumeration Error" when
    // building fails.
    void ensureWmaList();
    void showWmaState();
    std::optional<FormatChoice> formatChoice();
    void applyFormat(const FormatChoice& choice);
    void openLink(const QUrl& url);

    QLabel* websiteCaption_ = nullptr;
    QLabel* mailCaption_ = nullptr;
    QString websiteUrl_;
    QString supportMail_;

    // A control's edit of the record.
    void change(const std::function<void(Config&)>& edit);

    Settings& settings_;
    const Config& config_;  // settings_.record()
    SettingsDialogHost& host_;
    MessageBoxes& messages_;
    MixerPageHooks mixerHooks_;
    SettingsDialogDesktop desktop_;
    const Clock* clock_ = &systemClock();
    int settingsListener_ = 0;
    WmaFormatTable& wmaTable_;
    bool wmaBuilt_ = false;
    bool placed_ = false;
    std::optional<FormatChoice> pendingFormat_;
};
