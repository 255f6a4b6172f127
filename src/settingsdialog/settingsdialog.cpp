// SettingsDialog: the window, the navigation tree, the creation sequence, "&Close" and the desktop
// actions. The pages are built and handled in <page>page.cpp. Main thread only.

#include "settingsdialog/settingsdialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/logging.h"
#include "common/messageboxes.h"
#include "settings/settings.h"
#include "settingsdialog/eventrule.h"
#include "settingsdialog/settingsdialoghost.h"
#include "ui/helpfile.h"
#include "ui/skinaccessible.h"
#include "writers/wmaformats.h"

namespace {

// The narrow picture strip on the dialog's left edge: a vertical gradient in the window's
// highlight colour, drawn by the palette so that it costs no picture.
QWidget* makeStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    strip->setFixedWidth(14);
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    const QColor base = strip->palette().color(QPalette::Highlight);
    gradient.setColorAt(0, base.darker(160));
    gradient.setColorAt(1, base.lighter(130));
    QPalette palette = strip->palette();
    palette.setBrush(QPalette::Window, gradient);
    strip->setPalette(palette);
    strip->setAutoFillBackground(true);
    return strip;
}

}  // namespace

SettingsDialog::SettingsDialog(Settings& settings, SettingsDialogHost& host, MessageBoxes& messages,
                               WmaFormatTable& wmaFormats, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      config_(settings.record()),
      host_(host),
      messages_(messages),
      wmaTable_(wmaFormats) {
    setObjectName(QStringLiteral("cmanager"));
    setWindowTitle(QStringLiteral("Settings"));
    // A dialog frame whose only title-bar button is the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    installSkinAccessibility();  // list boxes named by their labels

    desktop_.browseFolder = [](QWidget* owner, const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(
            owner, QStringLiteral("Select Directory"), start, QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };
    desktop_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    desktop_.openHelp = [this](const QString& topic) {
        // The answer comes later, through the event loop; the dialog may be gone by then.
        openhelpfile(QString::fromStdString(config_.pathDir) + QStringLiteral("kvr.chm"), topic,
                     [dialog = QPointer<SettingsDialog>(this)](const std::string& message) {
                         qCWarning(lcUi, "Opening the manual: %s", message.c_str());
                         if (dialog)
                             dialog->messages_.showMessage(message, "Error", MessageIcon::Error);
                     });
    };

    nav = new QTreeWidget(this);
    nav->setAccessibleName(QStringLiteral("Settings pages"));
    nav->setObjectName(QStringLiteral("nav"));
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    // Page order = the tree's top-level node order.
    Notebook1->addWidget(buildGeneralPage());
    Notebook1->addWidget(buildMixerPage());
    Notebook1->addWidget(buildCodecsPage());
    Notebook1->addWidget(buildVoxPage());
    Notebook1->addWidget(buildAutomationPage());
    Notebook1->addWidget(buildSchedulePage());
    Notebook1->addWidget(buildAboutPage());
    buildNavigation();

    auto* pageFrame = new QFrame(this);
    pageFrame->setFrameShape(QFrame::StyledPanel);
    auto* pageLayout = new QVBoxLayout(pageFrame);
    pageLayout->addWidget(Notebook1);

    closebutton = new QPushButton(QStringLiteral("&Close"), this);
    closebutton->setObjectName(QStringLiteral("closebutton"));
    closebutton->setAutoDefault(false);
    connect(closebutton, &QPushButton::clicked, this, [this] { closebuttonClick(); });

    auto* body = new QHBoxLayout;
    body->addWidget(nav);
    body->addWidget(pageFrame, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(closebutton);
    auto* right = new QVBoxLayout;
    right->addLayout(body, 1);
    right->addLayout(buttons);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, style()->pixelMetric(QStyle::PM_LayoutRightMargin), 0);
    outer->addWidget(makeStrip(this));
    auto* rightMargins = new QVBoxLayout;
    rightMargins->setContentsMargins(0, style()->pixelMetric(QStyle::PM_LayoutTopMargin), 0,
                                     style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    rightMargins->addLayout(right);
    outer->addLayout(rightMargins, 1);

    setTabOrder(nav, Notebook1);

    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    helpKey->setContext(Qt::WindowShortcut);
    connect(helpKey, &QShortcut::activated, this, [this] {
        if (desktop_.openHelp) desktop_.openHelp(helpTopic());
    });
}

QString SettingsDialog::helpTopic() const {
    switch (static_cast<SettingsPage>(Notebook1->currentIndex())) {
        case SettingsPage::General:
            return QStringLiteral("settings.html");
        case SettingsPage::Mixer:
            return QStringLiteral("recording.html#input");
        case SettingsPage::Codecs:
            return Notebook2->currentIndex() == 1 ? QStringLiteral("formats.html#wma")
                                                  : QStringLiteral("formats.html");
        case SettingsPage::Vox:
            return QStringLiteral("vox.html");
        case SettingsPage::Automation:
            return QStringLiteral("automation.html");
        case SettingsPage::Schedule:
            return QStringLiteral("automation.html#schedule");
        case SettingsPage::About:
            break;
    }
    return QStringLiteral("index.html");
}

SettingsDialog::~SettingsDialog() {
    settings_.forget(settingsListener_);
}

void SettingsDialog::change(const std::function<void(Config&)>& edit) {
    settings_.edit(SettingsPart::Options, edit);
}

void SettingsDialog::buildNavigation() {
    nav->setHeaderHidden(true);
    nav->setColumnCount(1);
    nav->setRootIsDecorated(false);
    nav->setItemsExpandable(false);
    nav->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont font = nav->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    nav->setFont(font);
    QPalette palette = nav->palette();
    palette.setColor(QPalette::Base, Qt::white);
    nav->setPalette(palette);

    for (const char* text :
         {"General", "Mixer", "Codecs", "VOX", "Automation", "Schedule", "About"})
        new QTreeWidgetItem(nav, QStringList(QString::fromLatin1(text)));
    QTreeWidgetItem* codecsNode = nav->topLevelItem(static_cast<int>(SettingsPage::Codecs));
    for (const char* child : {"MP3", "WMA", "WAV", "FLAC", "Opus"})
        new QTreeWidgetItem(codecsNode, QStringList(QString::fromLatin1(child)));
    nav->setCurrentItem(nav->topLevelItem(0));
    // navCollapsing: the tree always stays fully expanded.
    connect(nav, &QTreeWidget::itemCollapsed, nav,
            [](QTreeWidgetItem* item) { item->setExpanded(true); });
    connect(nav, &QTreeWidget::currentItemChanged, this, [this] { navChange(); });
}

void SettingsDialog::showDialog() {
    show();
    raise();
    activateWindow();
}

namespace {

// The VOX page's icon: a voice, a dot sending waves both ways. (The style's play triangle read
// as the tree's expand arrow.)
QIcon voiceIcon(int size, const QColor& ink) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size / 2.0, size / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(centre, size / 8.0, size / 8.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, qMax(1.0, size / 12.0), Qt::SolidLine, Qt::RoundCap));
    for (double r : {size / 4.0, size * 0.42}) {
        const QRectF arc(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        p.drawArc(arc, -45 * 16, 90 * 16);
        p.drawArc(arc, 135 * 16, 90 * 16);
    }
    p.end();
    return QIcon(pixmap);
}

}  // namespace

void SettingsDialog::setIcons() {
    // The style's icons are pictures loaded from files: a dialog that is never shown loads none.
    QStyle* s = style();
    const QStyle::StandardPixmap kNodeIcons[] = {
        QStyle::SP_FileDialogDetailedView,
        QStyle::SP_MediaVolume,
        QStyle::SP_DriveCDIcon,
        QStyle::SP_CustomBase,
        QStyle::SP_BrowserReload,
        QStyle::SP_FileDialogContentsView,
        QStyle::SP_MessageBoxInformation,
    };
    const int iconSize = s->pixelMetric(QStyle::PM_SmallIconSize);
    for (int i = 0; i < nav->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = nav->topLevelItem(i);
        node->setIcon(0, i == static_cast<int>(SettingsPage::Vox)
                             ? voiceIcon(iconSize, palette().color(QPalette::Highlight))
                             : s->standardIcon(kNodeIcons[i]));
        for (int c = 0; c < node->childCount(); ++c)
            node->child(c)->setIcon(0, s->standardIcon(QStyle::SP_FileIcon));
    }
    BitBtn1->setIcon(s->standardIcon(QStyle::SP_DirOpenIcon));
    // The tree as wide as its widest node with its icon.
    nav->resizeColumnToContents(0);
    nav->setMinimumWidth(nav->columnWidth(0) + 2 * nav->frameWidth() + nav->indentation());
    nav->setMaximumWidth(nav->minimumWidth() + 24);
}

void SettingsDialog::FormCreate() {
    // The playback devices first, then the tree opened out.
    createPlaybackList();
    {
        const QSignalBlocker quiet(nav);
        nav->expandAll();
    }
    // The stored check boxes run their click handlers here: a stored stay-on-top already puts
    // the main window on top now, before the dialog is ever shown.
    setCheckedFromCode(hotkeys, config_.hotkeysDisabled, [this] { hotkeysClick(); });
    setCheckedFromCode(stay, config_.stayOnTop, [this] { stayClick(); });
    createAgc();
    // The WMA list only when WMA is the chosen format now: building it loads FFmpeg, which the
    // program otherwise needs only once the Codecs page is shown or WMA is recorded. A missing
    // runtime turns a chosen WMA into MP3 here, before the format label is shown.
    if (config_.codecIndex == 1) ensureWmaList();
    host_.showinfo(4);
    selectFromCode(codecs, config_.codecIndex);
    Notebook2->setCurrentIndex(std::clamp(config_.codecIndex, 0, Notebook2->count() - 1));
    createGeneralPage();
    // The recording device and its source lines.
    createRecordingLists();
    createVoxPage();
    createAutomationPage();
    createSchedulePage();
    // The list follows every change, also one made elsewhere (the command line).
    settingsListener_ = settings_.listen([this](SettingsPart part) {
        if (part == SettingsPart::Schedule || part == SettingsPart::All) showSchedule();
    });
    createWavPage();
    createMp3Page();
    createOpenFormatPages();
}

void SettingsDialog::navChange() {
    QTreeWidgetItem* item = nav->currentItem();
    if (!item) return;
    QTreeWidgetItem* parentNode = item->parent();
    if (!parentNode) {
        showPage(static_cast<SettingsPage>(nav->indexOfTopLevelItem(item)));
        return;
    }
    // A codec under Codecs: its page, chosen in the list without running codecsChange.
    const int codec = parentNode->indexOfChild(item);
    Notebook1->setCurrentIndex(static_cast<int>(SettingsPage::Codecs));
    ensureWmaList();
    selectFromCode(codecs, codec);
    Notebook2->setCurrentIndex(codec);
}

void SettingsDialog::showPage(SettingsPage page) {
    const int index = static_cast<int>(page);
    if (index < 0 || index >= Notebook1->count()) return;
    if (page == SettingsPage::Codecs) ensureWmaList();
    Notebook1->setCurrentIndex(index);
    const QSignalBlocker quiet(nav);
    if (nav->currentItem() == nullptr || nav->currentItem()->parent() != nullptr ||
        nav->indexOfTopLevelItem(nav->currentItem()) != index)
        nav->setCurrentItem(nav->topLevelItem(index));
}

void SettingsDialog::closebuttonClick() {
    // The times are in the record already; the split time was never stored as 0 either.
    timelimitChange();
    stopminChange();
    hide();
}

void SettingsDialog::showEvent(QShowEvent* event) {
    static_cast<void>(event);
    // The next occurrences as of now.
    if (sessionstart) showSchedule();
    if (!placed_) {
        // Centred on the desktop the first time; afterwards where the user left it.
        placed_ = true;
        setIcons();
        adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    if (Notebook1->currentIndex() == static_cast<int>(SettingsPage::Codecs)) ensureWmaList();
    QDialog::showEvent(event);
}

void SettingsDialog::openLink(const QUrl& url) {
    if (desktop_.openUrl) desktop_.openUrl(url);
}
